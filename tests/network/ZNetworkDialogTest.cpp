// The lobby's windows as a model, without GL: the dialog layer's windows,
// lists and tabs, driven by commands, clicks and the lobby objects' notices.
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkDialogTemplates.h"
#include "platform/WhDialog.h"
#include "platform/WhInput.h"
#include "platform/WhMessageBox.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/network/WhRawSessionPeer.h"
#include "tests/network/ZLobbyTestHost.h"

#include <Python.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace ZLobbyTest;

namespace {

std::vector<std::string> Rows(HWND page, int id) {
  std::vector<std::string> rows;
  const LRESULT n = SendDlgItemMessageA(page, id, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::string row(static_cast<std::size_t>(SendDlgItemMessageA(page, id, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, '\0');
    SendDlgItemMessageA(page, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(row.data()));
    row.resize(row.size() - 1);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Tabs(HWND tabWindow) {
  std::vector<std::string> tabs;
  const LRESULT n = SendDlgItemMessageA(tabWindow, ZCtl_Tabs, TCM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char text[64] = {};
    TCITEMA item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    SendDlgItemMessageA(tabWindow, ZCtl_Tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    tabs.push_back(text);
  }
  return tabs;
}

std::string Text(HWND page, int id) {
  std::string text(20000, '\0');
  text.resize(GetDlgItemTextA(page, id, text.data(), static_cast<int>(text.size())));
  return text;
}

LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// A left click (or double click) in the middle of a control, or on a row of a list box.
void Click(HWND control, int row = -1, bool twice = false) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(control, &r));
  const int x = (r.left + r.right) / 2;
  const int y = row < 0 ? (r.top + r.bottom) / 2 : r.top + WhDialogEditPadding + row * WhDialogRowHeight + 2;
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_LBUTTONDOWN, 0, Point(x, y)));
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_LBUTTONUP, 0, Point(x, y)));
  if (!twice) return;
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_LBUTTONDBLCLK, 0, Point(x, y)));
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_LBUTTONUP, 0, Point(x, y)));
}

class LobbyDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    Port = FreePort();
    ASSERT_NE(Port, 0);
    WriteModules(LoopbackNetwork(Port));
    WhResetMessageBoxLog();
    Consoles = ZScriptTest::Dispatcher().GetConsoleCount();
    Host.Dialog = &Dialog;
    ASSERT_TRUE(Dialog.Create(nullptr));
  }
  void TearDown() override {
    Dialog.Destroy();
    Host.Dialog = nullptr;
    Host.CloseAll();
    WhResetDialogs();
    ZNetworkClient::SetConnectWait(ZNetworkClient::DefaultConnectWaitMs);
  }
  HWND Client() const { return Dialog.GetPage(ZLobbyPage_Client); }
  HWND Server() const { return Dialog.GetPage(ZLobbyPage_Server); }
  void Command(HWND page, int id, WORD code = BN_CLICKED) {
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
  }
  std::size_t LayerClients() const {
    std::size_t n = 0;
    for (ZNetworkClient* c : Host.Clients) n += c->IsInProcess() ? 0 : 1;
    return n;
  }

  int Port = 0;
  int Consoles = 0;
  TestHost Host;
  ZNetworkDialog Dialog;
};

