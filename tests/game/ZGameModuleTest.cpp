// The functions of "gamemodule" called through the interpreter: what each one
// changes with good arguments, and that arguments of the wrong type give the
// int 0 and change nothing.
#include "tests/game/ZGameTestHost.h"

#include "audio/ZMusic.h"
#include "audio/ZPyMusic.h"
#include "audio/ZPySound3D.h"
#include "audio/ZSound3D.h"
#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkServer.h"
#include "platform/WhCursor.h"
#include "platform/WhDirectSoundBuffer.h"
#include "render/ZMaterial.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhCursorFileWriter.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhSoundFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace ZGameTest;

namespace {

// The type is compared as well as the value, so that None or a float 0.0 does not pass for the int
// 0 that a refused call gives.
bool IsIntZero(const ZPythonObject& value) { return value.GetType() == ZPythonObject::TypeInt && value.AsInt() == 0; }
// Asks for a real None object: a wrapper that holds no object at all fails here even when its type
// reads as TypeNone.
bool IsNoneResult(const ZPythonObject& value) { return value.GetType() == ZPythonObject::TypeNone && value.GetObject() != nullptr; }

// Ties a script function's name to the scene byte it sets. The pointer to member lets one loop
// call the function by name and read the byte back as scene.*row.Member.
struct SwitchRow {
  const char* Name;
  BYTE ZScene::*Member;
};

// r_fogofwar is left out because its byte belongs to the game and not to the scene. Both the
// snapshot and the switch test walk this table, so a row added here is covered by both.
const SwitchRow g_Switches[] = {
    {"r_shadows", &ZScene::Shadows_b},     {"r_fastshadows", &ZScene::FastShadows_b},
    {"r_bounds", &ZScene::Bounds_b},       {"r_paths", &ZScene::Paths_b},
    {"r_normals", &ZScene::Normals_b},     {"r_cells", &ZScene::Cells_b},
    {"r_lights", &ZScene::Lights_b},       {"r_wireframe", &ZScene::Wireframe_b},
    {"r_debug", &ZScene::Debug_b},         {"r_nodesmap", &ZScene::NodesMap_b},
    {"r_onepass", &ZScene::OnePass_b},     {"r_pickdebug", &ZScene::PickDebug_b},
    {"r_billboards", &ZScene::Billboards_b},
};

// What the functions can change, taken before and after a call.
struct Snapshot {
  // One byte for each row of g_Switches, in the table's order, so that two snapshots compare
  // position by position.
  std::vector<BYTE> Switches;
  BYTE FogOfWar = 0;
  std::string Cursor;
  HCURSOR WindowCursor = nullptr;
  bool Paused = false;
  bool NeedBreak = false;
  size_t Timers = 0;
  size_t Clients = 0;
  // Server and scene are compared by address only: replacing the object shows, a change inside the
  // same object does not.
  const ZNetworkServer* Server = nullptr;
  const ZScene* Scene = nullptr;
  // Stays 0 when there is no primary buffer, so without sound the volume compares equal.
  LONG Volume = 0;

  // Reads the C++ objects directly and not through the script functions, so that a fault in a
  // getter of the module cannot hide a change.
  static Snapshot Take(const ZScene& scene) {
    Snapshot s;
    for (const SwitchRow& row : g_Switches) s.Switches.push_back(scene.*row.Member);
    ZGameManager& game = Game();
    s.FogOfWar = game.FogOfWar_b;
    s.Cursor = game.CursorName.c_str();
    s.WindowCursor = Window().Cursor_h;
    s.Paused = App().Paused_b;
    s.NeedBreak = game.Dispatcher.GetNeedBreak();
    s.Timers = game.GetTimers().size();
    s.Clients = game.GetNetworkClients().size();
    s.Server = game.GetNetworkServer();
    s.Scene = game.GetScene();
    if (game.PrimaryBuffer_p != nullptr) game.PrimaryBuffer_p->GetVolume(&s.Volume);
    return s;
  }
  // Lists the fields by hand: a field added to the struct and to Take has to be added here too, or
  // its changes go unnoticed.
  bool operator==(const Snapshot& o) const {
    return Switches == o.Switches && FogOfWar == o.FogOfWar && Cursor == o.Cursor && WindowCursor == o.WindowCursor &&
           Paused == o.Paused && NeedBreak == o.NeedBreak && Timers == o.Timers && Clients == o.Clients &&
           Server == o.Server && Scene == o.Scene && Volume == o.Volume;
  }
};

// Gives each test a new scene, set as the game's current one, while game, application and window
// are reached through the host's Game(), App() and Window(). Tests change that state directly, so
// what they alter beyond the scene, the pause and the break flag is theirs to put back.
class GameModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so no test runs against a game
    // that did not start.
    ASSERT_TRUE(Start());
    // Binds the module's name for the scripts and the Eval expressions of the tests, which all
    // spell out "gamemodule.".
    RunScript("import gamemodule\n");
    Game().SetScene(&Scene);
  }
  void TearDown() override {
    // The scene is a member of the fixture and is destroyed after TearDown, so the game has to
    // drop its pointer first.
    Game().SetScene(nullptr);
    // The pause and the break flag live outside the fixture; clearing them keeps one test's
    // setting out of the next.
    App().SetPaused(false);
    Game().Dispatcher.SetNeedBreak(false);
  }
  ZScene Scene;
};

// The window pointer is taken away only for the length of the call and put back before the checks,
// so that a failed expectation cannot leave the application without its window.
TEST_F(GameModuleTest, PlayVideoWithoutAMainWindowShowsNothingAndAnswersOne) {
  ZMainWindow* window = App().MainWindow_p;
  App().MainWindow_p = nullptr;
  const ZPythonObject result = Eval("gamemodule.PlayVideo('intro.avi')");
  App().MainWindow_p = window;
  EXPECT_EQ(result.GetType(), ZPythonObject::TypeInt);
  EXPECT_EQ(result.AsInt(), 1);
}

