// The real program on data folders of its own, on SDL's offscreen video driver:
// how the start-up's failures and a normal end show in the exit code, and what
// the log says of a missing optional module.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameEndingFolder.h"
#include "tests/game/ZGameTestHost.h"

#include "scene/ZMapWriter.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

struct ExitCase {
  const char* Name;
  const char* GameScript;
  bool WritableDocuments;
  int ExitCode;
};

TEST(GameProcess, StartUpFailuresAndANormalEnd) {
  const ExitCase cases[] = {
      {"Initialize raises", "def Initialize():\n    raise RuntimeError('no game')\n", true, 255},
      {"Initialize returns 0", "def Initialize():\n    return 0\n", true, 255},
      {"gamescript does not import", "import no_such_module\ndef Initialize():\n    return 1\n", true, 255},
      {"user folder cannot be made", "def Initialize():\n    return 1\n", false, 255},
      {"the game halts itself at the start",
       "import gamemodule\n"
       "def Halt(*args):\n    gamemodule.HaltGame()\n"
       "def Initialize():\n"
       "    gamemodule.RegisterMessageType(2, None)\n"
       "    gamemodule.AddMessageHandler(2, 1, Halt, None)\n"
       "    return 1\n",
       true, 0},
  };
  for (const ExitCase& c : cases) {
    WhTempFolder folder;
    ZGameTest::WriteDataTree(folder, c.GameScript);
    std::string documents = folder.File("documents");
    if (c.WritableDocuments) std::filesystem::create_directories(documents);
    else documents = folder.Write("documents", "a file where the folder should be");
    const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                    {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                     "XDG_DOCUMENTS_DIR=" + documents, "ASAN_OPTIONS=detect_leaks=0"},
                                    60000);
    EXPECT_FALSE(run.TimedOut) << c.Name;
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Name;
  }
}

// What the scripts still hold when the game ends is let go before the resource
// registry reports: a texture in a module's list, a billboard whose render function
// (held by the engine) keeps the module's globals alive, and an object whose
// destructor still finds the standard modules. The report then names nothing.
TEST(GameProcess, ACleanExitWithTheScriptsHoldingResourcesReportsNoLeak) {
  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder,
                           "import gamemodule, math\n"
                           "Kept = []\n"
                           "class Farewell:\n"
                           "    def __del__(self):\n"
                           "        print('farewell %d' % math.floor(2.5), flush=True)\n"
                           "def Draw(*args):\n"
                           "    pass\n"
                           "def Hold(*args):\n"
                           "    Kept.append(gamemodule.LoadTexture('white.bmp'))\n"
                           "    board = gamemodule.Billboard_CreateNew()\n"
                           "    board.CreateInnerData()\n"
                           "    board.SetRenderFunc(Draw)\n"
                           "    Kept.append(board)\n"
                           "    Kept.append(Farewell())\n"
                           "    print('held %d' % len(Kept), flush=True)\n"
                           "    gamemodule.HaltGame()\n"
                           "def Initialize():\n"
                           "    gamemodule.RegisterMessageType(2, None)\n"
                           "    gamemodule.AddMessageHandler(2, 1, Hold, None)\n"
                           "    return 1\n");
  const std::string documents = folder.File("documents");
  std::filesystem::create_directories(documents);
  const std::string output = folder.File("output.txt"), errors = folder.File("errors.txt");
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                   "XDG_DOCUMENTS_DIR=" + documents, "ASAN_OPTIONS=detect_leaks=0"},
                                  60000, nullptr, output, errors);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string printed = WhTempFolder::Read(output);
  EXPECT_NE(printed.find("held 3"), std::string::npos) << printed;
  EXPECT_NE(printed.find("farewell 2"), std::string::npos) << printed;
  const std::string report = WhTempFolder::Read(errors);
  EXPECT_EQ(report.find("memory leak"), std::string::npos) << report;
}

// The renderer's block on standard output carries the whole extension string
// on one line, then an empty line. A missing module is noted once in the log,
// however often it is asked for: "mentality_init" for three units, a map's
// module for three loads.
TEST(GameProcess, TheExtensionStringIsWholeAndAMissingOptionalModuleIsNotedOnce) {
  WhTempFolder folder;
  ZGameEnding::WriteFolder(folder,
                           "def OnInitGame(*args):\n"
                           "    print('loaded %d, units %d' % (MakeScene('three'), len(Scene.GetMentalityObjects(-1))), flush=True)\n"
                           "    print('missing maps %d' % sum(gamemodule.GameManager_LoadScene('nomap', 1) for i in range(3)), flush=True)\n"
                           "    gamemodule.HaltGame()\n"
                           "def Initialize():\n"
                           "    return Start(OnInitGame)\n",
                           nullptr);
  folder.Write("data/scripts/guard.py", "class Character:\n    pass\n\ndef Initialize(p):\n    return Character()\n");
  const ZMapWriter map = WhSmallMapWithObjects("guard", {8.0f, 24.0f, 40.0f});
  folder.Write("data/maps/three.map", ZMapWriter::Pack(map.Build()));
  folder.Write("data/maps/three.py", "def Initialize(argument):\n    return None\n");
  const std::string output = folder.File("output.txt");
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                   "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                                  60000, nullptr, output);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string printed = WhTempFolder::Read(output);
  EXPECT_NE(printed.find("\nloaded 1, units 3\nmissing maps 0\n"), std::string::npos) << printed;
  const std::size_t block = printed.find("\n\nGL_EXTENSIONS: GL_");
  ASSERT_NE(block, std::string::npos) << printed.substr(0, 2000);
  const std::size_t end = printed.find('\n', block + 2);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(printed.compare(end, 2, "\n\n"), 0) << "an empty line after the string";
  EXPECT_GT(std::count(printed.begin() + static_cast<std::ptrdiff_t>(block), printed.begin() + static_cast<std::ptrdiff_t>(end), ' '), 10)
      << "the names on one line";
  const std::string log = WhTempFolder::Read(folder.File("documents/Zimbrel Games/Wyrm Harbour/PythonLogFile"));
  EXPECT_EQ(log.find("GL_EXTENSIONS"), std::string::npos) << log.substr(0, 2000);
  for (const std::string missing : {"No module named 'mentality_init'", "No module named 'nomap'"}) {
    int notes = 0;
    for (std::size_t at = log.find(missing); at != std::string::npos; at = log.find(missing, at + 1)) ++notes;
    EXPECT_EQ(notes, 1) << missing << "\n" << log;
  }
}

} // namespace