TEST_F(LobbyDialogTest, OpensCentredWithItsOwnConsoleAndClosesBackToConsoleZero) {
  ZMessageDispatcher& d = ZScriptTest::Dispatcher();
  EXPECT_EQ(d.GetConsoleCount(), Consoles + 1);
  EXPECT_EQ(d.GetCurrentConsoleIndex(), Dialog.Console_i);
  RECT tab;
  ASSERT_TRUE(GetWindowRect(Dialog.GetTabWindow(), &tab));
  EXPECT_EQ(tab.right - tab.left, 394 * 6 / 4);
  EXPECT_EQ(tab.bottom - tab.top, 274 * 13 / 8);
  EXPECT_EQ(tab.left, (1024 - (tab.right - tab.left)) / 2);
  EXPECT_EQ(tab.top, (768 - (tab.bottom - tab.top)) / 2);

  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), (std::vector<std::string>{"Network client", "Network server"}));
  EXPECT_TRUE(IsWindowVisible(Client()));
  EXPECT_FALSE(IsWindowVisible(Server()));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Connect)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Disconnect)));
  EXPECT_EQ(Text(Client(), ZCtl_PlayerName), "Player Name");
  EXPECT_EQ(Text(Server(), ZCtl_ServerName), "Wyrm Harbour");
  for (HWND page : {Client(), Server()}) {
    EXPECT_EQ(Rows(page, ZCtl_AvailablePlayers), (std::vector<std::string>{"Alda", "Brom", "Cyra", "Dunk"}));
    EXPECT_EQ(Rows(page, ZCtl_ConnectedPlayers), std::vector<std::string>(4, "Unknown"));
    EXPECT_STREQ(reinterpret_cast<const char*>(SendDlgItemMessageA(page, ZCtl_AvailablePlayers, LB_GETITEMDATA, 2, 0)), "Cyra");
  }

  // The start record closes the lobby from inside the page's own handling.
  const HWND client = Client();
  SendMessageA(client, WM_LOBBY_STARTGAME, 0, 0);
  EXPECT_FALSE(Dialog.IsShown());
  EXPECT_FALSE(IsWindow(client));
  EXPECT_EQ(d.GetConsoleCount(), Consoles);
  EXPECT_EQ(d.GetCurrentConsoleIndex(), 0);
  EXPECT_EQ(SendMessageA(client, WM_LOBBY_CHAT, reinterpret_cast<WPARAM>("late"), 0), 0); // nobody there
  Dialog.Destroy(); // a second time changes nothing
  EXPECT_EQ(d.GetConsoleCount(), Consoles);
}

TEST_F(LobbyDialogTest, CreateAndDeleteReshapeTheTabsAndPlayersJoinOnTop) {
  SetDlgItemTextA(Server(), ZCtl_ServerName, "Harbour night");
  Command(Server(), ZCtl_Create);
  ASSERT_NE(Host.Server, nullptr);
  EXPECT_EQ(Dialog.GetLobbyServer(), Host.Server);
  EXPECT_TRUE(Host.Server->UsesDirectPlay());
  EXPECT_STREQ(Host.Server->GetSessionName().c_str(), "Harbour night");
  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), std::vector<std::string>{"Network server"});
  EXPECT_TRUE(IsWindowVisible(Server()));
  EXPECT_FALSE(IsWindowVisible(Client()));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Server(), ZCtl_Create)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Server(), ZCtl_Delete)));
  ASSERT_NE(Dialog.GetLobbyClient(), nullptr);
  EXPECT_STREQ(Dialog.GetLobbyClient()->PlayerName, "Local client");
  EXPECT_EQ(Text(Server(), ZCtl_ChatLog), "Player \"Local client\" was connected\r\n");

  // A guest from another machine, seen by the host's one in-process client.
  WhDpnAppDesc desc;
  ASSERT_TRUE(WhRawSessionPeer::Query(static_cast<std::uint16_t>(Port), Host.GetApplicationGuid(), desc));
  WhRawSessionPeer guest;
  ASSERT_TRUE(guest.Connect(static_cast<std::uint16_t>(Port)));
  DPNID id = 0;
  ASSERT_TRUE(guest.Handshake(Host.GetApplicationGuid(), desc.Instance, u"guest", id));
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 2; }, 3000));
  EXPECT_EQ(Text(Server(), ZCtl_ChatLog),
            "Player \"guest\" was connected\r\nPlayer \"Local client\" was connected\r\n");

  Command(Server(), ZCtl_Delete);
  EXPECT_EQ(Host.Server, nullptr);
  EXPECT_EQ(Dialog.GetLobbyServer(), nullptr);
  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), (std::vector<std::string>{"Network client", "Network server"}));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Server(), ZCtl_Create)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Server(), ZCtl_Delete)));
}

