// A lobby client's frames while seat records flood in over the real session
// layer on 127.0.0.1, against its frames with nothing arriving. A frame is the
// main loop's lobby step (the host's event drain when this process hosts, each
// client's drain, the posted script messages) plus 2 ms of other frame work.
//
// - ForgedSeatFlood/<handler ms>: a forged server (ENet and the session
//   packets, written here) answers the client's scan and handshake, seats four
//   players and then sends 20,000 seat records a second (readies, with a player
//   joining and leaving now and then) for the flood's length, then the start.
//   The client's GM_PLAYER_READY handler costs <handler ms>. With 0, the run
//   goes on until the client handled the start, and checks that its seats are
//   the forger's last word (seats_agree 1); with 5, where handling every ready
//   could not keep up (the client skips those a later ready of the same player
//   overtook), the run measures the flood's length and one second after.
// - HonestHostReadyFlood: this process hosts (a real server with one local
//   player); a raw peer re-sends its ready 350 times a second, the measured
//   session-layer client's ready handler costing 5 ms. Then both players ready,
//   the host fills and starts; the client's seats must be the host's.
//
// - RejoinFlood/<0 in front, 1 in the background>: this process hosts, as
//   above; three raw peers join, ready and chat past their shares, leave and
//   join again from the same sockets for 12 s, while the measured client (its
//   ready handler costing 5 ms) and the host's player sit ready. Then the host
//   fills and starts at once. In the background every frame also sleeps
//   100 ms, as the game's does while its window is not in front (the sleep is
//   not counted in the frame). start_lag_ms: from the host's start to the
//   client's (goal: a second or two).
//
// Counters: worst_frame_ms (goal: at most 250), idle_frame_ms (median of the
// frames before the flood), ratio (worst over idle), records (what the flood
// sent), seats_agree (1 when the seats match, -1 when not checked).
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"
#include "network/ZLobbyHost.h"
#include "network/ZLobbyMessage.h"
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkServer.h"
#include "platform/WhSessionPackets.h"
#include "platform/WhSessionThread.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/network/WhRawSessionPeer.h"
#include "tests/network/WhRejoinFlood.h"
#include "tests/network/ZLobbyTestNetwork.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double OtherWorkMs = 2.0;
constexpr int ForgedRate = 20000;      // seat records a second
constexpr double FloodSeconds = 5.0;
constexpr int HonestReadiesPerSecond = 350;
constexpr double RejoinFloodSeconds = 12.0;
constexpr int BackgroundSleepMs = 100;
const char* const Characters[] = {"Alda", "Brom", "Cyra", "Dunk"};

WhGuid Application() {
  WhGuid g;
  for (int i = 0; i < 16; ++i) g.Bytes[i] = static_cast<std::uint8_t>(0x30 + i);
  return g;
}

// The interpreter in a folder of its own with the scripts the lobby reads and
// the ready handler, whose cost a run sets; made once for the program.
struct Scripts {
  WhTempFolder Folder;
  ZMessageDispatcher* Dispatcher = nullptr;
  int Port = 0;

