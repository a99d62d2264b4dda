// The scene's nodes map through the real interpreter: the building circle from
// the scene script's dome shields or the map bounds, loading a map with and
// without its nodes-map file, and the map loader's own build for the map named
// by globalscript's NodesMapDomainName.
#include "core/ZPythonInterpreter.h"
#include "mentality/ZMap.h"
#include "platform/WhMessageBox.h"
#include "scene/script/ZPyScene.h"
#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZRay3.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/scene/ZQuadTreeQueryMaps.h"
#include "tests/scene/ZSceneTestObjects.h"
#include "tests/scene/ZTestMaterialTable.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::RunScript;

const auto* g_Environment = WhSceneScript::AddEnvironment();

class ZSceneNodesMapTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ZMap::Install();
    ASSERT_TRUE(RunScript("class Shields:\n"
                          "    def __init__(self, shields):\n"
                          "        self.DomShields = shields\n"
                          "class Plain:\n"
                          "    pass\n"));
    SetDomainName("None");
  }
  static void SetDomainName(const char* value) {
    ASSERT_TRUE(RunScript(std::string("import sys, types\n"
                                      "g = types.ModuleType('globalscript')\n"
                                      "g.NodesMapDomainName = ") + value + "\n"
                          "sys.modules['globalscript'] = g\n"));
  }
};

// Every cell of the grid has nodes exactly where the predicate says.
void ExpectCells(ZScene& scene, int cells, const std::function<bool(float x, float z)>& inside, float x0 = 0.0f,
                 float z0 = 0.0f) {
  ZMap* map = dynamic_cast<ZMap*>(scene.GetNodesMap());
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->CellsX, cells + 1);
  ASSERT_EQ(map->CellsZ, cells + 1);
  int mismatches = 0;
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j) {
      const bool expected = i < cells && j < cells && inside(x0 + 0.5f * static_cast<float>(i), z0 + 0.5f * static_cast<float>(j));
      if ((map->GetNodeInCell(i, j) != nullptr) != expected && ++mismatches < 5)
        ADD_FAILURE() << "cell " << i << ", " << j << (expected ? " has no node" : " has a node");
    }
  EXPECT_EQ(mismatches, 0);
}

std::function<bool(float, float)> Circle(float cx, float cz, float r) {
  return [=](float x, float z) { return (x - cx) * (x - cx) + (z - cz) * (z - cz) <= r * r; };
}