// The session port is taken: Create hosts nothing, says so, and leaves the
// page as it was, with no server and no local player. A server that failed to
// host and gets a player anyway starts no game when the player is ready.
TEST_F(LobbyDialogTest, ACreateThatCannotHostSaysSoAndStartsNothing) {
  const int taken = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<std::uint16_t>(Port));
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
  Command(Server(), ZCtl_Create);
  EXPECT_EQ(WhMessageBoxCount(), 1);
  EXPECT_EQ(WhLastMessageBox().Text, "Error creating server");
  EXPECT_EQ(WhLastMessageBox().Caption, "Wyrm Harbour: Nine Ashen Gates");
  EXPECT_EQ(Dialog.GetLobbyServer(), nullptr);
  EXPECT_EQ(Host.Server, nullptr);
  EXPECT_EQ(Dialog.GetLobbyClient(), nullptr);
  EXPECT_TRUE(Host.Clients.empty());
  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), (std::vector<std::string>{"Network client", "Network server"}));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Server(), ZCtl_Create)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Server(), ZCtl_Delete)));

  EXPECT_EQ(Host.MakeServer(true), nullptr);
  ASSERT_NE(Host.Server, nullptr);
  close(taken);
  EXPECT_FALSE(Host.Server->UsesDirectPlay());
  EXPECT_FALSE(Host.Server->IsLocalOnly());
  ZNetworkClient* player = Host.Join("Player");
  player->SendReady("Alda"); // in process: handled before it returns
  EXPECT_STREQ(Host.Server->GetPlayers()[0].Character, "Alda");
  EXPECT_EQ(Host.Server->GetPlayers().size(), 1u); // no computer players
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_STARTGAME).empty());
  EXPECT_EQ(ZScriptTest::Dispatcher().GetPostedMessageCount(), 0);
}

// Notices of found sessions from every scan a script starts all reach the
// client page: its list keeps as many as one scan does.
TEST_F(LobbyDialogTest, TheSessionListKeepsSixtyFourSessions) {
  for (int i = 0; i < 70; ++i) {
    ZFoundServerNotice found;
    found.Instance = WhGuid::Random();
    std::snprintf(found.Name, sizeof(found.Name), "Session %d", i);
    SendMessageA(Client(), WM_LOBBY_SERVERFOUND, reinterpret_cast<WPARAM>(found.Name), reinterpret_cast<LPARAM>(&found));
  }
  const std::vector<std::string> rows = Rows(Client(), ZCtl_ServerList);
  ASSERT_EQ(rows.size(), 64u);
  EXPECT_EQ(rows.front(), "Session 63");
  EXPECT_EQ(rows.back(), "Session 0");
}

// A script closes every client (CloseNetworkClient, CreateSinglePlayerGame)
// while the lobby is shown: the lobby forgets its client and its commands do
// nothing with it, then work again with the next one.
TEST_F(LobbyDialogTest, ALobbyWhoseClientAScriptClosedLeavesItAlone) {
  Command(Server(), ZCtl_Create);
  ASSERT_NE(Dialog.GetLobbyClient(), nullptr);
  std::vector<ZNetworkClient*> clients;
  clients.swap(Host.Clients);
  for (ZNetworkClient* c : clients) {
    c->Close();
    delete c;
  }
  EXPECT_EQ(Dialog.GetLobbyClient(), nullptr);
  SetDlgItemTextA(Server(), ZCtl_ChatLine, "anyone?");
  Command(Server(), ZCtl_Send);
  SendDlgItemMessageA(Server(), ZCtl_AvailablePlayers, LB_SETCURSEL, 1, 0);
  Command(Server(), ZCtl_AvailablePlayers, LBN_DBLCLK);
  Command(Client(), ZCtl_Disconnect);
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_CHAT).empty());
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_READY).empty());
  EXPECT_TRUE(Host.Clients.empty());

  // Scan now makes a new client without touching the old one.
  Command(Client(), ZCtl_ScanNow);
  ASSERT_EQ(Host.Clients.size(), 1u);
  EXPECT_EQ(Dialog.GetLobbyClient(), Host.Clients[0]);
}

