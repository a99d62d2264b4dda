// The terrain quadtree without a display: filing objects into nodes (and
// filing them again when they move), the node volumes, the planes and sphere
// walks, the map file written by ZMapWriter and read back (plain and packed),
// every limit the reader checks, and colour maps.
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "platform/WhMessageBox.h"
#include "scene/base/ZColorRGBA.h"
#include "scene/terrain/ZColorMap.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// A placed object with a sphere and a cube box of that radius.
class ZTestBall : public ZTestGraphObject {
public:
  ZTestBall(const char* name, float x, float z, float r, int classId = ZGraphObjClassId_Base)
      : ZTestGraphObject(name), ClassId(classId) {
    SetSphere(ZVector3(), r);
    ZVector3 corners[8];
    // The three low bits of i pick the signs of x, y and z, so the eight values give every corner
    // of the cube once: i = 5 (binary 101) gives (r, -r, r).
    for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
    SetOrientedBoxFromPoints(corners);
    SetLocalPosition(x, 0, z);
  }
  int GetClassId() const override { return ClassId; }
  int ClassId;
};

// Loads map bytes into a tree of a scene; the tree is the scene's.
struct Loaded {
  WhTempFolder Tmp;
  ZScene Scene;
  ZQuadTree* Tree = nullptr;
  bool Ok = false;
  // The file is a local, closed before a test looks at the result. Tree is copied from the scene
  // whether or not the load worked, so it is null after a failed load, and tests check Ok before
  // following it. The scene holds the tree, so a test must not release it; a test does release the
  // objects it creates itself.
  explicit Loaded(const std::string& bytes) {
    const std::string path = Tmp.Write("m.map", bytes);
    ZChunkFile file(path.c_str(), ZChunkFile_Read, true);
    Ok = Scene.LoadLandscape(file);
    Tree = Scene.LandscapeQuadTree_p;
  }
};

class ZQuadTreeTest : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
};

// ---------------------------------------------------------------------------
// Filing

TEST_F(ZQuadTreeTest, ObjectsAreFiledIntoTheDeepestNodeThatHoldsTheirCircle) {
  Loaded map(WhSmallMap().Build());
  ASSERT_TRUE(map.Ok) << map.Tree;
  ZQuadTreeNode* root = map.Tree->Root_p;
  ASSERT_NE(root, nullptr);
  // Children are numbered with x in bit 0 and z in bit 1: child 1 is high x, child 2 high z, child
  // 3 both. A circle must fit whole within a child's x and z range to go down into it. One that
  // fits no child stays in the root, and the root takes it even when it lies outside the root's
  // own box, as the 16.5 and 500 cases show.
  struct Case {
    const char* name;
    float x, z, r;
    ZQuadTreeNode* expected;
  } cases[] = {
      {"inside child 0", 10, 10, 2, root->Children_p[0]},
      {"touching child 0's low edge", 15, 15, 16, root->Children_p[0]}, // x - r = -1 = min.x as held
      {"one past the edge", 15, 15, 16.5f, root},
      {"straddling children 0 and 1", 32, 10, 2, root},
      {"inside child 3", 50, 50, 1, root->Children_p[3]},
      {"outside the terrain", 500, 500, 1, root},
  };
  for (const Case& c : cases) {
    ZTestBall* ball = new ZTestBall(c.name, c.x, c.z, c.r);
    EXPECT_TRUE(map.Tree->InsertGraphObject(ball, 2)) << c.name;
    EXPECT_EQ(ball->GetParent(), static_cast<ZGraphObjectBase*>(c.expected)) << c.name;
    EXPECT_EQ(c.expected->GetLayer(2).back(), ball) << c.name;
    // The ball never had a priority set, and filing it in layer 2 gives it 12. The ranked ball
    // below sets 40 first and keeps it through the filing.
    EXPECT_EQ(ball->GetPriority(), 12) << c.name;
    EXPECT_EQ(ball->GetScene(), &map.Scene) << c.name;
    EXPECT_EQ(ball->GetRefCount(), 3) << c.name; // ours, the node's, the scene table's
    ball->Release();
  }
  ZTestBall* ranked = new ZTestBall("ranked", 10, 10, 1);
  ranked->SetPriority(40);
  // Layer 10 is one past the last layer. The refused call must leave the object without a parent,
  // so that the same object can still be filed in layer 9 right after.
  EXPECT_FALSE(map.Tree->InsertGraphObject(ranked, 10));
  EXPECT_EQ(ranked->GetParent(), nullptr);
  EXPECT_TRUE(map.Tree->InsertGraphObject(ranked, 9));
  EXPECT_EQ(ranked->GetPriority(), 40);
  ranked->Release();
}

TEST_F(ZQuadTreeTest, AnEmptyTreeMakesASpanningRootOnce) {
  ZQuadTree* tree = new ZQuadTree();
  ZTestBall* a = new ZTestBall("a", 99990, -99990, 5);
  // x = 200000 is beyond the root's edge at 100000. The object must land in the existing root and
  // not cause a second, larger one to be made.
  ZTestBall* far = new ZTestBall("far", 200000, 0, 5);
  tree->InsertGraphObject(a, 0);
  ZQuadTreeNode* root = tree->Root_p;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Box.Min.x, -100000.0f);
  EXPECT_EQ(root->Box.Max.y, 100000.0f);
  EXPECT_EQ(root->NodeFlag, 1);
  // The spanning root's radius is the half side of its box, 100000, not the half diagonal that a
  // loaded node gets in NodeVolumesCoverTheirSubtree.
  EXPECT_FLOAT_EQ(root->GetSphere().Radius, 100000.0f);
  EXPECT_FLOAT_EQ(root->GetCylinder().Height, 2000000.0f);
  tree->InsertGraphObject(far, 0);
  EXPECT_EQ(tree->Root_p, root);
  EXPECT_EQ(root->GetLayer(0).size(), 2u);
  a->Release();
  far->Release();
  tree->Release();
}