  Scripts() {
    Port = ZLobbyTest::FreePort();
    Folder.Write("data/scripts/gamescript.py", "import time\n"
                                               "Cost = 0.0\n"
                                               "Seen = 0\n"
                                               "def Initialize():\n"
                                               "    return None\n"
                                               "def OnReady(id, character):\n"
                                               "    global Seen\n"
                                               "    Seen += 1\n"
                                               "    end = time.perf_counter() + Cost\n"
                                               "    while time.perf_counter() < end:\n"
                                               "        pass\n");
    Folder.Write("data/scripts/globalscript.py", "GT_GENERAL = 2\nGM_INITGAME = 1\nGM_HALTGAME = 2\nGM_STARTGAME = 3\n"
                                                 "GT_NETWORK = 4\nGM_PLAYER_READY = 6\n");
    Folder.Write("data/scripts/network.py", ZLobbyTest::LoopbackNetwork(Port));
    Folder.Write("data/scripts/overlandcharacters.py", ZLobbyTest::OverlandCharactersText());
    std::filesystem::create_directories(Folder.File("user"));
    const std::string user = Folder.File("user") + "/";
    ZPythonInterpreter::SetUserFolderSource([user](std::string& folder) {
      folder = user;
      return true;
    });
    std::filesystem::current_path(Folder.Path());
    Dispatcher = new ZMessageDispatcher();
    new ZPythonInterpreter();
    if (!Dispatcher->InitGameModule() || !ZPythonInterpreter::Instance->Startup()) std::abort();
    ZPythonObject game;
    game.ImportModule("gamescript");
    Dispatcher->RegisterMessageType(4, ZPythonObject());
    Dispatcher->AddMessageHandler(4, 6, game.GetAttr("OnReady"), ZPythonObject());
  }
  void SetHandlerCost(double ms) const {
    ZPythonObject game;
    game.ImportModule("gamescript");
    game.SetAttr("Cost", ZPythonObject(ms / 1000.0));
  }
};

Scripts& TheScripts() {
  static Scripts* scripts = new Scripts(); // lives to the program's end, as the game's interpreter does
  return *scripts;
}

class BenchHost : public ZLobbyHost {
public:
  ZNetworkServer* GetNetworkServer() override { return Server; }
  ZNetworkServer* CreateNetworkServer(bool, const char*) override { return Server; }
  bool CloseNetworkServer() override { return true; }
  ZNetworkClient* CreateNetworkClient(bool inProcess) override {
    ZNetworkClient* client = new ZNetworkClient();
    Clients.push_back(client);
    return client->Init("", inProcess) ? client : nullptr;
  }
  bool RemoveNetworkClient(ZNetworkClient*) override { return false; }
  std::vector<ZNetworkClient*> GetNetworkClients() override { return Clients; }
  ZMessageDispatcher* GetDispatcher() override { return TheScripts().Dispatcher; }
  WhGuid GetApplicationGuid() override { return Application(); }
  HWND GetMainWindow() override { return nullptr; }
  void NotifyLobby(ZLobbyPage, UINT message, WPARAM, LPARAM lParam) override {
    if (message == WM_LOBBY_STARTGAME) ++Starts;
    if (message == WM_LOBBY_SESSIONENDED && Measured != nullptr && lParam == reinterpret_cast<LPARAM>(Measured)) Ended = true;
  }
  ~BenchHost() override {
    for (ZNetworkClient* c : Clients) {
      c->Close();
      delete c;
    }
    if (Server != nullptr) {
      Server->Close();
      delete Server;
    }
    ZLobbyHost::Set(nullptr);
  }

