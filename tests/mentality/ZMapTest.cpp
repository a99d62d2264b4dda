// The nodes map: its build from surface hits, the stacks and the cell table,
// node lookups and heights, node choice and placement for units (fake units),
// removal of object maps, and the scene's side of the map. Surface values come
// from script modules through the real embedded interpreter.
#include "core/ZAssert.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhScriptEnvironment.h"
#include "tests/mentality/ZMapTestObjects.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <set>

namespace {

const auto* g_Environment = WhScriptEval::AddEnvironment([] {
  WhSetMessageBoxBatch(true);
  ASSERT_TRUE(WhScriptEval::StartGameModule(ZGameModuleSlot_Scene, &ZPyScene::InitModule));
  // Surface modules: a walkable ground the camera may rest on, a walkable
  // bridge, a pass-through canopy, a blocking wall, and a module without values.
  ASSERT_TRUE(WhScriptEval::RunScript(
      "import sys, types\n"
      "def surface(name, **values):\n"
      "    m = types.ModuleType(name)\n"
      "    for k, v in values.items(): setattr(m, k, v)\n"
      "    sys.modules[name] = m\n"
      "surface('grass', Passability=1, AcceptCamera=1)\n"
      "surface('rock', Passability=1)\n"
      "surface('bridge', Passability=1, AcceptCamera=True)\n"
      "surface('canopy', Passability=2)\n"
      "surface('wall', Passability=3, AcceptCamera=0)\n"
      "surface('plain')\n"));
});

class ZMapTest : public testing::Test {
protected:
  void SetUp() override { Root.CreateGrid(0.0f, 0.0f, 3, 3, 1.0f); } // 4 x 4 cells of 1
  void TearDown() override {
    Root.Clear();
    Terrain->Release();
    Mesh->Release();
  }
  ZMapNode* Cell(int i, int j) { return Root.GetNodeInCell(i, j); }
  // The stack of a cell from the bottom, as (surface name, top) pairs.
  std::vector<std::pair<std::string, float>> Stack(int i, int j) {
    std::vector<std::pair<std::string, float>> out;
    for (ZMapNode* n = Cell(i, j); n != nullptr; n = n->Up_p) out.emplace_back(n->Surface_p->Name.c_str(), n->Top);
    return out;
  }
  // Every link of every node in use: ids mirror pointers, neighbours point back, tops ascend.
  void ExpectConsistentStacks() {
    for (int k = 0; k < Root.Allocator; ++k) {
      const ZMapNode& n = Root.Nodes_p[k];
      EXPECT_EQ(n.UpId, n.Up_p ? n.Up_p->Id : -1);
      EXPECT_EQ(n.DownId, n.Down_p ? n.Down_p->Id : -1);
      if (n.Up_p) {
        EXPECT_EQ(n.Up_p->Down_p, &n);
        EXPECT_LE(n.Top, n.Up_p->Top);
      }
    }
  }

