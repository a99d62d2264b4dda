// The scene's nodes map through the real interpreter: the building circle from
// the scene script's dome shields or the map bounds, loading a map with and
// without its nodes-map file, and the map loader's own build for the map named
// by globalscript's NodesMapDomainName.
#include "core/ZPythonInterpreter.h"
#include "mentality/ZMap.h"
#include "platform/WhMessageBox.h"
#include "scene/ZPyScene.h"
#include "scene/ZQuadTree.h"
#include "scene/ZScene.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZQuadTreeQueryMaps.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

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
  // The next load reads the file: its circle, not the one a build would take now.
  WhLoadedMap again(WhGridMap(2, 2, 5).Build());
  ASSERT_TRUE(again.Ok);
  ASSERT_TRUE(again.Scene.LoadNodesMap(path.c_str()));
  ExpectCells(again.Scene, 20, Circle(2, 2, 1));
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

} // namespace
