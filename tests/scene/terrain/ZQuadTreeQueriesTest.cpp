// The terrain quadtree's ray and vertical walks and the queries built on them:
// the terrain ray test, picking, the land intersection and the hit lists with
// placed meshes, the triangle flood of GatherMeshInCircle and its patch, and
// the objects in a circle or in a screen rectangle.
#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZRay3.h"
#include "platform/WhMessageBox.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZSpray.h"
#include "scene/effects/ZTrianglePatch.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/terrain/ZTerrainHit.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeQueryMaps.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A placed object with a sphere and a cube box of that radius.
class ZQueryBall : public ZTestGraphObject {
public:
  ZQueryBall(const char* name, float x, float y, float z, float r) : ZTestGraphObject(name) {
    SetSphere(ZVector3(), r);
    ZVector3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
    SetOrientedBoxFromPoints(corners);
    SetLocalPosition(x, y, z);
  }
};

// A unit part of a given object type.
class ZTypedUnit : public ZMentalityCommandProcessor {
public:
  explicit ZTypedUnit(std::int32_t type) : Type(type) {}
  std::int32_t GetObjectType() const override { return Type; }
  std::int32_t Type;
};

void GiveUnit(ZGraphObjectBase* object, std::int32_t type) {
  ZTypedUnit* unit = new ZTypedUnit(type);
  object->SetMentalityPart(unit);
  unit->Release();
}

std::vector<std::string> NamesOf(const std::vector<ZGraphObjectBase*>& objects) {
  std::vector<std::string> names;
  for (ZGraphObjectBase* o : objects) names.push_back(o->GetName().c_str());
  return names;
}

// Point p lies in the x-z shadow of terrain triangle t (corners from Triangles_v).
bool InsideTriangle(const ZQuadTree& tree, int t, const ZVector3& p) {
  const auto at = [&](int k) {
    const ZVertex& v = tree.Vertices_v[tree.Triangles_v[static_cast<std::size_t>(3 * t + k)]];
    return ZVector3(v.PosX, 0, v.PosZ);
  };
  const ZVector3 a = at(0), b = at(1), c = at(2), q(p.x, 0, p.z);
  const float s0 = (b - a).Cross(q - a).y, s1 = (c - b).Cross(q - b).y, s2 = (a - c).Cross(q - c).y;
  const float eps = 1e-3f;
  return (s0 >= -eps && s1 >= -eps && s2 >= -eps) || (s0 <= eps && s1 <= eps && s2 <= eps);
}

class ZQuadTreeQueriesTest : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
};

// ---------------------------------------------------------------------------
// Walks

TEST_F(ZQuadTreeQueriesTest, WalksVisitInOrderStopAtAFalseAndFindNothingWithoutARoot) {
  WhLoadedMap map(WhSmallMap().Build());
  ASSERT_TRUE(map.Ok);
  ZQuadTreeNode* root = map.Tree->Root_p;
  ZQueryBall* shown = new ZQueryBall("shown", 10, 2, 10, 1);
  ZQueryBall* hidden = new ZQueryBall("hidden", 10, 2, 10, 1);
  hidden->SetVisible(false);
  for (ZQueryBall* b : {shown, hidden}) map.Tree->InsertGraphObject(b, 0);

  struct Log {
    std::vector<ZQuadTreeRayVisit> Visits;
    std::size_t StopAt = 1000;
  };
  auto record = [](const ZQuadTreeRayVisit& visit, void* context) {
    Log& log = *static_cast<Log*>(context);
    log.Visits.push_back(visit);
    return log.Visits.size() < log.StopAt;
  };

  // Down through (10, 10): the root and quadrant 0, and with objects the shown ball in its own space.
  Log down;
  EXPECT_TRUE(map.Tree->WalkRay(ZVector3(10, 50, 10), ZVector3(0, -1, 0), record, &down, false));
  ASSERT_EQ(down.Visits.size(), 2u);
  EXPECT_EQ(down.Visits[0].Node_p, root);
  EXPECT_EQ(down.Visits[1].Node_p, root->Children_p[0]);
  Log objects;
  EXPECT_TRUE(map.Tree->WalkRay(ZVector3(10, 50, 10), ZVector3(0, -1, 0), record, &objects, true));
  ASSERT_EQ(objects.Visits.size(), 3u);
  EXPECT_EQ(objects.Visits[2].Object_p, shown);
  EXPECT_NEAR(objects.Visits[2].Origin.y, 48.0f, 1e-4f);
  EXPECT_NEAR(objects.Visits[2].Origin.x, 0.0f, 1e-4f);

  // The vertical walk visits hidden objects too.
  Log vertical;
  EXPECT_TRUE(map.Tree->WalkVertical(10, 10, record, &vertical));
  ASSERT_EQ(vertical.Visits.size(), 4u);
  EXPECT_EQ(vertical.Visits[0].Origin, ZVector3(10, -100, 10));
  EXPECT_EQ(vertical.Visits[3].Object_p, hidden);

  // At the centre every quadrant holds the point; a false in quadrant 0 ends the walk.
  Log centre;
  EXPECT_TRUE(map.Tree->WalkVertical(32, 32, record, &centre));
  EXPECT_EQ(centre.Visits.size(), 5u);
  Log stopped;
  stopped.StopAt = 2;
  EXPECT_FALSE(map.Tree->WalkVertical(32, 32, record, &stopped));
  EXPECT_EQ(stopped.Visits.size(), 2u);
  Log rayStopped;
  rayStopped.StopAt = 2;
  EXPECT_FALSE(map.Tree->WalkRay(ZVector3(32, 50, 32), ZVector3(0, -1, 0), record, &rayStopped, false));
  EXPECT_EQ(rayStopped.Visits.size(), 2u);

  ZQuadTree empty;
  Log none;
  EXPECT_TRUE(empty.WalkRay(ZVector3(), ZVector3(0, -1, 0), record, &none, true));
  EXPECT_TRUE(empty.WalkVertical(0, 0, record, &none));
  EXPECT_TRUE(empty.WalkScreenRay(512, 384, record, &none, true));
  EXPECT_TRUE(none.Visits.empty());
  ZLandIntersection land;
  EXPECT_EQ(empty.PickObject(512, 384), nullptr);
  EXPECT_FALSE(empty.GetLandIntersection(512, 384, land));
  EXPECT_EQ(ZTrianglePatch::GatherFromTerrain(empty, 0, 0, 10), nullptr);
  ZRayHitMap hits;
  empty.CollectRayHits(0, 0, hits);
  EXPECT_TRUE(hits.empty());
  std::vector<ZGraphObjectBase*> found;
  empty.GetObjectsInCircle(0, 0, 10, found, 0);
  EXPECT_TRUE(found.empty());
  for (ZQueryBall* b : {shown, hidden}) b->Release();
}