TEST_F(ZQuadTreeTest, AMovedMeshIsFiledAgainAndOtherObjectsStay) {
  Loaded map(WhSmallMap().Build());
  ZQuadTreeNode* root = map.Tree->Root_p;
  // The class id decides what happens on a move: the object with ZGraphObjClassId_GraphObject is
  // filed again by SetLocalPosition, while the one with the base id keeps its node. Both start in
  // child 0 at the same place, so nothing else tells them apart.
  ZTestBall* mesh = new ZTestBall("mesh", 10, 10, 1, ZGraphObjClassId_GraphObject);
  ZTestBall* prop = new ZTestBall("prop", 10, 10, 1);
  map.Tree->InsertGraphObject(mesh, 4);
  map.Tree->InsertGraphObject(prop, 4);
  // Filing again must drop the old node's reference and take one for the new node, which leaves
  // the count where it was. A higher count would be a leak, a lower one an early delete.
  const int refs = mesh->GetRefCount();
  mesh->SetLocalPosition(50, 0, 50);
  prop->SetLocalPosition(50, 0, 50);
  EXPECT_EQ(mesh->GetParent(), static_cast<ZGraphObjectBase*>(root->Children_p[3]));
  EXPECT_EQ(root->Children_p[3]->GetLayer(4).size(), 1u);
  EXPECT_EQ(mesh->GetRefCount(), refs);
  // The prop now stands at (50, 50), in child 3's area, yet child 0 still lists it as its one
  // object in layer 4.
  EXPECT_EQ(prop->GetParent(), static_cast<ZGraphObjectBase*>(root->Children_p[0]));
  EXPECT_EQ(root->Children_p[0]->GetLayer(4), std::vector<ZGraphObjectBase*>{prop});

  // Moving inside the tree's update: filed again when the update ends.
  class ZWalker : public ZTestBall {
  public:
    using ZTestBall::ZTestBall;
    // The move happens while the tree is going through the very layer that holds the walker.
    // Taking it out of the list at once would shift the entries under that loop, so the new filing
    // has to wait until the update is over.
    void Update() override {
      ZTestBall::Update();
      SetLocalPosition(10, 0, 50);
    }
  };
  ZWalker* walker = new ZWalker("walker", 50, 50, 1, ZGraphObjClassId_GraphObject);
  map.Tree->InsertGraphObject(walker, 4);
  ASSERT_EQ(root->Children_p[3]->GetLayer(4).size(), 2u);
  map.Tree->Update();
  EXPECT_EQ(mesh->Updates, 1); // the object after the walker was not skipped
  EXPECT_EQ(walker->GetParent(), static_cast<ZGraphObjectBase*>(root->Children_p[2]));
  EXPECT_EQ(root->Children_p[3]->GetLayer(4), std::vector<ZGraphObjectBase*>{mesh});
  // The braced list needs one element type, hence the casts to the common base. Each Release gives
  // up the reference that came with new; the nodes still hold theirs.
  for (ZResource* r : {static_cast<ZResource*>(mesh), static_cast<ZResource*>(prop), static_cast<ZResource*>(walker)})
    r->Release();
}

TEST_F(ZQuadTreeTest, RemovalFromALayerAndFromThePlainList) {
  Loaded map(WhSmallMap().Build());
  ZQuadTreeNode* child = map.Tree->Root_p->Children_p[1];
  ZTestBall* a = new ZTestBall("a", 40, 10, 1);
  map.Tree->InsertGraphObject(a, 4);
  ASSERT_EQ(a->GetParent(), static_cast<ZGraphObjectBase*>(child));
  const int refs = a->GetRefCount();
  // A null object is answered with false. A successful removal drops the node's own reference,
  // which is why the count falls by one while the test's reference keeps the object alive for the
  // next step.
  EXPECT_FALSE(child->RemoveObject(nullptr));
  EXPECT_TRUE(child->RemoveObject(a));
  EXPECT_EQ(a->GetRefCount(), refs - 1);
  EXPECT_TRUE(child->GetLayer(4).empty());
  const int asserts = ZAssertionCount();
  // Objects filed into nodes are not in the tree's own plain list, so asking the tree to remove
  // one raises exactly one assertion and does not stop the program.
  map.Tree->RemoveObject(a); // not in the plain list
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  a->Release();
}

// ---------------------------------------------------------------------------
// Volumes and walks

TEST_F(ZQuadTreeTest, NodeVolumesCoverTheirSubtree) {
  // Touching counts as inside: 5 - 5 = 0 and 5 + 5 = 10 lie exactly on the edges. This is the rule
  // behind the low edge case in the filing test.
  EXPECT_TRUE(CircleInsideRect(5, 5, 5, 0, 0, 10, 10));
  EXPECT_FALSE(CircleInsideRect(5, 5, 5.1f, 0, 0, 10, 10));
  Loaded map(WhSmallMap().Build());
  ZQuadTreeNode* root = map.Tree->Root_p;
  // Child q stands at height 2 (q + 1); the root has no batches of its own.
  EXPECT_EQ(root->Children_p[2]->Box.Min.y, 0.0f); // the stored y range is the start
  EXPECT_EQ(root->Children_p[2]->Box.Max.y, 6.0f);
  // The root takes its height from its children: child 3 stands at 2 * (3 + 1) = 8, and the stored
  // start of 0 stays as the minimum.
  EXPECT_EQ(root->Box.Min.y, 0.0f);
  EXPECT_EQ(root->Box.Max.y, 8.0f);
  EXPECT_EQ(root->Box.Min.x, -1.0f);
  EXPECT_EQ(root->Box.Max.z, 65.0f);
  const ZSphere3& sphere = root->GetSphere();
  // The root's box measures 66 x 8 x 66, and the sphere's radius is half its diagonal: sqrt(8776)
  // / 2, about 46.84. The cylinder below leaves the height out and gets sqrt(8712) / 2, about
  // 46.67.
  EXPECT_FLOAT_EQ(sphere.Radius, std::sqrt(66.0f * 66.0f * 2 + 64.0f) * 0.5f);
  // The tall box reaches 200 above the node's highest ground, so its half height is (8 + 200) / 2
  // = 104.
  EXPECT_FLOAT_EQ(root->TallBox.Extent[1], (8.0f + 200.0f) * 0.5f);
  const ZCylinder3& cylinder = root->GetCylinder();
  EXPECT_EQ(cylinder.Center.y, 0.0f);
  EXPECT_EQ(cylinder.Height, 100000.0f);
  EXPECT_FLOAT_EQ(cylinder.Radius, std::sqrt(66.0f * 66.0f * 2) * 0.5f);
  const int asserts = ZAssertionCount();
  root->UpdateOrientedBox();
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  EXPECT_EQ(root->Children_p[3]->GetNumberOfSubs(), 1);
  EXPECT_NE(root->Children_p[3]->GetBatch(0), nullptr);
  // Child 3 has one batch, so index 1 is past the end and is answered with null.
  EXPECT_EQ(root->Children_p[3]->GetBatch(1), nullptr);
}