// Runs every call against the same scene and compares snapshots around each one. A wrong argument
// may sit in any place: SetDisplayMode gets a string for its first number only, and GetRandomMap
// gets ints where its two names belong.
TEST_F(GameModuleTest, ArgumentsOfTheWrongTypeGiveZeroAndChangeNothing) {
  const char* calls[] = {
      "gamemodule.SetCursor(3)",
      "gamemodule.SetTimer('a', None)",
      "gamemodule.KillTimer('x')",
      "gamemodule.LoadMaterial(1)",
      "gamemodule.LoadTexture(None)",
      "gamemodule.LoadFont(2.5)",
      "gamemodule.LoadSound([])",
      "gamemodule.LoadSound3D(1)",
      "gamemodule.LoadGraphObject(1)",
      "gamemodule.LoadSceneObject(1)",
      "gamemodule.LoadMusic(1)",
      "gamemodule.CreateNetworkServer('yes')",
      "gamemodule.CreateNetworkClient('yes')",
      "gamemodule.PlayVideo(1)",
      "gamemodule.CopyTextToClipboard(7)",
      "gamemodule.IsKeyPressed('a')",
      "gamemodule.PauseGame('1')",
      "gamemodule.SetNeedBreak('1')",
      "gamemodule.ScaleMapX('1')",
      "gamemodule.ScaleMapY(None)",
      "gamemodule.r_shadows('1')",
      "gamemodule.r_wireframe(None)",
      "gamemodule.r_billboards([])",
      "gamemodule.r_fogofwar('0')",
      "gamemodule.s_music('1')",
      "gamemodule.s_volume('loud')",
      "gamemodule.GetRandomMap(1, 2, 3)",
      "gamemodule.CircleFit(5)",
      "gamemodule.SetDisplayMode('1024', 768, 4, 0)",
      "gamemodule.GameManager_SetScene('scene')",
      "gamemodule.GameManager_LoadScene(5)",
  };
  for (const char* call : calls) {
    // Taken anew for each call, so that a change is blamed on the call that made it and not on all
    // the calls after it.
    const Snapshot before = Snapshot::Take(Scene);
    const ZPythonObject result = Eval(call);
    EXPECT_TRUE(IsIntZero(result)) << call;
    EXPECT_TRUE(Snapshot::Take(Scene) == before) << call;
  }
}

// Each switch is set with 5 and must read 1, which shows that a nonzero argument is stored as 1
// and not as itself. Going on to 0 proves that the function writes the byte both ways, whatever
// the scene started with.
TEST_F(GameModuleTest, RenderSwitchesSetTheCurrentScenesBytes) {
  for (const SwitchRow& row : g_Switches) {
    const std::string on = std::string("gamemodule.") + row.Name + "(5)";
    const std::string off = std::string("gamemodule.") + row.Name + "(0)";
    EXPECT_TRUE(IsNoneResult(Eval(on.c_str()))) << row.Name;
    EXPECT_EQ(Scene.*row.Member, 1) << row.Name;
    EXPECT_TRUE(IsNoneResult(Eval(off.c_str()))) << row.Name;
    EXPECT_EQ(Scene.*row.Member, 0) << row.Name;
  }
  // Without a scene the scene switches change nothing; fog of war is the game's own.
  Game().SetScene(nullptr);
  // The fixture's scene still exists but is no longer the current one, and its byte was left at 0
  // by the loop, so a 1 here would mean that the call reached a scene the game had let go.
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.r_wireframe(1)")));
  EXPECT_EQ(Scene.Wireframe_b, 0);
  // Turned off first, so that the 1 read after r_fogofwar(3) has to come from that call.
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.r_fogofwar(0)")));
  EXPECT_EQ(Game().FogOfWar_b, 0);
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.r_fogofwar(3)")));
  EXPECT_EQ(Game().FogOfWar_b, 1);
}

// Sets the two clock values by hand instead of waiting for frames. They are milliseconds and the
// script gets seconds: 1250 - 1000 = 250 gives 0.25 for the time passed, and 1250 gives 1.25 for
// the time.
TEST_F(GameModuleTest, PauseAndTime) {
  ZApplication& app = App();
  app.PrevGameTime_ui = 1000;
  app.GameTime_ui = 1250;
  EXPECT_FLOAT_EQ(static_cast<float>(Eval("gamemodule.GetTimePassed()").AsFloat()), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(Eval("gamemodule.GetTime()").AsFloat()), 1.25f);
  EXPECT_TRUE(IsIntZero(Eval("gamemodule.GamePaused()")));

  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.PauseGame(1)")));
  EXPECT_TRUE(app.Paused_b);
  EXPECT_EQ(Eval("gamemodule.GamePaused()").AsInt(), 1);
  // A pause makes the passed time 0 although the two clock values still differ by 250, while
  // GetTime keeps giving the time reached.
  EXPECT_EQ(Eval("gamemodule.GetTimePassed()").AsFloat(), 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(Eval("gamemodule.GetTime()").AsFloat()), 1.25f);

  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.PauseGame(2)"))); // only 1 pauses
  EXPECT_FALSE(app.Paused_b);
  EXPECT_TRUE(IsIntZero(Eval("gamemodule.GamePaused()")));
}

// The factor is 1024 divided by the viewport's width, so at 2048 the argument 301 becomes 301 *
// 1024 / 2048 = 150.5. Both functions drop the fraction.
TEST_F(GameModuleTest, ScaleMapUsesTheViewportWidthForBothAxes) {
  EXPECT_EQ(Eval("gamemodule.ScaleMapX(301)").AsInt(), 150); // 2048-pixel viewport: 150.5 truncated
  EXPECT_EQ(Eval("gamemodule.ScaleMapY(301)").AsInt(), 150);
  EXPECT_EQ(Eval("gamemodule.ScaleMapX(0)").AsInt(), 0);
}

// Shows that the scale follows the mode set last. The test finishes at 2048 x 1536, where 301
// gives 150 again.
TEST_F(GameModuleTest, DisplayModeChangesTheViewport) {
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.SetDisplayMode(1024, 768, 4, 0)")));
  EXPECT_EQ(Eval("gamemodule.ScaleMapX(301)").AsInt(), 301); // 1024-pixel viewport: unscaled
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.SetDisplayMode(2048, 1536, 4, 0)")));
  EXPECT_EQ(Eval("gamemodule.ScaleMapX(301)").AsInt(), 150);
}

