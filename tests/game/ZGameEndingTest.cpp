// The real program asked to end from inside its own work. SIGTERM arrives while
// a map loads (a scene object's script signs that it runs and waits for the
// test to say the signal went); the map load's message pump turns it into the
// window's close. The load starts from the GM_INITGAME handler, from a
// billboard's render callable, or from the local player's GroupID property that
// the fog of war reads while the frame is drawn. Each run ends with status 0,
// no sanitizer report, and the game script's exit handler having written its
// module's name into a file.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameTestHost.h"

#include "scene/ZMapWriter.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

// Every case's game script starts with this: its exit handler reads a module
// global, which must still hold its value when the handler runs.
const char* const ExitHandlerText = R"(import atexit, os, gamemodule

Ending = 'ended from the main loop'

def Farewell():
    with open('farewell', 'w') as f:
        f.write(Ending)

atexit.register(Farewell)

Scene = None

def MakeScene(first):
    global Scene
    Scene = gamemodule.Scene_CreateNew()
    Scene.CreateInnerData()
    gamemodule.GameManager_SetScene(Scene)
    return gamemodule.GameManager_LoadScene(first, 1)

def Start(handler):
    gamemodule.GetResourceTable().AddFromTextFile('data/resources.idx')
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, handler, None)
    return 1
)";

// The scene object of "closemap": the first one loaded signs with the process
// id and waits until the test has sent the signal.
const char* const RockText = R"(import os, time

class Character:
    pass

def Initialize(p):
    if not os.path.exists('loading'):
        with open('loading.tmp', 'w') as f:
            f.write(str(os.getpid()))
        os.rename('loading.tmp', 'loading')
        while not os.path.exists('sent'):
            time.sleep(0.01)
    return Character()
)";

struct EndingCase {
  const char* Name;
  const char* GameScript; // after ExitHandlerText
  const char* Characters; // overlandcharacters.py, or null
};

void WriteFolder(const WhTempFolder& folder, const EndingCase& c) {
  ZGameTest::WriteDataTree(folder, std::string(ExitHandlerText) + c.GameScript);
  ZMapWriter plain = WhSmallMap();
  folder.Write("data/maps/plain.map", ZMapWriter::Pack(plain.Build()));
  ZMapWriter closing = WhSmallMap();
  for (float x : {8.0f, 24.0f}) {
    ZMapWriter::SceneObject rock;
    rock.Name = "rock";
    rock.Rows[3] = x;
    rock.Rows[7] = 2.0f;
    rock.Rows[11] = 8.0f;
    closing.Objects.push_back(rock);
  }
  folder.Write("data/maps/closemap.map", ZMapWriter::Pack(closing.Build()));
  for (const char* map : {"plain", "closemap"})
    folder.Write(std::string("data/maps/") + map + ".py", "def Initialize(argument):\n    return None\n");
  for (const char* material : {"small_mtl_0", "small_mtl_1"})
    folder.Write(std::string("data/materials/") + material + ".py",
                 "def InitMaterial(Mtl):\n    pass\ndef DestMaterial(Mtl):\n    pass\n");
  folder.Write("data/scripts/rock.py", RockText);
  folder.Write("data/resources.idx", "white.bmp|textures\\white.tex\ncube|meshes\\cube.msh\n");
  folder.Write("data/meshes/cube.msh", WhToolMesh("cube"));
  if (c.Characters != nullptr) {
    folder.Write("data/scripts/overlandcharacters.py", c.Characters);
    folder.Write("data/scripts/network.py", "PortNumber = 0\nBindAddress = '127.0.0.1'\nScanHost = '127.0.0.1'\n");
  }
  std::filesystem::create_directories(folder.File("documents"));
}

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
    WriteFolder(folder, c);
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
    EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), "ended from the main loop") << c.Name;
  }
}

// A game that ends itself: the exit handler still finds its module's names.
TEST(GameEnding, TheScriptsExitHandlerRunsBeforeTheirModulesLetGo) {
  WhTempFolder folder;
  const EndingCase c = {"halt", "def OnInitGame(*args):\n    gamemodule.HaltGame()\n"
                                "def Initialize():\n    return Start(OnInitGame)\n",
                        nullptr};
  WriteFolder(folder, c);
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "WH_BATCH=1",
                                   "XDG_DOCUMENTS_DIR=" + folder.File("documents"), "ASAN_OPTIONS=detect_leaks=0"},
                                  60000);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), "ended from the main loop");
}

} // namespace
