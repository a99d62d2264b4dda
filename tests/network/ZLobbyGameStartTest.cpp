// A LAN game started as two players start it, on 127.0.0.1: this process runs
// the real game as the host, whose lobby window hosts (Create), readies Alda
// and starts (Start game); the real program in a process of its own joins with
// its lobby window shown, readies Brom and prints what its scripts see. Both
// games get GM_STARTGAME once, after their lobbies closed, and agree who holds
// each character. Every wait is bounded.
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkDialogTemplates.h"
#include "network/ZNetworkServer.h"
#include "platform/WhDialog.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/game/ZGameTestHost.h"
#include "tests/network/WhChildProcess.h"
#include "tests/network/ZLobbyTestHost.h"
#include "tests/network/ZLobbyTestNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace ZLobbyTest;

namespace {

// Safety nets, far above what a busy machine takes: a game's start-up under
// the sanitizers, and one exchange over the loopback (frames at 10 a second).
constexpr int StartMs = 120000;
constexpr int StepMs = 60000;

// Who holds each character as a game's scripts see it: this machine's player,
// another machine's, or nobody.
const char* const HoldersText = R"(
def Holders():
    import overlandcharacters
    seen = []
    for key in sorted(overlandcharacters.Players):
        holder = overlandcharacters.Players[key].NetworkClient
        seen.append('%s:%s' % (key, 'nobody' if holder is None else ('remote' if holder == 1 else 'local')))
    return ' '.join(seen)
)";

// The joining game: its lobby window opens at the start and stays shown; while
// it is shown the scripts work in the lobby's console, where a frame handler
// scans, connects and readies Brom once the host's Alda shows. Scripts cannot
// see the sessions found, so a connect goes again only after the engine told
// the last one failed: its "Error connection" box, whose batch line the script
// takes from the standard error of that call (a connect before the session
// answered fails at once). The start closes the lobby; console 0 then gets
// GM_STARTGAME.
std::string JoinerScript() {
  return std::string(R"(import gamemodule, os, sys
)") + HoldersText + R"(
Client = None
Connected = False
Readied = False
Told = False

)" + ZLobbyTest::ScriptConnectText() + R"(
def Say(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()

def OnLobbyFrame(*args):
    global Client, Connected, Readied, Told
    import overlandcharacters
    players = overlandcharacters.Players
    if Client is None:
        Client = gamemodule.CreateNetworkClient(1)
        Client.ScanForAvailableServers()
        Say('scanning')
        return
    if not Connected:
        Connected = Connect()
        if Connected:
            Say('connected')
        return
    if players['Alda'].NetworkClient != 1:
        return
    if not Readied:
        Readied = True
        Client.PlayerIsReady('Brom')
        Say('joined')
        return
    if not Told and players['Brom'].NetworkClient is Client:
        Told = True
        Say('ready')

def OnStart(*args):
    Say('start ' + Holders()) # registered in console 0 only

def OnFrame(*args):
    if os.path.exists('quit'):
        gamemodule.HaltGame()

def OnInit(*args):
    Say('lobby %d' % gamemodule.ShowNetworkDialog())
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, OnLobbyFrame, None)

def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile("data/resources.idx")
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, OnInit, None)
    gamemodule.AddMessageHandler(2, 3, OnStart, None)
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, OnFrame, None)
    return 1
)";
}

std::string ModulesGlobals() { return ZGameTest::GlobalScriptText() + "GT_NETWORK = 4\nGM_PLAYER_READY = 6\n"; }

// Frames of this process's game until done holds (reading the joiner's output meanwhile); false when time is up.
bool Frames(WhChildProcess& joiner, const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    bool quitMessage = false;
    if (!ZGameTest::App().RunFrame(quitMessage)) return false;
    joiner.Read();
    if (done()) return true;
  }
  return false;
}

// What the joiner's scripts said, without the program's own start-up lines.
std::string Said(WhChildProcess& joiner) {
  std::string said;
  for (const std::string& line : joiner.Lines())
    for (const char* word : {"lobby", "scanning", "connected", "joined", "ready", "start"})
      if (line.rfind(word, 0) == 0) said += line + "; ";
  return said;
}

void Command(HWND page, int id, WORD code = BN_CLICKED) {
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}

