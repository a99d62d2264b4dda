// A random map's files as the game writes them through gamemodule.GetRandomMap
// and reads them with GameManager_LoadScene: the words of the schema reach the
// map script as strings, whatever quotes, backslashes or control bytes they
// hold, and never as code; and every file the build writes replaces what stood
// under its name, so a symbolic link there is not written through.
#include "tests/game/ZGameTestHost.h"

#include "game/ZGameManager.h"
#include "render/ZMaterial.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

namespace fs = std::filesystem;

// The map-script template: every one of the 54 values, the words in double and in single quotes.
const char* const Template =
    "import sys\n\n"
    "ENTRY_POINT = (%f, %f)\n"
    "INNER_POINT = (%f, %f, %f)\n"
    "CAMERA_TARGET = (%f, %f, %f)\n"
    "KPE1 = ('%s', %f, %f, %f)\n"
    "OPE = (%f, %f, %f)\n"
    "DOMAIN_CENTER = (%f, %f, %f)\n"
    "MAGIC = (\"%s\", \"%s\")\n"
    "DYN_LIGHT_RADIUS = %d\n"
    "MAP_CENTER = (%f, %f, %f)\n"
    "SHIELD1 = (\"%s\", %f, %f, %f, %f)\n"
    "SHIELD2 = ('%s', %f, %f, %f, %f)\n"
    "SHIELD_RADIUS = %f\n"
    "%sSHADOWS = 1\n"
    "SUN_DIRECTION = (%f, %f, %f)\n"
    "SHADOW_COLOR = (%f, %f, %f)\n"
    "AMBIENT_MUSIC = (\"%s\", %f)\n"
    "SOLID_GOLEM = (\"%s\", %f, %f, %f, %f)\n"
    "LIQUID_GOLEM = (\"%.4s\", %f, %f, %f, %f)\n\n\n"
    "class Isle:\n"
    "    def InitializeData(self):\n"
    "        pass\n\n\n"
    "def Initialize(argument):\n"
    "    return Isle()\n";

class RandomMapFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    RunScript("import gamemodule\n");
    Game().SetScene(&Scene);
    Data = Folder() + "/data/";
    fs::create_directories(Data + "plscripts");
    Write("plscripts/tpl.py", Template);
    const std::vector<unsigned char> ground = WhMakeShapeBmp(4, 4, [](int x, int y) { return static_cast<std::uint8_t>(60 * (x + y)); });
    Write("plscripts/ground.bmp", std::string(ground.begin(), ground.end()));
  }
  void TearDown() override {
    Game().SetScene(nullptr);
    Game().Dispatcher.SetNeedBreak(false);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(Data + name).parent_path());
    std::ofstream(Data + name, std::ios::binary) << bytes;
  }
  // A small island schema whose gameparms section ends with the given entries.
  void WriteSchema(const std::string& name, const std::string& gameparms, const std::string& water = "texture ground") const {
    Write("plscripts/" + name,
          "mapparms { size 32 texturesize 8 filtermtx 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 }\r\n"
          "randrespawns { numrespawns 2 mindist 4 maxdist 5 minsize 2 maxsize 2 }\r\n"
          "schema { textures { set ground data/plscripts/ground.bmp } terrainmapping { tex ground 1 1 1 1 -10 10 0 90 }\r\n"
          "  waterparms { " + water + " } }\r\n"
          "gameparms { templatefile data/plscripts/tpl.py multcolor 1 1 1 1\r\n" + gameparms + "}\r\n");
  }
  // Every file of the map isle_2 in the maps and materials folders, by name, with its bytes.
  std::map<std::string, std::string> MapFiles() const {
    std::map<std::string, std::string> files;
    for (const char* folder : {"maps", "materials"})
      for (const auto& entry : fs::directory_iterator(Data + folder))
        if (entry.path().filename().string().find("isle_2") != std::string::npos)
          files[std::string(folder) + "/" + entry.path().filename().string()] = WhTempFolder::Read(entry.path().string());
    return files;
  }
  ZScene Scene;
  std::string Data;
};

// An island with water, whose water materials come from the given template.
constexpr const char* WetWater = "texture ground mtl data/plscripts/water.py";