TEST_F(ZQuadTreeTest, SphereAndPlanesWalksVisitNodesAndObjectsAndStopWhenAsked) {
  Loaded map(WhSmallMap().Build());
  ZQuadTreeNode* root = map.Tree->Root_p;
  ZTestBall* near = new ZTestBall("near", 10, 10, 1);
  // The hidden ball is about 2.8 from the centre of the query sphere, which has radius 3, so its
  // position would let it be reported. Only its visibility keeps it out of the results.
  ZTestBall* hidden = new ZTestBall("hidden", 12, 12, 1);
  hidden->SetVisible(false);
  ZTestBall* far = new ZTestBall("far", 50, 50, 1);
  for (ZTestBall* b : {near, hidden, far}) map.Tree->InsertGraphObject(b, 0);
  using Visits = std::vector<ZQuadTreeVisit>;
  // The walks take a plain function and a context pointer. The lambda therefore captures nothing
  // and reaches its results through the context. Returning true asks the walk to go on.
  auto collect = [](const ZQuadTreeVisit& visit, void* context) {
    static_cast<Visits*>(context)->push_back(visit);
    return true;
  };
  Visits visits;
  EXPECT_TRUE(map.Tree->QuerySphere(ZSphere3(ZVector3(10, 0, 10), 3), collect, &visits));
  ASSERT_EQ(visits.size(), 3u); // the root, child 0 and its visible object
  EXPECT_EQ(visits[0].Node_p, root);
  EXPECT_EQ(visits[0].Object_p, nullptr);
  EXPECT_EQ(visits[1].Node_p, root->Children_p[0]);
  EXPECT_EQ(visits[2].Object_p, near);

  // Planes x <= 20 and x >= 0 (normals facing in): children 1 and 3 lie past the first.
  const ZPlane3 planes[2] = {ZPlane3(ZVector3(-1, 0, 0), 20), ZPlane3(ZVector3(1, 0, 0), 0)};
  visits.clear();
  // A point is in front of a plane when normal . point + distance >= 0. For the first plane that
  // is 20 - x, and at x = 31, where the far children begin, it gives -11, so the whole of each
  // lies behind it.
  EXPECT_TRUE(map.Tree->QueryPlanes(planes, 2, collect, &visits));
  std::vector<ZGraphObjectBase*> seen;
  // A visit without an object stands for the node itself. Putting the node in the empty place
  // gives one flat list that shows the order: a node, then its objects, then the next sibling.
  for (const ZQuadTreeVisit& v : visits) seen.push_back(v.Object_p != nullptr ? v.Object_p : v.Node_p);
  EXPECT_EQ(seen, (std::vector<ZGraphObjectBase*>{root, root->Children_p[0], near, root->Children_p[2]}));

  // A false from a child's subtree ends the walk before the next child.
  int calls = 0;
  auto stopAtNear = [](const ZQuadTreeVisit& visit, void* context) {
    ++*static_cast<int*>(context);
    return visit.Object_p == nullptr || std::string(visit.Object_p->GetName().c_str()) != "near";
  };
  // The sphere covers the whole map, so only the visitor can end this walk. The three calls are
  // the root, child 0 and near; the false must pass up through child 0 and the root.
  EXPECT_FALSE(map.Tree->QuerySphere(ZSphere3(ZVector3(32, 0, 32), 100), stopAtNear, &calls));
  EXPECT_EQ(calls, 3);
  ZQuadTree empty;
  // True means that no visitor stopped the walk, not that something was found, so a tree without a
  // root also answers true.
  EXPECT_TRUE(empty.QuerySphere(ZSphere3(ZVector3(), 1), stopAtNear, &calls));
  for (ZTestBall* b : {near, hidden, far}) b->Release();
}

// ---------------------------------------------------------------------------
// The planes walk after the tree changes

// 4 x 4 leaves of one quad 16 wide under four inner nodes; leaf (i, j) at height i + 4 j.
ZMapWriter::Node GridNode(ZMapWriter& map, int x0, int z0, int side) {
  // Builds the node that covers side x side leaves from leaf (x0, z0), adding the leaves'
  // vertices, normals and indices to the map on the way down. Only leaves get batches. The boxes
  // are written with a y range of 0 to 0, so the heights the walks test have to come from the
  // vertices when the map is loaded.
  ZMapWriter::Node node;
  node.Min = ZVector3(16.0f * x0, 0, 16.0f * z0);
  node.Max = ZVector3(16.0f * (x0 + side), 0, 16.0f * (z0 + side));
  if (side == 1) {
    // Taken before the four vertices are added, so it is the number of this leaf's first vertex.
    // Leaf (1, 1) gets corners from 16 to 32 in x and z, all at height 1 + 4 * 1 = 5.
    const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
    for (int c = 0; c < 4; ++c) {
      const float x = 16.0f * (x0 + (c & 1)), z = 16.0f * (z0 + (c >> 1));
      map.Vertices.push_back(ZVertex{x, static_cast<float>(x0 + 4 * z0), z, 0xFFFFFFFFu, 0, 0, 0, 0});
      map.Normals.push_back(ZVector3(0, 1, 0));
    }
    const std::uint32_t at = static_cast<std::uint32_t>(map.Indices.size());
    // The indices count from the batch's first vertex, not from the start of the map, so every
    // leaf writes the same six numbers. The list uses each of the four corners and makes two
    // triangles that share the edge 1-2.
    for (std::uint16_t i : {0, 2, 1, 1, 2, 3}) map.Indices.push_back(i);
    node.Layers[0].push_back(ZMapWriter::Batch{first, 4, at, 6, 0});
    return node;
  }
  node.Flag = 0;
  const int half = side / 2;
  // q has the same meaning as a child number in the tree: bit 0 is x, bit 1 is z. From the root,
  // with half = 2, q = 3 starts at (2, 2), and its own child 3 is leaf (3, 3).
  for (int q = 0; q < 4; ++q) node.Children.push_back(GridNode(map, x0 + (q & 1) * half, z0 + (q >> 1) * half, half));
  return node;
}

std::string GridMap() {
  ZMapWriter map;
  map.Materials = {ZString("grid_mtl")};
  // A side of 4 halves to 2 and then to 1, which gives 1 + 4 + 16 = 21 nodes, 64 vertices and 96
  // indices.
  map.Root = GridNode(map, 0, 0, 4);
  return map.Build();
}

using Reported = std::vector<std::pair<ZGraphObjectBase*, ZGraphObjectBase*>>; // node, object
struct Recorder {
  Reported Seen;
  // With -1 the comparison in Visit is against a size of 0, which cannot occur once a visit has
  // been stored, so the walk is never stopped.
  int StopAt = -1; // the visit that returns false
  std::function<void()> OnFirst; // run at the first visit
  static bool Visit(const ZQuadTreeVisit& visit, void* context) {
    Recorder& r = *static_cast<Recorder*>(context);
    // Runs before the visit is stored, while Seen is still empty. The entry stored right after it
    // keeps it from running again.
    if (r.Seen.empty() && r.OnFirst) r.OnFirst();
    r.Seen.emplace_back(visit.Node_p, visit.Object_p);
    // The visit that stops the walk is itself recorded: StopAt = 2 returns false when the third
    // entry has gone in, so Seen then holds three.
    return static_cast<int>(r.Seen.size()) != r.StopAt + 1;
  }
};

struct PlaneSet {
  const char* Name;
  std::vector<ZPlane3> Planes;
};