// ---------------------------------------------------------------------------
// Terrain ray test

struct TerrainRayCase {
  const char* Name;
  ZVector3 Origin, Direction;
  int Triangle;    // the one expected hit; -1: at least one; -2: none
  ZVector3 Point;  // the hit's point (when one is expected)
};

TEST_F(ZQuadTreeQueriesTest, TerrainRayTableOnTwoTriangles) {
  WhLoadedMap map(WhGridMap(1, 1, 10).Build());
  ASSERT_TRUE(map.Ok);
  ZQuadTree& tree = *map.Tree;
  ASSERT_EQ(tree.Triangles_v, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
  const ZVector3 shallow = ZVector3(1, -0.0009f, 0).GetNormalized(), steeper = ZVector3(1, -0.002f, 0).GetNormalized();
  const TerrainRayCase cases[] = {
      {"vertical onto the first", {2, 5, 2}, {0, -1, 0}, 0, {2, 0, 2}},
      {"vertical onto the second", {8, 5, 8}, {0, -1, 0}, 1, {8, 0, 8}},
      {"upward from below", {8, -5, 7}, {0, 1, 0}, 1, {8, 0, 7}},
      {"down the shared edge", {5, 5, 5}, {0, -1, 0}, -1, {5, 0, 5}},
      {"down the shared edge's end", {10, 5, 0}, {0, -1, 0}, -1, {10, 0, 0}},
      {"nearly parallel", {-1, 0.004f, 5}, shallow, -2, {}},
      {"shallow but not parallel", {-1, 0.004f, 5}, steeper, 0, {1, 0, 5}},
      {"pointing away", {2, 5, 2}, {0, 1, 0}, -2, {}},
      {"beside the map", {20, 5, 20}, {0, -1, 0}, -2, {}},
  };
  for (const TerrainRayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<ZTerrainHit> hits;
    auto keep = [](const ZTerrainHit& hit, void* context) {
      static_cast<std::vector<ZTerrainHit>*>(context)->push_back(hit);
      return true;
    };
    EXPECT_TRUE(tree.Root_p->IntersectRayTerrain(ZRay3(c.Origin, c.Direction), keep, &hits));
    EXPECT_EQ(tree.ProbeOrigin, c.Origin);
    if (c.Triangle == -2) {
      EXPECT_TRUE(hits.empty());
      continue;
    }
    ASSERT_FALSE(hits.empty());
    if (c.Triangle >= 0) {
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0].Triangle, c.Triangle);
    }
    for (const ZTerrainHit& hit : hits) {
      EXPECT_EQ(hit.Node_p, tree.Root_p);
      EXPECT_NEAR(hit.Point.x, c.Point.x, 2e-3f);
      EXPECT_NEAR(hit.Point.y, c.Point.y, 2e-3f);
      EXPECT_NEAR(hit.Point.z, c.Point.z, 2e-3f);
      EXPECT_NEAR(hit.DistanceSqr, (hit.Point - c.Origin).LengthSqr(), 1e-3f);
      EXPECT_TRUE(InsideTriangle(tree, hit.Triangle, hit.Point));
    }
    EXPECT_EQ(tree.ProbeHit, hits.back().Point);
  }

  // A false from the callback ends the test at the first hit.
  int calls = 0;
  auto stop = [](const ZTerrainHit&, void* context) {
    ++*static_cast<int*>(context);
    return false;
  };
  EXPECT_FALSE(tree.Root_p->IntersectRayTerrain(ZRay3({5, 5, 5}, {0, -1, 0}), stop, &calls));
  EXPECT_EQ(calls, 1);
}

TEST_F(ZQuadTreeQueriesTest, TriangleNumbersOfLaterBatchesMatchTheGatheredTriangles) {
  WhLoadedMap map(WhGridMap(3, 3, 1, 0, 0, 0, 1).Build()); // one row of quads per batch
  ASSERT_TRUE(map.Ok);
  for (float x : {0.3f, 1.7f, 2.2f})
    for (float z : {0.6f, 1.2f, 2.9f}) {
      std::vector<ZTerrainHit> hits;
      map.Tree->Root_p->IntersectRayTerrain(ZRay3({x, 5, z}, {0, -1, 0}), [](const ZTerrainHit& hit, void* context) {
        static_cast<std::vector<ZTerrainHit>*>(context)->push_back(hit);
        return true;
      }, &hits);
      ASSERT_EQ(hits.size(), 1u) << x << ", " << z;
      EXPECT_EQ(hits[0].Triangle / 6, static_cast<int>(z)) << "batch of row " << z;
      EXPECT_TRUE(InsideTriangle(*map.Tree, hits[0].Triangle, hits[0].Point)) << x << ", " << z;
    }
}

// ---------------------------------------------------------------------------
// Picks, land intersection and hit lists with placed meshes

