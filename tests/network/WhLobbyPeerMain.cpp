// A lobby peer in a process of its own, for the multi-process tests: it runs
// the lobby with the real interpreter in its working folder (data/scripts with
// gamescript, globalscript, network and overlandcharacters), takes one command
// a line on standard input and reports what the lobby tells its window, one
// event a line on standard output. It ends on "quit", when its input closes,
// or after its lifetime (seconds, the second argument), whichever comes first.
//
//   wh_lobby_peer <application id, 32 hex digits> <lifetime s>
//
// Commands: host <session name> | local <name> | join <name> (a session-layer
// client that scans) | rejoin <name> (the first client closed, a new one in its
// place that scans) | connect <index> | ready <character> | chat <text> |
// burst <prefix> <count> | start | close-server | holders | hold | sync | slow-ready <ms> (the script's ready
// handler takes that long) | background (each frame then sleeps 100 ms, as the game's does while its window
// is not in front) | quit. The first client made is the
// one that readies and chats. "hold" is one long frame (a map load): nothing is
// drained until the line "release" comes, while the layer goes on receiving.
// Events: hosting <port> | host failed | found <name> | answers <n> (the first
// client's scan answers so far, repeats included, once each found notice they
// brought has been reported) | connected | connect failed |
// joined <name> | left <name> | chat <text> | ready <name> <character> |
// ended (a client's session ended: its host closed it or went away) |
// players <name,name,...> (the first client's list, on every change) | start |
// script-ready <id> <character> (GT_NETWORK / GM_PLAYER_READY in the script) |
// holders <key>=<none|remote|self>,... (who overlandcharacters.Players says holds
// each character here: nobody, another machine, or a client of this process) |
// held, then layer <n> (records the first client's layer handed in, on every
// change while held) and released |
// synced (after the whole frame that follows a sync: everything that reached
// this peer before the sync has been handled and reported).
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "network/ZLobbyHost.h"
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkServer.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Event(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class PeerHost : public ZLobbyHost {
public:
  ZNetworkServer* GetNetworkServer() override { return Server; }
  ZNetworkServer* CreateNetworkServer(bool networked, const char* sessionName) override {
    const bool made = Server == nullptr;
    if (made) Server = new ZNetworkServer(ZString(sessionName));
    if (Server->Host(!networked)) return Server;
    if (made) CloseNetworkServer();
    return nullptr;
  }
  bool CloseNetworkServer() override {
    if (Server != nullptr) Server->Close();
    delete Server;
    Server = nullptr;
    return true;
  }
  ZNetworkClient* CreateNetworkClient(bool inProcess) override {
    ZNetworkClient* client = new ZNetworkClient();
    Clients.push_back(client);
    return client->Init("", inProcess) ? client : nullptr;
  }
  bool RemoveNetworkClient(ZNetworkClient*) override { return false; }
  std::vector<ZNetworkClient*> GetNetworkClients() override { return Clients; }
  ZMessageDispatcher* GetDispatcher() override { return Dispatcher; }
  WhGuid GetApplicationGuid() override { return Application; }
  HWND GetMainWindow() override { return nullptr; }
  void NotifyLobby(ZLobbyPage, UINT message, WPARAM wParam, LPARAM lParam) override {
    const char* text = wParam != 0 ? reinterpret_cast<const char*>(wParam) : nullptr;
    switch (message) {
    case WM_LOBBY_SERVERFOUND: Event(std::string("found ") + (text != nullptr ? text : "")); return;
    case WM_LOBBY_CONNECTED: Event(std::string("joined ") + (text != nullptr ? text : "")); return;
    case WM_LOBBY_DISCONNECTED: Event(std::string("left ") + (text != nullptr ? text : "")); return;
    case WM_LOBBY_CHAT: Event(std::string("chat ") + (text != nullptr ? text : "")); return;
    case WM_LOBBY_READY:
      if (text != nullptr && lParam != 0) Event(std::string("ready ") + text + " " + reinterpret_cast<const char*>(lParam));
      return;
    case WM_LOBBY_STARTGAME: Event("start"); return;
    case WM_LOBBY_SESSIONENDED: Event("ended"); return;
    default: return;
    }
  }
  void Frame() {
    if (Server != nullptr) Server->DrainEvents();
    for (std::size_t i = 0; i < Clients.size(); ++i) Clients[i]->DrainInbound();
    Dispatcher->ProcessPostedMessages();
  }
  void CloseAll() {
    for (ZNetworkClient* c : Clients) {
      c->Close();
      delete c;
    }
    Clients.clear();
    CloseNetworkServer();
  }

  ZNetworkServer* Server = nullptr;
  std::vector<ZNetworkClient*> Clients;
  int SyncsAsked = 0;
  bool Background = false; // the window is not in front: each frame sleeps 100 ms
  ZMessageDispatcher* Dispatcher = nullptr;
  WhGuid Application;
};

bool ParseGuid(const char* hex, WhGuid& out) {
  if (hex == nullptr || std::strlen(hex) != 32) return false;
  for (int i = 0; i < 16; ++i) {
    unsigned value = 0;
    if (std::sscanf(hex + 2 * i, "%2x", &value) != 1) return false;
    out.Bytes[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

std::string PlayerList(ZNetworkClient* client) {
  std::string list;
  for (const ZLobbyPlayer& p : client->GetPlayers()) list += (list.empty() ? "" : ",") + std::string(p.Name);
  return list;
}

// Blocks the frame loop until the line "release" arrives (or the input closes),
// telling how many records the first client's layer has handed in meanwhile.
void Hold(PeerHost& host, std::string& pending) {
  ZNetworkClient* first = host.Clients.empty() ? nullptr : host.Clients.front();
  Event("held");
  std::uint64_t told = UINT64_MAX;
  for (;;) {
    const std::uint64_t count = first != nullptr ? first->GetLayerRecordCount() : 0;
    if (count != told) Event("layer " + std::to_string(count));
    told = count;
    const std::size_t at = pending.find('\n');
    if (at != std::string::npos) {
      const std::string line = pending.substr(0, at);
      pending.erase(0, at + 1);
      if (line == "release") break;
      continue;
    }
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, 20) <= 0) continue;
    char bytes[4096];
    const ssize_t n = ::read(0, bytes, sizeof(bytes));
    if (n <= 0) break;
    pending.append(bytes, static_cast<std::size_t>(n));
  }
  Event("released");
}

// Handles one command; false for "quit".
bool Run(PeerHost& host, const std::string& line, std::string& pending) {
  std::istringstream in(line);
  std::string command, rest;
  in >> command;
  std::getline(in >> std::ws, rest);
  ZNetworkClient* first = host.Clients.empty() ? nullptr : host.Clients.front();
  if (command == "quit") return false;
  if (command == "host") {
    ZNetworkServer* server = host.CreateNetworkServer(true, rest.c_str());
    Event(server != nullptr && server->UsesDirectPlay() ? "hosting " + std::to_string(server->GetPort()) : std::string("host failed"));
  } else if (command == "local") {
    ZNetworkClient* client = host.CreateNetworkClient(true);
    client->SetName(rest.c_str());
    client->ConnectToLocalServer();
  } else if (command == "join") {
    ZNetworkClient* client = host.CreateNetworkClient(false);
    if (client == nullptr) {
      Event("connect failed");
      return true;
    }
    client->SetName(rest.c_str());
    client->ScanForAvailableServers();
  } else if (command == "rejoin" && first != nullptr) {
    // As the lobby's Scan now: the first client goes, a new one scans in its place.
    first->Close();
    delete first;
    host.Clients.erase(host.Clients.begin());
    ZNetworkClient* client = host.CreateNetworkClient(false);
    if (client == nullptr) {
      Event("connect failed");
      return true;
    }
    host.Clients.pop_back();
    host.Clients.insert(host.Clients.begin(), client);
    client->SetName(rest.c_str());
    client->ScanForAvailableServers();
  } else if (command == "connect" && first != nullptr) {
    Event(first->ConnectToFound(std::atoi(rest.c_str())) ? "connected" : "connect failed");
  } else if (command == "ready" && first != nullptr) {
    first->SendReady(rest.c_str());
  } else if (command == "chat" && first != nullptr) {
    first->SendChat(rest.c_str());
  } else if (command == "burst" && first != nullptr) {
    std::istringstream words(rest);
    std::string prefix;
    int count = 0;
    words >> prefix >> count;
    for (int i = 0; i < count && i < 1000; ++i) first->SendChat((prefix + "-" + std::to_string(i)).c_str());
  } else if (command == "hold") {
    Hold(host, pending);
  } else if (command == "sync") {
    ++host.SyncsAsked;
  } else if (command == "slow-ready") {
    PyObject* main = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
    Py_XDECREF(PyRun_String(("ready_cost = " + std::to_string(std::atoi(rest.c_str()) / 1000.0) + "\n").c_str(),
                            Py_file_input, main, main));
  } else if (command == "background") {
    host.Background = true;
  } else if (command == "close-server") {
    host.CloseNetworkServer();
  } else if (command == "holders") {
    PyObject* main = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
    Py_XDECREF(PyRun_String("print_holders()\n", Py_file_input, main, main));
  } else if (command == "start" && host.Server != nullptr) {
    host.Server->FillComputerPlayers();
    if (host.Server != nullptr) host.Server->SendStartGame();
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  PeerHost host;
  if (argc < 3 || !ParseGuid(argv[1], host.Application)) {
    std::fprintf(stderr, "usage: wh_lobby_peer <application id: 32 hex digits> <lifetime s>\n");
    return 2;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  std::filesystem::create_directories("user");
  ZPythonInterpreter::SetUserFolderSource([](std::string& folder) {
    folder = "./user/";
    return true;
  });
  ZMessageDispatcher dispatcher;
  host.Dispatcher = &dispatcher;
  new ZPythonInterpreter();
  if (!dispatcher.InitGameModule() || !ZPythonInterpreter::Instance->Startup()) {
    std::fprintf(stderr, "wh_lobby_peer: the interpreter did not start\n");
    return 3;
  }
  PyObject* main = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
  PyObject* done = PyRun_String("import sys, time\n"
                                "ready_cost = 0.0\n"
                                "def on_ready(id, character):\n"
                                "    end = time.perf_counter() + ready_cost\n"
                                "    while time.perf_counter() < end:\n"
                                "        pass\n"
                                "    sys.stdout.write('script-ready %d %s\\n' % (id, character))\n"
                                "    sys.stdout.flush()\n"
                                "def print_holders():\n"
                                "    import overlandcharacters\n"
                                "    players = overlandcharacters.Players\n"
                                "    said = lambda h: 'none' if h is None else 'remote' if isinstance(h, int) else 'self'\n"
                                "    text = ','.join('%s=%s' % (k, said(players[k].NetworkClient)) for k in sorted(players))\n"
                                "    sys.stdout.write('holders ' + text + '\\n')\n"
                                "    sys.stdout.flush()\n",
                                Py_file_input, main, main);
  Py_XDECREF(done);
  dispatcher.RegisterMessageType(4, ZPythonObject());
  dispatcher.AddMessageHandler(4, 6, ZPythonObject(PyDict_GetItemString(main, "on_ready")), ZPythonObject());
  ZLobbyHost::Set(&host);

  std::string pending;
  std::string shown;
  std::uint64_t answersShown = 0;
  bool running = true;
  while (running && std::chrono::steady_clock::now() < end) {
    pollfd input{0, POLLIN, 0};
    while (running && ::poll(&input, 1, 0) > 0) {
      char bytes[4096];
      const ssize_t n = ::read(0, bytes, sizeof(bytes));
      if (n <= 0) {
        running = false; // the test went away
        break;
      }
      pending.append(bytes, static_cast<std::size_t>(n));
      for (std::size_t at; running && (at = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, at);
        pending.erase(0, at + 1);
        running = Run(host, line, pending);
      }
    }
    // Counted before the frame drains: the notices of these answers are reported by then.
    const std::uint64_t answers = host.Clients.empty() ? 0 : host.Clients.front()->GetScanAnswerCount();
    host.Frame();
    if (!host.Clients.empty()) {
      const std::string list = PlayerList(host.Clients.front());
      if (list != shown) Event("players " + list);
      shown = list;
    }
    if (answers != answersShown) Event("answers " + std::to_string(answers));
    answersShown = answers;
    for (; host.SyncsAsked > 0; --host.SyncsAsked) Event("synced");
    std::this_thread::sleep_for(std::chrono::milliseconds(host.Background ? 100 : 5));
  }
  host.CloseAll();
  ZLobbyHost::Set(nullptr);
  dispatcher.Shutdown();
  ZPythonInterpreter::Release();
  return 0;
}