// At the edges of the int range: a 1024-wide viewport returns every argument
// itself, and a product past the range is clamped to it.
TEST_F(GameModuleTest, ScaleMapAtTheEdgesOfTheIntRange) {
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so scaling in single
  // precision would give a neighbour. At width 512 the factor is 2, and 1073741825 * 2 =
  // 2147483650 is clamped to 2147483647. At 2048 the half of 2147483647 is 1073741823.5; the
  // negative row shows that the fraction is cut towards zero and not rounded down.
  const struct {
    int Width;
    const char* Call;
    // Wider than int because the literal 2147483648 does not fit an int before the minus sign is
    // applied.
    long long Want;
  } cases[] = {
      {1024, "ScaleMapX(16777217)", 16777217},       {1024, "ScaleMapY(2147483647)", 2147483647},
      {1024, "ScaleMapX(-2147483648)", -2147483648LL}, {1024, "ScaleMapX(-16777217)", -16777217},
      {512, "ScaleMapX(2147483647)", 2147483647},    {512, "ScaleMapY(-2147483648)", -2147483648LL},
      {512, "ScaleMapX(1073741825)", 2147483647},    {2048, "ScaleMapX(2147483647)", 1073741823},
      {2048, "ScaleMapX(-2147483647)", -1073741823},
  };
  // Each row sets its own width before its call, so the rows do not depend on their order.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " " + c.Call);
    ASSERT_TRUE(IsNoneResult(Eval(("gamemodule.SetDisplayMode(" + std::to_string(c.Width) + ", 768, 4, 0)").c_str())));
    EXPECT_EQ(Eval((std::string("gamemodule.") + c.Call).c_str()).AsInt(), c.Want);
  }
}

// Both bytes are first set to the opposite of what the script file says, so each expected value
// can only come from the call: shadows go from 1 to 0 and bounds from 0 to 1.
TEST_F(GameModuleTest, UpdateCfgRereadsTheScenesSwitches) {
  {
    // The inner block closes the stream, which puts the text on disk before Python looks for the
    // module.
    std::ofstream out(Folder() + "/data/scripts/cfg_tester.py");
    out << "R_SHADOWS = 0\nR_BOUNDS = 1\n";
  }
  // Python's import finders cache directory listings; without this a script written after the
  // folder was last listed could be missed.
  RunScript("import importlib\nimportlib.invalidate_caches()\n");
  Scene.Shadows_b = 1;
  Scene.Bounds_b = 0;
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.UpdateCfg()")));
  EXPECT_EQ(Scene.Shadows_b, 0);
  EXPECT_EQ(Scene.Bounds_b, 1);
  Game().SetScene(nullptr);
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.UpdateCfg()"))); // no scene: nothing to read into
}

// The argument is a flat list x0, y0, x1, y1 and so on, and the answer is a list of centre x,
// centre y and radius. The first call gives four points of the unit circle, so 0, 0 and 1 are
// expected.
TEST_F(GameModuleTest, CircleFitOfPointsOnACircle) {
  const ZPythonObject fit = Eval("gamemodule.CircleFit([0, 1, 1, 0, 0, -1, -1, 0])");
  ASSERT_EQ(fit.ListSize(), 3);
  EXPECT_NEAR(fit.GetListItem(0).AsFloat(), 0.0, 1e-4);
  EXPECT_NEAR(fit.GetListItem(1).AsFloat(), 0.0, 1e-4);
  EXPECT_NEAR(fit.GetListItem(2).AsFloat(), 1.0, 1e-4);
  // An odd count leaves the last number out; three points of a circle of radius 2 about (3, -1).
  const ZPythonObject odd = Eval("gamemodule.CircleFit([5.0, -1.0, 3.0, 1.0, 1.0, -1.0, 99.0])");
  ASSERT_EQ(odd.ListSize(), 3);
  EXPECT_NEAR(odd.GetListItem(0).AsFloat(), 3.0, 1e-3);
  EXPECT_NEAR(odd.GetListItem(1).AsFloat(), -1.0, 1e-3);
  EXPECT_NEAR(odd.GetListItem(2).AsFloat(), 2.0, 1e-3);
  // A non-number is the point's -10000.0: (-10000, 0) pulls the circle far out along -x.
  for (const char* call : {"gamemodule.CircleFit([0, 1, 1, 0, 0, -1, None, 0])", "gamemodule.CircleFit([0, 1, 1, 0, 0, -1, 'a', 0])"}) {
    const ZPythonObject far = Eval(call);
    ASSERT_EQ(far.ListSize(), 3) << call;
    // The bounds are loose on purpose: what counts is the direction and the size of the pull. The
    // four points lie symmetrically about the x axis, so the centre's y stays near 0.
    EXPECT_LT(far.GetListItem(0).AsFloat(), -1000.0) << call;
    EXPECT_NEAR(far.GetListItem(1).AsFloat(), 0.0, 1.0) << call;
    EXPECT_GT(far.GetListItem(2).AsFloat(), 1000.0) << call;
  }
  // Without points there is still a list of three, with radius 0, so a script can index the answer
  // without testing its length.
  const ZPythonObject none = Eval("gamemodule.CircleFit([])");
  ASSERT_EQ(none.ListSize(), 3);
  EXPECT_EQ(none.GetListItem(2).AsFloat(), 0.0);
}

// The file names of a listing, in its order.
std::vector<std::string> Strings(const ZPythonObject& list) {
  std::vector<std::string> out;
  // An item whose AsString is null becomes "?", because building a std::string from a null pointer
  // is undefined.
  for (int i = 0; i < list.ListSize(); ++i) out.emplace_back(list.GetListItem(i).AsString() ? list.GetListItem(i).AsString() : "?");
  return out;
}