  ZMap Root;
  ZTestMapOwner* Terrain = MakeTerrainNode();
  ZTestMapOwner* Mesh = MakeMesh();
};

TEST_F(ZMapTest, HitsBuildSortedStacksPerCell) {
  // Two hits of one surface make one node spanning them.
  Root.AddObjectSurface(0, 0, Terrain, 2.0f, "grass");
  Root.AddObjectSurface(0, 0, Terrain, 5.0f, "grass");
  ASSERT_NE(Cell(0, 0), nullptr);
  EXPECT_EQ(Cell(0, 0)->Up_p, nullptr);
  EXPECT_FLOAT_EQ(Cell(0, 0)->Bottom, 2.0f);
  EXPECT_FLOAT_EQ(Cell(0, 0)->Top, 5.0f);

  // Two surfaces at tops 3 and 1: the lower one is the cell's node.
  Root.AddObjectSurface(1, 0, Terrain, 3.0f, "grass");
  Root.AddObjectSurface(1, 0, Mesh, 1.0f, "wall");
  EXPECT_EQ(Stack(1, 0), (std::vector<std::pair<std::string, float>>{{"wall", 1.0f}, {"grass", 3.0f}}));
  EXPECT_EQ(Root.Cells_p[1 * 4 + 0], Cell(1, 0)->Id);

  // Equal tops: the later surface goes below.
  Root.AddObjectSurface(2, 0, Terrain, 4.0f, "grass");
  Root.AddObjectSurface(2, 0, Mesh, 4.0f, "wall");
  EXPECT_EQ(Stack(2, 0).front().first, "wall");

  // A node that grows past its neighbour moves up, and the cell names the new lowest.
  Root.AddObjectSurface(1, 0, Mesh, 7.0f, "wall");
  EXPECT_EQ(Stack(1, 0), (std::vector<std::pair<std::string, float>>{{"grass", 3.0f}, {"wall", 7.0f}}));
  EXPECT_FLOAT_EQ(Cell(1, 0)->Top, 3.0f);
  ExpectConsistentStacks();

  // Hits outside the grid add nothing; the tree: one terrain surface, one object map with its surface.
  const int used = Root.Allocator;
  Root.AddObjectSurface(4, 0, Terrain, 1.0f, "grass");
  Root.AddObjectSurface(0, -1, Terrain, 1.0f, "grass");
  EXPECT_EQ(Root.Allocator, used);
  ASSERT_EQ(Root.ChildMaps_vp.size(), 1u);
  EXPECT_EQ(Mesh->GetMapNode(), Root.ChildMaps_vp[0]);
  EXPECT_EQ(Root.ChildMaps_vp[0]->GetOwnerObject(), Mesh);
  EXPECT_EQ(Root.ChildMaps_vp[0]->GetName(), ZString("wall")); // the last surface added through it
  EXPECT_EQ(Root.NamedMaps.size(), 1u);
  EXPECT_EQ(Root.NamedMaps["grass"]->NodeIds_v.size(), 3u);
  EXPECT_EQ(Cell(1, 0)->GetOwnerObject(), Terrain);
  EXPECT_EQ(Cell(1, 0)->Up_p->GetOwnerObject(), Mesh);
}

TEST_F(ZMapTest, SurfaceValuesComeFromTheirModules) {
  struct Case {
    const char* Name;
    int Passability;
    bool Camera;
  };
  const Case cases[] = {{"grass", 1, true}, {"bridge", 1, true}, {"canopy", 2, false},
                        {"wall", 3, false}, {"plain", 0, false}, {"no_such_surface", 0, false}};
  int k = 0;
  for (const Case& c : cases) {
    Root.AddObjectSurface(k / 4, k % 4, Terrain, 1.0f, c.Name);
    ++k;
    ASSERT_EQ(Root.NamedMaps.count(c.Name), 1u) << c.Name;
    EXPECT_EQ(Root.NamedMaps[c.Name]->GetPassability(), c.Passability) << c.Name;
    EXPECT_EQ(Root.NamedMaps[c.Name]->GetAcceptCamera(), c.Camera) << c.Name;
  }
  // The object's passability is its own map's; without one it has none.
  Root.AddObjectSurface(3, 3, Mesh, 1.0f, "wall");
  Root.ChildMaps_vp[0]->Passability = 4;
  EXPECT_EQ(Mesh->GetObjectPassibility(), 4);
  EXPECT_EQ(Terrain->GetObjectPassibility(), -1);
  EXPECT_EQ(ZMap::GetDebugColour(1), 0xFF00FF00u);
  EXPECT_EQ(ZMap::GetDebugColour(2), 0xFFFFFFFFu);
  EXPECT_EQ(ZMap::GetDebugColour(4), 0xFFFF0000u);
  EXPECT_EQ(ZMap::GetDebugColour(0), 0xFF0000FFu);
}

TEST_F(ZMapTest, CellHeightsCountTerrainAndWalkableSurfaces) {
  Root.AddObjectSurface(0, 0, Terrain, 1.0f, "rock");
  Root.AddObjectSurface(0, 0, Mesh, 3.0f, "bridge"); // walkable object surface above the ground
  Root.AddObjectSurface(0, 0, Mesh, 6.0f, "wall");   // blocking roof above it
  Root.AddObjectSurface(1, 0, Mesh, 2.0f, "wall");   // only a blocking object surface
  Root.AddObjectSurface(2, 0, Terrain, 4.0f, "plain"); // terrain counts whatever its passability
  struct Case {
    int I, J;
    float Ground, Camera;
  };
  const Case cases[] = {{0, 0, 3.0f, 3.0f}, {1, 0, -10000.0f, -10000.0f}, {2, 0, 4.0f, -10000.0f},
                        {3, 3, -10000.0f, -10000.0f}, {-1, 0, -10000.0f, -10000.0f}, {0, 4, -10000.0f, -10000.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Root.GetHeightInCell(c.I, c.J), c.Ground) << c.I << "," << c.J;
    EXPECT_FLOAT_EQ(Root.GetCameraHeightInCell(c.I, c.J), c.Camera) << c.I << "," << c.J;
  }
}

TEST_F(ZMapTest, PositionHeightsAverageNeighboursAndWeighTheKernel) {
  // Rows of heights 10 x (i + 1) + j over the whole grid.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) Root.AddObjectSurface(i, j, Terrain, 10.0f * (i + 1) + j, "rock");
  struct Case {
    float X, Z, Expected;
  };
  const Case exact[] = {
      {1.5f, 1.1f, (21.0f + 31.0f) * 0.5f}, // lower third along z: with (i + 1, j)
      {1.5f, 1.9f, (21.0f + 22.0f) * 0.5f}, // upper third: with (i, j + 1)
      {1.1f, 1.5f, (21.0f + 22.0f) * 0.5f}, // middle, low x: with (i, j + 1)
      {1.9f, 1.5f, (21.0f + 32.0f) * 0.5f}, // middle, high x: with (i + 1, j + 1)
      {3.5f, 1.1f, 41.0f},                  // last column: the cell alone
  };
  for (const Case& c : exact) EXPECT_FLOAT_EQ(Root.GetHeightInPosExact(c.X, c.Z), c.Expected) << c.X << "," << c.Z;

  // A flat area gives its height; nothing around gives no height.
  ZMap flat;
  flat.CreateGrid(100.0f, 100.0f, 9, 9, 0.5f);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) flat.AddObjectSurface(i, j, Terrain, 7.5f, "grass");
  EXPECT_FLOAT_EQ(flat.GetInterpolatedHeightInPos(102.3f, 101.1f), 7.5f);
  EXPECT_FLOAT_EQ(flat.GetCameraHeightInPos(100.1f, 104.9f), 7.5f); // a corner: only the cells inside count
  EXPECT_FLOAT_EQ(flat.GetInterpolatedHeightInPos(99.0f, 101.0f), -10000.0f); // outside the grid
  ZMap empty;
  empty.CreateGrid(0.0f, 0.0f, 9, 9, 1.0f);
  EXPECT_FLOAT_EQ(empty.GetInterpolatedHeightInPos(5.0f, 5.0f), -10000.0f);
  EXPECT_FLOAT_EQ(empty.GetCameraHeightInPos(5.0f, 5.0f), -10000.0f);
  // The kernel weighs the centre most: a single raised cell lifts the average by 1 / total.
  flat.AddObjectSurface(4, 4, Terrain, 17.5f, "grass");
  EXPECT_FLOAT_EQ(flat.GetInterpolatedHeightInPos(102.25f, 102.25f), 7.5f + 10.0f * 1.0f / 7.5f);
  flat.Clear();
}

