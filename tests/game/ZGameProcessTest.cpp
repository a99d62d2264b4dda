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

// The terminal gets short lines: the renderer's extension list (hundreds of
// names) goes to the log, wrapped, with only its count on standard output. And
// "mentality_init" is optional: a map of three units in a game without it has
// the missing module noted once in the log, not once for each unit.
TEST(GameProcess, TheExtensionListAndAMissingOptionalModuleGoToTheLogOnce) {
  WhTempFolder folder;
  ZGameEnding::WriteFolder(folder,
                           "def OnInitGame(*args):\n"
                           "    print('loaded %d, units %d' % (MakeScene('three'), len(Scene.GetMentalityObjects(-1))), flush=True)\n"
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
  EXPECT_NE(printed.find("\nloaded 1, units 3\n"), std::string::npos) << printed;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line.substr(0, 200);
  const std::size_t count = printed.find("GL_EXTENSIONS: ");
  ASSERT_NE(count, std::string::npos) << printed;
  EXPECT_GT(std::atoi(printed.c_str() + count + 15), 10) << printed.substr(count, 80);
  EXPECT_NE(printed.find(" names, listed in the log\n", count), std::string::npos) << printed.substr(count, 80);
  const std::string log = WhTempFolder::Read(folder.File("documents/Zimbrel Games/Wyrm Harbour/PythonLogFile"));
  const std::size_t list = log.find("GL_EXTENSIONS: GL_");
  ASSERT_NE(list, std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("\n               GL_", list), std::string::npos) << "the list is wrapped";
  int notes = 0;
  for (std::size_t at = log.find("No module named 'mentality_init'"); at != std::string::npos;
       at = log.find("No module named 'mentality_init'", at + 1))
    ++notes;
  EXPECT_EQ(notes, 1) << log;
}

} // namespace