// The sets cover no planes, partial cuts, everything in view and nothing in view. In the slanted
// set, -0.6 x - 0.8 z + 30 is 7.6 at ground corner (16, 16) and -14.8 at (32, 32), so it cuts
// between leaves on the diagonal.
std::vector<PlaneSet> WalkPlaneSets() {
  std::vector<PlaneSet> sets = {
      {"none", {}},
      {"a slab 10 <= x <= 30", {ZPlane3(ZVector3(1, 0, 0), -10), ZPlane3(ZVector3(-1, 0, 0), 30)}},
      {"high ground y >= 8", {ZPlane3(ZVector3(0, 1, 0), -8)}},
      {"far above, y >= 200", {ZPlane3(ZVector3(0, 1, 0), -200)}},
      {"a box around everything",
       {ZPlane3(ZVector3(1, 0, 0), 50), ZPlane3(ZVector3(-1, 0, 0), 150), ZPlane3(ZVector3(0, 1, 0), 500),
        ZPlane3(ZVector3(0, -1, 0), 500), ZPlane3(ZVector3(0, 0, 1), 50), ZPlane3(ZVector3(0, 0, -1), 150)}},
      {"a corner seen at a slant", {ZPlane3(ZVector3(-0.6f, 0, -0.8f), 30), ZPlane3(ZVector3(0, 1, 0), 100)}},
      {"nothing, past x = 1000", {ZPlane3(ZVector3(1, 0, 0), -1000)}},
  };
  // Past the planes a mask can leave out: 32 loose planes, then z <= 20.
  PlaneSet many{"33 planes", std::vector<ZPlane3>(32, ZPlane3(ZVector3(0, 1, 0), 1000))};
  // This is the only plane of the set that rejects anything. A walk that looked at just the first
  // 32 would also report the leaves that start at z = 32 and beyond.
  many.Planes.push_back(ZPlane3(ZVector3(0, 0, -1), 20));
  sets.push_back(many);
  return sets;
}

// The tree's walk gives what the node-by-node walk from the root gives, for every plane set and
// for a walk stopped at each of its visits.
void ExpectWalksAgree(ZQuadTree& tree, const char* step) {
  for (const PlaneSet& set : WalkPlaneSets()) {
    const int count = static_cast<int>(set.Planes.size());
    Recorder expected, got;
    // WalkPlanes on the root is the yardstick here, so a fault shared by both walks would not show
    // up. The fixed expectations in the test below cover that. The tree must have a root before
    // this is called.
    EXPECT_TRUE(tree.Root_p->WalkPlanes(set.Planes.data(), count, &Recorder::Visit, &expected));
    EXPECT_TRUE(tree.QueryPlanes(set.Planes.data(), count, &Recorder::Visit, &got));
    EXPECT_EQ(got.Seen, expected.Seen) << step << ", " << set.Name;
    // Stops are tried at visits 0, 3, 6 and so on. When the set lets nothing through there are no
    // visits, the loop does not run, and both walks have already been checked to return true.
    for (int stop = 0; stop < static_cast<int>(expected.Seen.size()); stop += 3) {
      Recorder stopped;
      stopped.StopAt = stop;
      EXPECT_FALSE(tree.QueryPlanes(set.Planes.data(), count, &Recorder::Visit, &stopped)) << step << ", " << set.Name;
      // A stopped walk must have seen exactly the first stop + 1 entries of the full one: nothing
      // after the false, and nothing in another order.
      EXPECT_EQ(stopped.Seen, Reported(expected.Seen.begin(), expected.Seen.begin() + stop + 1)) << step << ", " << set.Name;
    }
  }
}

// Without an object this asks for the visit of the node itself, which is stored with a null
// object. The pointers are only compared, never followed, so it can be asked about a node that has
// been cut off.
bool Reports(const Reported& seen, const ZGraphObjectBase* node, const ZGraphObjectBase* object = nullptr) {
  return std::find(seen.begin(), seen.end(), std::make_pair(const_cast<ZGraphObjectBase*>(node), const_cast<ZGraphObjectBase*>(object))) !=
         seen.end();
}