// Counts regular files in all subfolders and leaves the folders out. Equal counts before and after
// a call show that no file was added on balance; a file rewritten in place does not show, so the
// build test also compares the map's bytes.
size_t FileCount(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

// Base name and number make the map's name: 'desert' and 3 give "desert_3". When that map file
// exists it is only listed, so the schema 'any.pls' need not exist.
TEST_F(GameModuleTest, RandomMapListsAnExistingMapAndItsMaterialScripts) {
  const std::string data = Folder() + "/data/";
  std::filesystem::create_directories(data + "maps");
  std::filesystem::create_directories(data + "materials");
  // Only the rock and sand .py files belong in the listing. The others come close and must stay
  // out: a compiled .pyc, a material of desert_30, whose name begins with desert_3, and a script
  // without the "_mtl_" part.
  for (const char* file : {"maps/desert_3.map", "materials/desert_3_mtl_rock.py", "materials/desert_3_mtl_sand.py",
                           "materials/desert_3_mtl_sand.pyc", "materials/desert_30_mtl_x.py", "materials/desert_3.py"})
    std::ofstream(data + file) << "x";
  // These six names come first and in this order, whether or not the files exist; here only the
  // .map does.
  const std::vector<std::string> head = {"desert_3",          "data/maps/desert_3.map", "data/maps/desert_3.lt",
                                         "data/maps/desert_3.ndm", "data/maps/desert_3.py",  "data/maps/desert_3.pyc"};
  const size_t files = FileCount(data);
  // The second round shows that listing leaves nothing behind that would alter the next listing.
  for (int call = 0; call < 2; ++call) {
    std::vector<std::string> listed = Strings(Eval("gamemodule.GetRandomMap('desert', 'any.pls', 3)"));
    // Fatal, because the lines below index and sort the entries from the sixth on.
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 6), head);
    // The material scripts are found in no promised order, so only this tail is sorted; the head
    // was compared as it came.
    std::sort(listed.begin() + 6, listed.end());
    EXPECT_EQ(listed[6], "data/materials/desert_3_mtl_rock.py");
    EXPECT_EQ(listed[7], "data/materials/desert_3_mtl_sand.py");
    EXPECT_EQ(FileCount(data), files); // nothing generated
  }
  // A map that does not exist yet with a schema that does not exist: the six names, nothing written.
  EXPECT_EQ(Strings(Eval("gamemodule.GetRandomMap('canyon', 'any.pls', 1)")).size(), 6u);
  EXPECT_EQ(FileCount(data), files);
  // Names that could leave the map folders are refused.
  for (const char* call : {"gamemodule.GetRandomMap('../desert', 'any.pls', 3)",
                           "gamemodule.GetRandomMap('de sert', 'any.pls', 3)", "gamemodule.GetRandomMap('', 'any.pls', 3)",
                           "gamemodule.GetRandomMap('desert', '../any.pls', 3)",
                           "gamemodule.GetRandomMap('desert', 'a\\\\b.pls', 3)", "gamemodule.GetRandomMap('desert', '..', 3)"})
    EXPECT_TRUE(IsIntZero(Eval(call))) << call;
  // The refused names must not have created a file either, within this data folder.
  EXPECT_EQ(FileCount(data), files);
}

