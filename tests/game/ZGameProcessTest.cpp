// The real program on data folders of its own, on SDL's offscreen video driver:
// how the start-up's failures and a normal end show in the exit code.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameTestHost.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