TEST_F(LobbyDialogTest, ASecondScanForgetsTheFirstAndConnectNeedsASelection) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  Host.Join("Host player");
  Command(Client(), ZCtl_Connect);
  EXPECT_EQ(WhMessageBoxCount(), 1);
  EXPECT_EQ(WhLastMessageBox().Text, "Select server");
  EXPECT_EQ(WhLastMessageBox().Caption, "Wyrm Harbour: Nine Ashen Gates");

  SetDlgItemTextA(Client(), ZCtl_PlayerName, "Roamer");
  for (int scan = 0; scan < 2; ++scan) {
    Command(Client(), ZCtl_ScanNow);
    EXPECT_TRUE(Rows(Client(), ZCtl_ServerList).empty());
    EXPECT_EQ(LayerClients(), 1u);
    ASSERT_TRUE(Host.PumpUntil([&] { return Rows(Client(), ZCtl_ServerList).size() == 1; }, 5000));
  }
  EXPECT_EQ(Rows(Client(), ZCtl_ServerList), std::vector<std::string>{"Test session"});
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Connect)));
  ZNetworkClient* roamer = Dialog.GetLobbyClient();
  ASSERT_NE(roamer, nullptr);
  EXPECT_STREQ(roamer->PlayerName, "Roamer");

  SendDlgItemMessageA(Client(), ZCtl_ServerList, LB_SETCURSEL, 0, 0);
  Command(Client(), ZCtl_Connect);
  EXPECT_EQ(WhMessageBoxCount(), 1);
  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), std::vector<std::string>{"Network client"});
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Connect)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Disconnect)));
  EXPECT_TRUE(IsWindowVisible(Client()));
  ASSERT_TRUE(Host.PumpUntil([&] { return roamer->GetPlayers().size() == 2; }, 5000));

  Command(Client(), ZCtl_Disconnect);
  EXPECT_TRUE(roamer->IsClosed());
  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), (std::vector<std::string>{"Network client", "Network server"}));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Connect)));

  // A connect that fails says so.
  Command(Client(), ZCtl_Connect);
  EXPECT_EQ(WhMessageBoxCount(), 2);
  EXPECT_EQ(WhLastMessageBox().Text, "Error connection to server");
}

// The host deletes the session a player joined through the client page: the
// page says so within a few frames, lets the client go and is ready to scan
// again, and the next host's session is found and joined.
TEST_F(LobbyDialogTest, ASessionItsHostDeletedIsSaidAndTheNextOneIsJoined) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  Host.Join("Host player");
  SetDlgItemTextA(Client(), ZCtl_PlayerName, "Roamer");
  Command(Client(), ZCtl_ScanNow);
  ASSERT_TRUE(Host.PumpUntil([&] { return Rows(Client(), ZCtl_ServerList).size() == 1; }, 5000));
  SendDlgItemMessageA(Client(), ZCtl_ServerList, LB_SETCURSEL, 0, 0);
  Command(Client(), ZCtl_Connect);
  ZNetworkClient* roamer = Dialog.GetLobbyClient();
  ASSERT_NE(roamer, nullptr);
  ASSERT_TRUE(Host.PumpUntil([&] { return roamer->GetPlayers().size() == 2; }, 5000));
  ASSERT_EQ(Tabs(Dialog.GetTabWindow()), std::vector<std::string>{"Network client"});
  SendMessageA(Client(), WM_LOBBY_READY, reinterpret_cast<WPARAM>("Roamer"), reinterpret_cast<LPARAM>("Brom"));
  ASSERT_EQ(Rows(Client(), ZCtl_ConnectedPlayers)[1], "Roamer");

  Host.CloseNetworkServer();
  const std::string ended = std::string(ZNetworkDialog::SessionEndedText) + "\r\n";
  ASSERT_TRUE(Host.PumpUntil([&] { return Text(Client(), ZCtl_ChatLog).rfind(ended, 0) == 0; }, 8000));
  EXPECT_TRUE(roamer->HasSessionEnded());
  EXPECT_TRUE(roamer->IsClosed());
  EXPECT_TRUE(roamer->GetPlayers().empty());
  EXPECT_TRUE(Rows(Client(), ZCtl_ServerList).empty());
  for (const std::string& row : Rows(Client(), ZCtl_ConnectedPlayers)) EXPECT_EQ(row, "Unknown");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Connect)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Client(), ZCtl_Disconnect)));
  EXPECT_EQ(Tabs(Dialog.GetTabWindow()), (std::vector<std::string>{"Network client", "Network server"}));
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_SESSIONENDED).size(), 1u);
  EXPECT_EQ(WhMessageBoxCount(), 0);

  ASSERT_NE(Host.MakeServer(true), nullptr);
  Host.Join("Next host");
  Command(Client(), ZCtl_ScanNow);
  ASSERT_TRUE(Host.PumpUntil([&] { return Rows(Client(), ZCtl_ServerList).size() == 1; }, 5000));
  SendDlgItemMessageA(Client(), ZCtl_ServerList, LB_SETCURSEL, 0, 0);
  Command(Client(), ZCtl_Connect);
  EXPECT_EQ(WhMessageBoxCount(), 0);
  ZNetworkClient* again = Dialog.GetLobbyClient();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(Host.PumpUntil([&] { return again->GetPlayers().size() == 2; }, 5000));
  EXPECT_STREQ(again->GetPlayers()[1].Name, "Next host");
  EXPECT_FALSE(again->HasSessionEnded());
}