TEST_F(ZSceneNodesMapTest, TheBuildingCircleComesFromTheFirstDomeShieldOrTheBounds) {
  struct Case {
    const char* Name;
    const char* Script; // the scene script object, or null for none
    float Cx, Cz, R;
  } cases[] = {
      {"one shield", "Shields([[50.0, 0.0, 60.0, 30.0]])", 50, 60, 30},
      {"first shield None", "Shields([None, [10.0, 0.0, 10.0, 5.0]])", 50, 50, 50},
      {"no attribute", "Plain()", 50, 50, 50},
      {"no script object", nullptr, 50, 50, 50},
      {"not a list", "Shields(5)", 50, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WhLoadedMap map(WhGridMap(4, 4, 25).Build()); // bounds 0..100
    ASSERT_TRUE(map.Ok);
    if (c.Script != nullptr) map.Scene.SetScriptObject(Eval(c.Script));
    float cx = 0, cz = 0, r = 0;
    ASSERT_TRUE(map.Scene.GetBuildingCircle(cx, cz, r));
    EXPECT_EQ(cx, c.Cx);
    EXPECT_EQ(cz, c.Cz);
    EXPECT_EQ(r, c.R);
    if (std::string(c.Name) == "one shield" || std::string(c.Name) == "no attribute") {
      ASSERT_TRUE(map.Scene.BuildNodesMap(0.5f));
      ExpectCells(map.Scene, 200, Circle(c.Cx, c.Cz, c.R));
    }
  }
}

TEST_F(ZSceneNodesMapTest, AMapFarFromTheOriginGetsItsNodesAndABuildReplacesTheGrid) {
  WhLoadedMap map(WhGridMap(2, 2, 5, 500, 500).Build()); // bounds 500..510
  ASSERT_TRUE(map.Ok);
  ASSERT_TRUE(map.Scene.BuildNodesMap(0.5f));
  ExpectCells(map.Scene, 20, Circle(505, 505, 5), 500, 500);
  ZNodesMapInterface* first = map.Scene.GetNodesMap();
  map.Scene.SetScriptObject(Eval("Shields([[502.0, 0.0, 502.0, 1.0]])"));
  ASSERT_TRUE(map.Scene.BuildNodesMap(0.5f));
  EXPECT_EQ(map.Scene.GetNodesMap(), first); // the same map, its grid built anew
  ExpectCells(map.Scene, 20, Circle(502, 502, 1), 500, 500);
  EXPECT_EQ(first->GetOwnerObject(), map.Tree);

  ZScene bare;
  EXPECT_FALSE(bare.BuildNodesMap(0.5f));
  EXPECT_FALSE(bare.LoadNodesMap("nowhere.ndm"));
  EXPECT_EQ(bare.GetNodesMap(), nullptr);
  EXPECT_FALSE(map.Scene.BuildNodesMap(0.0f)); // no cells of no size
}

TEST_F(ZSceneNodesMapTest, WithoutItsFileAMapBuildsAndSavesItAndTheNextLoadReadsIt) {
  WhTempFolder folder;
  const std::string path = folder.File("grid.ndm");
  {
    WhLoadedMap map(WhGridMap(2, 2, 5).Build());
    ASSERT_TRUE(map.Ok);
    map.Scene.SetScriptObject(Eval("Shields([[2.0, 0.0, 2.0, 1.0]])"));
    ASSERT_TRUE(map.Scene.LoadNodesMap(path.c_str()));
    ExpectCells(map.Scene, 20, Circle(2, 2, 1));
    ASSERT_TRUE(std::filesystem::exists(path));
  }
  // The next load reads the file: its circle, not the one a build would take now;
  // the file is not written again, and the map read saves back to the same bytes.
  const std::string saved = WhTempFolder::Read(path);
  const auto written = std::filesystem::last_write_time(path);
  WhLoadedMap again(WhGridMap(2, 2, 5).Build());
  ASSERT_TRUE(again.Ok);
  ASSERT_TRUE(again.Scene.LoadNodesMap(path.c_str()));
  ExpectCells(again.Scene, 20, Circle(2, 2, 1));
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  EXPECT_EQ(WhTempFolder::Read(path), saved);
  ASSERT_TRUE(again.Scene.GetNodesMap()->SaveToFile(folder.File("again.ndm").c_str()));
  EXPECT_EQ(WhTempFolder::Read(folder.File("again.ndm")), saved);
  // A landscape loaded over it lets the old map go (the leak check sees it) and has none.
  ZChunkFile file(again.Tmp.File("m.map").c_str(), ZChunkFile_Read, true);
  ASSERT_TRUE(again.Scene.LoadLandscape(file));
  EXPECT_EQ(again.Scene.GetNodesMap(), nullptr);

  // A damaged file is built anew and written again.
  folder.Write("grid.ndm", std::string("\0\0\0\0\0\0\0\0\x66\0\0\0", 12));
  WhLoadedMap damaged(WhGridMap(2, 2, 5).Build());
  ASSERT_TRUE(damaged.Scene.LoadNodesMap(path.c_str()));
  ExpectCells(damaged.Scene, 20, Circle(5, 5, 5));
  EXPECT_GT(std::filesystem::file_size(path), 12u);
}

TEST_F(ZSceneNodesMapTest, TheMapNamedByNodesMapDomainNameIsBuiltAndSavedWhileItLoads) {
  WhTempFolder folder;
  std::filesystem::create_directories(folder.File("data/maps"));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  struct Case {
    const char* Domain;
    bool Built;
  } cases[] = {{"'grid'", true}, {"'other'", false}, {"None", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Domain);
    std::filesystem::remove(folder.File("data/maps/grid.ndm"));
    SetDomainName(c.Domain);
    WhLoadedMap map(WhGridMap(2, 2, 5).Build(), "grid");
    ASSERT_TRUE(map.Ok);
    EXPECT_EQ(map.Scene.GetNodesMap() != nullptr, c.Built);
    EXPECT_EQ(std::filesystem::exists(folder.File("data/maps/grid.ndm")), c.Built);
    if (c.Built) ExpectCells(map.Scene, 20, Circle(5, 5, 5));
  }
  SetDomainName("None");
  std::filesystem::current_path(previous);
}

// ---------------------------------------------------------------------------
// The build's vertical rays against the plain walk over every triangle

// A sloped grid of 16 x 16 quads of one unit in batches of four rows, the
// batches of rows 4 to 11 of a second material, with a cube standing on it.
// With afterAnotherMap, the scene held a small map first, which the sloped one
// then replaced: the landscape and what its map brings take later slots of the
// scene's table.
struct SlopedMapWithCube {
  WhTempFolder Folder;
  std::unique_ptr<WhLoadedMap> Map;
  ZGraphObject* Cube = nullptr;
  explicit SlopedMapWithCube(bool afterAnotherMap = false) {
    ZMapWriter writer = WhGridMap(16, 16, 1.0f, 0.0f, 0.0f, 0.0f, 4);
    writer.Materials = {ZString("grid_mtl"), ZString("stone_mtl")};
    for (ZVertex& v : writer.Vertices) v.PosY = 0.3f * v.PosX + 0.1f * v.PosZ + 0.05f * std::sin(v.PosX * v.PosZ);
    writer.Root.Layers[0][1].Material = writer.Root.Layers[0][2].Material = 1;
    Map = std::make_unique<WhLoadedMap>(afterAnotherMap ? WhGridMap(2, 2, 5).Build() : writer.Build());
    if (afterAnotherMap && Map->Ok) {
      ZChunkFile file(Folder.Write("sloped.map", writer.Build()).c_str(), ZChunkFile_Read, true);
      Map->Ok = Map->Scene.LoadLandscape(file);
      Map->Tree = Map->Scene.LandscapeQuadTree_p;
    }
    ZChunkFile file(Folder.Write("cube.msh", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    Cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (Cube == nullptr || !Map->Ok) return;
    Cube->SetName("cube");
    Cube->SetLocalPosition(7.3f, 4.0f, 8.6f);
    Map->Tree->InsertGraphObject(Cube, 0);
  }
  ~SlopedMapWithCube() {
    if (Cube != nullptr) Cube->Release();
  }
};

bool AddMeshHitForReference(const ZGraphObjectHit& hit, void* context) {
  static_cast<ZRayHitMap*>(context)->Add(hit.Object_p, ZRayHit{hit.Point, hit.Material_p, hit.DistanceSqr});
  return true;
}

// Every triangle of a visited node tried in order, as the walk did before it
// had a column index.
bool PlainVisit(const ZQuadTreeRayVisit& visit, void* context) {
  ZRayHitMap& hits = *static_cast<ZRayHitMap*>(context);
  const ZRay3 ray(visit.Origin, visit.Direction);
  if (visit.Object_p != nullptr) {
    if (visit.Object_p->GetClassId() == ZGraphObjClassId_GraphObject)
      static_cast<ZGraphObject*>(visit.Object_p)->IntersectRay(ray, &AddMeshHitForReference, &hits);
    return true;
  }
  const ZQuadTree& tree = *visit.Node_p->Tree_p;
  for (const ZQuadTreeBatch* batch : visit.Node_p->AllBatches_vp) {
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(batch->FirstIndex) + batch->IndexCount, tree.Indices_v.size());
    for (std::uint64_t at = batch->FirstIndex; at + 2 < end; at += 3) {
      ZVector3 point;
      if (ZQuadTreeNode::RayMeetsTerrainTriangle(ray, tree, *batch, at, point))
        hits.Add(visit.Node_p, ZRayHit{point, batch->Material_p, (point - ray.Origin).LengthSqr()});
    }
  }
  return true;
}

TEST_F(ZSceneNodesMapTest, TheColumnIndexBuildSavesWhatThePlainWalkOverEveryTriangleSaves) {
  MaterialTable materials; // the terrain's two surfaces by their material names
  WhTempFolder folder;
  SlopedMapWithCube fast;
  ASSERT_TRUE(fast.Map->Ok);
  ASSERT_NE(fast.Cube, nullptr);
  ASSERT_TRUE(fast.Map->Scene.BuildNodesMap(0.5f));
  ZMap* built = dynamic_cast<ZMap*>(fast.Map->Scene.GetNodesMap());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->NamedMaps.size(), 2u);    // both terrain surfaces
  EXPECT_EQ(built->ChildMaps_vp.size(), 1u); // and the cube's own map
  ASSERT_TRUE(built->SaveToFile(folder.File("fast.ndm").c_str()));

  // The reference: the same grid and cells, each column's hits from the plain walk.
  SlopedMapWithCube plain;
  ASSERT_TRUE(plain.Map->Ok);
  ZQuadTree* tree = plain.Map->Tree;
  ZMap* reference = new ZMap();
  reference->SetOwnerObject(tree);
  reference->SetScene(&plain.Map->Scene);
  tree->SetMapNode(reference);
  float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
  tree->GetMapBounds(minX, maxX, minZ, maxZ);
  const int cells = static_cast<int>((maxX - minX) / 0.5f);
  reference->CreateGrid(minX, minZ, cells, cells, 0.5f);
  ZRayHitMap hits;
  int surfaces = 0;
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j) {
      const float x = minX + 0.5f * static_cast<float>(i), z = minZ + 0.5f * static_cast<float>(j);
      if (!(x < maxX) || !(z < maxZ) || (x - 8) * (x - 8) + (z - 8) * (z - 8) > 64) continue;
      hits.Clear();
      tree->WalkVertical(x, z, &PlainVisit, &hits);
      for (const ZRayHitMap::Entry& entry : hits)
        for (const ZRayHit& hit : entry.second) {
          reference->AddObjectSurface(i, j, entry.first, hit.Point.y, hit.Material_p != nullptr ? hit.Material_p->GetName() : ZString());
          ++surfaces;
        }
    }
  EXPECT_GT(surfaces, 800);
  ASSERT_TRUE(reference->SaveToFile(folder.File("plain.ndm").c_str()));
  const std::string expected = WhTempFolder::Read(folder.File("plain.ndm"));
  EXPECT_GT(expected.size(), 10000u);
  EXPECT_TRUE(WhTempFolder::Read(folder.File("fast.ndm")) == expected) << "the saved nodes maps differ";
}