TEST_F(ZQuadTreeTest, ThePlanesWalkFollowsFilingHeightsAndShapeChanges) {
  Loaded map(GridMap());
  ASSERT_TRUE(map.Ok);
  ZQuadTree& tree = *map.Tree;
  ZQuadTreeNode* root = tree.Root_p;
  ZQuadTreeNode* inner0 = root->Children_p[0];
  ZQuadTreeNode* leaf = inner0->Children_p[3]; // leaf (1, 1): 16..32 in x and z, height 5
  ASSERT_NE(leaf, nullptr);
  ExpectWalksAgree(tree, "loaded");
  const ZPlane3 slab[2] = {ZPlane3(ZVector3(1, 0, 0), -10), ZPlane3(ZVector3(-1, 0, 0), 30)};
  Recorder before;
  tree.QueryPlanes(slab, 2, &Recorder::Visit, &before);
  EXPECT_EQ(before.Seen.size(), 1u + 2 + 8); // the root, two inner nodes, two columns of four leaves
  // A walk a visitor starts (over other planes) leaves the outer walk's results alone.
  Recorder outer, nested, highGround;
  const ZPlane3 highPlane(ZVector3(0, 1, 0), -8);
  tree.Root_p->WalkPlanes(&highPlane, 1, &Recorder::Visit, &highGround);
  // The inner walk starts and finishes while the outer one is at its first visit. If both kept
  // their working results in one place on the tree, the outer walk would go on with nodes picked
  // by the height plane.
  outer.OnFirst = [&] { tree.QueryPlanes(&highPlane, 1, &Recorder::Visit, &nested); };
  tree.QueryPlanes(slab, 2, &Recorder::Visit, &outer);
  EXPECT_EQ(outer.Seen, before.Seen);
  EXPECT_EQ(nested.Seen, highGround.Seen);

  // An object filed into a leaf that held none is reported; removed, it is not.
  ZTestBall* ball = new ZTestBall("ball", 24, 24, 1, ZGraphObjClassId_GraphObject);
  ASSERT_TRUE(tree.InsertGraphObject(ball, 3));
  ASSERT_EQ(ball->GetParent(), leaf);
  ExpectWalksAgree(tree, "filed");
  Recorder filed;
  tree.QueryPlanes(slab, 2, &Recorder::Visit, &filed);
  EXPECT_TRUE(Reports(filed.Seen, leaf, ball));
  // Moved into leaf (3, 3), far outside the slab: filed again there, reported there only when in view.
  ball->SetLocalPosition(56, 0, 56);
  ZQuadTreeNode* corner = root->Children_p[3]->Children_p[3];
  ASSERT_EQ(ball->GetParent(), corner);
  ExpectWalksAgree(tree, "moved");
  Recorder moved;
  tree.QueryPlanes(slab, 2, &Recorder::Visit, &moved);
  // The old leaf is still in view but no longer holds the ball. The new leaf holds it, but the
  // ball's x of 55 to 57 lies past the slab's end at 30.
  EXPECT_FALSE(Reports(moved.Seen, leaf, ball));
  EXPECT_FALSE(Reports(moved.Seen, corner, ball));
  EXPECT_TRUE(corner->RemoveObject(ball));
  ExpectWalksAgree(tree, "removed");

  // The ground of a leaf raised far up: ComputeBounds carries it to the walk.
  for (std::uint32_t v = leaf->FirstVertex; v < leaf->FirstVertex + leaf->VertexCount; ++v) tree.Vertices_v[v].PosY = 300;
  const ZPlane3 above(ZVector3(0, 1, 0), -200);
  Recorder low;
  tree.QueryPlanes(&above, 1, &Recorder::Visit, &low);
  // The new heights in the vertex array do not reach the walk by themselves. The node volumes
  // still end at the old ground, at most 3 + 4 * 3 = 15, so nothing is found above 200.
  EXPECT_TRUE(low.Seen.empty());
  // Called on the root so that every ancestor of the leaf grows with it. With the leaf alone
  // updated, inner0 or the root would still be rejected and the walk would never get down to it.
  root->ComputeBounds();
  ExpectWalksAgree(tree, "raised");
  Recorder high;
  tree.QueryPlanes(&above, 1, &Recorder::Visit, &high);
  EXPECT_EQ(high.Seen, (Reported{{root, nullptr}, {inner0, nullptr}, {leaf, nullptr}}));

  // A subtree cut off, and a node added where it was.
  root->SetChildNode(1, nullptr);
  ExpectWalksAgree(tree, "cut");
  ZQuadTreeNode* added = new ZQuadTreeNode(root, &tree);
  // The box takes the place of the subtree cut off above. The node has no batches, so its extent
  // comes from this box, and x from 31 to 65 reaches past the plane at 40.
  added->Box = ZAxisAlignedBox(ZVector3(31, 0, -1), ZVector3(65, 0, 33));
  root->SetChildNode(1, added);
  root->ComputeBounds();
  ExpectWalksAgree(tree, "added");
  Recorder withAdded;
  const ZPlane3 east(ZVector3(1, 0, 0), -40);
  tree.QueryPlanes(&east, 1, &Recorder::Visit, &withAdded);
  EXPECT_TRUE(Reports(withAdded.Seen, added));

  // A visitor that cuts off a subtree the walk has not reached yet: the walk never visits it.
  Recorder cutting;
  // Kept only to compare addresses. The node may be gone once the visitor has cut it off, so it
  // must not be followed after the walk.
  ZQuadTreeNode* doomed = root->Children_p[3];
  // Runs at the root's visit, when child 3 has not been reached. A walk that worked from a list
  // made beforehand would still come to it unless it notices the change.
  cutting.OnFirst = [&] { root->SetChildNode(3, nullptr); };
  tree.QueryPlanes(nullptr, 0, &Recorder::Visit, &cutting);
  EXPECT_FALSE(Reports(cutting.Seen, doomed));
  EXPECT_EQ(root->Children_p[3], nullptr);
  ExpectWalksAgree(tree, "cut by a visitor");

  // A tree whose root is replaced walks the new root.
  ZQuadTree fresh;
  ZTestBall* lone = new ZTestBall("lone", 5, 5, 1);
  // The insertion has to come first: it makes the root that ExpectWalksAgree starts from.
  fresh.InsertGraphObject(lone, 0);
  ExpectWalksAgree(fresh, "spanning root");
  Recorder spanning;
  fresh.QueryPlanes(nullptr, 0, &Recorder::Visit, &spanning);
  EXPECT_EQ(spanning.Seen, (Reported{{fresh.Root_p, nullptr}, {fresh.Root_p, lone}}));
  lone->Release();
  ball->Release();
}

// ---------------------------------------------------------------------------
// Map file

void ExpectSmallMap(const Loaded& map) {
  const ZMapWriter written = WhSmallMap();
  ASSERT_TRUE(map.Ok) << map.Tree->GetLoadError().c_str();
  const ZQuadTree& tree = *map.Tree;
  ASSERT_EQ(tree.Vertices_v.size(), written.Vertices.size());
  for (std::size_t v = 0; v < written.Vertices.size(); ++v) {
    EXPECT_EQ(std::memcmp(&tree.Vertices_v[v], &written.Vertices[v], sizeof(ZVertex)), 0) << v;
    // The loader keeps the file's vertex colours a second time in BaseColors_v, one for each
    // vertex.
    EXPECT_EQ(tree.BaseColors_v[v], written.Vertices[v].Color);
  }
  EXPECT_EQ(tree.Normals_v.size(), written.Normals.size());
  EXPECT_EQ(tree.Indices_v, written.Indices);
  ASSERT_EQ(tree.MaterialNames_v.size(), 2u);
  EXPECT_STREQ(tree.MaterialNames_v[1].c_str(), "small_mtl_1");
  EXPECT_EQ(tree.Fog.Enabled, 1u);
  EXPECT_EQ(tree.Fog.End, 90.0f);
  EXPECT_EQ(tree.Fog.Color[0], 0.25f);
  EXPECT_EQ(tree.GridWords[0], 64u);
  EXPECT_EQ(tree.MapBounds[1], 64.0f);
  const ZQuadTreeNode* root = tree.Root_p;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NodeFlag, 0);
  EXPECT_EQ(root->Children_p[3]->NodeFlag, 1);
  EXPECT_EQ(root->Children_p[3]->Box.Min.x, 31.0f);
  EXPECT_EQ(root->Children_p[3]->Box.Max.x, 65.0f);
  ASSERT_EQ(root->Children_p[3]->BatchLayers[1].size(), 1u);
  const ZQuadTreeBatch& batch = root->Children_p[3]->BatchLayers[1][0];
  // Each child is one quad with 4 vertices and 6 indices, so child 3 starts at vertex 3 * 4 = 12
  // and index 3 * 6 = 18.
  EXPECT_EQ(batch.FirstVertex, 12u);
  EXPECT_EQ(batch.FirstIndex, 18u);
  EXPECT_EQ(batch.IndexCount, 6u);
  EXPECT_EQ(root->Children_p[3]->FirstVertex, 12u);
  // Triangles in walk order, absolute; adjacency within each quad.
  ASSERT_EQ(tree.Triangles_v.size(), 24u);
  // Triangles_v has the batch's first vertex added in: child 3's local indices 0 and 1 become 12 +
  // 0 and 12 + 1. Entry 18 opens triangle 6, whose only neighbour below is 7, the other half of
  // the same quad.
  EXPECT_EQ(tree.Triangles_v[18], 12u);
  EXPECT_EQ(tree.Triangles_v[20], 13u);
  ASSERT_EQ(tree.Adjacency_v.size(), 8u);
  const ZTriangleAdjacency::List six = tree.Adjacency_v[6];
  EXPECT_EQ(std::vector<std::uint32_t>(six.begin(), six.end()), std::vector<std::uint32_t>{7});
  EXPECT_EQ(tree.GetLoadError(), ZString());
}

