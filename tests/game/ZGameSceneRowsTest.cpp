// The game-module rows that work on the current scene's map, through the
// interpreter: GameManager_LoadScene with a scene (the map module's Initialize,
// its progress calls, InitializeData and the nodes map built and saved), without
// one and with None; GetMapBounds; ReloadLighting after the lighting file
// changed; the Scene type's picks and height queries on the loaded map; and
// the scene's name choosing the key map the window translates keys through.
#include "tests/game/ZGameTestHost.h"

#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "platform/WhInput.h"
#include "platform/WhWindow.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhLightingFileWriter.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

std::string Text(const char* expression) {
  const ZPythonObject value = Eval((std::string("str(") + expression + ")").c_str());
  return value.AsString() != nullptr ? value.AsString() : "<error>";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The lighting file of the small map: every vertex in one colour.
std::string Lighting(std::uint32_t colour) {
  WhLightingFileSpec spec;
  spec.Magic = "LT2";
  spec.VertexCount = 16;
  spec.LightColors.assign(16, colour);
  return WhWriteLightingFile(spec);
}

class GameSceneRowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    const std::string maps = Folder() + "/data/maps/";
    WriteFile(maps + "rows.map", ZMapWriter::Pack(WhSmallMap().Build()));
    WriteFile(maps + "rows.lt", Lighting(0xFF102030u));
    std::filesystem::remove(maps + "rows.ndm");
    // The map's two materials: white, walkable.
    for (const char* material : {"small_mtl_0", "small_mtl_1"})
      WriteFile(Folder() + "/data/materials/" + material + ".py",
                "Passability = 1\n\ndef InitMaterial(Mtl):\n    Mtl.GetPass(0).AddTexture('white.bmp')\n");
    WriteFile(Folder() + "/data/maps/rows.py",
                            "calls = []\n"
                            "class Rows:\n"
                            "    def __init__(self, argument):\n"
                            "        self.argument = argument\n"
                            "    def InitializeProgress(self, n):\n"
                            "        calls.append('progress %d' % n)\n"
                            "    def Tick(self):\n"
                            "        return 0\n"
                            "    def InitializeData(self):\n"
                            "        calls.append('data')\n"
                            "def Initialize(argument):\n"
                            "    calls.append('init %r' % (argument,))\n"
                            "    return Rows(argument)\n");
    // The map folder may be new to the interpreter's import caches.
    RunScript("import importlib, sys\nsys.path_importer_cache.clear()\nimportlib.invalidate_caches()\n"
              "import gamemodule, rows\nrows.calls.clear()\n"
              "s = gamemodule.Scene_CreateNew()\ns.CreateInnerData()\n"
              "gamemodule.GameManager_SetScene(s)\n");
    Scene = ZPyScene::GetScene(Eval("s").GetObject());
    ASSERT_NE(Scene, nullptr);
  }
  void TearDown() override {
    RunScript("gamemodule.GameManager_SetScene(0)\ns.DeleteInnerData()\ndel s\n");
    App().SetPaused(false);
  }
  ZScene* Scene = nullptr;
};