TEST_F(RandomMapFilesTest, SchemaWordsReachTheMapScriptAsStringsAndNeverRun) {
  struct Case {
    const char* Name;
    const char* Entries; // the end of the gameparms section
    std::vector<const char*> Checks; // true in the map's module
  };
  const Case cases[] = {
      // A word that closes the template's quotes and opens them again: a valid script whose line runs it.
      {"a word that would run", "  magic x\"+str(open(\"ran\",\"w\"))+\" green\r\n",
       {R"PY(MAGIC == ('x"+str(open("ran","w"))+"', 'green'))PY"}},
      // Words that would end a quote with a backslash, break the line or the text's encoding, or be cut in an escape.
      {"words of every kind",
       "  kpe1 \"it's\\\" 1 2 3\r\n"
       "  magic a'b \"\"\r\n"
       "  shieldtex1 \"tex\r\nopen('ran2','w')\r\n#\"\r\n"
       "  shieldtex2 a\\'+str(open('ran3','w'))+'\r\n"
       "  ambientmusicname waves\\\r\n"
       "  solidgolemmtltexture \"golem\xE9.bmp\"\r\n" // quoted: the tokenizer ends words at such bytes
       "  liquidgolemmtltexture ab\"cdef\r\n",
       {R"PY(KPE1 == ('it\'s\\', 1.0, 2.0, 3.0))PY", R"PY(MAGIC == ("a'b", ''))PY",
        R"PY(SHIELD1[0] == "tex\r\nopen('ran2','w')\r\n#")PY", R"PY(SHIELD2[0] == "a\\'+str(open('ran3','w'))+'")PY",
        R"PY(AMBIENT_MUSIC[0] == 'waves\\')PY", R"PY(SOLID_GOLEM[0] == 'golem\xe9.bmp')PY",
        R"PY(LIQUID_GOLEM[0] == 'ab"c')PY", R"PY(SHADOWS == 1)PY"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string map = "isle_" + std::to_string(++number);
    WriteSchema("words.pls", c.Entries);
    testing::internal::CaptureStdout();
    const ZPythonObject listed = Eval(("gamemodule.GetRandomMap('isle', 'words.pls', " + std::to_string(number) + ")").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
    ASSERT_GT(listed.ListSize(), 6);
    ASSERT_TRUE(fs::exists(Data + "maps/" + map + ".py"));

    EXPECT_TRUE(Eval(("gamemodule.GameManager_LoadScene('" + map + "', 1)").c_str()).Equals(1));
    EXPECT_NE(Scene.LandscapeQuadTree_p, nullptr);
    for (const char* ran : {"ran", "ran2", "ran3"}) EXPECT_FALSE(fs::exists(Folder() + "/" + ran)) << ran << ": a word ran as code";
    RunScript(("import " + map + " as words\n").c_str());
    for (const char* check : c.Checks) EXPECT_TRUE(Eval((std::string("words.") + check).c_str()).Equals(1)) << check;
  }
}

TEST_F(RandomMapFilesTest, TheBuildReplacesLinksAtItsFileNamesAndLeavesWhatTheyNameAlone) {
  WriteSchema("good.pls", "");
  const std::string outside = Folder() + "/outside/";
  fs::create_directories(outside);
  fs::create_directories(Data + "maps");
  fs::create_directories(Data + "materials");
  // Links under the names the build writes; the map's own name links to nothing yet (a map that
  // exists is not built again).
  const std::vector<std::string> names = {"maps/isle_2.py", "maps/isle_2.lt", "maps/isle_2.map.part",
                                          "materials/isle_2_mtl_0_opaque.py", "materials/isle_2_mtl_0_alpha.py"};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string victim = outside + "file" + std::to_string(i);
    std::ofstream(victim, std::ios::binary) << "the player's own file " << i;
    fs::create_symlink(victim, Data + names[i]);
  }
  fs::create_symlink(outside + "nothing", Data + "maps/isle_2.map");

  testing::internal::CaptureStdout();
  const ZPythonObject listed = Eval("gamemodule.GetRandomMap('isle', 'good.pls', 2)");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
  EXPECT_GT(listed.ListSize(), 6);

  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(WhTempFolder::Read(outside + "file" + std::to_string(i)), "the player's own file " + std::to_string(i)) << names[i];
  EXPECT_FALSE(fs::exists(outside + "nothing"));
  for (const char* name : {"maps/isle_2.map", "maps/isle_2.py", "maps/isle_2.lt", "materials/isle_2_mtl_0_opaque.py",
                           "materials/isle_2_mtl_0_alpha.py"}) {
    EXPECT_FALSE(fs::is_symlink(Data + name)) << name;
    EXPECT_TRUE(fs::is_regular_file(Data + name)) << name;
  }
  // What the build wrote is the whole map: the scene loads it with its script and lighting file.
  EXPECT_TRUE(Eval("gamemodule.GameManager_LoadScene('isle_2', 1)").Equals(1));
  ASSERT_NE(Scene.LandscapeQuadTree_p, nullptr);
  EXPECT_EQ(Scene.LandscapeQuadTree_p->LightColors_v.size(), Scene.LandscapeQuadTree_p->Vertices_v.size());
  // No new file was left beside the ones the build wrote.
  for (const char* folder : {"maps", "materials"})
    for (const auto& entry : fs::directory_iterator(Data + folder))
      EXPECT_EQ(entry.path().filename().string().find(".whnew~"), std::string::npos) << entry.path();
}

TEST_F(RandomMapFilesTest, ABuildThatFailsPartWayLeavesTheEarlierMapWhole) {
  Write("plscripts/water.py", "Texture = '%s'\n");
  WriteSchema("wet.pls", "", WetWater);
  testing::internal::CaptureStdout();
  Eval("gamemodule.GetRandomMap('isle', 'wet.pls', 2)");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
  // The map file goes (so the map is built again); its script and materials stay.
  fs::remove(Data + "maps/isle_2.map");
  const std::map<std::string, std::string> before = MapFiles();
  ASSERT_TRUE(before.count("maps/isle_2.py"));
  ASSERT_TRUE(before.count("materials/isle_2_mtl_0_opaque.py"));

  // The next build writes a new map script and the ground materials, then fails on a water material.
  Write("plscripts/tpl.py", std::string(Template) + "REBUILT = 1\n");
  Write("plscripts/water.py", "Texture = '%s %s'\n");
  testing::internal::CaptureStdout();
  Eval("gamemodule.GetRandomMap('isle', 'wet.pls', 2)");
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GetRandomMap: map 'isle_2' failed: Build error: template"), std::string::npos) << out;
  const std::map<std::string, std::string> after = MapFiles();
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(after.count(name)) << name << " was removed";
    EXPECT_EQ(after.at(name), bytes) << name << " was replaced";
  }
  for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " was left behind";
}

TEST_F(RandomMapFilesTest, AMapBuiltAgainRunsItsNewScriptsNotTheModulesOfTheFirst) {
  // Scripts of one size in both builds: only what they say differs.
  Write("plscripts/tpl.py", std::string(Template) + "BUILD = 1\n");
  Write("plscripts/water.py", "Version = 1 # %s\n");
  WriteSchema("wet.pls", "", WetWater);
  const char* const versions =
      "sorted(set(__import__(n[:-3]).Version for n in __import__('os').listdir('data/materials') "
      "if n.startswith('isle_2_mtl_') and 'Version' in open('data/materials/' + n).read()))";
  const fs::file_time_type sameSecond = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE("build " + std::to_string(build));
    if (build == 2) {
      fs::remove(Data + "maps/isle_2.map");
      Write("plscripts/tpl.py", std::string(Template) + "BUILD = 2\n");
      Write("plscripts/water.py", "Version = 2 # %s\n");
    }
    testing::internal::CaptureStdout();
    Eval("gamemodule.GetRandomMap('isle', 'wet.pls', 2)");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
    // Both builds within one second, as a small map builds: the bytecode the first build's
    // imports cached matches the new scripts by time and size.
    for (const auto& [name, bytes] : MapFiles())
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) fs::last_write_time(Data + name, sameSecond);
    // The scene runs the map script and loads the materials, importing their modules (the water
    // materials' modules are the ones that import on their own here).
    EXPECT_TRUE(Eval("gamemodule.GameManager_LoadScene('isle_2', 1)").Equals(1));
    EXPECT_TRUE(Eval("__import__('isle_2').BUILD").Equals(build));
    EXPECT_TRUE(Eval((std::string(versions) + " == [" + std::to_string(build) + "]").c_str()).Equals(1))
        << Eval((std::string("repr(") + versions + ")").c_str()).AsString();
  }
}