class ZQuadTreeMeshQueriesTest : public ZQuadTreeQueriesTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZQuadTreeQueriesTest::SetUp());
    ASSERT_TRUE(Map.Ok);
    Low = LoadCube("low", 3); // top face at 4
    High = LoadCube("high", 8); // top face at 9, bottom at 7
    Map.Tree->InsertGraphObject(Low, 0);
    Map.Tree->InsertGraphObject(High, 0);
    Map.Scene.Camera_p->LookAt(ZVector3(15, 30, 15), ZVector3(15, 0, 15), ZVector3(0, 0, 1));
  }
  void TearDown() override {
    for (ZGraphObject* cube : {Low, High})
      if (cube != nullptr) cube->Release();
  }
  ZGraphObject* LoadCube(const char* name, float y) {
    ZChunkFile file(Folder.Write("cube.msh", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    ZGraphObject* cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (cube == nullptr) return nullptr;
    cube->SetName(name);
    // Off the ray's line: the cube's face diagonals cross its own centre line.
    cube->SetLocalPosition(15.3f, y, 15.2f);
    return cube;
  }
  WhTempFolder Folder;
  WhLoadedMap Map{WhSmallMap().Build()};
  ZGraphObject* Low = nullptr;
  ZGraphObject* High = nullptr;
};

TEST_F(ZQuadTreeMeshQueriesTest, PickAndLandIntersectionTakeTheNearestHit) {
  ASSERT_NE(High, nullptr);
  ZQuadTree& tree = *Map.Tree;
  EXPECT_EQ(tree.PickObject(512, 384), High);
  ZLandIntersection land;
  ASSERT_TRUE(tree.GetLandIntersection(512, 384, land));
  EXPECT_EQ(land.Object_p, High);
  EXPECT_NEAR(land.Point.y, 9.0f, 1e-3f);
  EXPECT_GE(land.Triangle, 0);

  High->SetVisible(false);
  EXPECT_EQ(tree.PickObject(512, 384), Low);
  Low->SetVisible(false);
  EXPECT_EQ(tree.PickObject(512, 384), nullptr);
  ASSERT_TRUE(tree.GetLandIntersection(512, 384, land));
  EXPECT_EQ(land.Object_p, tree.Root_p->Children_p[0]); // quadrant 0 at height 2
  EXPECT_NEAR(land.Point.x, 15.0f, 1e-3f);
  EXPECT_NEAR(land.Point.y, 2.0f, 1e-3f);
  EXPECT_TRUE(InsideTriangle(tree, land.Triangle, land.Point));
  // Off to the side the screen point still finds the land, then nothing past the map.
  EXPECT_TRUE(tree.GetLandIntersection(600, 384, land));

  // Land 298 units away is reported, 398 units away (squared past 100000) is not.
  Map.Scene.Camera_p->LookAt(ZVector3(15, 300, 15), ZVector3(15, 0, 15), ZVector3(0, 0, 1));
  EXPECT_TRUE(tree.GetLandIntersection(512, 384, land));
  Map.Scene.Camera_p->LookAt(ZVector3(15, 400, 15), ZVector3(15, 0, 15), ZVector3(0, 0, 1));
  EXPECT_FALSE(tree.GetLandIntersection(512, 384, land));
}

TEST_F(ZQuadTreeMeshQueriesTest, RayHitListsKeepFirstHitOrderAndDropMeshHitsNearerThanOneUnit) {
  ASSERT_NE(High, nullptr);
  ZRayHitMap hits;
  // Half a unit above the high cube's top: its top face is too near, its bottom counts.
  Map.Tree->IntersectRay(ZVector3(15, 9.5f, 15), ZVector3(0, -1, 0), hits);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].first, Map.Tree->Root_p->Children_p[0]);
  EXPECT_EQ(hits[1].first, Low);
  EXPECT_EQ(hits[2].first, High);
  ASSERT_EQ(hits[0].second.size(), 1u);
  EXPECT_NEAR(hits[0].second[0].Point.y, 2.0f, 1e-3f);
  EXPECT_NEAR(hits[0].second[0].DistanceSqr, 7.5f * 7.5f, 1e-2f);
  std::set<float> lowHeights;
  for (const ZRayHit& hit : hits[1].second) lowHeights.insert(std::round(hit.Point.y * 100) / 100);
  EXPECT_EQ(lowHeights, (std::set<float>{2.0f, 4.0f}));
  ASSERT_EQ(hits[2].second.size(), 1u);
  EXPECT_NEAR(hits[2].second[0].Point.y, 7.0f, 1e-3f);
  EXPECT_NEAR(hits[2].second[0].DistanceSqr, 6.25f, 1e-2f);
  EXPECT_NE(hits.Find(High), nullptr);
  EXPECT_EQ(hits.Find(nullptr), nullptr);

  // The same surfaces along the vertical line, hidden meshes included, cleared first.
  High->SetVisible(false);
  Map.Tree->CollectRayHits(15, 15, hits);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[2].first, High);
  EXPECT_EQ(hits[2].second.size(), 2u);
  // The screen form follows the camera's pick ray.
  Map.Tree->IntersectScreenRay(512, 384, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].first, Low);
}