// The start closes the lobby; the host then quits the game. A player who
// opens the lobby during the game reads that the session ended, whether the
// host left before the lobby was opened again or while it is shown.
TEST_F(LobbyDialogTest, AHostThatQuitsAfterTheStartIsSaidInTheLobbyOpenedAgain) {
  for (const bool reopenFirst : {false, true}) {
    SCOPED_TRACE(reopenFirst ? "lobby opened, then the host quits" : "the host quits, then the lobby is opened");
    ASSERT_TRUE(Dialog.IsShown() || Dialog.Create(nullptr));
    ASSERT_NE(Host.MakeServer(true), nullptr);
    Host.Join("Host player");
    Command(Client(), ZCtl_ScanNow);
    ASSERT_TRUE(Host.PumpUntil([&] { return Rows(Client(), ZCtl_ServerList).size() == 1; }, 5000));
    SendDlgItemMessageA(Client(), ZCtl_ServerList, LB_SETCURSEL, 0, 0);
    Command(Client(), ZCtl_Connect);
    ZNetworkClient* joined = Dialog.GetLobbyClient();
    ASSERT_NE(joined, nullptr);
    ASSERT_TRUE(Host.PumpUntil([&] { return joined->GetPlayers().size() == 2; }, 5000));
    const std::size_t starts = Host.NoticesOf(WM_LOBBY_STARTGAME).size();
    Host.Server->SendStartGame();
    // Both players heard it (the joined one over the loopback), and it closed the lobby.
    ASSERT_TRUE(Host.PumpUntil([&] { return Host.NoticesOf(WM_LOBBY_STARTGAME).size() == starts + 2; }, 5000));
    EXPECT_FALSE(Dialog.IsShown());

    ZNetworkDialog again;
    Host.Dialog = &again;
    if (reopenFirst) ASSERT_TRUE(again.Create(nullptr));
    EXPECT_EQ(Text(again.GetPage(ZLobbyPage_Client), ZCtl_ChatLog), "");
    Host.CloseNetworkServer();
    ASSERT_TRUE(Host.PumpUntil([&] { return joined->HasSessionEnded(); }, 8000));
    if (!reopenFirst) ASSERT_TRUE(again.Create(nullptr));
    EXPECT_EQ(Text(again.GetPage(ZLobbyPage_Client), ZCtl_ChatLog), std::string(ZNetworkDialog::SessionEndedText) + "\r\n");
    EXPECT_TRUE(joined->IsClosed());
    EXPECT_EQ(again.GetLobbyClient(), joined);
    EXPECT_EQ(Tabs(again.GetTabWindow()), (std::vector<std::string>{"Network client", "Network server"}));
    again.Destroy();
    Host.Dialog = &Dialog;
    Host.CloseAll();
  }
}