// A map that does not exist is built from its schema inside the call; every failure of the build is
// reported on standard output and in the script log, and the call still returns the six names.
TEST_F(GameModuleTest, RandomMapBuildsFromTheSchemaAndCatchesEveryFailure) {
  const std::string data = Folder() + "/data/";
  std::filesystem::create_directories(data + "plscripts");
  // Each row is a file name and its text. bad.pls and table.pls fail while the schema is parsed,
  // the latter through the table bad.tt that it names; far.pls and bare.pls parse but fail while
  // the map is built. tpl.py is the script template named by good.pls. missing.pls, used below, is
  // not among them.
  const std::vector<std::pair<const char*, const char*>> schemas = {
      {"good.pls", "mapparms { size 32 texturesize 8 filtermtx 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 }\r\nrandrespawns { numrespawns 2 mindist 4 maxdist 5 minsize 2 maxsize 2 }\r\n"
                   "schema { textures { set ground data/plscripts/ground.bmp } terrainmapping { tex ground 1 1 1 1 -10 10 0 90 }\r\n"
                   "  waterparms { texture ground } }\r\ngameparms { templatefile data/plscripts/tpl.py multcolor 1 1 1 1 }\r\n"},
      {"tpl.py", "import sys\n\nENTRY = (%f, %f)\n\n\nclass Isle:\n    def InitializeData(self):\n        pass\n\n\n"
                 "def Initialize(argument):\n    return Isle()\n"},
      {"bare.pls", "mapparms { size 16 texturesize 8 }\r\n"},
      {"bad.pls", "fogparms { mode fast }\r\n"},
      {"far.pls", "mapparms { size 16 texturesize 8 }\r\nrespawn { pos 0 5000 }\r\n"},
      {"table.pls", "objects { datapath data/plscripts nametbl bad.tt }\r\n"},
      {"bad.tt", "tree | a\r\nrock = b\r\n"},
  };
  // Binary mode keeps the "\r\n" line ends exactly as they are written in the table.
  for (const auto& [name, text] : schemas) std::ofstream(data + "plscripts/" + name, std::ios::binary) << text;
  // The ground texture is a 4 x 4 slope of values. The cast keeps the low byte, so the corner (3,
  // 3) holds 360 - 256 = 104.
  const std::vector<unsigned char> ground = WhMakeShapeBmp(4, 4, [](int x, int y) { return static_cast<std::uint8_t>(60 * (x + y)); });
  std::ofstream(data + "plscripts/ground.bmp", std::ios::binary).write(reinterpret_cast<const char*>(ground.data()),
                                                                         static_cast<std::streamsize>(ground.size()));
  const std::string logPath = DocumentsFolder() + "/Zimbrel Games/Wyrm Harbour/PythonLogFile";
  // Counted after the schemas and the texture are in place, so that any later difference comes
  // from the calls.
  const size_t files = FileCount(data);
  struct Case {
    const char* Call;
    const char* Reported; // "" for a build that succeeds
  };
  // Each message is searched for as a part of the output; the one for far.pls stops before the
  // coordinates, which are left open.
  const Case cases[] = {
      {"gamemodule.GetRandomMap('isle', 'missing.pls', 2)", "script file not found 'data/plscripts/missing.pls'\n"},
      {"gamemodule.GetRandomMap('isle', 'bad.pls', 2)",
       "GetRandomMap: schema 'data/plscripts/bad.pls' failed (parser error 6)\n"
       "[error in expression] file 'data/plscripts/bad.pls', line 1, expression 'fast'\n"},
      {"gamemodule.GetRandomMap('isle', 'far.pls', 2)", "GetRandomMap: map 'isle_2' failed: Build error: respawn 0 at ("},
      {"gamemodule.GetRandomMap('isle', 'bare.pls', 2)",
       "GetRandomMap: map 'isle_2' failed: cell (0, 0) has layer 0, but 0 layer images are named\n"},
      {"gamemodule.GetRandomMap('isle', 'table.pls', 2)",
       "GetRandomMap: schema 'data/plscripts/table.pls' failed (parser error 5)\ninvalid .tt file: data/plscripts/bad.tt!\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const std::vector<std::string> listed = Strings(Eval(c.Call));
    // The capture ends before the checks, so that googletest's own failure text reaches the real
    // output and is not taken for the game's.
    const std::string out = testing::internal::GetCapturedStdout();
    // The six names are returned although none of these files was made; the script learns of the
    // failure only from the report.
    EXPECT_EQ(listed, (std::vector<std::string>{"isle_2", "data/maps/isle_2.map", "data/maps/isle_2.lt", "data/maps/isle_2.ndm",
                                                "data/maps/isle_2.py", "data/maps/isle_2.pyc"}))
        << c.Call;
    if (c.Reported[0] == '\0') {
      EXPECT_EQ(out, "") << c.Call;
    } else {
      EXPECT_NE(out.find(c.Reported), std::string::npos) << c.Call << ": " << out;
      // rfind with position 0 tests whether the output starts with this prefix. The report of a
      // missing schema file has no such prefix and is looked for on standard output only; the
      // others have to be in the script log as well.
      if (out.rfind("GetRandomMap:", 0) == 0) {
        EXPECT_NE(WhTempFolder::Read(logPath).find(c.Reported), std::string::npos) << c.Call;
      }
    }
  }
  EXPECT_EQ(FileCount(data), files); // a failed build leaves nothing behind
  // Fatal, because a map left behind would make the good schema's call below list that file
  // instead of building one.
  ASSERT_FALSE(std::filesystem::exists(data + "maps/isle_2.map"));

  // A good schema: the map, its lighting file, its script and the material scripts are written and listed,
  // and the scene loads the map; the second call lists the same files and writes nothing.
  testing::internal::CaptureStdout();
  // Uses the name that failed five times above, which shows that a failure is not remembered.
  const std::vector<std::string> built = Strings(Eval("gamemodule.GetRandomMap('isle', 'good.pls', 2)"));
  const std::string out = testing::internal::GetCapturedStdout();
  // Only reports with this prefix are ruled out; other output of the build is allowed.
  EXPECT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
  // More than six entries means that at least one material script was listed; the loop below
  // relies on them starting at index 6.
  ASSERT_GT(built.size(), 6u);
  for (const char* file : {"maps/isle_2.map", "maps/isle_2.lt", "maps/isle_2.py"})
    EXPECT_TRUE(std::filesystem::exists(data + file)) << file;
  // No partial file may remain beside the finished map.
  EXPECT_FALSE(std::filesystem::exists(data + "maps/isle_2.map.part"));
  // The listed paths are relative to the game's folder, so the folder is put in front.
  for (size_t i = 6; i < built.size(); ++i) EXPECT_TRUE(std::filesystem::exists(Folder() + "/" + built[i])) << built[i];
  const std::string map = WhTempFolder::Read(data + "maps/isle_2.map");
  const size_t written = FileCount(data);
  std::vector<std::string> again = Strings(Eval("gamemodule.GetRandomMap('isle', 'good.pls', 2)"));
  // Sorted copies are compared because the material scripts may be listed in another order the
  // second time.
  std::vector<std::string> first = built;
  std::sort(first.begin(), first.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, first);
  EXPECT_EQ(FileCount(data), written);
  // Comparing the bytes catches a map that was built again over the old one, which the file count
  // cannot show.
  EXPECT_EQ(WhTempFolder::Read(data + "maps/isle_2.map"), map);
  EXPECT_TRUE(Eval("gamemodule.GameManager_LoadScene('isle_2', 1)").Equals(1));
  // Fatal, because the next lines read through this pointer.
  ASSERT_NE(Scene.LandscapeQuadTree_p, nullptr);
  EXPECT_FALSE(Scene.LandscapeQuadTree_p->Vertices_v.empty());
  // One light colour for each vertex: the lighting that was loaded fits the terrain that was
  // built.
  EXPECT_EQ(Scene.LandscapeQuadTree_p->LightColors_v.size(), Scene.LandscapeQuadTree_p->Vertices_v.size());
  // Base names are bounded so that generated names stay short.
  EXPECT_TRUE(IsIntZero(Eval(("gamemodule.GetRandomMap('" + std::string(65, 'a') + "', 'good.pls', 1)").c_str())));
  EXPECT_GT(Strings(Eval(("gamemodule.GetRandomMap('" + std::string(64, 'a') + "', 'good.pls', 1)").c_str())).size(), 6u);
}

// Follows a cursor from a file to the window's handle and back to the name a script reads. The
// name is kept as it was given, even where the file on disk is spelled differently.
TEST_F(GameModuleTest, CursorFromAFile) {
  EXPECT_TRUE(Eval("gamemodule.GetCursor()").Equals(Game().CursorName.c_str()));
  WhCursorFixtureImage image;
  image.Width = 2;
  image.Height = 2;
  image.HotX = 1;
  // Four opaque green pixels fill the 2 x 2 image. The hot spot at x = 1 is the value looked for
  // later in the loaded cursor.
  image.Argb.assign(4, 0xFF00FF00u);
  {
    std::ofstream out(Folder() + "/data/Pointer.cur", std::ios::binary);
    out << WhMakeIconFile(true, {image});
  }
  // The file is data/Pointer.cur, so the call succeeds only if letter case and the kind of slash
  // do not matter. The four backslashes are two for Python, which makes one of them.
  EXPECT_EQ(Eval("gamemodule.SetCursor('DATA\\\\pointer.cur')").AsInt(), 1);
  EXPECT_TRUE(Eval("gamemodule.GetCursor()").Equals("DATA\\pointer.cur"));
  ASSERT_NE(Window().Cursor_h, nullptr);
  const WhCursorData* data = WhGetCursorData(Window().Cursor_h);
  ASSERT_NE(data, nullptr);
  // The hot spot written above proves that the handle holds this file's image and not an earlier
  // cursor.
  EXPECT_EQ(data->Frames.at(0).HotX, 1);

  // A file that does not load hides the cursor but is still kept as the name.
  EXPECT_EQ(Eval("gamemodule.SetCursor('data/missing.cur')").AsInt(), 1);
  EXPECT_EQ(Window().Cursor_h, nullptr);
  EXPECT_TRUE(Eval("gamemodule.GetCursor()").Equals("data/missing.cur"));
}

TEST_F(GameModuleTest, ClipboardRoundTrip) {
  EXPECT_EQ(Eval("gamemodule.CopyTextToClipboard('harbour 42')").AsInt(), 1);
  // The text is read through SDL and not through the module, so that copying is checked on its
  // own. SDL allocates the string, and SDL_free has to release it.
  char* text = SDL_GetClipboardText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "harbour 42");
  SDL_free(text);
}