TEST_F(ZMapTest, NodeLookups) {
  EXPECT_EQ(Root.GetNodeByID(-1), nullptr);
  const int before = ZAssertionCount();
  EXPECT_EQ(Root.GetNodeByID(0), nullptr); // none in use yet: the assertion, then none
  EXPECT_EQ(ZAssertionCount(), before + 1);

  Root.AddObjectSurface(1, 1, Terrain, 1.0f, "rock");
  Root.AddObjectSurface(1, 1, Mesh, 4.0f, "bridge");
  Root.AddObjectSurface(2, 1, Mesh, 4.5f, "wall"); // the mesh across a cell border
  int i = 0, j = 0;
  Root.GetCellOfPos(1.99f, 1.01f, i, j);
  EXPECT_EQ(std::make_pair(i, j), std::make_pair(1, 1));
  EXPECT_EQ(Root.GetNodeAtPos(1.5f, 1.5f), Cell(1, 1));
  EXPECT_EQ(Root.GetNodeAtPos(-3.0f, 1.5f), nullptr);

  // The object's node in the cell, else in a neighbouring one.
  EXPECT_EQ(Root.FindObjectNode(1.5f, 0.0f, 1.5f, Mesh), Cell(1, 1)->Up_p);
  EXPECT_EQ(Root.FindObjectNode(2.5f, 0.0f, 1.5f, Mesh), Cell(2, 1));
  Root.AddObjectSurface(3, 1, Terrain, 1.0f, "rock");
  ZTestMapOwner* other = MakeMesh("other");
  EXPECT_EQ(Root.FindObjectNode(3.5f, 0.0f, 1.5f, Mesh), Cell(2, 1)); // only the neighbour holds it
  EXPECT_EQ(Root.FindObjectNode(3.5f, 0.0f, 1.5f, other), nullptr);
  EXPECT_EQ(Root.FindObjectNode(0.5f, 0.0f, 0.5f, Mesh), nullptr); // an empty cell
  other->Release();

  // The node that continues a walk: same surface name first, else the nearest top.
  ZMapNode* bridge = Cell(1, 1)->Up_p;
  EXPECT_EQ(Root.FindNodeInCell(bridge, 1.2f, 1.7f), bridge);
  EXPECT_EQ(Root.FindNodeInCell(bridge, 2.5f, 1.5f), Cell(2, 1));  // wall at 4.5 is the only one
  EXPECT_EQ(Root.FindNodeInCell(Cell(2, 1), 1.5f, 1.5f), bridge);  // no wall there: top 4 is nearest to 4.5
  EXPECT_EQ(Root.FindNodeInCell(bridge, 0.5f, 0.5f), bridge);      // nothing there: the node given
}