// The vertical rays of the nodes-map build through edges and corners that two
// or more faces share: each surface is met once, never missed, never twice.
TEST_F(ZQuadTreeMeshQueriesTest, VerticalRaysThroughSharedEdgesAndCornersMeetEachSurfaceOnce) {
  ASSERT_NE(Low, nullptr);
  // The cube centred on the ray: the line runs down its top's and bottom's diagonals.
  Low->SetLocalPosition(15.0f, 3.0f, 15.0f);
  High->SetVisible(false);
  High->SetLocalPosition(40.0f, 8.0f, 40.0f);
  ZRayHitMap hits;
  Map.Tree->CollectRayHits(15, 15, hits);
  const std::vector<ZRayHit>* cube = hits.Find(Low);
  ASSERT_NE(cube, nullptr) << "the cube blocks nothing on its centre line";
  std::multiset<float> heights;
  for (const ZRayHit& hit : *cube) heights.insert(std::round(hit.Point.y * 100) / 100);
  EXPECT_EQ(heights, (std::multiset<float>{2.0f, 4.0f}));

  // A 4 x 4 sheet of unit quads at height 5 with its corners on whole numbers: the
  // rays through whole and half numbers cross it on shared corners and edges.
  WhSkinnedMeshSpec spec;
  spec.SkeletonChunk = 0;
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i <= 4; ++i) spec.Positions.push_back({static_cast<float>(i), 0.0f, static_cast<float>(j)});
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const auto at = [](int x, int z) { return static_cast<std::uint16_t>(x + 5 * z); };
      if ((i + j) % 2 == 0)
        spec.Indices.insert(spec.Indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      else
        spec.Indices.insert(spec.Indices.end(), {at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), at(i + 1, j), at(i, j + 1), at(i, j)});
    }
  spec.EntryOfVertex.assign(spec.Positions.size(), 0);
  ZChunkFile file(Folder.Write("sheet.msh", WhSkinnedMesh(spec)).c_str(), ZChunkFile_Read, false);
  ZGraphObject* sheet = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
  ASSERT_NE(sheet, nullptr);
  sheet->SetName("sheet");
  sheet->SetLocalPosition(12.0f, 5.0f, 12.0f);
  Map.Tree->InsertGraphObject(sheet, 0);
  int rays = 0;
  for (float x = 12.0f; x <= 16.0f; x += 0.5f)
    for (float z = 12.0f; z <= 16.0f; z += 0.5f) {
      if (x == 12.0f || z == 12.0f || x == 16.0f || z == 16.0f) continue; // the sheet's rim is nobody's to share
      Map.Tree->CollectRayHits(x, z, hits);
      const std::vector<ZRayHit>* on = hits.Find(sheet);
      EXPECT_EQ(on != nullptr ? on->size() : 0u, 1u) << "ray at " << x << ", " << z;
      ++rays;
    }
  EXPECT_EQ(rays, 49);
  sheet->Release();
}

// ---------------------------------------------------------------------------
// GatherMeshInCircle and the triangle patch

// The flood as written recursively, for comparing orders on small maps.
void RecursiveFlood(const ZQuadTree& tree, std::size_t t, float x, float z, float r, std::vector<char>& marked,
                    std::vector<std::size_t>& order) {
  for (std::uint32_t q : tree.Adjacency_v[t]) {
    if (marked[q]) continue;
    bool inside = false;
    for (int k = 0; k < 3; ++k) {
      const ZVertex& v = tree.Vertices_v[tree.Triangles_v[3 * q + static_cast<std::size_t>(k)]];
      inside = inside || (v.PosX - x) * (v.PosX - x) + (v.PosZ - z) * (v.PosZ - z) <= r * r;
    }
    if (!inside) continue;
    order.push_back(q);
    marked[q] = 1;
    RecursiveFlood(tree, q, x, z, r, marked, order);
  }
}

std::vector<std::size_t> TrianglesOfPatch(const ZQuadTree& tree, const ZTrianglePatch& patch) {
  std::vector<std::size_t> order;
  for (std::size_t v = 0; v + 2 < patch.Vertices_v.size(); v += 3) {
    std::size_t found = SIZE_MAX;
    for (std::size_t t = 0; t < tree.Triangles_v.size() / 3 && found == SIZE_MAX; ++t) {
      bool same = true;
      for (int k = 0; k < 3; ++k) {
        const ZVertex& a = patch.Vertices_v[v + static_cast<std::size_t>(k)];
        const ZVertex& b = tree.Vertices_v[tree.Triangles_v[3 * t + static_cast<std::size_t>(k)]];
        same = same && a.PosX == b.PosX && a.PosY == b.PosY && a.PosZ == b.PosZ;
      }
      if (same) found = t;
    }
    order.push_back(found);
  }
  return order;
}

TEST_F(ZQuadTreeMeshQueriesTest, ARayMeetsTheCylindersOfThePlainListsSprays) {
  ZTestSceneEnvironment environment;
  ZSpray* spray = new ZSpray();
  spray->SetEmitterType(ZSprayEmitter_Point);
  spray->SetAmount(0);
  spray->SetMaxTTL(3.0f);
  spray->SetStartSpeed(2.0f); // a reach of 6
  spray->SetLocalPosition(20.0f, 3.0f, 20.0f);
  environment.StepMs = 0;
  spray->Update(); // brings the cylinder up to date
  Map.Tree->InsertObject(spray);
  ZRayHitMap hits;
  Map.Tree->IntersectRay(ZVector3(20.0f, 3.0f, 0.0f), ZVector3(0, 0, 1), hits);
  const std::vector<ZRayHit>* list = hits.Find(spray);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  std::set<float> distances;
  for (const ZRayHit& hit : *list) distances.insert(std::round(std::sqrt(hit.DistanceSqr)));
  EXPECT_EQ(distances, (std::set<float>{14.0f, 26.0f}));
  // A ray past the reach meets nothing of the spray.
  Map.Tree->IntersectRay(ZVector3(27.0f, 3.0f, 0.0f), ZVector3(0, 0, 1), hits);
  EXPECT_EQ(hits.Find(spray), nullptr);
  spray->Release(); // the tree keeps its own reference
}

