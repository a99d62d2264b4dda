// Who holds what in a session on 127.0.0.1: a changed choice frees the old
// character, connections that never introduce themselves and connection
// requests never completed hold no seat, a host that closes still delivers
// what it sent, and a scan of one host believes only that host's session port.
#include "core/ZPyBinding.h"
#include "network/ZLobbyMessage.h"
#include "network/ZLobbyPlayer.h"
#include "platform/WhDirectPlayServer.h"
#include "platform/WhSessionPackets.h"
#include "platform/WhSessionThread.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/network/WhRawSessionPeer.h"
#include "tests/network/ZLobbyTestHost.h"

#include "core/ZMessageDispatcher.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ZLobbyTest;

namespace {

class SeatsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Port = FreePort();
    ASSERT_NE(Port, 0);
    WriteModules(LoopbackNetwork(Port));
    ZScriptTest::RunScript("seat_ready_calls = []\n"
                           "def seat_on_ready(*args):\n"
                           "    seat_ready_calls.append(args)\n");
    AddScriptHandler(4, 6, "seat_on_ready");
  }
  void TearDown() override {
    Host.CloseAll();
    RemoveScriptHandler(4, 6, "seat_on_ready");
  }

  ZNetworkClient* JoinedRemote(const char* name) {
    ZNetworkClient* client = Host.CreateNetworkClient(false);
    if (client == nullptr) return nullptr;
    client->SetName(name);
    EXPECT_EQ(client->ScanForAvailableServers(), 0);
    if (!Host.PumpUntil([&] { return client->GetFoundServers().size() == 1; }, 5000)) return nullptr;
    if (!client->ConnectToFound(0)) return nullptr;
    if (!Host.PumpUntil([&] { return client->GetOwnId() != 0; }, 5000)) return nullptr;
    return client;
  }
  static ZPythonObject Holder(const char* key) {
    return ZScriptTest::Eval((std::string("__import__('overlandcharacters').Players['") + key + "'].NetworkClient").c_str());
  }
  static int ReadyCalls() { return ZScriptTest::Eval("len(seat_ready_calls)").AsInt(); }

  int Port = 0;
  TestHost Host;
};

// The host's own player takes Alda, then Brom: Alda is free again, so a
// remote player's Alda is recorded and reported to the host's script.
TEST_F(SeatsTest, AChangedChoiceFreesTheOldCharacterForTheNextHolder) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* local = Host.Join("Local");
  local->SendReady("Alda");
  EXPECT_EQ(Holder("Alda").GetObject(), local->GetPyObject().GetObject());
  local->SendReady("Brom");
  EXPECT_EQ(Holder("Brom").GetObject(), local->GetPyObject().GetObject());
  EXPECT_TRUE(Holder("Alda").IsNone());
  EXPECT_EQ(local->GetCharacter().GetObject(),
            ZScriptTest::Eval("__import__('overlandcharacters').Players['Brom']").GetObject());

  ZNetworkClient* remote = JoinedRemote("Remote");
  ASSERT_NE(remote, nullptr);
  remote->SendReady("Alda");
  ASSERT_TRUE(Host.PumpUntil([&] { return std::string(Host.Server->GetPlayers().back().Character) == "Alda"; }, 5000));
  ASSERT_TRUE(Host.PumpUntil([] { return ReadyCalls() >= 1; }, 5000));
  EXPECT_EQ(ReadyCalls(), 1); // the remote client's own ready is no news to it
  EXPECT_EQ(ZScriptTest::Eval("seat_ready_calls[0][0]").AsInt(), static_cast<int>(remote->GetOwnId()));
  EXPECT_EQ(std::string(ZScriptTest::Eval("seat_ready_calls[0][1]").AsString()), "Alda");
  // Brom stays the host's own; the host's window shows Alda as the remote player's.
  EXPECT_EQ(Holder("Brom").GetObject(), local->GetPyObject().GetObject());
  bool shown = false;
  for (const Notice& n : Host.NoticesOf(WM_LOBBY_READY)) shown = shown || (n.Text == "Remote" && n.Extra == "Alda");
  EXPECT_TRUE(shown);
}

