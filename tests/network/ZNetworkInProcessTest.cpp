// Server and in-process clients in one process, through the real interpreter
// with stub modules.
#include "core/ZPyBinding.h"
#include "network/ZLobbyPlayer.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/network/ZLobbyTestHost.h"

#include "core/ZMessageDispatcher.h"
#include "platform/WhMessageBox.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZLobbyTest;

namespace {

class InProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteModules("PortNumber = 0\nBindAddress = '127.0.0.1'\nScanHost = '127.0.0.1'\n");
    // Script handlers record what reaches the scripts.
    ZScriptTest::RunScript("import gamemodule\n"
                           "ready_calls = []\n"
                           "starts = []\n"
                           "def on_ready(*args):\n"
                           "    ready_calls.append(args)\n"
                           "def on_start(*args):\n"
                           "    starts.append(args)\n");
    AddScriptHandler(4, 6, "on_ready");
    AddScriptHandler(2, 3, "on_start");
  }
  void TearDown() override {
    Host.CloseAll();
    RemoveScriptHandler(4, 6, "on_ready");
    RemoveScriptHandler(2, 3, "on_start");
  }

  static bool HeldBy(const char* key, ZNetworkClient* client) {
    const ZPythonObject holder = ZScriptTest::Eval((std::string("__import__('overlandcharacters').Players['") + key + "'].NetworkClient").c_str());
    return holder.GetObject() == client->GetPyObject().GetObject();
  }

  TestHost Host;
};

TEST_F(InProcessTest, NewcomerHearsItselfItsIdThenEarlierPlayers) {
  ASSERT_NE(Host.MakeServer(true), nullptr); // over the layer: a ready does not start the game
  ZNetworkClient* a = Host.Join("Ann");
  a->SendReady("Alda");
  Host.Notices.clear();
  ZNetworkClient* b = Host.Join("Bob");

  ASSERT_NE(a->GetOwnId(), 0u);
  EXPECT_GT(b->GetOwnId(), a->GetOwnId()); // in-process ids grow
  EXPECT_LT(b->GetOwnId(), WhDpnFirstPlayerId);
  const std::vector<ZLobbyPlayer> seen = b->GetPlayers();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_STREQ(seen[0].Name, "Bob"); // its own record first
  EXPECT_EQ(seen[0].Id, b->GetOwnId());
  EXPECT_STREQ(seen[1].Name, "Ann");
  EXPECT_TRUE(seen[1].Ready_b);
  EXPECT_STREQ(seen[1].Character, "Alda");
  // The window heard: Bob connected (from both clients), then Ann connected (to Bob), then Ann ready.
  const std::vector<Notice> connected = Host.NoticesOf(WM_LOBBY_CONNECTED);
  ASSERT_EQ(connected.size(), 3u);
  EXPECT_EQ(connected[0].Text, "Bob");
  EXPECT_EQ(connected[2].Text, "Ann");
  EXPECT_EQ(a->GetPlayers().size(), 2u);
  EXPECT_EQ(Host.Server->GetPlayerCounter(), 2);
}

TEST_F(InProcessTest, LocalSessionFillsThreeComputerPlayersThenStartsOnce) {
  ASSERT_NE(Host.MakeServer(false), nullptr);
  ZNetworkClient* human = Host.Join("Human");
  human->SendReady("Brom");

  ASSERT_EQ(Host.Clients.size(), 4u);
  const std::vector<ZLobbyPlayer> players = Host.Server->GetPlayers();
  ASSERT_EQ(players.size(), 4u);
  for (const ZLobbyPlayer& p : players) EXPECT_TRUE(p.Ready_b) << p.Name;
  EXPECT_STREQ(players[1].Character, "Alda"); // computer players in AvailablePlayers order, named after their character
  EXPECT_STREQ(players[1].Name, "Alda");
  EXPECT_STREQ(players[3].Character, "Dunk");
  // One start record, reaching each client once, after the computer players existed;
  // the scripts get one GM_STARTGAME for it.
  const std::vector<Notice> starts = Host.NoticesOf(WM_LOBBY_STARTGAME);
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts.front().Clients, 4u);
  EXPECT_EQ(ZScriptTest::Dispatcher().GetPostedMessageCount(), 1);
  Host.Frame();
  EXPECT_EQ(ZScriptTest::Eval("len(starts)").AsInt(), 1);
  // Every character's entry holds its own client's script object; nothing was sent as a remote ready.
  EXPECT_TRUE(HeldBy("Brom", human));
  EXPECT_TRUE(HeldBy("Alda", Host.Clients[1]));
  EXPECT_EQ(ZScriptTest::Eval("len(ready_calls)").AsInt(), 0);
  EXPECT_EQ(human->GetGroupID(), 2);
}