TEST_F(ZMapTest, NodeForUnitByPassabilityClass) {
  // Cell (1, 1): ground 1, canopy 3 (pass-through), bridge 5, wall roof 8.
  Root.AddObjectSurface(1, 1, Terrain, 1.0f, "rock");
  Root.AddObjectSurface(1, 1, Mesh, 3.0f, "canopy");
  Root.AddObjectSurface(1, 1, Mesh, 5.0f, "bridge");
  Root.AddObjectSurface(1, 1, Mesh, 8.0f, "wall");
  ZMapNode* ground = Cell(1, 1);
  ZMapNode* canopy = ground->Up_p;
  ZMapNode* bridge = canopy->Up_p;
  ZMapNode* roof = bridge->Up_p;
  ZFakeMapUnit walker;
  walker.Classes = {{1, 1}, {2, 2}, {3, 0}};
  ZFakeMapUnit blocked; // every class 0
  bool onObject = true;

  // Without a target: the walkable node nearest the height, else the lowest.
  EXPECT_EQ(Root.GetNodeForUnit(1.5f, 4.2f, 1.5f, nullptr, &onObject, &walker), bridge);
  EXPECT_EQ(Root.GetNodeForUnit(1.5f, 1.9f, 1.5f, nullptr, &onObject, &walker), ground);
  EXPECT_EQ(Root.GetNodeForUnit(1.5f, 7.0f, 1.5f, nullptr, &onObject, &blocked), ground);
  EXPECT_EQ(Root.GetNodeForUnit(5.5f, 1.0f, 1.5f, nullptr, &onObject, &walker), nullptr); // outside
  EXPECT_EQ(Root.GetNodeForUnit(0.5f, 1.0f, 0.5f, nullptr, &onObject, &walker), nullptr); // empty cell

  // With a target: its map's passability decides whether the unit is on it.
  // A built object map keeps passability 0: class 0 for the walker.
  EXPECT_EQ(Root.GetNodeForUnit(1.5f, 5.0f, 1.5f, Mesh, &onObject, &walker), ground);
  EXPECT_FALSE(onObject);
  Root.ChildMaps_vp[0]->Passability = 1;
  EXPECT_EQ(Root.GetNodeForUnit(1.5f, 5.0f, 1.5f, Mesh, &onObject, &walker), bridge); // its first node is the canopy: skipped upward
  EXPECT_TRUE(onObject);
  ZTestMapOwner* bare = MakeMesh("bare");
  EXPECT_EQ(Root.GetNodeForUnit(1.5f, 5.0f, 1.5f, bare, &onObject, &walker), ground);
  EXPECT_FALSE(onObject);
  bare->Release();

  // Skipping pass-through nodes upward ends with the stack.
  walker.Classes[3] = 2;
  EXPECT_EQ(canopy->SkipClassTwoUpward(&walker), bridge);
  walker.Classes[1] = 2;
  EXPECT_EQ(canopy->SkipClassTwoUpward(&walker), nullptr);
  EXPECT_EQ(roof->GetLowestNode(), ground);
}