TEST_F(ZQuadTreeTest, AWrittenMapReadsBackPlainAndPacked) {
  const std::string plain = WhSmallMap().Build();
  WhWriteFuzzSeed("map", "small", plain);
  WhWriteFuzzSeed("map", "small packed", ZMapWriter::Pack(plain));
  {
    Loaded map(plain);
    ExpectSmallMap(map);
  }
  Loaded packed(ZMapWriter::Pack(plain));
  ExpectSmallMap(packed);
}

// One map file per case: the good map changed in one way.
struct MapCase {
  const char* Name;
  std::function<std::string()> Bytes;
};

// The extra chunks follow a complete good map, so the reader has already taken in everything
// before them when it meets the fault.
std::string WithChunks(const std::string& extra) { return WhSmallMap().Build() + extra; }

std::string Header() {
  std::string h;
  ZMapWriter::PutU32(h, 1);
  ZMapWriter::PutU32(h, 1);
  return h;
}

TEST_F(ZQuadTreeTest, OrderFaultsInsideTheQuadTreeChunkAreAssertedAndTheRestLoads) {
  testing::internal::CaptureStdout();
  ZMapWriter noNormals = WhSmallMap();
  noNormals.Normals.clear();
  Loaded a(noNormals.Build());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(a.Ok);
  EXPECT_EQ(out, "map file doesn't contain vertex normals. please, reexport.\n");
  // Missing normals do not fail the load: the loader fills in one normal for each of the 16
  // vertices, pointing straight up.
  EXPECT_EQ(a.Tree->Normals_v.size(), 16u);
  EXPECT_EQ(a.Tree->Normals_v[5].y, 1.0f);

  const ZMapWriter good = WhSmallMap();
  struct Case {
    const char* name;
    std::string quadtree;
    const char* assertion;
  } cases[] = {
      {"no adjacency", ZMapWriter::Chunk(ZMapWriter::GeometryChunk, good.GeometryPayload()) + good.NodeChunk(good.Root),
       "id == MAP_ADJACENCIES_CHUNK"},
      {"nodes first", good.NodeChunk(good.Root), "id == MAP_GEOMETRY_CHUNK"},
      {"no node data", ZMapWriter::Chunk(ZMapWriter::GeometryChunk, good.GeometryPayload()) +
                           ZMapWriter::Chunk(ZMapWriter::AdjacenciesChunk, std::string("\0\0\0\0", 4)) +
                           ZMapWriter::Chunk(ZMapWriter::QuadTreeNodeChunk, ZMapWriter::Chunk(0x99, "x")),
       "id == MAP_QUADTREENODE_DATA_CHUNK"},
  };
  for (const Case& c : cases) {
    std::string fog;
    // The value 7 serves as a marker. Reading it back from Fog.Enabled proves that the reader
    // found the end of the faulty quadtree chunk and went on to the next chunk.
    for (int i = 0; i < 9; ++i) ZMapWriter::PutU32(fog, 7);
    const std::string bytes = Header() + ZMapWriter::Chunk(ZMapWriter::QuadTreeChunk, c.quadtree) +
                              ZMapWriter::Chunk(ZMapWriter::FogChunk, fog);
    WhWriteFuzzSeed("map", c.name, bytes);
    const int asserts = ZAssertionCount();
    testing::internal::CaptureStdout();
    Loaded map(bytes);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(map.Ok) << c.name;
    // One misplaced chunk may raise more than one assertion, so only an increase is asked for, not
    // a number.
    EXPECT_GT(ZAssertionCount(), asserts) << c.name;
    EXPECT_EQ(map.Tree->Fog.Enabled, 7u) << c.name; // the chunks after it still load
  }
}