// A schema inside its own limits whose largest map would not load (a grid of
// 1024 with tiles of 1024 texels) is refused before the build makes anything:
// no lighting, no file, the reason on standard output.
TEST_F(RandomMapFilesTest, ASchemaWhoseMapCouldBeLargerThanAMapLoadsIsRefusedBeforeTheBuild) {
  const std::string schema =
      "mapparms { size 1024 texturesize 1024 filtermtx 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 }\r\n"
      "schema { textures { set ground data/plscripts/ground.bmp } terrainmapping { tex ground 1 1 1 1 -10 10 0 90 }\r\n"
      "  waterparms { texture ground } }\r\n"
      "gameparms { templatefile data/plscripts/tpl.py multcolor 1 1 1 1 }\r\n";
  Write("plscripts/huge.pls", schema);
  WhWriteFuzzSeed("landscape_schema", "map-larger-than-a-map-loads", schema);
  testing::internal::CaptureStdout();
  const ZPythonObject files = Eval("gamemodule.GetRandomMap('isle', 'huge.pls', 2)");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("GetRandomMap: map 'isle_2' failed: Build error: the map 'isle_2' of grid size 1024 and texture size "
                     "1024 could be larger than a map loads"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_EQ(out.find("calculating cell lighting"), std::string::npos) << "the build ran";
  EXPECT_EQ(files.ListSize(), 6) << "only the names of a map that was not made";
  for (const char* folder : {"maps", "materials"})
    if (fs::exists(Data + folder))
      for (const auto& entry : fs::directory_iterator(Data + folder)) ADD_FAILURE() << "written: " << entry.path();
}
// Every batch material of a scene's terrain, with the image serial of every
// texture its passes hold (0 for a pass slot without texture).
struct TerrainPasses {
  std::vector<const ZMaterial*> Materials;
  std::vector<std::uint64_t> Serials;
  int Passes = 0;
};
void CollectPasses(const ZQuadTreeNode* node, TerrainPasses& out) {
  if (node == nullptr) return;
  for (const std::vector<ZQuadTreeBatch>& layer : node->BatchLayers)
    for (const ZQuadTreeBatch& batch : layer) {
      out.Materials.push_back(batch.Material_p);
      if (batch.Material_p == nullptr) continue;
      for (const ZShaderPass* pass : batch.Material_p->Passes_vp) {
        ++out.Passes;
        if (pass->Textures_v.empty()) out.Serials.push_back(0);
        for (const ZTextureSlot& slot : pass->Textures_v)
          out.Serials.push_back(slot.Texture_p != nullptr ? slot.Texture_p->GetImageSerial() : 0);
      }
    }
  for (int c = 0; c < 4; ++c) CollectPasses(node->GetChildNode(c), out);
}
TerrainPasses PassesOf(const ZScene& scene) {
  TerrainPasses passes;
  if (scene.LandscapeQuadTree_p != nullptr) CollectPasses(scene.LandscapeQuadTree_p->Root_p, passes);
  return passes;
}

// A map built again under its name and loaded into a new scene draws with
// the new build's materials and tiles, whether the earlier build's scene is
// still alive or went first: no material of the earlier scene, every pass
// with a texture made after every texture of the earlier scene.
TEST_F(RandomMapFilesTest, AMapBuiltAgainDrawsWithItsOwnMaterialsAndTiles) {
  const std::vector<unsigned char> rock = WhMakeShapeBmp(4, 4, [](int x, int) { return static_cast<std::uint8_t>(200 - 40 * x); });
  Write("plscripts/rock.bmp", std::string(rock.begin(), rock.end()));
  // Two layers by height over the noise, so the tiles differ from block to block.
  Write("plscripts/two.pls",
        "mapparms { size 32 texturesize 8 minheight -2 maxheight 2 smoothpasses 0 nowater\r\n"
        "  filtermtx 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 }\r\n"
        "schema { textures { set ground data/plscripts/ground.bmp set rock data/plscripts/rock.bmp }\r\n"
        "  terrainmapping { tex ground 1 1 1 1 -10 0 0 90 tex rock 1 1 1 1 0 10 0 90 } }\r\n"
        "gameparms { templatefile data/plscripts/tpl.py multcolor 1 1 1 1 }\r\n");
  // The earlier build has one layer, so fewer tiles: the later one adds materials of new names.
  Write("plscripts/one.pls",
        "mapparms { size 32 texturesize 8 minheight -2 maxheight 2 smoothpasses 0 nowater\r\n"
        "  filtermtx 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 }\r\n"
        "schema { textures { set ground data/plscripts/ground.bmp } terrainmapping { tex ground 1 1 1 1 -10 10 0 90 } }\r\n"
        "gameparms { templatefile data/plscripts/tpl.py multcolor 1 1 1 1 }\r\n");
  // The values the generated material scripts read.
  RunScript("import globalscript\nglobalscript.GROUND = 1\nglobalscript.WATER = 3\nglobalscript.ZBlend_Blend = 6\n");
  for (const bool earlierAlive : {true, false}) {
    SCOPED_TRACE(earlierAlive ? "the earlier scene alive" : "the earlier scene gone first");
    auto build = [&](const char* schema) {
      fs::remove(Data + "maps/isle_2.map");
      testing::internal::CaptureStdout();
      Eval((std::string("gamemodule.GetRandomMap('isle', '") + schema + "', 2)").c_str());
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
      EXPECT_TRUE(Eval("gamemodule.GameManager_LoadScene('isle_2', 1)").Equals(1));
    };
    auto earlier = std::make_unique<ZScene>();
    Game().SetScene(earlier.get());
    build("one.pls");
    const TerrainPasses first = PassesOf(*earlier);
    ASSERT_GT(first.Passes, 0);
    std::uint64_t newestEarlier = 0;
    for (std::uint64_t serial : first.Serials) newestEarlier = std::max(newestEarlier, serial);
    if (!earlierAlive) {
      Game().SetScene(nullptr);
      earlier.reset();
    }
    ZScene later;
    Game().SetScene(&later);
    build("two.pls");
    const TerrainPasses second = PassesOf(later);
    ASSERT_GT(second.Passes, first.Passes);
    if (earlierAlive)
      for (const ZMaterial* material : second.Materials)
        EXPECT_EQ(std::count(first.Materials.begin(), first.Materials.end(), material), 0) << "a material of the earlier build";
    int old = 0, none = 0;
    for (std::uint64_t serial : second.Serials) {
      none += serial == 0 ? 1 : 0;
      old += serial != 0 && serial <= newestEarlier ? 1 : 0;
    }
    EXPECT_EQ(old, 0) << "of " << second.Serials.size() << " textures, from the earlier build";
    EXPECT_EQ(none, 0) << "of " << second.Serials.size() << " pass textures, missing";
    // Every material the map lists, asked for by name once it is loaded (those
    // no batch draws too), has the new build's tile.
    int listed = 0;
    for (const ZString& name : later.LandscapeQuadTree_p->MaterialNames_v) {
      ZMaterial* material = Game().LoadMaterial(name);
      ASSERT_NE(material, nullptr) << name.c_str();
      for (const ZShaderPass* pass : material->Passes_vp) {
        ++listed;
        ASSERT_EQ(pass->Textures_v.size(), 1u) << name.c_str();
        const ZTexture* texture = pass->Textures_v[0].Texture_p;
        EXPECT_TRUE(texture != nullptr && texture->GetImageSerial() > newestEarlier) << name.c_str();
      }
      material->Release();
    }
    EXPECT_GT(listed, second.Passes / 2);
    Game().SetScene(&Scene);
  }
}

} // namespace