TEST_F(ZMapTest, AFullNodeArrayDropsFurtherHitsWithOneWarning) {
  ZMap small;
  small.CreateGrid(0.0f, 0.0f, 0, 0, 1.0f); // one cell: room for two nodes
  WhDebugCapture capture;
  small.AddObjectSurface(0, 0, Terrain, 1.0f, "rock");
  small.AddObjectSurface(0, 0, Mesh, 2.0f, "bridge");
  small.AddObjectSurface(0, 0, Mesh, 3.0f, "wall");
  small.AddObjectSurface(0, 0, Mesh, 4.0f, "canopy");
  small.AddObjectSurface(0, 0, Mesh, 2.5f, "bridge"); // an existing node still grows
  EXPECT_EQ(small.Allocator, 2);
  EXPECT_FLOAT_EQ(small.GetNodeInCell(0, 0)->Up_p->Top, 2.5f);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("full"), std::string::npos);
  EXPECT_EQ(text.find("full"), text.rfind("full")); // once
  EXPECT_EQ(small.NamedMaps.size() + small.ChildMaps_vp[0]->NamedMaps.size(), 4u);
  small.Clear();
}

TEST_F(ZMapTest, RemovingAnObjectMapUnlinksItsNodes) {
  Root.AddObjectSurface(0, 0, Mesh, 0.5f, "wall");  // the object is the cell's lowest node
  Root.AddObjectSurface(0, 0, Terrain, 1.0f, "rock");
  Root.AddObjectSurface(0, 0, Mesh, 3.0f, "bridge");
  Root.AddObjectSurface(1, 0, Mesh, 3.0f, "bridge"); // only the object
  ASSERT_EQ(Stack(0, 0).size(), 3u);
  Root.RemoveMap(Mesh->GetMapNode());
  EXPECT_EQ(Mesh->GetMapNode(), nullptr);
  EXPECT_TRUE(Root.ChildMaps_vp.empty());
  EXPECT_EQ(Stack(0, 0), (std::vector<std::pair<std::string, float>>{{"rock", 1.0f}}));
  EXPECT_EQ(Cell(1, 0), nullptr);
  EXPECT_FLOAT_EQ(Root.GetHeightInCell(0, 0), 1.0f);
  ExpectConsistentStacks();

  // A map that is no child: the assertion, and nothing is destroyed.
  const int before = ZAssertionCount();
  Root.RemoveMap(Root.NamedMaps["rock"]);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(Root.NamedMaps.size(), 1u);

  // A grid built again keeps the sub-maps but none of the old nodes: removing
  // the object map afterwards leaves the new terrain alone.
  Root.AddObjectSurface(2, 2, Mesh, 2.0f, "bridge");
  Root.CreateGrid(0.0f, 0.0f, 3, 3, 1.0f);
  EXPECT_EQ(Root.ChildMaps_vp.size(), 1u);
  Root.AddObjectSurface(0, 0, Terrain, 1.0f, "rock");
  Root.AddObjectSurface(0, 1, Terrain, 1.0f, "rock");
  Root.RemoveMap(Mesh->GetMapNode());
  EXPECT_EQ(Stack(0, 0).size(), 1u);
  EXPECT_EQ(Stack(0, 1).size(), 1u);

  // An owner that goes first leaves the map without it.
  Root.AddObjectSurface(3, 3, Mesh, 2.0f, "wall");
  ZMap* objectMap = static_cast<ZMap*>(Mesh->GetMapNode());
  Mesh->Release();
  Mesh = MakeMesh();
  EXPECT_EQ(objectMap->GetOwnerObject(), nullptr);
  EXPECT_EQ(Cell(3, 3)->GetOwnerObject(), nullptr);
}

