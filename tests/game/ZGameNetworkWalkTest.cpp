// The lobby's walks in the started game against scripts that close the
// network server or clients from inside them: a property or module attribute
// the walk reads, a setter it calls, a computer player's key it asks for. The
// walk stops at its next step, what was closed is gone for the scripts at once
// and freed when the walk ends, and a new session works afterwards.
#include "tests/game/ZGameTestHost.h"

#include "core/ZEngineWalk.h"
#include "game/ZGameManager.h"
#include "network/ZNetworkClient.h"
#include "scene/base/ZSceneEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

using namespace ZGameTest;

namespace {

void WriteScript(const std::string& name, const std::string& text) {
  std::ofstream out(Folder() + "/data/scripts/" + name, std::ios::binary);
  out << text;
}

// saboteur.Arm(site, action, skip): the site's (skip + 1)-th reach closes the
// clients or the server, once.
const char* const SaboteurText = "import gamemodule\n"
                                 "armed = {}\n"
                                 "fired = []\n"
                                 "def Arm(site, action, skip):\n"
                                 "    armed[site] = [action, skip]\n"
                                 "def Hit(site):\n"
                                 "    if site not in armed:\n"
                                 "        return\n"
                                 "    if armed[site][1] > 0:\n"
                                 "        armed[site][1] -= 1\n"
                                 "        return\n"
                                 "    action = armed.pop(site)[0]\n"
                                 "    fired.append(site)\n"
                                 "    if action == 'clients':\n"
                                 "        gamemodule.CloseNetworkClient()\n"
                                 "    else:\n"
                                 "        gamemodule.CloseNetworkServer()\n";

// Its settings are properties of the module's class.
const char* const NetworkText = "import sys, types, saboteur\n"
                                "PortNumber = 0\n"
                                "class _Network(types.ModuleType):\n"
                                "    @property\n"
                                "    def BindAddress(self):\n"
                                "        saboteur.Hit('BindAddress')\n"
                                "        return '127.0.0.1'\n"
                                "    @property\n"
                                "    def ScanHost(self):\n"
                                "        saboteur.Hit('ScanHost')\n"
                                "        return '127.0.0.1'\n"
                                "sys.modules[__name__].__class__ = _Network\n";

// Two characters whose GroupID, NetworkClient setter (for a client's script
// object) and GetKeyName reach the saboteur; Players is a property of the module's class.
const char* const CharactersText = "import sys, types, saboteur\n"
                                   "class Character:\n"
                                   "    def __init__(self, key, group):\n"
                                   "        self.Key = key\n"
                                   "        self._group = group\n"
                                   "        self._holder = None\n"
                                   "    def GetKeyName(self):\n"
                                   "        saboteur.Hit('GetKeyName')\n"
                                   "        return self.Key\n"
                                   "    @property\n"
                                   "    def GroupID(self):\n"
                                   "        saboteur.Hit('GroupID')\n"
                                   "        return self._group\n"
                                   "    @property\n"
                                   "    def NetworkClient(self):\n"
                                   "        return self._holder\n"
                                   "    @NetworkClient.setter\n"
                                   "    def NetworkClient(self, value):\n"
                                   "        if value is not None and not isinstance(value, int):\n"
                                   "            saboteur.Hit('NetworkClient')\n"
                                   "        self._holder = value\n"
                                   "_players = {'Alda': Character('Alda', 1), 'Brom': Character('Brom', 2)}\n"
                                   "AvailablePlayers = list(_players.values())\n"
                                   "class _Characters(types.ModuleType):\n"
                                   "    @property\n"
                                   "    def Players(self):\n"
                                   "        saboteur.Hit('Players')\n"
                                   "        return _players\n"
                                   "sys.modules[__name__].__class__ = _Characters\n";

// A local-only session: the player gets ready with Alda, Brom goes to a computer player, the game starts.
const char* const LocalReady = "gamemodule.CreateNetworkServer(0)\n"
                               "player = gamemodule.CreateNetworkClient(0)\n"
                               "player.PlayerIsReady('Alda')\n";

struct Sabotage {
  const char* Name;
  const char* Site;
  const char* Action; // "clients" or "server"
  int Skip;           // reaches of the site that pass first
  const char* Drive;  // the script that reaches it
  bool ReadGroup;     // then the fog of war asks for the player's side
};

const Sabotage Cases[] = {
    // The player's client records its character: the setter closes that client.
    {"ReadySetterClosesTheClients", "NetworkClient", "clients", 0, LocalReady, false},
    // Filling the free characters asks each computer player's key: it closes the server.
    {"ComputerPlayersKeyClosesTheServer", "GetKeyName", "server", 0, LocalReady, false},
    // The server checks the ready's character against Players: that read closes the server ...
    {"PlayersClosesTheServerAtTheCheck", "Players", "server", 0, LocalReady, false},
    // ... or the clients; the client's own look-up of the entry closes them.
    {"PlayersClosesTheClientsAtTheCheck", "Players", "clients", 0, LocalReady, false},
    {"PlayersClosesTheClientsAtTheEntry", "Players", "clients", 1, LocalReady, false},
    // Hosting reads the bind address; scanning reads the host to ask.
    {"BindAddressClosesTheServer", "BindAddress", "server", 0, "hosted = gamemodule.CreateNetworkServer(1)\n", false},
    {"BindAddressClosesTheClients", "BindAddress", "clients", 0,
     "scanner = gamemodule.CreateNetworkClient(1)\nhosted = gamemodule.CreateNetworkServer(1)\n", false},
    {"ScanHostClosesTheClients", "ScanHost", "clients", 0,
     "scanner = gamemodule.CreateNetworkClient(1)\nscanned = scanner.ScanForAvailableServers()\n", false},
    {"ScanHostClosesTheServer", "ScanHost", "server", 0,
     "gamemodule.CreateNetworkServer(0)\nscanner = gamemodule.CreateNetworkClient(1)\nscanned = scanner.ScanForAvailableServers()\n",
     false},
    // The fog of war reads the chosen character's side: that read closes the clients.
    {"GroupIdClosesTheClients", "GroupID", "clients", 0, LocalReady, true},
};

void PrintTo(const Sabotage& c, std::ostream* out) { *out << c.Name; }

class NetworkWalkTest : public ::testing::TestWithParam<Sabotage> {};

TEST_P(NetworkWalkTest, AWalkWhoseServerOrClientsCloseStopsAndFreesAfterwards) {
  const Sabotage& c = GetParam();
  ASSERT_TRUE(Start());
  WriteScript("saboteur.py", SaboteurText);
  WriteScript("network.py", NetworkText);
  WriteScript("overlandcharacters.py", CharactersText);
  RunScript("import importlib, sys, gamemodule\n"
            "for name in ('saboteur', 'network', 'overlandcharacters'):\n"
            "    sys.modules.pop(name, None)\n"
            "importlib.invalidate_caches()\n"
            "import saboteur, network, overlandcharacters\n"
            "starts = []\n"
            "gamemodule.RegisterMessageType(2, None)\n"
            "gamemodule.AddMessageHandler(2, 3, lambda *args: starts.append(args), None)\n");
  RunScript(("saboteur.Arm('" + std::string(c.Site) + "', '" + c.Action + "', " + std::to_string(c.Skip) + ")\n").c_str());
  RunScript(c.Drive);
  if (c.ReadGroup) {
    std::int32_t group = 0;
    ASSERT_NE(ZSceneEnvironment::Get(), nullptr);
    EXPECT_TRUE(ZSceneEnvironment::Get()->GetLocalPlayerGroup(group));
    EXPECT_EQ(group, 1); // the read itself still answers
  }
  Game().Dispatcher.ProcessPostedMessages();
  EXPECT_EQ(Eval("len(saboteur.fired)").AsInt(), 1) << "the site was never reached";
  if (std::string(c.Action) == "server") {
    EXPECT_EQ(Game().GetNetworkServer(), nullptr);
    EXPECT_EQ(Eval("len(starts)").AsInt(), 0); // the closed session's walk went no further
  } else {
    // The script's clients answer as closed ones (a computer player made afterwards may stand).
    EXPECT_EQ(Eval("[o for o in (globals().get('player'), globals().get('scanner')) if o and o.SetGroupInvalid()]")
                  .ListSize(), 0);
  }
  EXPECT_EQ(ZEngineWalk::GetPendingCount(), 0u); // freed when the walk ended

  // A new local session works as ever.
  RunScript("player = scanner = None\n"
            "gamemodule.CloseNetworkClient()\n"
            "gamemodule.CloseNetworkServer()\n"
            "starts.clear()\n"
            "assert gamemodule.CreateNetworkServer(0) == 1\n"
            "again = gamemodule.CreateNetworkClient(0)\n"
            "assert again\n"
            "again.PlayerIsReady('Brom')\n"
            "again = None\n");
  Game().Dispatcher.ProcessPostedMessages();
  EXPECT_EQ(Eval("len(starts)").AsInt(), 1);
  RunScript("gamemodule.CloseNetworkClient()\ngamemodule.CloseNetworkServer()\n");
}

INSTANTIATE_TEST_SUITE_P(Sabotages, NetworkWalkTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Sabotage>& info) { return std::string(info.param.Name); });

} // namespace