// Both loaders answer an unknown name with None and not with the 0 of a wrong type. A missing
// graph object also raises an assertion, which is counted and does not end the process.
TEST_F(GameModuleTest, LoadersGiveScriptObjectsOrNone) {
  const ZPythonObject texture = Eval("gamemodule.LoadTexture('white.bmp')");
  EXPECT_EQ(texture.GetType(), ZPythonObject::TypeObject);
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.LoadTexture('no such texture')")));
  // The counter is cumulative, so the value just before the call is the one to compare with.
  const int assertions = ZAssertionCount();
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.LoadGraphObject('no such object')")));
  EXPECT_GT(ZAssertionCount(), assertions);
  // The two LoadSound rows are one function.
  EXPECT_TRUE(Eval("gamemodule.LoadSound is not None and callable(gamemodule.LoadSound)").AsInt() == 1);
}

// Good names through the rows: the type each gives, and what a second call
// gets: the table's copy of a loaded sound or unit, and another client.
TEST_F(GameModuleTest, LoadersOfGoodNamesAndTheirSecondCall) {
  // The sound, like the unit script below, has to be on disk before the first call of its row.
  ASSERT_TRUE(WhWriteBytes(Folder() + "/step.wav", WhMakeWave(WhWaveSpec())));
  {
    std::ofstream out(Folder() + "/data/scripts/sentry.py");
    out << "class Character:\n    pass\ndef Initialize(p):\n    return Character()\n";
  }
  RunScript("import importlib\nimportlib.invalidate_caches()\n");
  // The copy's name ends with the clone counter; starting from zero makes "step.wav<duplicated> 0"
  // the expected name whatever ran before.
  ZSound3D::ResetCloneCounter();
  struct Row {
    const char* Call;
    const char* Type;
  };
  const Row rows[] = {
      {"gamemodule.LoadSound3D('step.wav')", "Sound3D"},
      {"gamemodule.LoadSceneObject('sentry')", "MentalityGameObject"},
      {"gamemodule.CreateNetworkClient(1)", "NetworkClient"},
  };
  for (const Row& row : rows) {
    // Both results are kept in script globals, so the first object is still alive when the second
    // call runs and while the two are compared.
    RunScript((std::string("first = ") + row.Call + "\nsecond = " + row.Call + "\n").c_str());
    EXPECT_EQ(Eval("type(first).__name__ == type(second).__name__").AsInt(), 1) << row.Call;
    EXPECT_STREQ(Eval("type(first).__name__").AsString(), row.Type) << row.Call;
    // Compares identity: the second call must give an object of its own and not the first one
    // again.
    EXPECT_EQ(Eval("first is not second").AsInt(), 1) << row.Call;

    if (std::strcmp(row.Type, "Sound3D") == 0) {
      // The copy is a duplicate of the loaded buffer, named after it.
      ZSound3D* loaded = ZPySound3D::GetSound(Eval("first").GetObject());
      ZSound3D* copy = ZPySound3D::GetSound(Eval("second").GetObject());
      ASSERT_NE(loaded, nullptr);
      ASSERT_NE(copy, nullptr);
      EXPECT_STREQ(loaded->GetName().c_str(), "step.wav");
      EXPECT_STREQ(copy->GetName().c_str(), "step.wav<duplicated> 0");
      EXPECT_TRUE(copy->IsLoaded());
      // The same length shows that the copy has the loaded sound's data, not just a name made from
      // it.
      EXPECT_EQ(Eval("second.GetSoundLen() == first.GetSoundLen()").AsInt(), 1);
    } else if (std::strcmp(row.Type, "MentalityGameObject") == 0) {
      // The copy is a unit initialised by the same name, with a character of its own.
      ZMentalityGameObject* loaded = ZPyMentalityGameObject::GetUnit(Eval("first").GetObject());
      ZMentalityGameObject* copy = ZPyMentalityGameObject::GetUnit(Eval("second").GetObject());
      ASSERT_NE(loaded, nullptr);
      ASSERT_NE(copy, nullptr);
      EXPECT_STREQ(loaded->GetName().c_str(), "sentry");
      EXPECT_STREQ(copy->GetName().c_str(), "sentry");
      EXPECT_EQ(Eval("type(second.GetPythonCharacter()).__name__ == 'Character'").AsInt(), 1);
      // The two units share a name and a script but not the Character, so a change to one unit's
      // character cannot show in the other.
      EXPECT_EQ(Eval("first.GetPythonCharacter() is not second.GetPythonCharacter()").AsInt(), 1);
      // The units are shut down while the script globals still hold them, before the references
      // are dropped below.
      loaded->Shutdown();
      copy->Shutdown();
    } else {
      // Each call adds a client; the first stays the local player's.
      ASSERT_EQ(Game().GetNetworkClients().size(), 2u);
      EXPECT_EQ(Eval("gamemodule.GetClientInterface() is first").AsInt(), 1);
      EXPECT_EQ(Game().GetNetworkClients()[1]->GetPyObject().GetObject(), Eval("second").GetObject());
      EXPECT_EQ(Eval("gamemodule.CloseNetworkClient()").AsInt(), 1);
    }
    // Drops the script's references, so that the next row does not start with this row's objects
    // still held.
    RunScript("first = second = None\n");
  }
}

