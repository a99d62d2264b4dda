// The lobby in the started game. The fog of war after the lobby's start: the
// character the local player chose in a local-only session decides the side
// whose units' sight shows the other side's units; before the choice no side
// is the player's and nothing of a side shows. A hosting that fails starts no
// game.
#include "tests/game/ZGameTestHost.h"

#include "game/ZGameManager.h"
#include "mentality/ZMentalityGameObject.h"
#include "render/ZRenderBackEnd.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace ZGameTest;

namespace {

void WriteScript(const std::string& name, const std::string& text) {
  std::ofstream out(Folder() + "/data/scripts/" + name, std::ios::binary);
  out << text;
}

TEST(FogOfWarTest, TheLobbysChosenCharacterDecidesWhatTheFogHides) {
  ASSERT_TRUE(Start());
  WriteScript("network.py", "PortNumber = 0\nBindAddress = '127.0.0.1'\nScanHost = '127.0.0.1'\n");
  WriteScript("overlandcharacters.py", "class Character:\n"
                                       "    def __init__(self, group):\n"
                                       "        self.GroupID = group\n"
                                       "        self.NetworkClient = None\n"
                                       "Players = {'Alda': Character(1), 'Brom': Character(2)}\n"
                                       "AvailablePlayers = []\n");
  RunScript("import importlib, gamemodule\n"
            "importlib.invalidate_caches()\n"
            "assert gamemodule.CreateNetworkServer(0) == 1\n"
            "client = gamemodule.CreateNetworkClient(0)\n"
            "assert client\n"
            "gamemodule.r_fogofwar(1)\n");

  ZScene scene;
  ZQuadTree* tree = scene.MakeLandscape();
  tree->Root_p = new ZQuadTreeNode(tree, tree); // an empty terrain the circle queries answer
  ZRenderSceneState* const previous = ZRenderBackEnd::CurrentScene_p;
  ZRenderBackEnd::CurrentScene_p = &scene;
  struct Placed {
    float X, Z;
    std::int32_t Side;
  } placed[] = {{5, 5, 1}, {7, 5, 2}, {40, 40, 2}}; // a guard, an intruder it sees, one far off
  std::vector<ZMentalityGameObject*> units;
  for (const Placed& p : placed) {
    ZMentalityGameObject* unit = new ZMentalityGameObject();
    ZUnitBox* body = new ZUnitBox(0.3f, 1.8f);
    body->GroupID = p.Side;
    body->SetLocalPosition(p.X, 0.0f, p.Z);
    unit->SetGraphObject(body);
    tree->InsertObject(body);
    body->Release();
    units.push_back(unit);
  }
  ZGraphObjectBase* guard = units[0]->GetGraphObject();
  ZGraphObjectBase* near = units[1]->GetGraphObject();
  ZGraphObjectBase* far = units[2]->GetGraphObject();

  // No character yet: no side is the player's, so nothing is counted and no side shows.
  units[0]->UpdateVision();
  EXPECT_EQ(near->SeenCount, 0u);
  EXPECT_FALSE(guard->IsVisibleInFogOfWar());
  EXPECT_FALSE(near->IsVisibleInFogOfWar());

  // The start: the player is ready with Alda (side 1); the game's start handler
  // lets the cached side go. The guard's next look counts what it saw since
  // before the choice.
  RunScript("client.PlayerIsReady('Alda')\n"
            "assert client.SetGroupInvalid() == 1\n");
  units[0]->UpdateVision();
  EXPECT_EQ(near->SeenCount, 1u);
  units[0]->UpdateVision(); // still in sight: counted once
  units[2]->UpdateVision(); // another side's sight counts for nothing
  EXPECT_EQ(near->SeenCount, 1u);
  EXPECT_EQ(guard->SeenCount, 0u);
  EXPECT_TRUE(guard->IsVisibleInFogOfWar());
  EXPECT_TRUE(near->IsVisibleInFogOfWar());
  EXPECT_FALSE(far->IsVisibleInFogOfWar());

  // The guard gone: what it saw hides again.
  units[0]->Shutdown();
  EXPECT_EQ(near->SeenCount, 0u);
  EXPECT_FALSE(near->IsVisibleInFogOfWar());
  // Fog off: everything shows.
  RunScript("gamemodule.r_fogofwar(0)\n");
  EXPECT_TRUE(far->IsVisibleInFogOfWar());

  for (ZMentalityGameObject* unit : units) {
    if (unit != units[0]) unit->Shutdown();
    unit->Release();
  }
  ZRenderBackEnd::CurrentScene_p = previous;
  RunScript("client = None\ngamemodule.CloseNetworkClient()\ngamemodule.CloseNetworkServer()\n");
}

// The session port is taken: CreateNetworkServer(1) reports the failure and
// keeps no server, so no local player joins and nothing starts; a local-only
// session starts by itself at the first ready.
TEST(FogOfWarTest, AHostingThatFailsStartsNoGame) {
  ASSERT_TRUE(Start());
  WriteScript("network.py", "PortNumber = 0\nBindAddress = '127.0.0.1'\nScanHost = '127.0.0.1'\n");
  WriteScript("overlandcharacters.py", "class Character:\n"
                                       "    def __init__(self, key):\n"
                                       "        self.Key = key\n"
                                       "        self.GroupID = 1\n"
                                       "        self.NetworkClient = None\n"
                                       "    def GetKeyName(self):\n"
                                       "        return self.Key\n"
                                       "Players = {'Alda': Character('Alda'), 'Brom': Character('Brom')}\n"
                                       "AvailablePlayers = list(Players.values())\n");
  RunScript("import importlib, sys, socket, gamemodule\n"
            "sys.modules.pop('network', None)\n"
            "sys.modules.pop('overlandcharacters', None)\n"
            "importlib.invalidate_caches()\n"
            "import network\n"
            "taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "taken.bind(('127.0.0.1', 0))\n"
            "network.PortNumber = taken.getsockname()[1]\n"
            "starts = []\n"
            "gamemodule.RegisterMessageType(2, None)\n"
            "gamemodule.AddMessageHandler(2, 3, lambda *args: starts.append(args), None)\n"
            "def host_and_ready(networked):\n"
            "    global hosted, client\n"
            "    hosted = gamemodule.CreateNetworkServer(networked)\n"
            "    client = gamemodule.CreateNetworkClient(0)\n"
            "    if client:\n"
            "        client.PlayerIsReady('Alda')\n"
            "host_and_ready(1)\n");
  Game().Dispatcher.ProcessPostedMessages();
  EXPECT_EQ(Eval("hosted").AsInt(), 0);
  EXPECT_EQ(Eval("len(starts)").AsInt(), 0);
  EXPECT_EQ(Game().GetNetworkServer(), nullptr); // nothing hosted: no server for local players to join
  EXPECT_EQ(Eval("client").AsInt(), 0);

  RunScript("taken.close()\n"
            "client = None\n"
            "gamemodule.CloseNetworkClient()\n"
            "gamemodule.CloseNetworkServer()\n"
            "host_and_ready(0)\n");
  Game().Dispatcher.ProcessPostedMessages();
  EXPECT_EQ(Eval("hosted").AsInt(), 1);
  EXPECT_EQ(Eval("len(starts)").AsInt(), 1); // one for the game, though the player's and Brom's computer player's clients both heard it
  RunScript("client = None\ngamemodule.CloseNetworkClient()\ngamemodule.CloseNetworkServer()\n");
}

} // namespace