TEST_F(ZQuadTreeQueriesTest, GatherMeshInCircleFloodsInTheRecursiveOrder) {
  WhLoadedMap map(WhGridMap(4, 4, 1, 0, 0, 0, 2).Build());
  ASSERT_TRUE(map.Ok);
  const ZQuadTree& tree = *map.Tree;
  struct Case {
    float X, Z, R;
  } cases[] = {{1.2f, 1.3f, 0.0f}, {1.2f, 1.3f, 1.0f}, {2.5f, 2.5f, 1.6f}, {0.1f, 3.9f, 100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.R);
    ZTrianglePatch* patch = ZTrianglePatch::GatherFromTerrain(*map.Tree, c.X, c.Z, c.R);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->GetRefCount(), 1);
    const std::vector<std::size_t> order = TrianglesOfPatch(tree, *patch);
    ASSERT_FALSE(order.empty());
    std::vector<char> marked(tree.Adjacency_v.size(), 0);
    std::vector<std::size_t> expected{order[0]};
    marked[order[0]] = 1;
    RecursiveFlood(tree, order[0], c.X, c.Z, c.R, marked, expected);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(InsideTriangle(tree, static_cast<int>(order[0]), ZVector3(c.X, 0, c.Z)));
    if (c.R == 0.0f) {
      EXPECT_EQ(patch->Vertices_v.size(), 3u);
    }
    if (c.R == 100.0f) {
      EXPECT_EQ(order.size(), tree.Triangles_v.size() / 3);
    }
    for (const ZVertex& v : patch->Vertices_v) {
      EXPECT_EQ(v.Color, 0xFFFFFFFFu);
      EXPECT_EQ(v.U0, 0.0f);
      EXPECT_EQ(v.V1, 0.0f);
    }
    EXPECT_EQ(patch->GetParent(), nullptr);
    patch->Release();
  }
  // Beside the map and over it from above 50 there is no triangle.
  EXPECT_EQ(ZTrianglePatch::GatherFromTerrain(*map.Tree, 10, 10, 5), nullptr);
}

TEST_F(ZQuadTreeQueriesTest, GatherMeshInCircleFloodsFortyThousandTriangles) {
  WhLoadedMap map(WhGridMap(200, 100, 1, 0, 0, 0, 20).Build());
  ASSERT_TRUE(map.Ok);
  ASSERT_EQ(map.Tree->Triangles_v.size(), 120000u);
  ZTrianglePatch* patch = ZTrianglePatch::GatherFromTerrain(*map.Tree, 100.5f, 50.5f, 1000.0f);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->GetNumberOfFaces(), 40000);
  std::set<std::tuple<float, float>> centres;
  for (int f = 0; f < patch->GetNumberOfFaces(); ++f) {
    ZVector3 a, b, c, n;
    ASSERT_TRUE(patch->GetFace(f, &a, &b, &c, &n));
    centres.emplace((a.x + b.x + c.x) / 3, (a.z + b.z + c.z) / 3);
  }
  EXPECT_EQ(centres.size(), 40000u); // every triangle once
  patch->Release();
}

TEST_F(ZQuadTreeQueriesTest, PatchFacesInLocalAndWorldSpace) {
  ZTrianglePatch* patch = new ZTrianglePatch();
  const auto vertex = [](float x, float y, float z) { return ZVertex{x, y, z, 0xFFFFFFFFu, 0, 0, 0, 0}; };
  patch->Vertices_v = {vertex(0, 0, 1), vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 0, 0), vertex(0, 1, 0),
                       vertex(0, 0, 1), vertex(5, 5, 5)};
  EXPECT_EQ(patch->GetNumberOfFaces(), 2); // the seventh vertex is never used
  EXPECT_EQ(patch->GetClassId(), ZGraphObjClassId_Base);
  ZVector3 a, b, c, n, wa, wb, wc, wn;
  ASSERT_TRUE(patch->GetFace(0, &a, &b, &c, &n));
  EXPECT_EQ(n, ZVector3(0, 1, 0));
  EXPECT_EQ(a, ZVector3(0, 0, 1));
  ASSERT_TRUE(patch->GetWorldFace(0, &wa, &wb, &wc, &wn));
  EXPECT_EQ(wa, a);
  EXPECT_EQ(wc, c);
  EXPECT_EQ(wn, n);
  EXPECT_FALSE(patch->GetFace(2, &a, &b, &c, &n));
  // Moved, the world face moves and keeps its normal.
  patch->SetLocalPosition(10, 0, 0);
  ASSERT_TRUE(patch->GetWorldFace(1, &wa, &wb, &wc, &wn));
  EXPECT_EQ(wb, ZVector3(10, 1, 0));
  ASSERT_TRUE(patch->GetFace(1, &a, &b, &c, &n));
  EXPECT_EQ(wn, n);
  EXPECT_EQ(patch->Clone(), patch);
  patch->Release();
  patch->Release();
}

// ---------------------------------------------------------------------------
// Objects in a circle and in a screen rectangle

TEST_F(ZQuadTreeQueriesTest, ObjectsInACircleByFlags) {
  WhLoadedMap map(WhSmallMap().Build());
  ASSERT_TRUE(map.Ok);
  ZQuadTree& tree = *map.Tree;
  ZQueryBall* unit = new ZQueryBall("unit", 10, 0, 10, 1);
  GiveUnit(unit, 2);
  ZQueryBall* rock = new ZQueryBall("rock", 12, 0, 10, 1);
  ZQueryBall* chip = new ZQueryBall("chip", 0, 0, 1, 0.5f); // a child of the rock, sphere current
  rock->AddChild(chip);
  ZTestGraphObject* stale = new ZTestGraphObject("stale"); // a child without a current sphere
  rock->AddChild(stale);
  ZQueryBall* rider = new ZQueryBall("rider", 0, 1, 0, 0.5f); // a unit child of the rock
  GiveUnit(rider, 1);
  rock->AddChild(rider);
  ZQueryBall* far = new ZQueryBall("far", 50, 0, 50, 1);
  GiveUnit(far, 2);
  for (ZQueryBall* b : {unit, rock, far}) tree.InsertGraphObject(b, 0);
  ZQueryBall* plainUnit = new ZQueryBall("plainUnit", 10, 0, 13, 1);
  GiveUnit(plainUnit, 2);
  ZQueryBall* plainRock = new ZQueryBall("plainRock", 10, 0, 7, 1);
  ZTestGraphObject* plainStale = new ZTestGraphObject("plainStale");
  plainStale->SetLocalPosition(10, 0, 10);
  for (ZGraphObjectBase* o : std::initializer_list<ZGraphObjectBase*>{plainUnit, plainRock, plainStale}) tree.InsertObject(o);

  struct Case {
    float R;
    int Flags;
    std::vector<std::string> Expected;
  } cases[] = {
      {3, 0, {"unit", "rock", "chip", "rider", "plainUnit", "plainRock"}},
      {3, 2, {"unit", "plainUnit"}}, // the rider of a rock that is no unit is not looked at
      {0.5f, 0, {"unit"}},  // the rock's sphere reaches to 11, its chip to 10.5 in z = 11
      {0.5f, 2, {"unit"}},
      {60, 2, {"unit", "far", "plainUnit"}},
  };
  for (const Case& c : cases) {
    std::vector<ZGraphObjectBase*> found;
    tree.GetObjectsInCircle(10, 10, c.R, found, c.Flags);
    EXPECT_EQ(NamesOf(found), c.Expected) << "r " << c.R << " flags " << c.Flags;
  }
  for (ZGraphObjectBase* o : std::initializer_list<ZGraphObjectBase*>{unit, rock, chip, stale, rider, far, plainUnit,
                                                                      plainRock, plainStale})
    o->Release();
}