TEST_F(InProcessTest, FillDropsEveryUnreadyPlayerAndCountsThemOut) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* a = Host.Join("A");
  Host.Join("B");
  Host.Join("C");
  a->SendReady("Cyra");
  Host.Server->FillComputerPlayers();
  const std::vector<ZLobbyPlayer> players = Host.Server->GetPlayers();
  ASSERT_EQ(players.size(), 4u); // A and three computer players; B and C (in a row) are gone
  EXPECT_STREQ(players[0].Name, "A");
  EXPECT_EQ(Host.Server->GetPlayerCounter(), 4);
  EXPECT_EQ(a->GetPlayers().size(), 4u); // A heard both leave
}

TEST_F(InProcessTest, ChatReachesEveryoneTheSenderToo) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* a = Host.Join("A");
  Host.Join("B");
  a->SendChat(std::string(300, 'x').c_str());
  const std::vector<Notice> chat = Host.NoticesOf(WM_LOBBY_CHAT);
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[0].Text, std::string(255, 'x'));
}

TEST_F(InProcessTest, ReadyChoicesAreCheckedAndASecondChoiceFreesTheFirstRow) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* a = Host.Join("A");
  ZNetworkClient* b = Host.Join("B");
  a->SendReady("Alda");
  Host.Notices.clear();
  a->SendReady("Brom");
  // A's own client: the first choice freed (no name, Alda), then A ready with Brom. B's
  // client frees the row too and leaves the rest to A's client (an in-process player).
  const std::vector<Notice> ready = Host.NoticesOf(WM_LOBBY_READY);
  ASSERT_EQ(ready.size(), 3u);
  EXPECT_EQ(ready[0].Text, "");
  EXPECT_EQ(ready[0].Extra, "Alda");
  EXPECT_EQ(ready[1].Text, "A");
  EXPECT_EQ(ready[1].Extra, "Brom");
  EXPECT_EQ(ready[2].Extra, "Alda");

  // Held by another player, unknown, or empty: the server ignores the ready.
  for (const char* character : {"Brom", "Nobody", ""}) {
    b->SendReady(character);
    EXPECT_FALSE(Host.Server->GetPlayers()[1].Ready_b) << character;
  }
  EXPECT_TRUE(ZScriptTest::Eval("__import__('overlandcharacters').Players['Alda'].NetworkClient is None and 1 or 0").AsInt() == 1)
      << "the entry A left is free again";
  EXPECT_TRUE(HeldBy("Brom", a));
  EXPECT_STREQ(Host.Server->GetPlayers()[0].Character, "Brom");
}

TEST_F(InProcessTest, GroupIdStaysUnreadUntilInvalidated) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* a = Host.Join("A");
  EXPECT_EQ(a->GetGroupID(), -10000);
  a->SendReady("Cyra");
  EXPECT_EQ(a->GetGroupID(), -10000); // cached
  a->SetGroupInvalid();
  EXPECT_EQ(a->GetGroupID(), 3);
  EXPECT_EQ(a->GetCharacter().GetAttr("Key").AsString(), std::string("Cyra"));
}

