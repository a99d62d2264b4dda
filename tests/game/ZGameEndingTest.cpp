// The real program asked to end from inside its own work. SIGTERM arrives while
// a map loads (a scene object's script signs that it runs and waits for the
// test to say the signal went); the map load's message pump turns it into the
// window's close. The load starts from the GM_INITGAME handler, from a
// billboard's render callable, or from the local player's GroupID property that
// the fog of war reads while the frame is drawn. Each run ends with status 0,
// no sanitizer report, and the game script's exit handler having written its
// module's name into a file.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameEndingFolder.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

struct EndingCase {
  const char* Name;
  const char* GameScript; // after the shared part
  const char* Characters; // overlandcharacters.py, or null
};

TEST(GameEnding, SigtermDuringAMapLoadEndsTheGameFromTheMainLoop) {
  const EndingCase cases[] = {
      {"a map load from GM_INITGAME",
       "def OnInitGame(*args):\n"
       "    MakeScene('closemap')\n"
       "def Initialize():\n"
       "    return Start(OnInitGame)\n",
       nullptr},
      {"a map load from a render callable",
       "Board = None\n"
       "Loads = []\n"
       "def Draw(*args):\n"
       "    if not Loads:\n"
       "        Loads.append(gamemodule.GameManager_LoadScene('closemap', 1))\n"
       "def OnInitGame(*args):\n"
       "    global Board\n"
       "    MakeScene('plain')\n"
       "    Board = gamemodule.Billboard_CreateNew()\n"
       "    Board.CreateInnerData()\n"
       "    Board.SetRenderFunc(Draw)\n"
       "    Scene.AddBillboard(Board)\n"
       "    gamemodule.r_billboards(1)\n"
       "def Initialize():\n"
       "    return Start(OnInitGame)\n",
       nullptr},
      {"a map load from the GroupID property",
       "import overlandcharacters\n"
       "Client = None\n"
       "Rock = None\n"
       "def OnInitGame(*args):\n"
       "    global Client, Rock\n"
       "    MakeScene('plain')\n"
       "    Rock = gamemodule.LoadGraphObject('cube')\n"
       "    Rock.SetPosition(32.0, 10.0, 32.0)\n"
       "    Rock.SetGroupID(2)\n"
       "    Scene.InsertGraphObject(Rock, 0)\n"
       "    gamemodule.CreateNetworkServer(0)\n"
       "    Client = gamemodule.CreateNetworkClient(0)\n"
       "    Client.PlayerIsReady('Alda')\n"
       "    gamemodule.r_fogofwar(1)\n"
       "    overlandcharacters.Armed.append(1)\n"
       "def Initialize():\n"
       "    return Start(OnInitGame)\n",
       "import gamemodule\n"
       "Armed = []\n"
       "class Character:\n"
       "    def __init__(self, key):\n"
       "        self.Key = key\n"
       "        self.NetworkClient = None\n"
       "    def GetKeyName(self):\n"
       "        return self.Key\n"
       "    @property\n"
       "    def GroupID(self):\n"
       "        if Armed and Armed.pop():\n"
       "            gamemodule.GameManager_LoadScene('closemap', 1)\n"
       "        return -1\n"
       "Players = {'Alda': Character('Alda')}\n"
       "AvailablePlayers = list(Players.values())\n"},
  };
  for (const EndingCase& c : cases) {
    WhTempFolder folder;
    ZGameEnding::WriteFolder(folder, c.GameScript, c.Characters);
    bool sent = false;
    auto poll = [&]() {
      if (!std::filesystem::exists(folder.File("loading"))) return true;
      // The game's own child process: it cannot be reaped (and its id reused) before the run returns.
      const pid_t pid = static_cast<pid_t>(std::stol(WhTempFolder::Read(folder.File("loading"))));
      sent = ::kill(pid, SIGTERM) == 0;
      folder.Write("sent", "1");
      return false;
    };
    const std::string errors = folder.File("errors.txt");
    const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                    {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                     "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                                    60000, poll, "", errors);
    EXPECT_TRUE(sent) << c.Name;
    EXPECT_FALSE(run.TimedOut) << c.Name;
    EXPECT_EQ(run.ExitCode, 0) << c.Name;
    const std::string report = WhTempFolder::Read(errors);
    EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << c.Name << "\n" << report;
    EXPECT_EQ(report.find("runtime error"), std::string::npos) << c.Name << "\n" << report;
    EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell) << c.Name;
  }
}

// A game that ends itself: the exit handler still finds its module's names.
TEST(GameEnding, TheScriptsExitHandlerRunsBeforeTheirModulesLetGo) {
  WhTempFolder folder;
  const EndingCase c = {"halt", "def OnInitGame(*args):\n    gamemodule.HaltGame()\n"
                                "def Initialize():\n    return Start(OnInitGame)\n",
                        nullptr};
  ZGameEnding::WriteFolder(folder, c.GameScript, c.Characters);
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                   "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                                  60000);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
}

} // namespace