// The material's script loads its own material while it is being set up. That call has to return
// the unfinished material: loading it afresh would run InitMaterial again, and again from there.
TEST_F(GameModuleTest, LoadMaterialFromItsOwnInitMaterialGetsTheMaterialBeingLoaded) {
  std::filesystem::create_directories(Folder() + "/data/materials");
  {
    std::ofstream out(Folder() + "/data/materials/selfload_mtl.py");
    // The first run notes 0 passes, and GetPass(0) then makes one. The inner call sees the same
    // material, so it notes 1, and the priority it sets has to be found on the outer object.
    out << "import gamemodule\n"
           "runs = []\n"
           "def InitMaterial(Mtl):\n"
           "    runs.append(Mtl.GetNumberOfPasses())\n"
           "    Mtl.GetPass(0)\n"
           "    if len(runs) == 1:\n" // a second load would run this again
           "        inner = gamemodule.LoadMaterial('selfload_mtl')\n"
           "        inner.SetPriority(4)\n"
           "        runs.append(inner.GetNumberOfPasses())\n";
  }
  // Importing selfload_mtl here reaches the module that the load has already run, so its "runs"
  // list can be read.
  RunScript("import importlib\nimportlib.invalidate_caches()\n"
            "m = gamemodule.LoadMaterial('selfload_mtl')\n"
            "import selfload_mtl\n");
  // Each further run of InitMaterial would add an entry; exactly [0, 1] means one run, with the
  // inner call seeing the pass made before it.
  EXPECT_EQ(Eval("selfload_mtl.runs == [0, 1]").AsInt(), 1) << Eval("repr(selfload_mtl.runs)").AsString();
  EXPECT_EQ(Eval("m.GetNumberOfPasses() == 1 and m.GetPriority() == 4").AsInt(), 1); // the inner call's material is this one
  // Loading by the same name from C++ takes one more reference on the same material, which makes
  // the count comparable: one for the script's m and one for this pointer.
  ZMaterial* again = Game().LoadMaterial("selfload_mtl");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetRefCount(), 2); // the script's and this one: the inner call's reference went with its object
  // Gives back the reference this test took; the script's own goes with m.
  again->Release();
  RunScript("m = None\n");
}

// Follows the game's server and client list through creating and closing. Closing gives 1 even
// when nothing is open, whereas asking for a local client without a server gives the int 0 and
// adds nothing.
TEST_F(GameModuleTest, NetworkHolders) {
  ZGameManager& game = Game();
  EXPECT_EQ(Eval("gamemodule.CloseNetworkClient()").AsInt(), 1);
  EXPECT_EQ(Eval("gamemodule.CloseNetworkServer()").AsInt(), 1);
  EXPECT_TRUE(IsIntZero(Eval("gamemodule.GetClientInterface()")));
  EXPECT_TRUE(IsIntZero(Eval("gamemodule.CreateNetworkClient(0)"))); // a local client needs a server
  EXPECT_TRUE(game.GetNetworkClients().empty());

  // One call makes both the server and a client, and that client is what GetClientInterface then
  // returns.
  EXPECT_EQ(Eval("gamemodule.CreateSinglePlayerGame()").AsInt(), 1);
  EXPECT_NE(game.GetNetworkServer(), nullptr);
  ASSERT_EQ(game.GetNetworkClients().size(), 1u);
  EXPECT_FALSE(IsIntZero(Eval("gamemodule.GetClientInterface()")));

  EXPECT_EQ(Eval("gamemodule.CloseNetworkClient()").AsInt(), 1);
  EXPECT_TRUE(game.GetNetworkClients().empty());
  // The test has closed only the client so far, not the server; asking for a server at this point
  // still gives 1, and a local client can join it.
  EXPECT_EQ(Eval("gamemodule.CreateNetworkServer(0)").AsInt(), 1);
  EXPECT_FALSE(IsIntZero(Eval("gamemodule.CreateNetworkClient(0)")));
  EXPECT_EQ(game.GetNetworkClients().size(), 1u);
  // The client is closed before the server it belongs to.
  EXPECT_EQ(Eval("gamemodule.CloseNetworkClient()").AsInt(), 1);
  EXPECT_EQ(Eval("gamemodule.CloseNetworkServer()").AsInt(), 1);
  EXPECT_EQ(game.GetNetworkServer(), nullptr);
}

TEST_F(GameModuleTest, DispatcherAndDisplayQueries) {
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.SetNeedBreak(1)")));
  EXPECT_TRUE(Game().Dispatcher.GetNeedBreak());
  // The flag is still set from the call above, so reading it as false shows that 2 clears it and
  // is not merely ignored.
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.SetNeedBreak(2)"))); // only 1 sets it
  EXPECT_FALSE(Game().Dispatcher.GetNeedBreak());
  EXPECT_EQ(Eval("gamemodule.Py_GetMessageHandlerCount()").AsInt(), Game().GetMessageHandlerCount());
  const ZPythonObject size = Eval("gamemodule.GetScreenSize()");
  // Fatal, because the first item is read next.
  ASSERT_EQ(size.ListSize(), 2);
  EXPECT_EQ(size.GetListItem(0).GetType(), ZPythonObject::TypeInt);
  // These three take no arguments here and give the int 0, not None.
  for (const char* nothing : {"gamemodule.GameManager_ScenePresent()", "gamemodule.MsgBox()", "gamemodule.Log()"})
    EXPECT_TRUE(IsIntZero(Eval(nothing))) << nothing;
}

TEST_F(GameModuleTest, VolumeGoesToThePrimaryBuffer) {
  if (Game().PrimaryBuffer_p == nullptr) GTEST_SKIP() << "sound is off in this process";
  // DirectSound counts volume in hundredths of a decibel, so -2500 is 25 dB below full; the number
  // reaches the buffer unchanged.
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.s_volume(-2500)")));
  LONG volume = 0;
  Game().PrimaryBuffer_p->GetVolume(&volume);
  EXPECT_EQ(volume, -2500);
  // Back to full volume, since the primary buffer is the game's and outlasts this test.
  Eval("gamemodule.s_volume(0)");
}