// Another client's end is not the page's: its log and buttons stay.
TEST_F(LobbyDialogTest, TheEndOfAnotherClientsSessionLeavesThePageAlone) {
  Command(Client(), ZCtl_ScanNow);
  ZNetworkClient other;
  SendMessageA(Client(), WM_LOBBY_SESSIONENDED, 0, reinterpret_cast<LPARAM>(&other));
  SendMessageA(Client(), WM_LOBBY_SESSIONENDED, 0, 0);
  EXPECT_EQ(Text(Client(), ZCtl_ChatLog), "");
  ASSERT_NE(Dialog.GetLobbyClient(), nullptr);
  EXPECT_FALSE(Dialog.GetLobbyClient()->IsClosed());
}

// Escape closes the lobby, wherever the focus is in it, as Cancel does; also
// after a click beside it gave the other keys back to the game.
TEST_F(LobbyDialogTest, EscapeClosesTheLobbyWhereverTheLastClickWas) {
  ZMessageDispatcher& d = ZScriptTest::Dispatcher();
  EXPECT_FALSE(WhDialogTakeInput(nullptr, WM_LBUTTONDOWN, 0, Point(2, 2)));
  EXPECT_FALSE(WhDialogTakeInput(nullptr, WM_KEYDOWN, 'A', 0));
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_FALSE(Dialog.IsShown());
  EXPECT_EQ(d.GetCurrentConsoleIndex(), 0);
  EXPECT_FALSE(WhDialogTakeInput(nullptr, WM_KEYDOWN, VK_ESCAPE, 0)) << "with no lobby shown Escape is the game's";

  ASSERT_TRUE(Dialog.Create(nullptr));
  Click(GetDlgItem(Client(), ZCtl_ChatLine));
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_FALSE(Dialog.IsShown());
  EXPECT_EQ(d.GetCurrentConsoleIndex(), 0);
  EXPECT_EQ(d.GetConsoleCount(), Consoles);

  // Shown again, it has the keys at once.
  ASSERT_TRUE(Dialog.Create(nullptr));
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_KEYDOWN, VK_ESCAPE, 0));
  EXPECT_FALSE(Dialog.IsShown());
  EXPECT_EQ(d.GetConsoleCount(), Consoles);
}

TEST_F(LobbyDialogTest, TheLogKeepsNineThousandNineHundredNinetyNineOldCharacters) {
  SetDlgItemTextA(Client(), ZCtl_ChatLog, std::string(12000, 'x').c_str());
  SendMessageA(Client(), WM_LOBBY_CHAT, reinterpret_cast<WPARAM>("hello"), 0);
  EXPECT_EQ(Text(Client(), ZCtl_ChatLog), "hello\r\n" + std::string(9999, 'x'));
  SendMessageA(Client(), WM_LOBBY_DISCONNECTED, reinterpret_cast<WPARAM>("Bob"), 0);
  const std::string log = Text(Client(), ZCtl_ChatLog);
  EXPECT_EQ(log.substr(0, 32), "Player \"Bob\" was disconnected\r\nh");
  EXPECT_EQ(log.size(), 31u + 9999u);
}