// Three peers that ready and chat past their shares, leave and join again from
// the same sockets, round after round: all their rounds together get no more
// relayed than one share of each address, as if they had stayed.
TEST_F(SeatsTest, PeersThatLeaveAndJoinAgainKeepTheirShares) {
  ZNetworkServer* server = Host.MakeServer(true);
  ASSERT_NE(server, nullptr);
  server->SetJoinInterval(0); // the shares alone are under test: they may come back at once
  Host.Join("Keeper");
  WhDpnAppDesc desc;
  ASSERT_TRUE(WhRawSessionPeer::Query(static_cast<std::uint16_t>(Port), Host.GetApplicationGuid(), desc));
  const char* const characters[] = {"Brom", "Cyra", "Dunk"}; // one each: every ready of one is accepted
  std::uint8_t bytes[ZLobbyMessage::MaxSize];
  const auto record = [&](const ZLobbyMessage& m) { return std::vector<std::uint8_t>(bytes, bytes + m.Write(bytes)); };
  std::vector<std::unique_ptr<WhRawSessionPeer>> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(std::make_unique<WhRawSessionPeer>());
  const auto start = std::chrono::steady_clock::now();
  constexpr int Rounds = 6;
  for (int round = 0; round < Rounds; ++round) {
    std::vector<DPNID> ids(3);
    const std::uint64_t expected = server->GetQueuedEventCount() + 3 * (1 + 20 + 80); // each joins, readies and chats
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(peers[i]->Connect(static_cast<std::uint16_t>(Port))) << round;
      ASSERT_TRUE(peers[i]->Handshake(desc.Application, desc.Instance, u"Rejoiner", ids[i])) << round;
      for (int k = 0; k < 20; ++k) peers[i]->Send(record(ZLobbyMessage::PlayerReady(ids[i], characters[i])));
      for (int k = 0; k < 80; ++k) peers[i]->Send(record(ZLobbyMessage::Chat("again")));
    }
    // Every record of the round reaches the host and is handled before they leave.
    ASSERT_TRUE(Host.PumpUntil([&] {
      for (auto& p : peers) p->Service(1);
      return server->GetQueuedEventCount() >= expected && server->GetEventCount() == 0;
    }, 30000)) << round;
    for (auto& p : peers) p->Leave();
    ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 1; }, 30000)) << round;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int readies = ReadyCalls();
  const std::size_t chat = Host.NoticesOf(WM_LOBBY_CHAT).size();
  // At least the first round's shares came through; what came on top is what
  // three shares refill over the whole run.
  EXPECT_GE(readies, 3 * static_cast<int>(ZNetworkServer::ReadyBurst));
  EXPECT_LE(readies, 3 * (ZNetworkServer::ReadyBurst + ZNetworkServer::ReadiesPerSecond * seconds) + 3) << seconds << " s";
  EXPECT_GE(chat, 3 * static_cast<std::size_t>(ZNetworkServer::ChatBurstLines));
  EXPECT_LE(static_cast<double>(chat), 3 * (ZNetworkServer::ChatBurstLines + ZNetworkServer::ChatLinesPerSecond * seconds) + 3)
      << seconds << " s";
}