  // One frame: the lobby step and the frame's other work; its milliseconds.
  double Frame() {
    const Clock::time_point start = Clock::now();
    TheScripts().Dispatcher->SetNeedBreak(false);
    if (Server != nullptr) Server->DrainEvents();
    for (std::size_t i = 0; i < Clients.size(); ++i) Clients[i]->DrainInbound();
    TheScripts().Dispatcher->ProcessPostedMessages();
    while (std::chrono::duration<double, std::milli>(Clock::now() - start).count() < OtherWorkMs) {
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  bool FramesUntil(const std::function<bool()>& done, double seconds) {
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      Frame();
      if (done()) return true;
    }
    return false;
  }

  ZNetworkServer* Server = nullptr;
  std::vector<ZNetworkClient*> Clients;
  ZNetworkClient* Measured = nullptr;
  int Starts = 0;
  bool Ended = false;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---------------------------------------------------------------------------
// The forged server: a session host of its own making on 127.0.0.1.

struct Seat {
  std::uint32_t Id = 0;
  std::string Name;
  std::string Character;
};

class ForgedServer {
public:
  static constexpr std::uint32_t ClientId = WhDpnFirstPlayerId;

  ForgedServer(std::uint16_t port, double floodSeconds) : Port(port), Seconds(floodSeconds) {
    Desc.Application = Application();
    Desc.Instance = WhGuid::Random();
    Desc.SessionName = u"Forged";
    Desc.MaxPlayers = 64;
    WhSession::AcquireLibrary();
    Thread = std::thread([this] { Run(); });
  }
  ~ForgedServer() {
    Stop = true;
    Thread.join();
    WhSession::ReleaseLibrary();
  }

  std::atomic<bool> Go{false};      // the flood may begin
  std::atomic<bool> Started{false}; // the flood is over and the start is sent
  std::atomic<bool> Failed{false};
  std::atomic<std::uint64_t> Sent{0};
  std::vector<Seat> Model; // the seats the forger last told, in join order; read once Started

private:
  void Send(ENetPeer* peer, const ZLobbyMessage& m) {
    std::uint8_t bytes[ZLobbyMessage::MaxSize];
    const std::size_t n = m.Write(bytes);
    ENetPacket* p = enet_packet_create(bytes, n, ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
  }
  void SeatPlayer(ENetPeer* peer, std::uint32_t id, const char* name) {
    Send(peer, ZLobbyMessage::PlayerJoined(id, name));
    Model.push_back({id, name, ""});
  }
  // One seat record of the flood, the model following it.
  void Flood(ENetPeer* peer, std::uint64_t r) {
    if (r % 10 == 9) {
      if (Passer != 0) {
        Send(peer, ZLobbyMessage::PlayerLeft(Passer));
        Model.erase(std::remove_if(Model.begin(), Model.end(), [&](const Seat& s) { return s.Id == Passer; }), Model.end());
        Passer = 0;
      } else {
        Passer = NextId++;
        SeatPlayer(peer, Passer, "Passer");
      }
      return;
    }
    Seat& s = Model[1 + r % 4]; // the four seated players, never the client itself
    s.Character = Characters[(r / 4) % 4];
    Send(peer, ZLobbyMessage::PlayerReady(s.Id, s.Character.c_str()));
  }
  void Run() {
    ENetAddress at;
    enet_address_set_host_ip(&at, "127.0.0.1");
    at.port = Port;
    ENetHost* host = enet_host_create(&at, 4, 1, 0, 0);
    if (host == nullptr) {
      Failed = true;
      return;
    }
    WhRawSessionPeer::AnswerScans(host, &Desc);
    ENetPeer* client = nullptr;
    bool joined = false;
    Clock::time_point floodStart;
    bool flooding = false;
    while (!Stop) {
      ENetEvent e;
      while (enet_host_service(host, &e, flooding ? 0 : 1) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) client = e.peer;
        if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == client) client = nullptr;
        if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
        WhGuid app, instance;
        std::u16string name;
        if (!joined && e.peer == client &&
            WhSessionPackets::ParseHandshake(e.packet->data, e.packet->dataLength, app, instance, name)) {
          const std::vector<std::uint8_t> answer = WhSessionPackets::BuildHandshakeAnswer(DPN_OK, ClientId);
          ENetPacket* p = enet_packet_create(answer.data(), answer.size(), ENET_PACKET_FLAG_RELIABLE);
          if (enet_peer_send(client, 0, p) != 0) enet_packet_destroy(p);
          Send(client, ZLobbyMessage::YourId(ClientId));
          SeatPlayer(client, ClientId, "Bench");
          for (int i = 1; i <= 4; ++i) SeatPlayer(client, ClientId + static_cast<std::uint32_t>(i), ("Forged" + std::to_string(i)).c_str());
          joined = true;
        }
        enet_packet_destroy(e.packet);
      }
      if (client == nullptr || !joined || Started) continue;
      if (!flooding && Go) {
        flooding = true;
        floodStart = Clock::now();
      }
      if (!flooding) continue;
      const double elapsed = std::chrono::duration<double>(Clock::now() - floodStart).count();
      if (elapsed >= Seconds) {
        if (Passer != 0) Flood(client, 9); // the passer leaves
        Send(client, ZLobbyMessage::StartGame());
        enet_host_flush(host);
        Started = true;
        continue;
      }
      const std::uint64_t due = static_cast<std::uint64_t>(elapsed * ForgedRate);
      for (int n = 0; Sent < due && n < 2000; ++n) Flood(client, Sent++);
      enet_host_flush(host);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (client != nullptr) enet_peer_disconnect_now(client, 0);
    enet_host_destroy(host);
  }

  std::uint16_t Port;
  double Seconds;
  WhDpnAppDesc Desc;
  std::atomic<bool> Stop{false};
  std::uint32_t Passer = 0;
  std::uint32_t NextId = ClientId + 100;
  std::thread Thread;
};

std::vector<Seat> SeatsOf(ZNetworkClient* client) {
  std::vector<Seat> seats;
  for (const ZLobbyPlayer& p : client->GetPlayers()) seats.push_back({p.Id, p.Name, p.Ready_b ? p.Character : ""});
  return seats;
}

bool SameSeats(std::vector<Seat> a, std::vector<Seat> b) {
  const auto byId = [](const Seat& x, const Seat& y) { return x.Id < y.Id; };
  std::sort(a.begin(), a.end(), byId);
  std::sort(b.begin(), b.end(), byId);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Id != b[i].Id || a[i].Name != b[i].Name || a[i].Character != b[i].Character) return false;
  return true;
}

// Joins the measured client to the one session its scan finds; the idle frames' median.
ZNetworkClient* JoinMeasured(BenchHost& host, std::size_t players, benchmark::State& state) {
  ZNetworkClient* client = host.CreateNetworkClient(false);
  if (client == nullptr) {
    state.SkipWithError("no session-layer client");
    return nullptr;
  }
  host.Measured = client;
  client->SetName("Bench");
  client->ScanForAvailableServers();
  if (!host.FramesUntil([&] { return client->GetFoundServers().size() == 1; }, 10.0) || !client->ConnectToFound(0) ||
      !host.FramesUntil([&] { return client->GetPlayers().size() == players; }, 10.0)) {
    state.SkipWithError("the client did not join");
    return nullptr;
  }
  return client;
}

void Report(benchmark::State& state, double worst, double idle, std::uint64_t records, int agree) {
  state.counters["worst_frame_ms"] = worst;
  state.counters["idle_frame_ms"] = idle;
  state.counters["ratio"] = idle > 0.0 ? worst / idle : 0.0;
  state.counters["records"] = static_cast<double>(records);
  state.counters["seats_agree"] = agree;
}

void BM_ForgedSeatFlood(benchmark::State& state) {
  const double handlerMs = static_cast<double>(state.range(0));
  const bool keepsUp = handlerMs == 0.0;
  Scripts& scripts = TheScripts();
  for (auto _ : state) {
    scripts.SetHandlerCost(handlerMs);
    const int port = ZLobbyTest::FreePort();
    ZPythonObject network;
    network.ImportModule("network");
    network.SetAttr("PortNumber", ZPythonObject(port));
    BenchHost host;
    ZLobbyHost::Set(&host);
    ForgedServer forger(static_cast<std::uint16_t>(port), keepsUp ? FloodSeconds : 2.0);
    ZNetworkClient* client = JoinMeasured(host, 5, state);
    if (client == nullptr) return;
    std::vector<double> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(host.Frame());
    forger.Go = true;
    double worst = 0.0;
    const Clock::time_point floodStart = Clock::now();
    const auto measure = [&] { worst = std::max(worst, host.Frame()); };
    if (keepsUp) {
      // To the start, which comes behind every record of the flood.
      while (host.Starts == 0 && !host.Ended && Clock::now() - floodStart < std::chrono::seconds(120)) measure();
    } else {
      while (Clock::now() - floodStart < std::chrono::seconds(3)) measure();
    }
    int agree = -1;
    if (keepsUp) {
      if (host.Starts == 0 || !forger.Started) {
        state.SkipWithError(host.Ended ? "the session ended during the flood" : "the start never came");
        return;
      }
      agree = SameSeats(SeatsOf(client), forger.Model) ? 1 : 0;
      if (agree == 0) state.SkipWithError("the client's seats are not the forger's");
    }
    Report(state, worst, Median(idle), forger.Sent.load(), agree);
  }
}

// This process hosts on a free port (nobody holding a character, the ready
// handler costing 5 ms), with one player of its own; that player, or null when
// the session cannot be hosted.
ZNetworkClient* HostWithKeeper(BenchHost& host, int& port, benchmark::State& state) {
  TheScripts().SetHandlerCost(5.0);
  port = ZLobbyTest::FreePort();
  ZPythonObject network;
  network.ImportModule("network");
  network.SetAttr("PortNumber", ZPythonObject(port));
  ZPythonObject characters;
  characters.ImportModule("overlandcharacters");
  for (const char* key : Characters) characters.GetAttr("Players").GetDictItem(key).SetAttr("NetworkClient", ZPythonObject::PyNone);
  ZLobbyHost::Set(&host);
  host.Server = new ZNetworkServer(ZString("Honest"));
  if (!host.Server->Host(false)) {
    state.SkipWithError("cannot host");
    return nullptr;
  }
  ZNetworkClient* keeper = host.CreateNetworkClient(true);
  keeper->SetName("Keeper");
  keeper->ConnectToLocalServer();
  return keeper;
}

// The host's seats as records.
std::vector<Seat> HostSeats(BenchHost& host) {
  std::vector<Seat> seats;
  for (const ZLobbyPlayer& p : host.Server->GetPlayers()) seats.push_back({p.Id, p.Name, p.Ready_b ? p.Character : ""});
  return seats;
}

bool ReadyAtHost(BenchHost& host, int players) {
  return host.FramesUntil([&] {
    int ready = 0;
    for (const ZLobbyPlayer& p : host.Server->GetPlayers()) ready += p.Ready_b ? 1 : 0;
    return ready == players;
  }, 10.0);
}

void BM_HonestHostReadyFlood(benchmark::State& state) {
  for (auto _ : state) {
    BenchHost host;
    int port = 0;
    ZNetworkClient* keeper = HostWithKeeper(host, port, state);
    if (keeper == nullptr) return;

    // The flooding peer on a thread of its own: it joins, then re-sends its ready.
    std::atomic<bool> joined{false}, go{false}, done{false}, failed{false};
    std::atomic<std::uint64_t> sent{0};
    std::thread flooder([&] {
      WhRawSessionPeer peer;
      WhDpnAppDesc desc;
      DPNID id = 0;
      if (!WhRawSessionPeer::Query(static_cast<std::uint16_t>(port), Application(), desc) ||
          !peer.Connect(static_cast<std::uint16_t>(port)) || !peer.Handshake(Application(), desc.Instance, u"Flood", id)) {
        failed = true;
        return;
      }
      joined = true;
      while (!go) peer.Service(2);
      const Clock::time_point start = Clock::now();
      for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= FloodSeconds) break;
        for (; sent < static_cast<std::uint64_t>(elapsed * HonestReadiesPerSecond); ++sent) {
          std::uint8_t bytes[ZLobbyMessage::MaxSize];
          const ZLobbyMessage m = ZLobbyMessage::PlayerReady(id, sent % 2 == 0 ? "Brom" : "Cyra");
          peer.Send(std::vector<std::uint8_t>(bytes, bytes + m.Write(bytes)));
        }
        peer.Service(1);
      }
      done = true;
      while (go) peer.Service(5); // stays in the session to the start
    });
    const auto stop = [&] {
      go = false;
      flooder.join();
    };
    if (!host.FramesUntil([&] { return joined || failed; }, 10.0) || failed) {
      stop();
      state.SkipWithError("the flooding peer did not join");
      return;
    }
    ZNetworkClient* client = JoinMeasured(host, 3, state);
    if (client == nullptr) {
      stop();
      return;
    }
    std::vector<double> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(host.Frame());
    double worst = 0.0;
    go = true;
    while (!done) worst = std::max(worst, host.Frame());
    for (const Clock::time_point settle = Clock::now() + std::chrono::seconds(1); Clock::now() < settle;)
      worst = std::max(worst, host.Frame());
    client->SendReady("Alda");
    keeper->SendReady("Dunk");
    ReadyAtHost(host, 3);
    host.Server->FillComputerPlayers();
    host.Server->SendStartGame();
    const int inProcessStarts = host.Starts; // the host's own players heard it inside the call
    const bool started = host.FramesUntil([&] { return host.Starts > inProcessStarts; }, 10.0);
    host.FramesUntil([] { return false; }, 0.5); // what the host sent before the start is in by now
    const std::vector<Seat> seats = HostSeats(host);
    const int agree = started && SameSeats(SeatsOf(client), seats) && SameSeats(SeatsOf(keeper), seats) ? 1 : 0;
    stop();
    if (agree == 0) state.SkipWithError("the seats do not agree at the start");
    Report(state, worst, Median(idle), sent.load(), agree);
  }
}