// What a nodes map's owners are, for comparing maps of two scenes: per map of
// the tree in file order, its owner's class and whether it is the scene's own
// landscape, one of its terrain nodes or the given cube.
std::string OwnersOf(const ZMap& map, const ZScene& scene, const ZGraphObjectBase* cube) {
  std::string out = map.GetName().c_str();
  const ZGraphObjectBase* owner = map.GetOwnerObject();
  if (owner == nullptr) out += ":none";
  else if (owner == scene.LandscapeQuadTree_p) out += ":landscape";
  else if (owner == cube) out += ":cube";
  else if (owner->GetClassId() == ZGraphObjClassId_Terrain && owner->TableScene_p == &scene) out += ":terrain node";
  else out += ":other";
  for (const auto& entry : map.NamedMaps) out += " (" + OwnersOf(*entry.second, scene, cube) + ")";
  for (const ZMap* child : map.ChildMaps_vp) out += " [" + OwnersOf(*child, scene, cube) + "]";
  return out;
}

// A nodes map holds in any session: one built after another map was loaded into
// the scene is the file a fresh scene builds, and each scene reads the other's
// file with every owner its own and the heights it built.
TEST_F(ZSceneNodesMapTest, AMapBuiltAfterAnotherMapReadsBackInAFreshSceneAndTheOtherWay) {
  MaterialTable materials;
  WhTempFolder folder;
  SlopedMapWithCube later(true), fresh;
  ASSERT_TRUE(later.Map->Ok && fresh.Map->Ok);
  ASSERT_NE(later.Cube, nullptr);
  ASSERT_NE(fresh.Cube, nullptr);
  ASSERT_GT(later.Map->Tree->SceneIndex, 0u); // the small map's slots come first
  ASSERT_EQ(fresh.Map->Tree->SceneIndex, 0u);
  struct Side {
    SlopedMapWithCube* Scene;
    std::string File, Owners;
    std::vector<float> Heights;
  } sides[] = {{&later, folder.File("later.ndm"), {}, {}}, {&fresh, folder.File("fresh.ndm"), {}, {}}};
  for (Side& side : sides) {
    ZScene& scene = side.Scene->Map->Scene;
    ASSERT_TRUE(scene.BuildNodesMap(0.5f));
    ZMap* built = dynamic_cast<ZMap*>(scene.GetNodesMap());
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->ChildMaps_vp.size(), 1u); // the cube's
    ASSERT_TRUE(built->SaveToFile(side.File.c_str()));
    side.Owners = OwnersOf(*built, scene, side.Scene->Cube);
    for (int i = 0; i < built->CellsX; ++i)
      for (int j = 0; j < built->CellsZ; ++j) side.Heights.push_back(built->GetHeightInCell(i, j));
  }
  EXPECT_EQ(sides[0].Owners, sides[1].Owners);
  EXPECT_NE(sides[0].Owners.find(":cube"), std::string::npos);
  EXPECT_EQ(sides[0].Owners.find(":other"), std::string::npos);
  EXPECT_TRUE(WhTempFolder::Read(sides[0].File) == WhTempFolder::Read(sides[1].File)) << "the file depends on the session";
  WhWriteFuzzSeed("nodesmap", "built-after-another-map", WhTempFolder::Read(sides[0].File));

  for (int k = 0; k < 2; ++k) {
    Side& reader = sides[k];
    const Side& writer = sides[1 - k];
    SCOPED_TRACE(k == 0 ? "the fresh scene's file read after another map" : "the file of a scene that held another map read fresh");
    ZScene& scene = reader.Scene->Map->Scene;
    scene.DeleteNodesMap();
    ASSERT_EQ(reader.Scene->Cube->GetMapNode(), nullptr);
    ZMap::OwnerErrorShown_b = false;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(scene.LoadNodesMap(writer.File.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Error in nodes map"), std::string::npos) << err;
    ZMap* read = dynamic_cast<ZMap*>(scene.GetNodesMap());
    ASSERT_NE(read, nullptr);
    EXPECT_GT(read->Allocator, 0); // read, not built again
    EXPECT_EQ(OwnersOf(*read, scene, reader.Scene->Cube), reader.Owners);
    EXPECT_EQ(reader.Scene->Cube->GetMapNode(), read->ChildMaps_vp.at(0));
    std::vector<float> heights;
    for (int i = 0; i < read->CellsX; ++i)
      for (int j = 0; j < read->CellsZ; ++j) heights.push_back(read->GetHeightInCell(i, j));
    EXPECT_EQ(heights, reader.Heights);
    // Read and written again, the file is the same.
    ASSERT_TRUE(read->SaveToFile(folder.File("again.ndm").c_str()));
    EXPECT_TRUE(WhTempFolder::Read(folder.File("again.ndm")) == WhTempFolder::Read(writer.File));
  }
  ZMap::OwnerErrorShown_b = false;
}

TEST_F(ZSceneNodesMapTest, ACellSizeThatMakesNoGridOrTooLargeAOneFailsAtOnceAndKeepsTheMap) {
  ZTestSceneEnvironment environment;
  WhLoadedMap map(WhGridMap(2, 2, 5).Build());
  ASSERT_TRUE(map.Ok);
  ASSERT_TRUE(map.Scene.BuildNodesMap(0.5f));
  ZMap* kept = dynamic_cast<ZMap*>(map.Scene.GetNodesMap());
  ASSERT_NE(kept, nullptr);
  const std::int32_t nodes = kept->Allocator;
  ASSERT_GT(nodes, 0);
  const ZPythonObject scene = ZPythonObject::Steal(ZPyScene::NewBound(&map.Scene));
  ASSERT_TRUE(scene.IsValid());
  WhScriptEval::Bind("bounded", scene);
  for (const char* size : {"0.0001", "1e-6", "1e-30", "1e-300", "float('nan')", "float('inf')", "1e300", "0", "-1"}) {
    SCOPED_TRACE(size);
    environment.ConsoleLines.clear();
    EXPECT_EQ(WhScriptEval::EvalInt(std::string("bounded.CreateNodesMap(") + size + ")"), 0);
    ASSERT_EQ(environment.ConsoleLines.size(), 1u);
    EXPECT_NE(environment.ConsoleLines[0].find("nodes map not built"), std::string::npos) << environment.ConsoleLines[0];
    EXPECT_EQ(map.Scene.GetNodesMap(), kept);
    EXPECT_EQ(kept->Allocator, nodes); // the old grid and its nodes stay
    EXPECT_EQ(kept->CellsX, 21);
  }
  WhScriptEval::Unbind("bounded");
  // A landscape too large for the grid at the loaders' cell size writes no file.
  WhTempFolder folder;
  WhLoadedMap large(WhGridMap(2, 2, 1200).Build());
  ASSERT_TRUE(large.Ok);
  environment.ConsoleLines.clear();
  EXPECT_TRUE(large.Scene.LoadNodesMap(folder.File("large.ndm").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder.File("large.ndm")));
  EXPECT_EQ(environment.ConsoleLines.size(), 1u);
}

std::function<void()> g_SurfaceHook; // what engine_hook() does, once

PyObject* RunSurfaceHook(PyObject*, PyObject*) {
  if (std::function<void()> hook = std::exchange(g_SurfaceHook, nullptr)) hook();
  Py_RETURN_NONE;
}
PyMethodDef g_SurfaceHookDef = {"engine_hook", &RunSurfaceHook, METH_NOARGS, nullptr};

// The cube's surface module, read while the build makes the cube's own map,
// removes the cube from the terrain and with it that map.
TEST_F(ZSceneNodesMapTest, ASurfaceModuleMayRemoveTheObjectBeingMapped) {
  MaterialTable materials;
  std::string surface; // the cube's material, which names its module
  {
    SlopedMapWithCube probe;
    ASSERT_TRUE(probe.Map->Ok);
    ASSERT_NE(probe.Cube, nullptr);
    ASSERT_TRUE(probe.Map->Scene.BuildNodesMap(0.5f));
    const ZMap* built = dynamic_cast<ZMap*>(probe.Map->Scene.GetNodesMap());
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->ChildMaps_vp.size(), 1u);
    ASSERT_FALSE(built->ChildMaps_vp[0]->NamedMaps.empty());
    surface = built->ChildMaps_vp[0]->NamedMaps.begin()->first.c_str();
  }
  PyObject* hook = PyCFunction_New(&g_SurfaceHookDef, nullptr);
  ASSERT_NE(hook, nullptr);
  PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "engine_hook", hook);
  Py_DECREF(hook);
  ASSERT_TRUE(RunScript("import sys, types\n"
                        "m = types.ModuleType('" + surface + "')\n"
                        "def lookup(wanted):\n"
                        "    if wanted == 'Passability': engine_hook()\n"
                        "    raise AttributeError(wanted)\n"
                        "m.__getattr__ = lookup\n"
                        "sys.modules['" + surface + "'] = m\n"
                        "sys.modules['" + surface.substr(0, surface.find('.')) + "'] = m\n")); // a dotted name imports its first part too
  SlopedMapWithCube fixture;
  ASSERT_TRUE(fixture.Map->Ok);
  ASSERT_NE(fixture.Cube, nullptr);
  ZScene& scene = fixture.Map->Scene;
  ZGraphObject* cube = fixture.Cube;
  g_SurfaceHook = [&scene, cube] { scene.RemoveGraphObject(cube); };
  EXPECT_TRUE(scene.BuildNodesMap(0.5f));
  EXPECT_FALSE(g_SurfaceHook) << "the module's lookup never ran";
  const ZMap* built = dynamic_cast<ZMap*>(scene.GetNodesMap());
  ASSERT_NE(built, nullptr);
  // Whatever map the cube holds now is one of the tree's; every node of the grid is of a living sub-map.
  const ZNodesMapInterface* own = cube->GetMapNode();
  EXPECT_TRUE(own == nullptr || std::count(built->ChildMaps_vp.begin(), built->ChildMaps_vp.end(), own) == 1);
  ASSERT_TRUE(const_cast<ZMap*>(built)->SaveToFile(WhTempFolder().File("after.ndm").c_str()));
  ASSERT_TRUE(RunScript("sys.modules.pop('" + surface + "', None)\nsys.modules.pop('" +
                        surface.substr(0, surface.find('.')) + "', None)\n"));
}

} // namespace