// A client whose frames drain slower than a player readies (a long ready
// handler, a window in the background) applies that player's latest choice
// only: the choices it overtook are skipped, not handled one by one.
TEST_F(SeatsTest, AClientBehindOnReadiesHandlesOnlyEachPlayersLatest) {
  ZNetworkServer* server = Host.MakeServer(true);
  ASSERT_NE(server, nullptr);
  Host.Join("Keeper");
  ZNetworkClient* remote = JoinedRemote("Behind");
  ASSERT_NE(remote, nullptr);
  WhDpnAppDesc desc;
  ASSERT_TRUE(WhRawSessionPeer::Query(static_cast<std::uint16_t>(Port), Host.GetApplicationGuid(), desc));
  WhRawSessionPeer chooser;
  DPNID id = 0;
  ASSERT_TRUE(chooser.Connect(static_cast<std::uint16_t>(Port)));
  ASSERT_TRUE(chooser.Handshake(desc.Application, desc.Instance, u"Chooser", id));
  ASSERT_TRUE(Host.PumpUntil([&] {
    chooser.Service(1);
    return remote->GetPlayers().size() == 3;
  }, 30000));
  const int before = ReadyCalls();

  // The host relays ten choices while the client's frames stand still.
  std::uint8_t bytes[ZLobbyMessage::MaxSize];
  const std::uint64_t layerBefore = remote->GetLayerRecordCount();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a safety net
  for (int k = 0; k < 10; ++k) {
    const ZLobbyMessage m = ZLobbyMessage::PlayerReady(id, k % 2 == 0 ? "Cyra" : "Dunk");
    chooser.Send(std::vector<std::uint8_t>(bytes, bytes + m.Write(bytes)));
  }
  while (remote->GetLayerRecordCount() < layerBefore + 10 && std::chrono::steady_clock::now() < giveUp) {
    chooser.Service(1);
    server->DrainEvents();
  }
  ASSERT_EQ(remote->GetLayerRecordCount(), layerBefore + 10);
  const int hostCalls = ReadyCalls(); // the host's own player heard all ten at once
  EXPECT_EQ(hostCalls - before, 10);
  remote->DrainInbound();
  EXPECT_EQ(ReadyCalls() - hostCalls, 1); // the client's script: the last choice only
  EXPECT_STREQ(remote->GetPlayers().back().Character, "Dunk");
  EXPECT_EQ(remote->GetInboundCount(), 0u);
}

// A layer host on a free port of 127.0.0.1 whose handler ignores everything,
// for an application id made from seed; its description (instance filled).
WhDpnAppDesc HostedLayer(WhDirectPlayServer& server, int& port, std::uint8_t seed) {
  EXPECT_EQ(server.Initialize(nullptr, [](void*, DWORD, void*) -> HRESULT { return DPN_OK; }, 0), DPN_OK);
  port = FreePort();
  EXPECT_NE(port, 0);
  WhDirectPlayAddress address;
  address.SetSP(true);
  address.AddComponentHostName("127.0.0.1");
  address.AddComponentPort(static_cast<DWORD>(port));
  WhDpnAppDesc desc;
  desc.Size = sizeof(desc);
  desc.Flags = DPNSESSION_CLIENT_SERVER;
  for (int i = 0; i < 16; ++i) desc.Application.Bytes[i] = static_cast<std::uint8_t>(seed + i);
  desc.SessionName = u"Seats";
  EXPECT_EQ(server.Host(desc, &address, 1, 0), DPN_OK);
  EXPECT_EQ(server.GetApplicationDesc(desc), DPN_OK);
  return desc;
}