TEST_F(LobbyDialogTest, ReadyRowsFollowThePrefixSearchThatTriesItemZeroLast) {
  ZScriptTest::RunScript("import overlandcharacters as oc\n"
                         "oc.Players = {k: oc.Character(k, 1) for k in ['Mage', 'MageLord', 'Rogue']}\n");
  Dialog.Destroy();
  ASSERT_TRUE(Dialog.Create(nullptr));
  struct Case {
    const char* Name;
    const char* Character;
    std::vector<std::string> Rows;
    const char* LogTop;
  };
  const std::vector<Case> cases = {
      {"Bob", "Mage", {"Unknown", "Bob", "Unknown"}, "Player \"Bob\" is ready\r\n"}, // item 1 is tried first
      {"Cid", "rogue", {"Unknown", "Bob", "Cid"}, "Player \"Cid\" is ready\r\n"},    // case does not matter
      {nullptr, "MageLord", {"Unknown", "Unknown", "Cid"}, "Player \"Cid\""},        // freed: no line
      {"Eve", "Nobody", {"Unknown", "Unknown", "Cid"}, "Player \"Eve\" is ready\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Character);
    SendMessageA(Server(), WM_LOBBY_READY, reinterpret_cast<WPARAM>(c.Name), reinterpret_cast<LPARAM>(c.Character));
    EXPECT_EQ(Rows(Server(), ZCtl_ConnectedPlayers), c.Rows);
    EXPECT_EQ(Text(Server(), ZCtl_ChatLog).rfind(c.LogTop, 0), 0u);
  }
  // The layer's own search: from the row after the start, wrapping round.
  const HWND list = GetDlgItem(Server(), ZCtl_AvailablePlayers);
  EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("mage")), 0);
  EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, 1, reinterpret_cast<LPARAM>("mage")), 0);
  EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, 2, reinterpret_cast<LPARAM>("R")), 2);
  EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("x")), LB_ERR);
}

TEST_F(LobbyDialogTest, ClicksAndKeysDriveThePages) {
  // The second tab header shows the server page.
  RECT tabs;
  ASSERT_TRUE(GetWindowRect(GetDlgItem(Dialog.GetTabWindow(), ZCtl_Tabs), &tabs));
  const RECT header = WhDialogTabHeaderRect(tabs, 1);
  EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_LBUTTONDOWN, 0, Point(header.left + 5, header.top + 5)));
  WhDialogTakeInput(nullptr, WM_LBUTTONUP, 0, Point(header.left + 5, header.top + 5));
  EXPECT_TRUE(IsWindowVisible(Server()));
  EXPECT_FALSE(IsWindowVisible(Client()));

  Click(GetDlgItem(Server(), ZCtl_Create));
  ASSERT_NE(Dialog.GetLobbyClient(), nullptr);
  // A double click on a character: the local client is ready with it.
  Click(GetDlgItem(Server(), ZCtl_AvailablePlayers), 1, true);
  EXPECT_STREQ(Dialog.GetLobbyClient()->GetCharacterName(), "Brom");
  EXPECT_EQ(Rows(Server(), ZCtl_ConnectedPlayers)[1], "Local client");

  // Typed into the chat line and sent: the line comes back into the log.
  Click(GetDlgItem(Server(), ZCtl_ChatLine));
  for (char c : std::string("ahoyy")) EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_CHAR, static_cast<WPARAM>(c), 0));
  WhDialogTakeInput(nullptr, WM_CHAR, '\b', 0);
  EXPECT_EQ(Text(Server(), ZCtl_ChatLine), "ahoy");
  Click(GetDlgItem(Server(), ZCtl_Send));
  EXPECT_EQ(Text(Server(), ZCtl_ChatLog).rfind("ahoy\r\n", 0), 0u);
  EXPECT_EQ(Text(Server(), ZCtl_ChatLine), "") << "a sent line leaves the chat line";
  Click(GetDlgItem(Server(), ZCtl_ChatLine));
  for (char c : std::string("ahoy")) EXPECT_TRUE(WhDialogTakeInput(nullptr, WM_CHAR, static_cast<WPARAM>(c), 0));

  // A disabled button does nothing; a click beside the lobby gives the keys back.
  Click(GetDlgItem(Server(), ZCtl_Create));
  EXPECT_EQ(Host.Clients.size(), 1u);
  EXPECT_FALSE(WhDialogTakeInput(nullptr, WM_LBUTTONDOWN, 0, Point(2, 2)));
  EXPECT_FALSE(WhDialogTakeInput(nullptr, WM_CHAR, 'z', 0));
  EXPECT_EQ(Text(Server(), ZCtl_ChatLine), "ahoy");

  // OK closes the lobby; the lobby objects stay with their owner.
  Click(GetDlgItem(Dialog.GetTabWindow(), ZCtl_Ok));
  EXPECT_FALSE(Dialog.IsShown());
  EXPECT_NE(Host.Server, nullptr);
  EXPECT_FALSE(WhDialogTakeInput(nullptr, WM_LBUTTONDOWN, 0, Point(512, 384)));
}