class ZMapPlaceTest : public ZMapTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZMapTest::SetUp());
    Root.CreateGrid(0.0f, 0.0f, 9, 9, 1.0f); // 10 x 10
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j) Root.AddObjectSurface(i, j, Terrain, 2.0f, "rock");
    Body = MakeMesh("body");
    Animator = Body->GetGroupsAnimator(true);
    Animator->AddAnimationChain(1, 0, 10);
    Animator->AddAnimationChain(5, 0, 10);
    Unit.Object_p = Body;
    Unit.FlyingHeight = 0.25f;
  }
  void TearDown() override {
    Body->Release();
    ZMapTest::TearDown();
  }
  ZTestMapOwner* Body = nullptr;
  ZGroupsAnimator* Animator = nullptr;
  ZFakeMapUnit Unit;
};

TEST_F(ZMapPlaceTest, RingsAreSearchedOutwardInCellOrder) {
  // Only cell (6, 4) is free: ring 0 tries the centre, ring 1 the centre and its
  // border by increasing i then j, and so on.
  Unit.Accept = [](ZMapNode* n) { return n->I == 6 && n->J == 4; };
  const ZVector3 placed = Root.PlaceObject(&Unit, ZVector3(4.5f, 0.0f, 4.5f), 1);
  const std::vector<std::pair<int, int>> expected = {
      {4, 4},                                                         // ring 0
      {4, 4}, {3, 3}, {3, 4}, {3, 5}, {4, 3}, {4, 5}, {5, 3}, {5, 4}, {5, 5}, // ring 1
      {4, 4}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {3, 2}, {3, 6}, {4, 2}, {4, 6}, {5, 2}, {5, 6}, {6, 2}, {6, 3},
      {6, 4}, // ring 2 up to the free cell
  };
  EXPECT_EQ(Unit.Tried, expected);
  EXPECT_EQ(Unit.GetCurrentNode(), Cell(6, 4));
  EXPECT_FLOAT_EQ(placed.x, 6.0f);
  EXPECT_FLOAT_EQ(placed.z, 4.0f);
  EXPECT_FLOAT_EQ(placed.y, 2.0f + 0.25f); // top + flying height; no skeleton yet
  // The pose was taken with animation 1 and stopped again; the bounds were snapshot.
  EXPECT_EQ(Animator->GetPlayStackSize(), 0u);
  EXPECT_FLOAT_EQ(Body->RefSphere.Radius, 1.2f);
}