void BM_RejoinFlood(benchmark::State& state) {
  const bool background = state.range(0) != 0;
  for (auto _ : state) {
    BenchHost host;
    int port = 0;
    ZNetworkClient* keeper = HostWithKeeper(host, port, state);
    if (keeper == nullptr) return;
    ZNetworkClient* client = JoinMeasured(host, 2, state);
    if (client == nullptr) return;
    client->SendReady("Alda");
    keeper->SendReady("Brom");
    if (!ReadyAtHost(host, 2)) {
      state.SkipWithError("the players did not get ready");
      return;
    }
    std::vector<double> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(host.Frame());

    WhDpnAppDesc desc;
    if (!host.Server->GetPort() || !WhRawSessionPeer::Query(static_cast<std::uint16_t>(port), Application(), desc)) {
      state.SkipWithError("no scan answer");
      return;
    }
    WhRejoinFlood flood(static_cast<std::uint16_t>(port), Application(), desc.Instance);
    double worst = 0.0;
    const auto frame = [&] {
      worst = std::max(worst, host.Frame());
      if (background) std::this_thread::sleep_for(std::chrono::milliseconds(BackgroundSleepMs));
    };
    for (const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(RejoinFloodSeconds));
         Clock::now() < end;)
      frame();
    flood.Stop();

    host.Server->FillComputerPlayers();
    const Clock::time_point started = Clock::now();
    host.Server->SendStartGame();
    const int inProcessStarts = host.Starts;
    while (host.Starts == inProcessStarts && Clock::now() - started < std::chrono::seconds(120)) frame();
    const double lagMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (host.Starts == inProcessStarts) {
      state.SkipWithError("the client never started");
      return;
    }
    host.FramesUntil([] { return false; }, 0.5); // what the host sent before the start is in by now
    const std::vector<Seat> seats = HostSeats(host);
    const int agree = SameSeats(SeatsOf(client), seats) && SameSeats(SeatsOf(keeper), seats) ? 1 : 0;
    if (agree == 0) state.SkipWithError("the seats do not agree at the start");
    Report(state, worst, Median(idle), flood.GetSent(), agree);
    state.counters["start_lag_ms"] = lagMs;
    state.counters["joins"] = flood.GetJoins();
  }
}

} // namespace

BENCHMARK(BM_ForgedSeatFlood)->Arg(0)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HonestHostReadyFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RejoinFlood)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