TEST_F(LobbyDialogTest, ALobbyDiscardedInsideItsOwnHandlingGoesWhenTheHandlingReturns) {
  // A second lobby asked for while the first one's page sends a chat line: the
  // first is destroyed at once and deleted once its page's handling returns
  // (leak and use-after-free checks watch this).
  Dialog.Destroy();
  ZNetworkDialog* first = new ZNetworkDialog();
  Host.Dialog = first;
  ASSERT_TRUE(first->Create(nullptr));
  const HWND page = first->GetPage(ZLobbyPage_Server);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(ZCtl_Create, BN_CLICKED), 0);
  SetDlgItemTextA(page, ZCtl_ChatLine, "last words");
  Host.OnNotice = [&](UINT message) {
    if (message != WM_LOBBY_CHAT || Host.Dialog != first) return;
    ZNetworkDialog::Discard(first);
    Host.Dialog = &Dialog;
    EXPECT_TRUE(Dialog.Create(nullptr));
  };
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(ZCtl_Send, BN_CLICKED), 0);
  Host.OnNotice = nullptr;
  EXPECT_FALSE(IsWindow(page));
  EXPECT_TRUE(Dialog.IsShown());
  EXPECT_EQ(ZScriptTest::Dispatcher().GetConsoleCount(), Consoles + 1);
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_CHAT).size(), 1u);
}

// A script run by a lobby's read of the characters (here the module's
// __getattr__) shows another lobby: the first is discarded and stops there, and
// the one shown keeps its console current once the first is freed.
ZNetworkDialog* g_Discarded = nullptr;
ZNetworkDialog* g_Shown = nullptr;

PyObject* ShowAnotherLobby(PyObject*, PyObject*) {
  ZNetworkDialog::Discard(g_Discarded);
  EXPECT_TRUE(g_Shown->Create(nullptr));
  Py_RETURN_NONE;
}

TEST_F(LobbyDialogTest, ALobbyShownFromInsideAnotherOnesReadOfTheCharactersStands) {
  Dialog.Destroy();
  static PyMethodDef show = {"show_another_lobby", ShowAnotherLobby, METH_NOARGS, nullptr};
  PyObject* function = PyCFunction_New(&show, nullptr);
  ASSERT_NE(function, nullptr);
  PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "show_another_lobby", function);
  Py_DECREF(function);
  ZScriptTest::RunScript("import sys, types, overlandcharacters\n"
                         "real = overlandcharacters\n"
                         "def lookup(name):\n"
                         "    sys.modules['overlandcharacters'] = real\n"
                         "    show_another_lobby()\n"
                         "    return getattr(real, name)\n"
                         "sys.modules['overlandcharacters'] = types.ModuleType('overlandcharacters')\n"
                         "sys.modules['overlandcharacters'].__getattr__ = lookup\n");
  g_Discarded = new ZNetworkDialog();
  g_Shown = &Dialog;
  EXPECT_FALSE(g_Discarded->Create(nullptr));
  ZScriptTest::RunScript("del show_another_lobby, lookup, real\n");
  ZMessageDispatcher& d = ZScriptTest::Dispatcher();
  EXPECT_TRUE(Dialog.IsShown());
  EXPECT_EQ(d.GetConsoleCount(), Consoles + 1);
  EXPECT_EQ(d.GetCurrentConsoleIndex(), Dialog.Console_i);
  EXPECT_EQ(Rows(Client(), ZCtl_AvailablePlayers), (std::vector<std::string>{"Alda", "Brom", "Cyra", "Dunk"}));
}

} // namespace