// Connections that never send their handshake wait apart from the players:
// twelve of them (more than may wait at once) leave both seats of a two-player
// session to peers that introduce themselves, and a third such peer is refused
// as full, also when it was already waiting when the seats went.
TEST(SessionSeats, SilentConnectionsHoldNoSeat) {
  WhDirectPlayServer server;
  int port = 0;
  const WhDpnAppDesc desc = HostedLayer(server, port, 0x70);
  ASSERT_NE(port, 0);
  server.SetHandshakeTimeout(120000); // nothing here waits for the time limit
  server.SetPlayerLimit(2);

  std::vector<std::unique_ptr<WhRawSessionPeer>> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(std::make_unique<WhRawSessionPeer>());
    ASSERT_TRUE(silent.back()->Connect(static_cast<std::uint16_t>(port))) << i;
  }
  for (int round = 0; round < 20; ++round)
    for (auto& p : silent) p->Service(1);

  WhRawSessionPeer first, second, third;
  DPNID id = 0;
  ASSERT_TRUE(first.Connect(static_cast<std::uint16_t>(port)));
  EXPECT_TRUE(first.Handshake(desc.Application, desc.Instance, u"First", id));
  ASSERT_TRUE(second.Connect(static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(third.Connect(static_cast<std::uint16_t>(port))); // waiting while a seat is still free
  EXPECT_TRUE(second.Handshake(desc.Application, desc.Instance, u"Second", id));
  EXPECT_FALSE(third.Handshake(desc.Application, desc.Instance, u"Third", id));
  WhDpnAppDesc now;
  ASSERT_EQ(server.GetApplicationDesc(now), DPN_OK);
  EXPECT_EQ(now.CurrentPlayers, 2u);

  // A connection after the seats went is refused at once.
  WhRawSessionPeer late;
  const bool stood = late.Connect(static_cast<std::uint16_t>(port));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a safety net: the host drops it
  while (late.Connected() && std::chrono::steady_clock::now() < giveUp) late.Service(10);
  EXPECT_FALSE(stood && late.Connected());
  first.Service(50);
  second.Service(50);
  EXPECT_TRUE(first.Connected());
  EXPECT_TRUE(second.Connected());
  server.Close(0);
}

// A peer that sends bursts of 70 connection requests from 127.0.0.1 (from one
// socket or from ten) and never completes one (it never answers the host) holds no seat: a real peer that
// connects and introduces itself meanwhile is in, every time, before any of those requests could have
// been let go for its age (a host that seats the peer only once they expire fails this however fast it is).
TEST(SessionSeats, UnfinishedConnectionRequestsHoldNoSeat) {
  WhDirectPlayServer server;
  int port = 0;
  const WhDpnAppDesc desc = HostedLayer(server, port, 0x90);
  ASSERT_NE(port, 0);
  server.SetPlayerLimit(6);

  WhSession::AcquireLibrary();
  std::vector<ENetHost*> flooders; // each: one socket whose requests are sent once, never serviced again
  // 70 requests from one socket, or 7 from each of ten sockets (more than may wait unconfirmed in all).
  const auto burst = [&](int sockets) {
    for (int k = 0; k < sockets; ++k) {
      ENetHost* h = enet_host_create(nullptr, 70, 1, 0, 0);
      ASSERT_NE(h, nullptr);
      ENetAddress to;
      enet_address_set_host_ip(&to, "127.0.0.1");
      to.port = static_cast<enet_uint16>(port);
      for (int i = 0; i < 70 / sockets; ++i) enet_host_connect(h, &to, 1, 0);
      enet_host_flush(h);
      flooders.push_back(h);
    }
  };
  for (int round = 0; round < 4; ++round) {
    const int sockets = round % 2 == 0 ? 1 : 10;
    const auto start = std::chrono::steady_clock::now();
    burst(sockets);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // lets the host take the requests in first
    WhRawSessionPeer joiner;
    DPNID id = 0;
    bool joined = joiner.Connect(static_cast<std::uint16_t>(port));
    burst(sockets); // more requests while the joiner introduces itself
    joined = joined && joiner.Handshake(desc.Application, desc.Instance, u"Joiner", id);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(joined) << "round " << round;
    EXPECT_LT(took.count(), WhDirectPlayServer::UnconfirmedLifetimeMs) << "round " << round;
  }
  for (ENetHost* h : flooders) enet_host_destroy(h);
  WhSession::ReleaseLibrary();
  server.Close(0);
}

// Five sockets hold every seat, vanish without a word and keep asking to come
// back from the same addresses. An honest peer that asks four times a second
// gets the first seat they free, before any of them is back in.
TEST(SessionSeats, SocketsThatVanishAndComeBackLeaveAFreedSeatToAnotherPeer) {
  WhDirectPlayServer server;
  int port = 0;
  const WhDpnAppDesc desc = HostedLayer(server, port, 0xB0);
  ASSERT_NE(port, 0);
  server.SetPlayerLimit(5);
  constexpr int Churners = 5;
  std::atomic<bool> honestIn{false}, stop{false};
  std::atomic<int> joinsBefore[Churners] = {};
  std::vector<std::thread> churners;
  for (int i = 0; i < Churners; ++i) {
    churners.emplace_back([&, i] {
      WhRawSessionPeer peer;
      while (!stop) {
        DPNID id = 0;
        if (!peer.Connect(static_cast<std::uint16_t>(port))) continue;
        if (peer.Handshake(desc.Application, desc.Instance, u"Churner", id)) {
          if (!honestIn) ++joinsBefore[i];
          peer.Forget(); // gone without a word: the seat stays held until the host gives up on it
          continue;
        }
        while (peer.Connected() && !stop) peer.Service(2); // refused: the host's goodbye
      }
    });
  }
  const auto everyoneIn = [&] {
    for (const auto& joins : joinsBefore)
      if (joins == 0) return false;
    return true;
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120); // safety nets only
  while (!everyoneIn() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(everyoneIn());

  WhRawSessionPeer honest;
  while (!honestIn && std::chrono::steady_clock::now() < giveUp) {
    DPNID id = 0;
    if (honest.Connect(static_cast<std::uint16_t>(port)) && honest.Handshake(desc.Application, desc.Instance, u"Honest", id))
      honestIn = true;
    while (!honestIn && honest.Connected()) honest.Service(2);
    if (!honestIn) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  stop = true;
  for (std::thread& t : churners) t.join();
  EXPECT_TRUE(honestIn);
  for (int i = 0; i < Churners; ++i) EXPECT_EQ(joinsBefore[i], 1) << "churner " << i;
  server.Close(0);
}

// Closing right after a send still delivers it: the joined players get the
// records the host accepted before their disconnect, in order.
TEST(SessionSeats, CloseDeliversWhatItAccepted) {
  WhDirectPlayServer server;
  int port = 0;
  const WhDpnAppDesc desc = HostedLayer(server, port, 0xA0);
  ASSERT_NE(port, 0);
  WhRawSessionPeer first, second;
  DPNID firstId = 0, secondId = 0;
  ASSERT_TRUE(first.Connect(static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(first.Handshake(desc.Application, desc.Instance, u"First", firstId));
  ASSERT_TRUE(second.Connect(static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(second.Handshake(desc.Application, desc.Instance, u"Second", secondId));

  // Both peers are serviced meanwhile, as a real player's layer would be.
  std::atomic<bool> stop{false};
  std::thread peers([&] {
    while (!stop.load() && (first.Connected() || second.Connected())) {
      first.Service(2);
      second.Service(2);
    }
  });
  const std::vector<std::uint8_t> all{1, 2, 3}, one{4, 5}, last{6};
  EXPECT_EQ(server.SendTo(DPNID_ALL_PLAYERS_GROUP, all.data(), 3, 0, nullptr, 0), DPNSUCCESS_PENDING);
  EXPECT_EQ(server.SendTo(secondId, one.data(), 2, 0, nullptr, 0), DPNSUCCESS_PENDING);
  EXPECT_EQ(server.SendTo(DPNID_ALL_PLAYERS_GROUP, last.data(), 1, 0, nullptr, 0), DPNSUCCESS_PENDING);
  server.Close(0);
  // Both hear the goodbye after the records (a safety net only bounds the wait).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((first.Connected() || second.Connected()) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  peers.join();
  EXPECT_FALSE(first.Connected());
  EXPECT_FALSE(second.Connected());
  EXPECT_EQ(first.Received, (std::vector<std::vector<std::uint8_t>>{all, last}));
  EXPECT_EQ(second.Received, (std::vector<std::vector<std::uint8_t>>{all, one, last}));
}

// The game's own path: five silent connections against a session whose host
// player leaves five remote seats; a lobby client still joins.
TEST_F(SeatsTest, ALobbyClientJoinsPastFiveSilentConnections) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  Host.Join("Local");
  std::vector<std::unique_ptr<WhRawSessionPeer>> silent;
  for (int i = 0; i < 5; ++i) {
    silent.push_back(std::make_unique<WhRawSessionPeer>());
    ASSERT_TRUE(silent.back()->Connect(static_cast<std::uint16_t>(Port))) << i;
  }
  for (int round = 0; round < 20; ++round)
    for (auto& p : silent) p->Service(1);
  ZNetworkClient* remote = JoinedRemote("Honest");
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 2; }, 5000));
  EXPECT_STREQ(Host.Server->GetPlayers()[1].Name, "Honest");
}

// A UDP socket on 127.0.0.1 for the scan tests: the session's port, or any.
class UdpSocket {
public:
  explicit UdpSocket(std::uint16_t port) {
    WhSession::AcquireLibrary();
    Socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress at;
    enet_address_set_host_ip(&at, "127.0.0.1");
    at.port = port;
    Bound = Socket != ENET_SOCKET_NULL && enet_socket_bind(Socket, &at) == 0;
    if (Bound) enet_socket_set_option(Socket, ENET_SOCKOPT_NONBLOCK, 1);
  }
  ~UdpSocket() {
    if (Socket != ENET_SOCKET_NULL) enet_socket_destroy(Socket);
    WhSession::ReleaseLibrary();
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Waits (bounded) for one scan query; its sender's address.
  bool WaitForQuery(ENetAddress& from, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      std::uint8_t bytes[512];
      ENetBuffer in{bytes, sizeof(bytes)};
      WhGuid application;
      const int n = enet_socket_receive(Socket, &from, &in, 1);
      if (n > 0 && WhSessionPackets::ParseQuery(bytes, static_cast<std::size_t>(n), application)) return true;
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Answer(const ENetAddress& to, const WhDpnAppDesc& desc) {
    std::vector<std::uint8_t> answer = WhSessionPackets::BuildAnswer(desc);
    ENetBuffer out{answer.data(), answer.size()};
    enet_socket_send(Socket, &to, &out, 1);
  }

  ENetSocket Socket = ENET_SOCKET_NULL;
  bool Bound = false;
};

// Another program on the host asked answers the scan first, from a port of its
// own, naming the real session's instance: the scan takes only the answer from
// the session port.
TEST_F(SeatsTest, AScanOfOneHostTakesAnswersFromItsSessionPortOnly) {
  UdpSocket session(static_cast<std::uint16_t>(Port));
  UdpSocket impostor(0);
  ASSERT_TRUE(session.Bound);
  ASSERT_TRUE(impostor.Bound);
  ZNetworkClient* client = Host.CreateNetworkClient(false);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->ScanForAvailableServers(), 0);
  ENetAddress scanner;
  ASSERT_TRUE(session.WaitForQuery(scanner, 5000));

  WhDpnAppDesc desc;
  desc.Size = sizeof(desc);
  desc.Application = Host.GetApplicationGuid();
  desc.Instance = WhGuid::Random();
  desc.SessionName = u"Impostor";
  impostor.Answer(scanner, desc);
  desc.SessionName = u"Real";
  session.Answer(scanner, desc);
  // The two answers come to the scan's socket in the order sent: once the
  // session's is noticed, the impostor's first one has been read and judged.
  ASSERT_TRUE(Host.PumpUntil([&] { return !Host.NoticesOf(WM_LOBBY_SERVERFOUND).empty(); }, 60000));
  const std::vector<ZFoundServerNotice> found = client->GetFoundServers();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].Name, "Real");
  ASSERT_EQ(Host.NoticesOf(WM_LOBBY_SERVERFOUND).size(), 1u);
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_SERVERFOUND)[0].Text, "Real");
}

} // namespace