TEST(LobbyGameStart, TheStartReachesTheHostAndAJoinerWithItsLobbyShown) {
  ASSERT_TRUE(ZGameTest::Start());
  const int port = FreePort();
  ASSERT_NE(port, 0);
  // This game, the host: its modules, and a start handler in console 0.
  const std::string scripts = ZGameTest::Folder() + "/data/scripts/";
  std::ofstream(scripts + "network.py") << LoopbackNetwork(port);
  std::ofstream(scripts + "overlandcharacters.py") << OverlandCharactersText();
  ZGameTest::RunScript((std::string("import gamemodule, globalscript\n"
                                    "globalscript.GT_NETWORK = 4\n"
                                    "globalscript.GM_PLAYER_READY = 6\n") +
                        HoldersText +
                        "def OnStart(*args):\n"
                        "    gamemodule.Record('start ' + Holders())\n"
                        "gamemodule.AddMessageHandler(2, 3, OnStart, None)\n")
                           .c_str());
  ZGameManager& game = ZGameTest::Game();
  ZGameTest::RunScript("gamemodule.Record('lobby %d' % gamemodule.ShowNetworkDialog())\n");
  ASSERT_EQ(ZGameTest::RecordsStartingWith("lobby "), std::vector<std::string>{"lobby 1"});
  ZNetworkDialog* dialog = ZGameTest::App().NetworkDialog_p;
  ASSERT_NE(dialog, nullptr);
  const HWND server = dialog->GetPage(ZLobbyPage_Server);
  Command(server, ZCtl_Create);
  ASSERT_NE(game.GetNetworkServer(), nullptr);
  ASSERT_EQ(game.GetNetworkServer()->GetPort(), port);
  const LRESULT alda = SendDlgItemMessageA(server, ZCtl_AvailablePlayers, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>("Alda"));
  ASSERT_NE(alda, LB_ERR);
  SendDlgItemMessageA(server, ZCtl_AvailablePlayers, LB_SETCURSEL, static_cast<WPARAM>(alda), 0);
  Command(server, ZCtl_AvailablePlayers, LBN_DBLCLK);
  ASSERT_STREQ(game.GetNetworkServer()->GetPlayers().at(0).Character, "Alda");

  // The joining game.
  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, JoinerScript());
  folder.Write("data/scripts/globalscript.py", ModulesGlobals());
  folder.Write("data/scripts/network.py", LoopbackNetwork(port));
  folder.Write("data/scripts/overlandcharacters.py", OverlandCharactersText());
  std::filesystem::create_directories(folder.File("documents"));
  WhChildProcess joiner;
  ASSERT_TRUE(joiner.Start(WH_GAME_PROGRAM, {"320", "240", "4", "0"}, folder.Path(),
                           {"WH_BATCH=1", "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER=offscreen",
                            "SDL_AUDIODRIVER=dummy", "XDG_DOCUMENTS_DIR=" + folder.File("documents")}));
  ASSERT_TRUE(Frames(joiner, [&] { return joiner.Count("lobby 1") == 1; }, StartMs));
  // The host sees the joiner ready with Brom; the joiner sees its Brom relayed.
  ASSERT_TRUE(Frames(joiner, [&] {
    const std::vector<ZLobbyPlayer> players = game.GetNetworkServer()->GetPlayers();
    return players.size() == 2 && players[1].Ready_b && std::string(players[1].Character) == "Brom" &&
           joiner.Count("ready") == 1;
  }, StepMs)) << "joiner said: " << Said(joiner);

  // Start game: two computer players take Cyra and Dunk; both lobbies close.
  Command(server, ZCtl_StartGame);
  EXPECT_EQ(dialog->GetPage(ZLobbyPage_Server), nullptr); // closed by the start record
  ASSERT_TRUE(Frames(joiner, [&] {
    return !ZGameTest::RecordsStartingWith("start ").empty() && joiner.CountPrefix("start ") > 0;
  }, StepMs)) << "joiner said: " << Said(joiner);
  // The joiner's game ends; this game's frames go on meanwhile, taking what it
  // still sends. Once it has ended, nothing more can come.
  folder.Write("quit", "");
  ASSERT_TRUE(Frames(joiner, [&] { return joiner.Ended(); }, StartMs)) << "joiner said: " << Said(joiner);
  EXPECT_EQ(joiner.Wait(0), 0);

  EXPECT_EQ(ZGameTest::RecordsStartingWith("start "),
            std::vector<std::string>{"start Alda:local Brom:remote Cyra:local Dunk:local"});
  EXPECT_EQ(joiner.WithPrefix("start "), std::vector<std::string>{"start Alda:remote Brom:local Cyra:remote Dunk:remote"});
  EXPECT_EQ(game.Dispatcher.GetCurrentConsoleIndex(), 0);
  EXPECT_EQ(game.Dispatcher.GetConsoleCount(), 1); // the lobby's console went with it
}

} // namespace