TEST_F(ZQuadTreeTest, EveryBreachedLimitFailsTheLoadNamingItsChunk) {
  // Returns a builder that starts from a fresh good map each time, so a case carries its own
  // change and nothing from the others. A failure can then only come from that change.
  auto changed = [](std::function<void(ZMapWriter&)> change) {
    return [change] {
      ZMapWriter map = WhSmallMap();
      change(map);
      return map.Build();
    };
  };
  auto quadtree = [](std::string payload) {
    return [payload] { return Header() + ZMapWriter::Chunk(ZMapWriter::QuadTreeChunk, payload); };
  };
  std::string hugeCount;
  // Claims 134,217,728 vertices with no vertex data behind the number, so the count has to be
  // refused by a check and not by reading on.
  ZMapWriter::PutU32(hugeCount, 0x08000000u);
  // Most cases go just past a limit. The good map has 16 vertices, 24 indices, 8 triangles and 2
  // materials. Batch 3 with 5 vertices ends at 12 + 5 = 17, and with 9 indices at 18 + 9 = 27.
  // Index 4 is the first past a batch of 4 vertices, material 2 the first past two names, and
  // neighbour 8 the first past triangles 0 to 7.
  const MapCase cases[] = {
      {"vertex count", quadtree(ZMapWriter::Chunk(ZMapWriter::GeometryChunk, hugeCount))},
      {"normal count", changed([](ZMapWriter& m) { m.Normals.pop_back(); })},
      {"material index", changed([](ZMapWriter& m) { m.Root.Children[3].Layers[1][0].Material = 2; })},
      {"batch vertices", changed([](ZMapWriter& m) { m.Root.Children[3].Layers[1][0].VertexCount = 5; })},
      {"batch indices", changed([](ZMapWriter& m) { m.Root.Children[3].Layers[1][0].IndexCount = 9; })},
      {"index past its batch", changed([](ZMapWriter& m) { m.Indices[0] = 4; })},
      {"overlapping batches", changed([](ZMapWriter& m) { m.Root.Children[1].Layers[0][0].FirstIndex = 0; })},
      {"part of a triangle", changed([](ZMapWriter& m) { m.Root.Children[3].Layers[1][0].IndexCount = 5; })},
      {"fifth child", changed([](ZMapWriter& m) { m.Root.Children.push_back(m.Root.Children[0]); })},
      {"nesting", changed([](ZMapWriter& m) {
         ZMapWriter::Node chain = m.Root.Children[0];
         // Wraps the node in 33 parents, which with the root above and the node itself makes 35
         // levels.
         for (int i = 0; i < 33; ++i) {
           ZMapWriter::Node parent;
           parent.Children.push_back(chain);
           chain = parent;
         }
         m.Root.Children[0] = chain;
       })},
      {"material name", changed([](ZMapWriter& m) { m.Materials[0] = ZString(std::string(256, 'm').c_str()); })},
      {"object layer", changed([](ZMapWriter& m) {
         ZMapWriter::SceneObject o;
         o.Name = "knight";
         o.Layer = 10;
         m.Objects.push_back(o);
       })},
      {"colour map size", changed([](ZMapWriter& m) {
         m.WriteColorMaps = true;
         // A map of form 0 with no columns is refused, although a map of an unknown form with no
         // cells is accepted in ColourMapChunksOfBothFormsLoad.
         m.ColorMaps.push_back(ZMapWriter::ColorMap{0, 0, 4, {}, {}});
       })},
      {"colour map past its payload", changed([](ZMapWriter& m) {
         m.WriteColorMaps = true;
         // Two by two cells need four colours and only three are written.
         m.ColorMaps.push_back(ZMapWriter::ColorMap{0, 2, 2, {1, 2, 3}, {}});
       })},
      {"neighbour number", changed([](ZMapWriter& m) {
         m.Adjacency = m.FindAdjacency();
         m.Adjacency[0] = {8};
       })},
      {"more lists than triangles", changed([](ZMapWriter& m) {
         m.Adjacency = m.FindAdjacency();
         m.Adjacency.emplace_back();
       })},
      {"list past the chunk", quadtree(ZMapWriter::Chunk(ZMapWriter::GeometryChunk, WhSmallMap().GeometryPayload()) +
                                       ZMapWriter::Chunk(ZMapWriter::AdjacenciesChunk,
                                                         std::string("\1\0\0\0\5\1\0\0\0\2\0\0\0", 13)))},
      {"list's count past the chunk", quadtree(ZMapWriter::Chunk(ZMapWriter::GeometryChunk, WhSmallMap().GeometryPayload()) +
                                               ZMapWriter::Chunk(ZMapWriter::AdjacenciesChunk,
                                                                 std::string("\2\0\0\0\1\1\0\0\0", 9)))},
      {"quadtree twice", [] { return WithChunks(ZMapWriter::Chunk(ZMapWriter::QuadTreeChunk, WhSmallMap().QuadTreePayload())); }},
      {"colour maps after objects", [] {
         std::string maps;
         for (int i = 0; i < 3; ++i) ZMapWriter::PutU32(maps, 0);
         return WithChunks(ZMapWriter::Chunk(ZMapWriter::ColorMapsChunk, maps));
       }},
      {"cut chunk header", [] { return WithChunks("\x89\0\0"); }},
  };
  for (const MapCase& c : cases) {
    const std::string bytes = c.Bytes();
    WhWriteFuzzSeed("map", c.Name, bytes);
    testing::internal::CaptureStdout();
    Loaded map(bytes);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(map.Ok) << c.Name;
    // A failed load leaves no half-read tree in the scene. The message on standard output is then
    // the one place where the reason can be seen.
    EXPECT_EQ(map.Tree, nullptr) << c.Name; // the scene dropped the tree
    EXPECT_NE(out.find("map file: "), std::string::npos) << c.Name << ": " << out;
  }
}

// Bytes that the heap held at most above what it held at Start, counted through
// the sanitizer allocator's hooks (every malloc and operator new of the process).
extern "C" {
// Being weak, the two functions have a null address when no sanitizer is linked in, and the
// program still links.
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

class WhHeapMeter {
public:
  static bool Available() { // the hooks exist only in a sanitizer build
    // The order of the tests matters: both addresses are checked before the first function is
    // called. The static makes the installation happen once, however often this is asked.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
  }
  static void Start() {
    Held = 0;
    Peak = 0;
    // Set last, so that no allocation is counted before both counters are back at zero.
    On = true;
  }
  static std::int64_t Stop() { // the peak since Start
    On = false;
    return Peak;
  }

private:
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!On) return;
    // The new total is taken from the addition itself. Reading Held again could pick up another
    // thread's change and miss this thread's peak.
    const std::int64_t held = Held += static_cast<std::int64_t>(size);
    std::int64_t peak = Peak;
    // A failed exchange loads the current peak into the local value, so the loop ends either when
    // this total is stored or when another thread has stored one at least as high.
    while (held > peak && !Peak.compare_exchange_weak(peak, held)) {
    }
  }
  static void OnFree(const volatile void* p) {
    // Blocks allocated before Start are subtracted too when they are freed meanwhile, so Held can
    // drop below zero; both counters are signed for that reason.
    if (On) Held -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
  }
  static inline std::atomic<bool> On{false};
  static inline std::atomic<std::int64_t> Held{0};
  static inline std::atomic<std::int64_t> Peak{0};
};

// Nodes nested as deep as a map may nest them, the innermost node's data
// followed by filler bytes that every level's payload holds.
std::string DeepFillerMap(std::size_t filler) {
  const ZMapWriter small = WhSmallMap();
  std::string quadtree = small.QuadTreePayload();
  // The node chunk is the last part of the quadtree payload, so cutting its length off the end
  // leaves the parts that must come before it.
  quadtree.resize(quadtree.size() - small.NodeChunk(small.Root).size()); // geometry, normals, adjacency
  std::string data;
  // The smallest node data: six floats for the box, one flag byte, and a batch count of zero for
  // each layer.
  for (int k = 0; k < 6; ++k) ZMapWriter::PutFloat(data, 0);
  data.push_back(1);
  for (int layer = 0; layer < ZQuadTree::LayerCount; ++layer) ZMapWriter::PutU32(data, 0);
  std::string node = ZMapWriter::Chunk(ZMapWriter::QuadTreeNodeChunk,
                                       ZMapWriter::Chunk(ZMapWriter::QuadTreeNodeDataChunk, data + std::string(filler, 'f')));
  // Starts at 1 because the innermost node is already made, which gives exactly MaxNodeDepth
  // levels. Each pass wraps the whole of the previous result, so the filler lies inside every
  // level's payload, and a reader that copied each payload would hold it once per level.
  for (int depth = 1; depth < ZQuadTree::MaxNodeDepth; ++depth)
    node = ZMapWriter::Chunk(ZMapWriter::QuadTreeNodeChunk, ZMapWriter::Chunk(ZMapWriter::QuadTreeNodeDataChunk, data) + node);
  return Header() + ZMapWriter::Chunk(ZMapWriter::QuadTreeChunk, quadtree + node);
}