TEST_F(InProcessTest, CloseTwiceAndLeavingAnnounced) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* a = Host.Join("A");
  ZNetworkClient* b = Host.Join("B");
  b->Close();
  b->Close();
  EXPECT_EQ(Host.Server->GetPlayers().size(), 1u);
  EXPECT_EQ(Host.Server->GetPlayerCounter(), 1);
  EXPECT_EQ(a->GetPlayers().size(), 1u);
  b->SendChat("after close"); // nothing happens
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_CHAT).empty());
}

TEST_F(InProcessTest, PortNumberMustBeAnInt) {
  for (const char* body : {"PortNumber = 1.5\n", "PortNumber = '7000'\n", "\n"}) {
    WriteModules(body);
    ZNetworkServer server;
    EXPECT_FALSE(server.Host(false)) << body;
    EXPECT_FALSE(server.UsesDirectPlay());
  }
}

TEST_F(InProcessTest, HostingAgainKeepsTheFirstLayerServer) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  const std::uint16_t port = Host.Server->GetPort();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(Host.Server->Host(true));  // a local-only request changes nothing
  EXPECT_TRUE(Host.Server->UsesDirectPlay());
  EXPECT_TRUE(Host.Server->Host(false));
  EXPECT_EQ(Host.Server->GetPort(), port);
}

TEST_F(InProcessTest, ScriptTypes) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* a = Host.Join("A");
  ZPythonObject client = a->GetPyObject();
  ZPythonObject server = Host.Server->GetPyObject();
  PyObject* main = PyImport_AddModule("__main__");
  PyObject_SetAttrString(main, "client", client.GetObject());
  PyObject_SetAttrString(main, "server", server.GetObject());

  EXPECT_EQ(ZScriptTest::Eval("client.PlayerIsReady('Dunk')").AsInt(), 1);
  EXPECT_STREQ(a->GetCharacterName(), "Dunk");
  EXPECT_EQ(ZScriptTest::Eval("client.PlayerIsReady(5)").AsInt(), 0);
  EXPECT_EQ(ZScriptTest::Eval("client.SetGroupInvalid()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("client.ScanForAvailableServers()").AsInt(), 1);
  WhResetMessageBoxLog();
  EXPECT_EQ(ZScriptTest::Eval("client.ConnectToServer(0)").AsInt(), 1); // nothing found: still 1
  ASSERT_EQ(WhMessageBoxCount(), 1);
  EXPECT_EQ(WhLastMessageBox().Text, "Error connection");
  EXPECT_EQ(WhLastMessageBox().Caption, "Wyrm Harbour: Nine Ashen Gates");
  EXPECT_EQ(ZScriptTest::Eval("client.ConnectToServer('x')").AsInt(), 0);

  EXPECT_EQ(ZScriptTest::Eval("server.SetMaxConnecting(3)").AsInt(), 1);
  EXPECT_EQ(Host.Server->GetMaxPlayers(), 3);
  EXPECT_EQ(ZScriptTest::Eval("server.SetPlayersCount(9)").AsInt(), 1);
  EXPECT_EQ(Host.Server->GetPlayersCount(), 9);
  EXPECT_EQ(ZScriptTest::Eval("server.SetPlayersCount(None)").AsInt(), 0);

  // DeleteInnerData on objects the host owns only unbinds them.
  EXPECT_EQ(ZScriptTest::Eval("client.DeleteInnerData()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("client.SetGroupInvalid()").AsInt(), 0);
  EXPECT_EQ(Host.Clients.size(), 1u);
  a->SendChat("still here");
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_CHAT).size(), 1u);
  EXPECT_EQ(ZScriptTest::Eval("server.DeleteInnerData()").AsInt(), 1);
  EXPECT_EQ(Host.Server->GetPlayers().size(), 1u);

  // A script's own objects: made unbound to any session and destroyed by DeleteInnerData.
  EXPECT_EQ(ZScriptTest::Eval("client.CreateInnerData()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("client.SetGroupInvalid()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("client.DeleteInnerData()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("server.CreateInnerData()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("server.SetMaxConnecting(2)").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("server.DeleteInnerData()").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("server.SetMaxConnecting(2)").AsInt(), 0);
  ZScriptTest::RunScript("del client\ndel server\n");
}

} // namespace