TEST_F(ZQuadTreeQueriesTest, ScreenRectangleSelectsFiledUnitsOfTypeTwoInsideIt) {
  WhLoadedMap map(WhSmallMap().Build());
  ASSERT_TRUE(map.Ok);
  ZQuadTree& tree = *map.Tree;
  map.Scene.Camera_p->LookAt(ZVector3(15, 30, 15), ZVector3(15, 0, 15), ZVector3(0, 0, 1));
  struct Placed {
    const char* Name;
    ZVector3 At;
    int Type; // 0: no unit part
    bool Plain;
  } placed[] = {{"inside", {15, 2, 15}, 2, false},  {"typeOne", {15.5f, 2, 15}, 1, false},
                {"scenery", {14.5f, 2, 15}, 0, false}, {"outside", {28, 2, 28}, 2, false},
                {"aboveEye", {15, 60, 15}, 2, false}, {"plainList", {15, 2, 15.5f}, 2, true}};
  std::vector<ZGraphObjectBase*> objects;
  for (const Placed& p : placed) {
    ZQueryBall* ball = new ZQueryBall(p.Name, p.At.x, p.At.y, p.At.z, 0.3f);
    if (p.Type != 0) GiveUnit(ball, p.Type);
    if (p.Plain)
      tree.InsertObject(ball);
    else
      tree.InsertGraphObject(ball, 0);
    objects.push_back(ball);
  }
  std::vector<ZGraphObjectBase*> found;
  tree.GetObjectsInScreenRect(462, 334, 100, 100, found);
  EXPECT_EQ(NamesOf(found), std::vector<std::string>{"inside"});
  // The whole screen reaches the unit 13 units off in x and z too.
  found.clear();
  tree.GetObjectsInScreenRect(0, 0, 1024, 768, found);
  EXPECT_EQ(NamesOf(found), (std::vector<std::string>{"inside", "outside"}));
  // A small rectangle off the centre misses the units under the centre.
  found.clear();
  tree.GetObjectsInScreenRect(0, 0, 100, 100, found);
  EXPECT_TRUE(found.empty());
  for (ZGraphObjectBase* o : objects) o->Release();
}

} // namespace