// LoadMusic streams a file from the working folder; s_music mutes every music
// object's buffer and gives it back its own volume, without stopping the piece.
TEST_F(GameModuleTest, LoadMusicPlaysAndTheMusicSwitchMutesIt) {
  if (Game().PrimaryBuffer_p == nullptr) GTEST_SKIP() << "sound is off in this process";
  WhOggSpec spec;
  spec.Frames = 88200;
  ASSERT_TRUE(WhWriteBytes(Folder() + "/theme.ogg", WhMakeOgg(spec)));
  // The list is evaluated from left to right, so the volume is set before Play, at a time when
  // there may be no buffer yet to carry it.
  RunScript("m = gamemodule.LoadMusic('theme.ogg')\n"
            "r = [type(m).__name__, m.SetVolume(-300), m.Play(1), m.IsPlaying()]\n");
  EXPECT_EQ(Eval("r == ['Music', 1, 1, 1]").AsInt(), 1);
  ZMusic* music = ZPyMusic::GetMusic(Eval("m").GetObject());
  ASSERT_NE(music, nullptr);
  // The streaming thread's first pass opens the stream and makes the buffer
  // (the bound is a safety net).
  IDirectSoundBuffer* buffer = nullptr;
  // Waits for the streaming thread by polling, at most 6000 * 10 ms, which is a minute. The wait
  // ends as soon as there is a buffer.
  for (int i = 0; i < 6000 && (buffer = music->GetBuffer()) == nullptr; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(buffer, nullptr);
  // Reads the volume under the stream lock, because the streaming thread works on the same music
  // object. The start value 1 lies outside DirectSound's range, whose top is 0, so a read that
  // sets nothing cannot pass for a real volume.
  const auto bufferVolume = [&] {
    LONG volume = 1;
    std::lock_guard<std::recursive_mutex> hold(ZMusic::StreamLock());
    buffer->GetVolume(&volume);
    return volume;
  };
  // The volume was set before the buffer was made, so the object has to remember it and apply it
  // to the new buffer.
  EXPECT_EQ(bufferVolume(), -300);
  // The device's mixer moves the play cursor on.
  DWORD start = 0, now = 0;
  buffer->GetCurrentPosition(&start, nullptr);
  // Stops at the first movement of the cursor, after ten seconds at the latest; how far it moved
  // does not matter.
  for (int i = 0; i < 1000 && now == start; ++i) { // a safety net: the output's thread runs when the scheduler lets it
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    buffer->GetCurrentPosition(&now, nullptr);
  }
  EXPECT_NE(now, start);

  // Switching music off sets the buffer to DirectSound's minimum and leaves the piece playing, as
  // the next checks show.
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.s_music(0)")));
  EXPECT_FALSE(ZMusic::IsMusicEnabled());
  EXPECT_EQ(bufferVolume(), DSBVOLUME_MIN);
  EXPECT_EQ(Eval("[m.IsPlaying(), m.SetVolume(-200)] == [1, 1]").AsInt(), 1);
  EXPECT_EQ(bufferVolume(), DSBVOLUME_MIN); // the stored volume waits for the switch
  EXPECT_TRUE(IsNoneResult(Eval("gamemodule.s_music(5)")));
  EXPECT_TRUE(ZMusic::IsMusicEnabled());
  // The volume that returns is -200, set while the music was muted, and not the -300 from before:
  // the switch applies the stored value.
  EXPECT_EQ(bufferVolume(), -200);

  EXPECT_EQ(Eval("[m.Stop(), m.IsPlaying()] == [1, 0]").AsInt(), 1);
  // Stop lets the buffer go, so the local pointer and the helper that reads through it must not be
  // used from here on.
  EXPECT_EQ(music->GetBuffer(), nullptr);
  // A file that is not there (or not Ogg) gives a music object that never plays.
  ASSERT_TRUE(WhWriteBytes(Folder() + "/noise.ogg", std::vector<std::uint8_t>(4096, 0x5A)));
  // A missing file at once; one that is not Ogg once the streaming thread has
  // tried to open its stream (the bound is a safety net).
  RunScript("missing = gamemodule.LoadMusic('missing.ogg')\n"
            "noise = gamemodule.LoadMusic('noise.ogg')\n"
            "missing.Play(1)\n"
            "noise.Play(1)\n");
  // Checked without waiting, unlike the file that is not Ogg, which may count as playing until its
  // stream has been tried.
  EXPECT_EQ(Eval("missing.IsPlaying()").AsInt(), 0);
  for (int i = 0; i < 6000 && Eval("noise.IsPlaying()").AsInt() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Eval("noise.IsPlaying()").AsInt(), 0);
  // Releases the inner data of the piece that did play, after it has been stopped.
  EXPECT_EQ(Eval("m.DeleteInnerData()").AsInt(), 1);
}

} // namespace

namespace {

// ShowNetworkDialog makes a new lobby each time; the one shown before is
// destroyed first, so one lobby and one lobby console stand at a time.
TEST_F(GameModuleTest, ASecondLobbyReplacesTheFirst) {
  ZMessageDispatcher& d = Game().Dispatcher;
  // The number of consoles before any lobby is the base: one more while a lobby stands, and the
  // base again after Destroy.
  const int consoles = d.GetConsoleCount();
  EXPECT_EQ(Eval("gamemodule.ShowNetworkDialog()").AsInt(), 1);
  ZNetworkDialog* first = App().NetworkDialog_p;
  ASSERT_NE(first, nullptr);
  // The window handle is kept because the second call destroys the dialog; after that "first" must
  // not be followed, but IsWindow can still be asked about the handle.
  const HWND firstTab = first->GetTabWindow();
  EXPECT_TRUE(IsWindowVisible(firstTab));
  EXPECT_EQ(d.GetConsoleCount(), consoles + 1);
  EXPECT_EQ(Eval("gamemodule.ShowNetworkDialog()").AsInt(), 1);
  // The old tab window is gone, so the second lobby has replaced the first and not merely covered
  // it.
  EXPECT_FALSE(IsWindow(firstTab));
  ASSERT_NE(App().NetworkDialog_p, nullptr);
  EXPECT_TRUE(App().NetworkDialog_p->IsShown());
  // Still one above the base: the first lobby's console went before the second one's was added.
  EXPECT_EQ(d.GetConsoleCount(), consoles + 1);
  EXPECT_EQ(d.GetCurrentConsoleIndex(), App().NetworkDialog_p->Console_i);
  // The lobby's pages hear the lobby objects through the game's host.
  const HWND page = App().NetworkDialog_p->GetPage(ZLobbyPage_Client);
  // The text travels as a pointer inside WPARAM. A string literal lives as long as the program, so
  // it is valid whenever the page reads it.
  ZLobbyHost::Get()->NotifyLobby(ZLobbyPage_Client, WM_LOBBY_CHAT, reinterpret_cast<WPARAM>("over the host"), 0);
  char log[64] = {};
  GetDlgItemTextA(page, 1012, log, sizeof(log));
  // The page ends each chat line with "\r\n", so the line break belongs to the expected text.
  EXPECT_STREQ(log, "over the host\r\n");
  // Destroyed by the test itself, which takes the lobby's console away and makes console 0 the
  // current one again.
  App().NetworkDialog_p->Destroy();
  EXPECT_EQ(d.GetConsoleCount(), consoles);
  EXPECT_EQ(d.GetCurrentConsoleIndex(), 0);
}

} // namespace