TEST_F(ZMapPlaceTest, NoPlaceLeavesThePositionAndThePlayingChain) {
  // A centre outside the grid skips every ring.
  EXPECT_EQ(Root.PlaceObject(&Unit, ZVector3(-3.0f, 1.0f, 4.0f), 1), ZVector3(-3.0f, 1.0f, 4.0f));
  EXPECT_TRUE(Unit.Tried.empty());
  // Nothing accepted within 30 rings: every cell of the grid was offered.
  EXPECT_EQ(Root.PlaceObject(&Unit, ZVector3(4.5f, 1.0f, 4.5f), 1), ZVector3(4.5f, 1.0f, 4.5f));
  std::set<std::pair<int, int>> offered(Unit.Tried.begin(), Unit.Tried.end());
  EXPECT_EQ(offered.size(), 100u);
  EXPECT_EQ(Unit.GetCurrentNode(), nullptr);
  EXPECT_EQ(Animator->GetPlayStackSize(), 0u);

  // A chain of its own keeps playing; a unit without a body or a processor that is no unit stays put.
  Animator->SetAnimation(5);
  Unit.Accept = [](ZMapNode*) { return true; };
  Root.PlaceObject(&Unit, ZVector3(4.5f, 0.0f, 4.5f), 0);
  EXPECT_EQ(Animator->GetCurrentAnimationId(), 5);
  ZFakeMapUnit bodiless;
  EXPECT_EQ(Root.PlaceObject(&bodiless, ZVector3(1.0f, 2.0f, 3.0f), 1), ZVector3(1.0f, 2.0f, 3.0f));
  ZTestUnit* processor = new ZTestUnit(false, Body);
  EXPECT_EQ(Root.PlaceMentalObject(processor, ZVector3(1.0f, 2.0f, 3.0f), 1), ZVector3(1.0f, 2.0f, 3.0f));
  processor->Release();
}

// The scene's side: the landscape's map goes with the scene, objects leave the
// tree with their maps, and placing moves the unit's mesh.
class ZSceneNodesMapTest : public testing::Test {
protected:
  void SetUp() override {
    ZMap::Install();
    Landscape = Scene.MakeLandscape();
    ZNodesMapInterface* map = ZNodesMapInterface::Create();
    ASSERT_NE(map, nullptr);
    map->SetOwnerObject(Landscape);
    map->SetScene(&Scene);
    Landscape->SetMapNode(map);
    map->CreateGrid(0.0f, 0.0f, 9, 9, 1.0f);
    Root = static_cast<ZMap*>(map);
  }
  ZTestSceneEnvironment Environment;
  ZScene Scene;
  ZQuadTree* Landscape = nullptr;
  ZMap* Root = nullptr;
};

TEST_F(ZSceneNodesMapTest, ObjectsLeaveTheTreeWithTheirMaps) {
  ZTestMapOwner* plain = MakeMesh("plain");
  ZTestMapOwner* placed = MakeMesh("placed");
  ASSERT_TRUE(Scene.AddGraphObjectBase(plain));
  Landscape->InsertGraphObject(placed, 0);
  Root->AddObjectSurface(1, 1, plain, 1.0f, "bridge");
  Root->AddObjectSurface(2, 2, placed, 1.0f, "bridge");
  ASSERT_EQ(Root->ChildMaps_vp.size(), 2u);
  EXPECT_EQ(Scene.GetNodesMap(), Root);

  Scene.RemoveGraphObjectBase(plain);
  EXPECT_EQ(plain->GetMapNode(), nullptr);
  EXPECT_EQ(Root->GetNodeInCell(1, 1), nullptr);
  EXPECT_EQ(Root->ChildMaps_vp.size(), 1u);

  Scene.RemoveGraphObject(placed);
  EXPECT_EQ(placed->GetMapNode(), nullptr);
  EXPECT_EQ(placed->GetParent(), nullptr);
  EXPECT_EQ(placed->GetScene(), nullptr);
  EXPECT_TRUE(Root->ChildMaps_vp.empty());
  // Without a parent: the assertion, and the object still leaves the scene.
  const int before = ZAssertionCount();
  placed->SetScene(&Scene);
  Scene.RemoveGraphObject(placed);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(placed->GetScene(), nullptr);
  placed->Release();
  plain->Release();
}