TEST_F(ZQuadTreeTest, DeeplyNestedNodesLoadHoldingTheFileOnce) {
  WhWriteFuzzSeed("map", "deep filler", DeepFillerMap(4096));
  if (!WhHeapMeter::Available()) GTEST_SKIP() << "counting heap bytes needs the sanitizer allocator's hooks";
  const std::string bytes = DeepFillerMap(256u << 10);
  WhTempFolder tmp;
  const std::string path = tmp.Write("deep.map", bytes);
  ZScene scene;
  // Counting starts after the bytes, the path and the scene exist, so the peak holds only what the
  // load itself takes.
  WhHeapMeter::Start();
  bool ok = false;
  {
    ZChunkFile file(path.c_str(), ZChunkFile_Read, true);
    ok = scene.LoadLandscape(file);
  }
  const std::int64_t peak = WhHeapMeter::Stop();
  ASSERT_TRUE(ok);
  int depth = 0;
  // Each node was written with a single child, so following child 0 passes through all levels.
  for (const ZQuadTreeNode* node = scene.LandscapeQuadTree_p->Root_p; node != nullptr; node = node->Children_p[0]) ++depth;
  EXPECT_EQ(depth, ZQuadTree::MaxNodeDepth);
  // The file's bytes once, the small geometry and the tree besides.
  EXPECT_LT(peak, static_cast<std::int64_t>(2 * bytes.size())) << "peak " << peak << " for a file of " << bytes.size();
}

// ---------------------------------------------------------------------------
// Colour maps

TEST_F(ZQuadTreeTest, ColourMapsSampleByDistanceAndAnswerGreyOutside) {
  ZColorMap map;
  EXPECT_EQ(map.Sample(0.5f, 0.5f), ZColorMap::Grey);
  map.Allocate(0, 3);
  // With no columns the rows are dropped as well, so an empty map is empty in both directions.
  EXPECT_EQ(map.Rows, 0);
  map.Allocate(2, 2);
  map.At(0, 0) = 0xFF000010u;
  map.At(0, 1) = 0xFF000020u;
  map.At(1, 0) = 0xFF000030u;
  map.At(1, 1) = 0xFF0000F0u;
  // Every comparison with NaN is false, so a check that only asks whether u is below 0 or above 1
  // would let it through to the cell lookup.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float u, v;
    std::uint32_t expected;
  } cases[] = {
      {0, 0, 0xFF000010u}, {1, 1, 0xFF0000F0u}, {-0.1f, 0.5f, ZColorMap::Grey}, {0.5f, 1.2f, ZColorMap::Grey},
      {nan, 0.5f, ZColorMap::Grey}, {0.5f, nan, ZColorMap::Grey},
  };
  for (const Case& c : cases) EXPECT_EQ(map.Sample(c.u, c.v), c.expected) << c.u << ", " << c.v;
  // (0.5, 0.5) falls in cell (0, 0) next to its far corner: (1, 1) weighs most.
  const std::uint32_t middle = map.Sample(0.5f, 0.5f);
  // The plain average of the four cells is (16 + 32 + 48 + 240) / 4 = 84, or 0x54. A result above
  // 0x80 therefore shows that the cells are weighted by distance.
  EXPECT_GT(middle & 0xFFu, 0x80u);
  EXPECT_LT(middle & 0xFFu, 0xF0u);
  // Red goes into the lowest byte and alpha into the highest. 0.5 * 255 = 127.5 is cut to 127,
  // which is 0x7F, not rounded up.
  EXPECT_EQ((ZColorRGBA{1.0f, 0.5f, 0.0f, 1.0f}.ToPacked()), 0xFF007FFFu);
  EXPECT_EQ(ZColorRGBA::ToByte(2.0f), 0xFEu); // 510 keeps its low byte
  EXPECT_EQ(ZColorRGBA::ToByte(std::numeric_limits<float>::infinity()), 0u);
}

// From 32,769 cells on a side, 1 x (count - 0.001) rounds to the count in single
// precision: sampling at 1 still blends only the last cell.
TEST_F(ZQuadTreeTest, ColourMapsOfManyCellsSampleTheirLastCellAtOne) {
  // Between 32768 and 65536 single precision steps by about 0.0039, so 32768.999 rounds up to
  // 32769, one cell too far. For 32768 cells the step just below is half as wide, and 32767.999
  // still rounds down below the count.
  constexpr int Long = 32769;
  constexpr std::uint32_t Last = 0xFF00FF00u, Other = 0xFF0000FFu;
  struct Case {
    const char* name;
    int columns, rows;
    // u runs along the rows and v along the columns, so v = 1 reaches the end of the one-row map
    // whatever u is.
    float u, v;
  } cases[] = {
      {"one row, at its end", Long, 1, 1.0f, 1.0f},
      {"one row, end of the columns", Long, 1, 0.0f, 1.0f},
      {"one column, at its end", 1, Long, 1.0f, 1.0f},
      {"one column, end of the rows", 1, Long, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    ZColorMap map;
    map.Allocate(c.columns, c.rows);
    ASSERT_EQ(map.Colors_v.size(), static_cast<std::size_t>(Long)) << c.name; // one block, no row tables
    // Every cell but the last gets the other colour, so any share of a neighbour in the blend
    // would change the result and fail the exact comparison.
    std::fill(map.Colors_v.begin(), map.Colors_v.end(), Other);
    map.At(c.rows - 1, c.columns - 1) = Last;
    EXPECT_EQ(map.Sample(c.u, c.v), Last) << c.name;
  }
}

TEST_F(ZQuadTreeTest, ColourMapChunksOfBothFormsLoad) {
  ZMapWriter writer = WhSmallMap();
  writer.WriteColorMaps = true;
  writer.ColorMapExtent[0] = writer.ColorMapExtent[1] = 64;
  // The first number is the form, then come columns and rows. Form 0 holds packed colours, one for
  // each cell; form 1, in the next map, holds four floats for each cell.
  writer.ColorMaps.push_back(ZMapWriter::ColorMap{0, 2, 1, {0x11223344u, 0x55667788u}, {}});
  writer.ColorMaps.push_back(ZMapWriter::ColorMap{1, 1, 1, {}, {1.0f, 0.5f, 0.0f, 1.0f}});
  writer.ColorMaps.push_back(ZMapWriter::ColorMap{7, 0, 0, {}, {}}); // another form: read as nothing
  // The colour maps come before the objects in a file (the writer puts them there).
  const int asserts = ZAssertionCount();
  Loaded map(writer.Build());
  ASSERT_TRUE(map.Ok) << map.Tree->GetLoadError().c_str();
  EXPECT_EQ(ZAssertionCount(), asserts + 1); // the float form asserts
  // The map of the unknown form still takes its place in the list as an empty map, so the
  // positions of the others match the file.
  ASSERT_EQ(map.Tree->ColorMaps_vp.size(), 3u);
  EXPECT_EQ(map.Tree->ColorMapExtentX, 64.0f);
  EXPECT_EQ(map.Tree->ColorMaps_vp[0]->At(0, 1), 0x55667788u);
  // The floats are packed as in ZColorRGBA::ToPacked: (1, 0.5, 0, 1) becomes 0xFF007FFF.
  EXPECT_EQ(map.Tree->ColorMaps_vp[1]->Sample(0, 0), 0xFF007FFFu);
  EXPECT_EQ(map.Tree->ColorMaps_vp[2]->Rows, 0);
}

} // namespace