TEST_F(GameSceneRowsTest, LoadSceneWithAndWithoutAScene) {
  EXPECT_EQ(Text("gamemodule.GameManager_LoadScene('rows', 'arg')"), "1");
  EXPECT_EQ(Text("rows.calls"), "[\"init 'arg'\", 'progress 0', 'data']");
  EXPECT_EQ(Text("s.GetZDomainObject().argument"), "arg");
  EXPECT_STREQ(Scene->GetName().c_str(), "rows");
  ASSERT_NE(Scene->LandscapeQuadTree_p, nullptr);
  EXPECT_NE(Scene->GetNodesMap(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/data/maps/rows.ndm")); // built and saved beside the map
  EXPECT_FALSE(App().Paused_b);

  // With None: the module's Initialize is not called; the scene keeps its script object.
  RunScript("rows.calls.clear()\n");
  EXPECT_EQ(Text("gamemodule.GameManager_LoadScene('rows', None)"), "1");
  EXPECT_EQ(Text("rows.calls"), "['progress 0', 'data']");
  EXPECT_EQ(Text("gamemodule.GameManager_LoadScene('rows')"), "1");
  RunScript("rows.calls.clear()\n");

  // Without a scene the clock only pauses and resumes.
  RunScript("gamemodule.GameManager_SetScene(0)\n");
  EXPECT_EQ(Text("gamemodule.GameManager_LoadScene('rows', 1)"), "0");
  EXPECT_EQ(Text("rows.calls"), "[]");
  EXPECT_FALSE(App().Paused_b);
  EXPECT_EQ(Text("gamemodule.GetMapBounds()"), "None");
  EXPECT_EQ(Text("gamemodule.ReloadLighting()"), "None");
}

TEST_F(GameSceneRowsTest, BoundsAndLightingOfTheLoadedMap) {
  EXPECT_EQ(Text("gamemodule.GetMapBounds()"), "None"); // no terrain yet
  ASSERT_EQ(Text("gamemodule.GameManager_LoadScene('rows', 1)"), "1");
  EXPECT_EQ(Text("gamemodule.GetMapBounds()"), "[0.0, 64.0, 0.0, 64.0]");
  ZQuadTree& tree = *Scene->LandscapeQuadTree_p;
  ASSERT_EQ(tree.LightColors_v.size(), 16u);
  const std::uint32_t before = tree.LightColors_v[0];
  WriteFile(Folder() + "/data/maps/rows.lt", Lighting(0xFF405060u));
  EXPECT_EQ(Text("gamemodule.ReloadLighting()"), "None");
  ASSERT_EQ(tree.LightColors_v.size(), 16u);
  EXPECT_NE(tree.LightColors_v[0], before);
}

TEST_F(GameSceneRowsTest, PicksOnTheLoadedMap) {
  ASSERT_EQ(Text("gamemodule.GameManager_LoadScene('rows', 1)"), "1");
  RunScript("s.GetCamera().LookAt(15.0, 30.0, 15.0, 15.0, 0.0, 15.0, 0.0, 0.0, 1.0)\n");
  EXPECT_EQ(Text("[round(v, 3) for v in s.GetLandIntersection(512, 384)[1]]"), "[15.0, 2.0, 15.0]");
  EXPECT_EQ(Text("s.PickObjectIntersection(512, 384)[2]"), "1"); // the terrain material's passability
  EXPECT_EQ(Text("s.PickObject(512, 384)"), "1");               // terrain: nobody is told
  EXPECT_EQ(Text("round(s.GetHeightInPosExact(20.0, 20.0), 3)"), "2.0"); // the nodes map built at the load
}

// The name a script gives the scene decides the key map: "overland" the overland
// map's bindings, any other name the battle map's, where every key that is no
// binding is also reported as typed.
TEST_F(GameSceneRowsTest, TheNameOverlandSwitchesToTheOverlandKeyMap) {
  // The player moves the overland "journal" action from J to K.
  RunScript("p = gamemodule.PPref_CreateNew()\np.CreateInnerData()\nprefs = p.ExportPref()\n"
            "moved = p.IsKeyValid(prefs, 0x4B, ['ocam', 'journal'])\np.ImportPref(prefs)\n");
  ASSERT_EQ(Text("moved"), "1");
  struct Case {
    const char* Name;
    int Key;
    std::vector<std::string> Reported;
  };
  const Case cases[] = {
      {"overland", 'K', {"keydown 74", "keyup 74"}}, // the player's key reports the action's default
      {"overland", 'J', {}},                         // the moved default reports nothing
      {"overland", 'Z', {"keydown 90", "keyup 90"}},
      {"Overland", 'K', {"keydown 75", "typed None", "keyup 75"}}, // only that exact name
      {"rows", 'K', {"keydown 75", "typed None", "keyup 75"}},
      {"rows", 'J', {"keydown 74", "typed None", "keyup 74"}},
      {"overland", 'K', {"keydown 74", "keyup 74"}}, // and back again
  };
  const LPARAM lParam = WhMakeKeyLParam(1, 0x25, false, false, false, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Name << " key " << c.Key);
    EXPECT_EQ(Text(("s.SetName('" + std::string(c.Name) + "')").c_str()), "1");
    EXPECT_STREQ(Scene->GetName().c_str(), c.Name);
    ClearRecords();
    SendMessageA(Window().Window_h, WM_KEYDOWN, static_cast<WPARAM>(c.Key), lParam);
    SendMessageA(Window().Window_h, WM_KEYUP, static_cast<WPARAM>(c.Key), lParam);
    EXPECT_EQ(Records(), c.Reported);
  }
  RunScript("p.RestoreDefPref()\np.DeleteInnerData()\ndel p\n");
}

} // namespace