// A crowd filed over a tree of nodes down to leaves of 8: objects inside the
// leaves, on the borders of every level (filed higher up), outside the terrain
// (filed in the root, beyond its cylinder), children of filed objects, the plain
// list, two layers, meshes that moved across nodes (filed again, so later in
// their new node's layer) and an object that moved without being filed again.
class ZCircleQueryCrowd {
public:
  explicit ZCircleQueryCrowd(WhTempFolder& folder) : Map(WhNestedGridMap(64, 8).Build()) {
    if (!Map.Ok) return;
    ZQuadTree& tree = *Map.Tree;
    for (int k = 0; k < 30; ++k) {
      const float x = std::fmod(static_cast<float>(k) * 23.7f + 3.0f, 64.0f);
      const float z = std::fmod(static_cast<float>(k) * 37.3f + 5.0f, 64.0f);
      const float r = 0.4f + 0.7f * static_cast<float>(k % 4);
      ZQueryBall* ball = Add(new ZQueryBall(("b" + std::to_string(k)).c_str(), x, 0, z, r));
      if (k % 3 == 0) GiveUnit(ball, 2);
      if (k % 4 == 1) {
        ZQueryBall* chip = Add(new ZQueryBall(("c" + std::to_string(k)).c_str(), 1.5f, 0, 0, 0.5f));
        if (k % 8 == 1) GiveUnit(chip, 2);
        ball->AddChild(chip);
      }
      if (k % 7 == 3)
        tree.InsertObject(ball);
      else
        tree.InsertGraphObject(ball, k % 5 == 0 ? 3 : 0);
    }
    // On the borders of the root's, a quarter's and a leaf's children.
    const struct {
      const char* Name;
      float X, Z, R;
    } borders[] = {{"midRoot", 32, 32, 1}, {"midQuarter", 16, 40, 0.5f}, {"midLeaf", 36, 12, 0.5f}, {"edge", 0, 20, 1}};
    for (const auto& b : borders) {
      ZQueryBall* ball = Add(new ZQueryBall(b.Name, b.X, 0, b.Z, b.R));
      GiveUnit(ball, 2);
      tree.InsertGraphObject(ball, 0);
    }
    ZQueryBall* outside = Add(new ZQueryBall("outside", -30, 0, 32, 2));
    GiveUnit(outside, 2);
    tree.InsertGraphObject(outside, 0);
    ZQueryBall* wanderer = Add(new ZQueryBall("wanderer", 4, 0, 4, 0.5f));
    GiveUnit(wanderer, 2);
    tree.InsertGraphObject(wanderer, 0);
    wanderer->SetLocalPosition(60, 0, 60); // no mesh: it stays in the leaf it was filed in
    const float cubes[][4] = {{20, 20, 44, 44}, {44, 44, 45, 45}, {10, 50, 10, 52}};
    std::vector<ZGraphObject*> filed;
    for (int c = 0; c < 3; ++c) {
      ZChunkFile file(folder.Write("cube.msh", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
      ZGraphObject* cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
      if (cube == nullptr) return;
      Add(cube);
      cube->SetName(("cube" + std::to_string(c)).c_str());
      cube->SetLocalPosition(cubes[c][0], 1, cubes[c][1]);
      GiveUnit(cube, 2);
      tree.InsertGraphObject(cube, 0);
      filed.push_back(cube);
    }
    for (int c = 0; c < 3; ++c) filed[c]->SetLocalPosition(cubes[c][2], 1, cubes[c][3]); // a mesh that left its node is filed again
    Ok = true;
  }
  ~ZCircleQueryCrowd() {
    for (ZGraphObjectBase* o : Objects) o->Release();
  }
  template <class T> T* Add(T* object) {
    Objects.push_back(object);
    return object;
  }
  WhLoadedMap Map;
  std::vector<ZGraphObjectBase*> Objects;
  bool Ok = false;
};

struct CircleQueryCase {
  float X, Z, R;
  int Flags;
  std::vector<std::string> Expected;
};

TEST_F(ZQuadTreeQueriesTest, ObjectsInACircleTableOverACrowdOfNodes) {
  WhTempFolder folder;
  ZCircleQueryCrowd crowd(folder);
  ASSERT_TRUE(crowd.Ok);
  ZQuadTree& tree = *crowd.Map.Tree;
  const CircleQueryCase cases[] = {
      {32, 32, 3, 0, {"b23", "midRoot"}},
      {32, 32, 3, 2, {"midRoot"}},
      {32, 32, 12, 0, {"b23", "b28", "midRoot", "b4", "b1", "c1"}},
      {32, 32, 40, 2, {"wanderer", "b0", "b12", "edge", "b9", "c9", "midRoot", "midLeaf", "b21", "midQuarter", "b6", "b27", "cube2", "b18", "cube1", "cube0", "b15", "b3", "b24"}},
      {32, 32, 100, 0, {"b11", "b23", "outside", "b14", "wanderer", "b0", "b19", "b12", "edge", "b9", "c9", "b28", "midRoot", "b2", "b7", "midLeaf", "b26", "b4", "b21", "c21", "b16", "midQuarter", "b8", "b6", "b25", "c25", "b1", "c1", "b20", "b27", "cube2", "b22", "b18", "cube1", "cube0", "b13", "c13", "b15", "b29", "c29", "b5", "c5", "b3", "b10", "b17", "b24"}},
      {16, 40, 0.5f, 0, {"midQuarter"}},
      {36, 12, 2, 0, {"midLeaf"}},
      {0, 20, 1.5f, 2, {"edge"}},
      {-30, 32, 3, 0, {}}, // beyond the root's cylinder, so never looked at
      {-10, 32, 22, 0, {"b11", "outside", "edge", "b8", "b27"}},
      {60, 60, 2, 0, {}}, // the wanderer stands here, filed in a leaf far away
      {4, 4, 1, 0, {}},   // and its leaf is here
      {44, 44, 1.5f, 0, {"cube1", "cube0"}}, // cube0 came later, filed again
      {10, 52, 0, 2, {"cube2", "b3"}},
      {26.7f, 42.3f, 0.1f, 0, {"b1"}},
      {8, 8, 6, 0, {"b0", "b19"}},
  };
  for (const CircleQueryCase& c : cases) {
    std::vector<ZGraphObjectBase*> found;
    tree.GetObjectsInCircle(c.X, c.Z, c.R, found, c.Flags);
    EXPECT_EQ(NamesOf(found), c.Expected) << "at " << c.X << ", " << c.Z << " r " << c.R << " flags " << c.Flags;
  }
}

// The walk the circle query answers as: nodes depth first whose cylinders meet
// the circle, each layer object and then its children, then the plain list.
void WalkCircle(ZQuadTreeNode* node, float x, float z, float r, int flags, std::vector<ZGraphObjectBase*>& out) {
  const auto meets = [&](const ZSphere3& s) {
    const float dx = s.Center.x - x, dz = s.Center.z - z;
    return dx * dx + dz * dz <= (s.Radius + r) * (s.Radius + r);
  };
  const auto passes = [&](ZGraphObjectBase* o) { return (flags & 2) == 0 || o->GetMentalityPart() != nullptr; };
  const auto unread = [](ZGraphObjectBase* o) {
    return o->GetClassId() != ZGraphObjClassId_GraphObject && o->IsBoundOutOfDate(ZGraphObjectBounds::Bound_Sphere);
  };
  const ZCylinder3& c = node->UprightCylinder;
  const float cx = c.Center.x - x, cz = c.Center.z - z;
  if (cx * cx + cz * cz > (c.Radius + r) * (c.Radius + r)) return;
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (ZGraphObjectBase* o : layer) {
      if (!passes(o)) continue;
      if (meets(o->GetWorldSphere())) out.push_back(o);
      for (int j = 0; j < o->GetNumberOfChildren(); ++j) {
        ZGraphObjectBase* child = o->GetChild(j);
        if (passes(child) && !unread(child) && meets(child->GetWorldSphere())) out.push_back(child);
      }
    }
  for (ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) WalkCircle(child, x, z, r, flags, out);
}

std::vector<ZGraphObjectBase*> WalkCircle(ZQuadTree& tree, float x, float z, float r, int flags) {
  std::vector<ZGraphObjectBase*> out;
  WalkCircle(tree.Root_p, x, z, r, flags, out);
  for (ZGraphObjectBase* o : tree.GetObjects()) {
    const bool unread = o->GetClassId() != ZGraphObjClassId_GraphObject && o->IsBoundOutOfDate(ZGraphObjectBounds::Bound_Sphere);
    const ZSphere3 s = unread ? ZSphere3() : o->GetWorldSphere();
    const float dx = s.Center.x - x, dz = s.Center.z - z;
    if (((flags & 2) == 0 || o->GetMentalityPart() != nullptr) && !unread &&
        dx * dx + dz * dz <= (s.Radius + r) * (s.Radius + r))
      out.push_back(o);
  }
  return out;
}

// Objects move, grow, change hands between nodes, the plain list and parents,
// and the queries' radius drifts so far that the cells are made again: after
// every round of changes each query still answers as the walk does.
TEST_F(ZQuadTreeQueriesTest, ObjectsInACircleFollowEveryChangeAsTheWalkFindsThem) {
  WhTempFolder folder;
  ZCircleQueryCrowd crowd(folder);
  ASSERT_TRUE(crowd.Ok);
  ZQuadTree& tree = *crowd.Map.Tree;
  std::mt19937 random(76);
  const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  const auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(random)]; };
  std::vector<ZQueryBall*> filed, listed, chips;
  std::vector<ZGraphObject*> cubes;
  for (int k = 0; k < 300; ++k) {
    ZQueryBall* ball = crowd.Add(new ZQueryBall(("m" + std::to_string(k)).c_str(), uniform(0, 64), 0, uniform(0, 64),
                                                uniform(0.1f, 2.5f)));
    if (k % 2 == 0) GiveUnit(ball, 2);
    if (k % 9 == 4) {
      tree.InsertObject(ball);
      listed.push_back(ball);
    } else {
      tree.InsertGraphObject(ball, k % 3);
      filed.push_back(ball);
    }
  }
  for (ZGraphObjectBase* o : crowd.Objects)
    if (o->GetClassId() == ZGraphObjClassId_GraphObject) cubes.push_back(static_cast<ZGraphObject*>(o));
  ASSERT_EQ(cubes.size(), 3u);
  int compared = 0, found = 0;
  const auto compare = [&](float r) {
    const float x = uniform(-20, 84), z = uniform(-20, 84);
    const int flags = random() % 2 == 0 ? 0 : 2;
    std::vector<ZGraphObjectBase*> got;
    tree.GetObjectsInCircle(x, z, r, got, flags);
    const std::vector<ZGraphObjectBase*> want = WalkCircle(tree, x, z, r, flags);
    ++compared;
    found += static_cast<int>(want.size());
    return got == want;
  };
  const std::vector<float> radii = {0, 0.3f, 1, 2, 5, 20};
  for (int round = 0; round < 120; ++round) {
    for (int change = 0; change < 12; ++change) {
      switch (random() % 9) {
      case 0: // a step, or a jump anywhere (off the terrain too)
        pick(filed)->SetLocalPosition(uniform(-30, 94), 0, uniform(-30, 94));
        break;
      case 1: // a mesh filed again where it lands
        pick(cubes)->SetLocalPosition(uniform(0, 64), 1, uniform(0, 64));
        break;
      case 2:
        pick(listed)->SetLocalPosition(uniform(-10, 74), 0, uniform(-10, 74));
        break;
      case 3: { // a child made, or one let go
        ZQueryBall* owner = pick(filed);
        if (owner->GetNumberOfChildren() > 0 && random() % 2 == 0) {
          owner->RemoveChild(owner->GetChild(0));
        } else {
          ZQueryBall* chip = crowd.Add(new ZQueryBall("chip", uniform(-3, 3), 0, uniform(-3, 3), uniform(0.1f, 1)));
          if (random() % 2 == 0) GiveUnit(chip, 2);
          owner->AddChild(chip);
          chips.push_back(chip);
        }
        break;
      }
      case 4: // a sphere grows or shrinks where it stands
        pick(random() % 2 == 0 ? filed : listed)->SetSphere(ZVector3(), uniform(0.05f, 6));
        break;
      case 5: { // out of its node and filed again, in another layer
        ZQueryBall* ball = pick(filed);
        ball->AddRef();
        ball->DetachFromParent();
        tree.InsertGraphObject(ball, static_cast<int>(random() % 4));
        ball->Release();
        break;
      }
      case 6: { // out of the plain list and back at its end, or moved to its end as a child of the tree
        ZQueryBall* ball = pick(listed);
        ball->AddRef();
        if (random() % 2 == 0) {
          tree.RemoveObject(ball);
          tree.InsertObject(ball);
        } else {
          tree.AddChild(ball);
        }
        ball->Release();
        break;
      }
      case 7: // a child's own step
        if (!chips.empty()) pick(chips)->SetLocalPosition(uniform(-4, 4), 0, uniform(-4, 4));
        break;
      default: // a parent moved carries its children
        if (ZGraphObjectBase* parent = chips.empty() ? nullptr : pick(chips)->GetParent())
          parent->SetLocalPosition(uniform(0, 64), 0, uniform(0, 64));
        break;
      }
    }
    // Most rounds ask with one radius; a few ask often enough, with another, for the cells to be made again.
    const float r = round % 30 < 25 ? pick(radii) : (round / 30) % 2 == 0 ? 12.0f : 0.2f;
    for (int q = 0; q < (round % 30 < 25 ? 6 : 60); ++q) ASSERT_TRUE(compare(r)) << "round " << round << " query " << q;
  }
  EXPECT_GT(found, compared); // the queries found something, on average more than one object each
  std::vector<ZGraphObjectBase*> got;
  tree.GetObjectsInCircle(32, 32, 0, got, 0);
  EXPECT_LT(tree.Grid.GetCellSize(), 2.0f); // the last rounds asked with 0.2
}