TEST_F(ZSceneNodesMapTest, AnObjectRemovedByItsScriptTakesItsNodesFromUnderTheUnits) {
  ZTestMapOwner* placed = MakeMesh("bridge");
  Landscape->InsertGraphObject(placed, 0);
  Root->AddObjectSurface(2, 2, placed, 1.0f, "bridge");
  ZMapNode* bridge = Root->GetNodeInCell(2, 2);
  ASSERT_NE(bridge, nullptr);
  ZMentalityGameObject* unit = new ZMentalityGameObject(); // the scene's list holds this count
  unit->Scene_p = &Scene;
  unit->CurrentNode_p = bridge;
  Scene.MentalObjects_vp.push_back(unit);
  PyDict_SetItemString(WhScriptEval::MainDict(), "s", Scene.GetPyObject().GetObject());
  PyDict_SetItemString(WhScriptEval::MainDict(), "m", placed->GetPyObject().GetObject());
  ASSERT_TRUE(WhScriptEval::RunScript("assert s.RemoveGraphObject(m) == 1\ns = m = None\n"));
  EXPECT_EQ(placed->GetMapNode(), nullptr);
  EXPECT_EQ(unit->CurrentNode_p, nullptr); // the node's surface went with the object's map
  Scene.RemoveMentalObject(unit);
  placed->Release();
}

// A scene unit that is also a unit of the nodes map.
class ZPlacedUnit : public ZTestUnit, public ZFakeMapUnit {
public:
  explicit ZPlacedUnit(ZGraphObjectBase* body) : ZTestUnit(false, body), ZFakeMapUnit(body) {}
  ZGraphObjectBase* GetGraphObject() const override { return ZTestUnit::Object_p; }
  std::int32_t GetObjectType() const override { return 2; }
};

TEST_F(ZSceneNodesMapTest, PlacingMovesTheMeshAndTheSceneDeletesItsMap) {
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) Root->AddObjectSurface(i, j, Landscape, 1.5f, "rock");
  ZTestMapOwner* body = MakeMesh("body");
  ZPlacedUnit* unit = new ZPlacedUnit(body);
  unit->Accept = [](ZMapNode* n) { return n->I == 4; };
  // Only a unit of the scene is placed on its map.
  EXPECT_EQ(Scene.PlaceObject(unit, ZVector3(3.5f, 0.0f, 3.5f), 1), ZVector3(3.5f, 0.0f, 3.5f));
  EXPECT_EQ(unit->GetCurrentNode(), nullptr);
  unit->Scene_p = &Scene;
  EXPECT_EQ(Scene.PlaceObject(unit, ZVector3(3.5f, 0.0f, 3.5f), 1), ZVector3(4.0f, 1.5f, 2.0f));
  EXPECT_EQ(body->GetPosition(), ZVector3(4.0f, 1.5f, 2.0f));
  EXPECT_EQ(unit->GetCurrentNode(), Root->GetNodeInCell(4, 2));

  ZTestMapOwner* mesh = MakeMesh("house");
  Root->AddObjectSurface(5, 5, mesh, 3.0f, "wall");
  ASSERT_NE(mesh->GetMapNode(), nullptr);
  Scene.DeleteNodesMap();
  EXPECT_EQ(Scene.GetNodesMap(), nullptr);
  EXPECT_EQ(mesh->GetMapNode(), nullptr); // its map went with the tree
  // Without a map the unit stays where it is asked to be.
  EXPECT_EQ(Scene.PlaceObject(unit, ZVector3(7.5f, 0.0f, 7.5f), 1), ZVector3(7.5f, 0.0f, 7.5f));
  unit->Release();
  mesh->Release();
  body->Release();
}

} // namespace
