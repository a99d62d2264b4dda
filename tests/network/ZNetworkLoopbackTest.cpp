// Server, in-process and session-layer clients and raw peers on 127.0.0.1.
#include "core/ZPyBinding.h"
#include "network/ZLobbyMessage.h"
#include "network/ZLobbyPlayer.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhDirectPlayLobbiedApp.h"
#include "platform/WhDirectPlayServer.h"
#include "platform/WhSessionPackets.h"
#include "platform/WhSessionThread.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/network/WhRawSessionPeer.h"
#include "tests/network/ZLobbyTestHost.h"

#include "core/ZMessageDispatcher.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace ZLobbyTest;

namespace {

std::vector<std::uint8_t> Record(const ZLobbyMessage& m) {
  std::uint8_t out[ZLobbyMessage::MaxSize];
  const std::size_t n = m.Write(out);
  return std::vector<std::uint8_t>(out, out + n);
}

class LoopbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    Port = FreePort();
    ASSERT_NE(Port, 0);
    WriteModules(LoopbackNetwork(Port));
    ZScriptTest::RunScript("ready_calls = []\n"
                           "def on_ready(*args):\n"
                           "    ready_calls.append(args)\n");
    AddScriptHandler(4, 6, "on_ready");
  }
  void TearDown() override {
    Host.CloseAll();
    RemoveScriptHandler(4, 6, "on_ready");
    ZNetworkClient::SetConnectWait(ZNetworkClient::DefaultConnectWaitMs);
    ZNetworkClient::SetDrainBudget(ZNetworkClient::DefaultDrainBudgetMs);
    ZNetworkServer::SetDrainBudget(ZNetworkServer::DefaultDrainBudgetMs);
    Host.OnNotice = nullptr;
  }

  ZNetworkClient* ScanningClient(const char* name) {
    ZNetworkClient* client = Host.CreateNetworkClient(false);
    if (client == nullptr) return nullptr;
    client->SetName(name);
    EXPECT_EQ(client->ScanForAvailableServers(), 0);
    return client;
  }
  bool HeldBy(const char* key, ZNetworkClient* client) {
    const ZPythonObject holder = ZScriptTest::Eval((std::string("__import__('overlandcharacters').Players['") + key + "'].NetworkClient").c_str());
    return holder.GetObject() == client->GetPyObject().GetObject();
  }

  // A raw peer scans the host, joins under `name` and is seated at the host and
  // at the local client.
  bool SeatRawPeer(WhRawSessionPeer& peer, const char16_t* name, ZNetworkClient* local, DPNID& id) {
    const WhGuid app = Host.GetApplicationGuid();
    WhDpnAppDesc desc;
    return WhRawSessionPeer::Query(static_cast<std::uint16_t>(Port), app, desc) &&
           peer.Connect(static_cast<std::uint16_t>(Port)) && peer.Handshake(app, desc.Instance, name, id) &&
           Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 2 && local->GetPlayers().size() == 2; }, 5000);
  }

  int Port = 0;
  TestHost Host;
};

TEST_F(LoopbackTest, RemotePlayerScansJoinsGetsReadyChatsAndLeaves) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ASSERT_EQ(Host.Server->GetPort(), Port);
  ZNetworkClient* local = Host.Join("Local");
  ZNetworkClient* remote = ScanningClient("Remote");
  ASSERT_NE(remote, nullptr);
  // The host answers every query; the session stays one entry.
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetFoundServers().size() == 1; }, 5000));
  Host.PumpUntil([] { return false; }, 1300);
  const std::vector<ZFoundServerNotice> found = remote->GetFoundServers();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].Name, "Test session");
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_SERVERFOUND).size(), 1u);

  ASSERT_TRUE(remote->ConnectToFound(0));
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetPlayers().size() == 2 && Host.Server->GetPlayers().size() == 2; }, 5000));
  const std::vector<ZLobbyPlayer> seen = remote->GetPlayers();
  EXPECT_STREQ(seen[0].Name, "Remote");
  EXPECT_GE(seen[0].Id, WhDpnFirstPlayerId);
  EXPECT_EQ(remote->GetOwnId(), seen[0].Id);
  EXPECT_STREQ(seen[1].Name, "Local");
  EXPECT_EQ(local->GetPlayers().size(), 2u);

  remote->SendReady("Brom");
  ASSERT_TRUE(Host.PumpUntil([] { return ZScriptTest::Eval("len(ready_calls)").AsInt() >= 1; }, 5000));
  Host.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(ZScriptTest::Eval("len(ready_calls)").AsInt(), 1);
  EXPECT_EQ(ZScriptTest::Eval("ready_calls[0][0]").AsInt(), static_cast<int>(remote->GetOwnId()));
  EXPECT_EQ(std::string(ZScriptTest::Eval("ready_calls[0][1]").AsString()), "Brom");
  EXPECT_STREQ(Host.Server->GetPlayers()[1].Character, "Brom");

  local->SendChat("from the host");
  remote->SendChat("from afar");
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.NoticesOf(WM_LOBBY_CHAT).size() >= 4; }, 5000));
  int afar = 0;
  for (const Notice& n : Host.NoticesOf(WM_LOBBY_CHAT)) afar += n.Text == "from afar";
  EXPECT_EQ(afar, 2);

  Host.RemoveNetworkClient(remote);
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 1; }, 8000));
  EXPECT_EQ(local->GetPlayers().size(), 1u);
  const std::vector<Notice> gone = Host.NoticesOf(WM_LOBBY_DISCONNECTED);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].Page, ZLobbyPage_Server);
  EXPECT_EQ(gone[0].Text, "Remote");
  EXPECT_EQ(Host.Server->GetPlayerCounter(), 1);
}

TEST_F(LoopbackTest, ConnectGivesUpWhenTheHostNeverAnswers) {
  WhDpnAppDesc desc;
  desc.Application = Host.GetApplicationGuid();
  desc.Instance = WhGuid::Random();
  desc.SessionName = u"Silent";
  WhRawSessionPeer silent;
  ASSERT_TRUE(silent.ListenSilently(static_cast<std::uint16_t>(Port), desc));
  ZNetworkClient* client = ScanningClient("Waiting");
  ASSERT_NE(client, nullptr);
  for (int i = 0; i < 300 && client->GetFoundServers().empty(); ++i) silent.Service(10);
  ASSERT_EQ(client->GetFoundServers().size(), 1u);
  ZNetworkClient::SetConnectWait(400);
  std::thread host([&] { silent.Service(1500); }); // accepts the connection, never the handshake
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->ConnectToFound(0));
  const auto waited = std::chrono::steady_clock::now() - start;
  host.join();
  EXPECT_GE(waited, std::chrono::milliseconds(350));
  EXPECT_LT(waited, std::chrono::milliseconds(ZNetworkClient::DefaultConnectWaitMs)); // the wait set, not the default
  EXPECT_FALSE(client->ConnectToFound(1)); // outside the found list
}

TEST_F(LoopbackTest, SeventhPlayerIsRefused) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  for (int i = 0; i < 6; ++i) Host.Join(("P" + std::to_string(i)).c_str());
  ZNetworkClient* late = ScanningClient("Late");
  ASSERT_TRUE(Host.PumpUntil([&] { return late->GetFoundServers().size() == 1; }, 5000));
  EXPECT_FALSE(late->ConnectToFound(0));
  Host.PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Host.Server->GetPlayers().size(), 6u);
  EXPECT_TRUE(late->GetPlayers().empty());
}

TEST_F(LoopbackTest, HostilePeersChangeNoSeat) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* local = Host.Join("Local");
  local->SendReady("Alda");
  ASSERT_TRUE(HeldBy("Alda", local));
  const WhGuid app = Host.GetApplicationGuid();
  WhDpnAppDesc desc;
  ASSERT_TRUE(WhRawSessionPeer::Query(static_cast<std::uint16_t>(Port), app, desc));
  // The seeds carry a fixed instance in place of the session's random one, so
  // that every run of the suite leaves the fuzz stage the same inputs.
  WhGuid seedInstance;
  for (std::uint8_t i = 0; i < 16; ++i) seedInstance.Bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  WhDpnAppDesc seedDesc = desc;
  seedDesc.Instance = seedInstance;
  const std::vector<std::uint8_t> answer = WhSessionPackets::BuildAnswer(seedDesc);
  WhWriteFuzzSeed("session_packet", "answer", std::string(answer.begin(), answer.end()));

  // Records before the handshake, and a handshake of another program or session: refused.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    WhRawSessionPeer peer;
    ASSERT_TRUE(peer.Connect(static_cast<std::uint16_t>(Port)));
    DPNID id = 0;
    WhGuid other = WhGuid::Random();
    if (kind == 0) {
      peer.Send(Record(ZLobbyMessage::Chat("too early")));
      peer.Service(500);
    } else {
      EXPECT_FALSE(peer.Handshake(kind == 1 ? other : app, kind == 2 ? other : desc.Instance, u"Bad", id));
      peer.Service(300);
    }
    EXPECT_FALSE(peer.Connected());
    Host.Frame();
    EXPECT_EQ(Host.Server->GetPlayers().size(), 1u);
  }
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_CHAT).empty());

  WhRawSessionPeer peer;
  ASSERT_TRUE(peer.Connect(static_cast<std::uint16_t>(Port)));
  DPNID id = 0;
  ASSERT_TRUE(peer.Handshake(app, desc.Instance, u"Mallory", id));
  const std::vector<std::uint8_t> handshake = WhSessionPackets::BuildHandshake(app, seedInstance, u"Mallory");
  WhWriteFuzzSeed("session_packet", "handshake", std::string(handshake.begin(), handshake.end()));
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 2; }, 3000));
  EXPECT_EQ(id, Host.Server->GetPlayers()[1].Id);

  const std::uint32_t localId = local->GetOwnId();
  std::vector<std::uint8_t> noNul = Record(ZLobbyMessage::PlayerReady(localId, ""));
  std::fill(noNul.begin() + 8, noNul.end(), 'C');
  const std::vector<std::vector<std::uint8_t>> hostile = {
      Record(ZLobbyMessage::PlayerReady(localId, "Alda")), // held by the local player, named with its id
      Record(ZLobbyMessage::PlayerReady(id, "Nobody")),
      noNul,
      Record(ZLobbyMessage::PlayerJoined(localId, "Impostor")),
      Record(ZLobbyMessage::PlayerLeft(localId)),
      Record(ZLobbyMessage::YourId(localId)),
      Record(ZLobbyMessage::StartGame()),
  };
  for (const auto& r : hostile) peer.Send(r);
  for (std::int32_t type : {ZLobbyMsg_PlayerReady, ZLobbyMsg_Chat}) {
    ZLobbyMessage m;
    m.Type = type;
    const std::vector<std::uint8_t> full = Record(m);
    for (std::size_t n = 1; n < full.size(); n += (n < 30 ? 1 : 37))
      peer.Send(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  peer.Service(300);
  Host.PumpUntil([] { return false; }, 300);
  ASSERT_TRUE(peer.Connected());
  std::vector<ZLobbyPlayer> players = Host.Server->GetPlayers();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_STREQ(players[0].Character, "Alda");
  EXPECT_FALSE(players[1].Ready_b);
  EXPECT_TRUE(HeldBy("Alda", local));
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_STARTGAME).empty());
  EXPECT_TRUE(Host.NoticesOf(WM_LOBBY_CHAT).empty());
  EXPECT_EQ(local->GetPlayers().size(), 2u);

  // A free character is taken by the sending peer whatever id the record names.
  peer.Send(Record(ZLobbyMessage::PlayerReady(localId, "Cyra")));
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers()[1].Ready_b; }, 3000));
  players = Host.Server->GetPlayers();
  EXPECT_STREQ(players[1].Character, "Cyra");
  EXPECT_STREQ(players[0].Character, "Alda");

  // An oversized packet drops the peer.
  peer.Send(std::vector<std::uint8_t>(5000, 7));
  for (int i = 0; i < 200 && peer.Connected(); ++i) peer.Service(10);
  EXPECT_FALSE(peer.Connected());
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 1; }, 3000));
  EXPECT_EQ(local->GetPlayers().size(), 1u);

  // A flood between two frames drops the flooding peer once 256 records wait.
  WhRawSessionPeer flood;
  ASSERT_TRUE(flood.Connect(static_cast<std::uint16_t>(Port)));
  ASSERT_TRUE(flood.Handshake(app, desc.Instance, u"Flood", id));
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 2; }, 3000));
  for (int i = 0; i < 400; ++i) flood.Send(Record(ZLobbyMessage::Chat("spam")));
  for (int i = 0; i < 300 && flood.Connected(); ++i) flood.Service(10);
  EXPECT_FALSE(flood.Connected());
  Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 1; }, 3000);
  EXPECT_EQ(Host.Server->GetPlayers().size(), 1u);
  EXPECT_LE(Host.NoticesOf(WM_LOBBY_CHAT).size(), 256u);
  EXPECT_TRUE(HeldBy("Alda", local));
}

// Two readies sent before the host saw either: Alda, then Brom, which the
// host's own player holds. The host keeps Alda, so Alda is what the remote
// player chose: its character, its entry and its side, and Brom stays the host's.
TEST_F(LoopbackTest, AReadyTheHostRefusedDoesNotBecomeTheClientsChoice) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* local = Host.Join("Local");
  local->SendReady("Brom");
  ASSERT_TRUE(HeldBy("Brom", local));
  ZNetworkClient* remote = ScanningClient("Remote");
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetFoundServers().size() == 1; }, 5000));
  ASSERT_TRUE(remote->ConnectToFound(0));
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetOwnId() != 0 && remote->GetPlayers().size() == 2; }, 5000));

  remote->SendReady("Alda");
  remote->SendReady("Brom");
  ASSERT_TRUE(Host.PumpUntil([&] {
    for (const ZLobbyPlayer& p : remote->GetPlayers())
      if (p.Id == remote->GetOwnId() && p.Ready_b) return true;
    return false;
  }, 5000));
  Host.PumpUntil([] { return false; }, 300); // a relay of Brom would have come by now
  EXPECT_STREQ(Host.Server->GetPlayers()[1].Character, "Alda");
  EXPECT_STREQ(remote->GetCharacterName(), "Alda");
  EXPECT_TRUE(HeldBy("Alda", remote));
  EXPECT_TRUE(HeldBy("Brom", local));
  EXPECT_EQ(remote->GetCharacter().GetObject(),
            ZScriptTest::Eval("__import__('overlandcharacters').Players['Alda']").GetObject());
  EXPECT_EQ(remote->GetGroupID(), 1);
}

// Any host on the network may answer a scan, with as many made-up sessions as
// it likes: a scan keeps the first 64, says once on the console that it drops
// the rest, and tells the lobby of each kept one. A scan of one host takes
// answers from that host only.
TEST_F(LoopbackTest, AScanKeepsSixtyFourSessionsFromTheHostItAsked) {
  WhDebugCapture console;
  ZNetworkClient* client = ScanningClient("Counting");
  ASSERT_NE(client, nullptr);
  const int forged = 200;
  ASSERT_EQ(WhRawSessionPeer::AnswerWithForgedSessions(static_cast<std::uint16_t>(Port), Host.GetApplicationGuid(), forged),
            forged);
  ASSERT_TRUE(Host.PumpUntil([&] { return client->GetFoundServers().size() >= ZNetworkClient::MaxFoundServers; }, 5000));
  Host.PumpUntil([] { return false; }, 300);
  const std::vector<ZFoundServerNotice> found = client->GetFoundServers();
  ASSERT_EQ(found.size(), 64u);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(std::string(found[i].Name), "Forged " + std::to_string(63 - i));
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_SERVERFOUND).size(), 64u);
  const std::string said = console.Text();
  const std::string line = "Lobby: 64 sessions found; further sessions of this scan are dropped\n";
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line));

  // A new scan starts empty. Asked at 0.0.0.0, which this system takes for its
  // own loopback, the forger gets the query but answers from 127.0.0.1, which
  // is not the host asked: nothing is found.
  WriteModules("PortNumber = " + std::to_string(Port) + "\nScanHost = '0.0.0.0'\n");
  ASSERT_EQ(client->ScanForAvailableServers(), 0);
  EXPECT_TRUE(client->GetFoundServers().empty());
  EXPECT_GT(WhRawSessionPeer::AnswerWithForgedSessions(static_cast<std::uint16_t>(Port), Host.GetApplicationGuid(), 4), 0);
  Host.PumpUntil([] { return false; }, 500);
  EXPECT_TRUE(client->GetFoundServers().empty());
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_SERVERFOUND).size(), 64u);
  // Broadcast scans take every host's answer.
  EXPECT_TRUE(WhSession::IsBroadcastHost(ENET_HOST_BROADCAST));
  ENetAddress loopback;
  ASSERT_EQ(enet_address_set_host_ip(&loopback, "127.0.0.1"), 0);
  EXPECT_FALSE(WhSession::IsBroadcastHost(loopback.host));
}

// Closing a client while the host's records wait in its queue and still stream
// in: nothing the layer delivered is left for the closed client to drain.
TEST_F(LoopbackTest, AClosedClientDrainsNothing) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* remote = ScanningClient("Remote");
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetFoundServers().size() == 1; }, 5000));
  ASSERT_TRUE(remote->ConnectToFound(0));
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetPlayers().size() == 1; }, 5000));
  std::uint8_t chat[ZLobbyMessage::MaxSize];
  const std::size_t size = ZLobbyMessage::Chat("stream").Write(chat);
  Host.Server->SendToPlayer(chat, size, 0);
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.NoticesOf(WM_LOBBY_CHAT).size() == 1; }, 5000));
  // Nothing drains now: the client's queue fills while the rest are on their way.
  const std::size_t queued = remote->GetInboundCount();
  for (int i = 0; i < 3000; ++i) Host.Server->SendToPlayer(chat, size, 0);
  for (int i = 0; i < 500 && remote->GetInboundCount() < queued + 100; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(remote->GetInboundCount(), queued + 100);
  remote->Close();
  EXPECT_EQ(remote->GetInboundCount(), 0u);
  Host.PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_CHAT).size(), 1u);
  EXPECT_EQ(remote->GetInboundCount(), 0u);
}

// One sender's chat is relayed within its share, a burst and then a steady
// rate, while another sender's lines still get through.
TEST_F(LoopbackTest, OneSendersChatIsRelayedWithinItsShare) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* flooder = Host.Join("Flood");
  ZNetworkClient* other = Host.Join("Other");
  const auto heard = [&](const std::string& text) {
    std::size_t n = 0;
    for (const auto& notice : Host.NoticesOf(WM_LOBBY_CHAT)) n += notice.Text == text;
    return n;
  };
  other->SendChat("hello");
  const std::size_t listeners = heard("hello"); // each in-process player tells of a line
  ASSERT_GT(listeners, 0u);

  const auto began = std::chrono::steady_clock::now();
  constexpr int Lines = 200;
  for (int i = 0; i < Lines; ++i) flooder->SendChat("spam");
  other->SendChat("from another");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t spam = heard("spam") / listeners;
  EXPECT_GE(spam, static_cast<std::size_t>(ZNetworkServer::ChatBurstLines));
  EXPECT_LE(static_cast<double>(spam), ZNetworkServer::ChatBurstLines + ZNetworkServer::ChatLinesPerSecond * seconds + 1.0);
  EXPECT_EQ(heard("from another"), listeners);
}

// A host's records that outnumber the client's queue while its main thread is
// away: chat past the queue's cap is dropped, the seat records never are; at
// twice the cap the layer's thread stops and waits for a drain, and a Close
// lets it go.
TEST_F(LoopbackTest, AFullQueueDropsChatButNoSeatRecord) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  const auto connect = [&](const char* name) {
    ZNetworkClient* remote = ScanningClient(name);
    EXPECT_NE(remote, nullptr);
    if (remote == nullptr) return remote;
    EXPECT_TRUE(Host.PumpUntil([&] { return remote->GetFoundServers().size() == 1; }, 5000));
    EXPECT_TRUE(remote->ConnectToFound(0));
    EXPECT_TRUE(Host.PumpUntil([&] { return remote->GetOwnId() != 0 && remote->GetPlayers().size() >= 1; }, 5000));
    return remote;
  };
  const auto send = [&](const ZLobbyMessage& m, int times) {
    const std::vector<std::uint8_t> r = Record(m);
    for (int i = 0; i < times; ++i) Host.Server->SendToPlayer(r.data(), r.size(), 0);
  };
  // Waits, without draining, until the layer has handed in that many records.
  const auto handedIn = [](ZNetworkClient* c, std::uint64_t count) {
    for (int i = 0; i < 3000 && c->GetLayerRecordCount() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return c->GetLayerRecordCount() >= count;
  };
  constexpr int Cap = static_cast<int>(ZNetworkClient::MaxInbound);
  constexpr int Held = static_cast<int>(ZNetworkClient::MaxInboundHeld);

  ZNetworkClient* remote = connect("Remote");
  ASSERT_NE(remote, nullptr);
  const std::uint32_t own = remote->GetOwnId();
  const std::size_t chatsBefore = Host.NoticesOf(WM_LOBBY_CHAT).size();
  std::uint64_t start = remote->GetLayerRecordCount();
  // A full queue of chat, more chat, then seat records up to twice the cap and past it.
  send(ZLobbyMessage::Chat("flood"), Cap + 50);
  send(ZLobbyMessage::YourId(own), Cap + 40);
  send(ZLobbyMessage::PlayerReady(own, "Cyra"), 1);
  ASSERT_TRUE(handedIn(remote, start + Cap + 50 + Held - Cap + 1));
  EXPECT_EQ(remote->GetInboundCount(), static_cast<std::size_t>(Held)); // the next record waits in the layer
  ASSERT_TRUE(Host.PumpUntil([&] {
    for (const ZLobbyPlayer& p : remote->GetPlayers())
      if (p.Id == own && p.Ready_b) return std::string(p.Character) == "Cyra";
    return false;
  }, 10000));
  EXPECT_EQ(remote->GetLayerRecordCount() - start, static_cast<std::uint64_t>(2 * Cap + 91));
  EXPECT_EQ(Host.NoticesOf(WM_LOBBY_CHAT).size() - chatsBefore, static_cast<std::size_t>(Cap));
  EXPECT_TRUE(HeldBy("Cyra", remote));

  // A client closed while its layer's thread waits for room closes.
  start = remote->GetLayerRecordCount();
  send(ZLobbyMessage::YourId(own), Held + 10);
  ASSERT_TRUE(handedIn(remote, start + Held + 1));
  remote->Close();
  EXPECT_TRUE(remote->IsClosed());
  EXPECT_EQ(remote->GetInboundCount(), 0u);
}

// The layer's own handshake limit: a peer that connects and says nothing is
// dropped once the limit passes and never becomes a player; one that answers
// in time stays. The engine's limit is 5 s; the test sets a shorter one.
TEST(SessionLayer, APeerSilentPastTheHandshakeLimitIsDropped) {
  EXPECT_EQ(WhDirectPlayServer::DefaultHandshakeTimeoutMs, 5000u);
  struct Seen {
    std::mutex Lock;
    std::vector<DPNID> Created;
    std::vector<DPNID> Destroyed;
  } seen;
  WhDirectPlayServer server;
  ASSERT_EQ(server.Initialize(&seen, [](void* context, DWORD id, void* message) -> HRESULT {
    Seen* s = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> g(s->Lock);
    if (id == DPN_MSGID_CREATE_PLAYER) s->Created.push_back(static_cast<WhDpnMsgCreatePlayer*>(message)->PlayerId);
    if (id == DPN_MSGID_DESTROY_PLAYER) s->Destroyed.push_back(static_cast<WhDpnMsgDestroyPlayer*>(message)->PlayerId);
    return DPN_OK;
  }, 0), DPN_OK);
  const int limitMs = 1000;
  server.SetHandshakeTimeout(limitMs);
  const int port = FreePort();
  WhDirectPlayAddress address;
  address.SetSP(true);
  address.AddComponentHostName("127.0.0.1");
  address.AddComponentPort(static_cast<DWORD>(port));
  WhDpnAppDesc desc;
  desc.Size = sizeof(desc);
  desc.Flags = DPNSESSION_CLIENT_SERVER;
  for (int i = 0; i < 16; ++i) desc.Application.Bytes[i] = static_cast<std::uint8_t>(0x30 + i);
  desc.SessionName = u"Limit";
  ASSERT_EQ(server.Host(desc, &address, 1, 0), DPN_OK);
  ASSERT_EQ(server.GetApplicationDesc(desc), DPN_OK);

  WhRawSessionPeer silent, slow;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(silent.Connect(static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(slow.Connect(static_cast<std::uint16_t>(port)));
  slow.Service(limitMs / 4);
  DPNID id = 0;
  ASSERT_TRUE(slow.Handshake(desc.Application, desc.Instance, u"Slow", id)); // a quarter of the limit: in time
  // Never dropped before the limit; when after it is the server thread's turn
  // (the bound is a safety net).
  const auto giveUp = start + std::chrono::milliseconds(limitMs + 10000);
  while (silent.Connected() && std::chrono::steady_clock::now() < giveUp) {
    silent.Service(10);
    slow.Service(1);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(silent.Connected());
  EXPECT_GE(waited, std::chrono::milliseconds(limitMs - 50));
  slow.Service(200);
  EXPECT_TRUE(slow.Connected());
  server.Close(0);
  std::lock_guard<std::mutex> g(seen.Lock);
  // The host's own player and the slow peer; the silent one never was a player.
  ASSERT_EQ(seen.Created.size(), 2u);
  EXPECT_EQ(seen.Created[1], id);
  for (DPNID gone : seen.Destroyed) EXPECT_NE(gone, 0u);
}

// One lobbied-application object per process: the first session-layer
// client's Init makes it, later clients share it, such a client's Close closes
// and releases it; in-process clients and clients never initialised leave it alone.
TEST_F(LoopbackTest, SessionClientsShareOneLobbiedApplication) {
  const int before = WhDirectPlayLobbiedApp::LiveCount();
  ASSERT_FALSE(ZNetworkClient::HasLobbiedApplication());
  ZNetworkClient* local = Host.CreateNetworkClient(true);
  EXPECT_FALSE(ZNetworkClient::HasLobbiedApplication());
  ZNetworkClient* first = Host.CreateNetworkClient(false);
  ZNetworkClient* second = Host.CreateNetworkClient(false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(ZNetworkClient::HasLobbiedApplication());
  EXPECT_EQ(WhDirectPlayLobbiedApp::LiveCount(), before + 1);
  {
    ZNetworkClient bare; // as the script type's CreateInnerData makes it
    bare.Close();
  }
  local->Close();
  EXPECT_TRUE(ZNetworkClient::HasLobbiedApplication());
  first->Close();
  EXPECT_FALSE(ZNetworkClient::HasLobbiedApplication());
  EXPECT_EQ(WhDirectPlayLobbiedApp::LiveCount(), before);
  second->Close(); // nothing left to release
  ZNetworkClient* third = Host.CreateNetworkClient(false);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(ZNetworkClient::HasLobbiedApplication());
  Host.CloseAll();
  EXPECT_FALSE(ZNetworkClient::HasLobbiedApplication());
  EXPECT_EQ(WhDirectPlayLobbiedApp::LiveCount(), before);

  // The object's own contract.
  WhDirectPlayLobbiedApp* app = WhDirectPlayLobbiedApp::Create();
  EXPECT_EQ(app->Close(0), DPNERR_UNINITIALIZED);
  EXPECT_EQ(app->Initialize(nullptr, nullptr, 0), DPNERR_INVALIDPARAM);
  const WhDpnMessageHandler ignore = [](void*, DWORD, void*) -> HRESULT { return DPN_OK; };
  EXPECT_EQ(app->Initialize(nullptr, ignore, 0), DPN_OK);
  EXPECT_EQ(app->Initialize(nullptr, ignore, 0), DPNERR_ALREADYINITIALIZED);
  EXPECT_EQ(app->AddRef(), 2u);
  EXPECT_EQ(app->Release(), 1u);
  EXPECT_EQ(app->Release(), 0u); // closed and deleted
  EXPECT_EQ(WhDirectPlayLobbiedApp::LiveCount(), before);
}


// Waits without draining until the client's layer has handed in this many records.
bool LayerReaches(ZNetworkClient* client, std::uint64_t records) {
  for (int i = 0; i < 10000 && client->GetLayerRecordCount() < records; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return client->GetLayerRecordCount() >= records;
}

// The host sends lines the client's layer queues while the client drains: a
// frame's drain takes only what was queued when it began, and it stops once
// its time budget is spent; the rest waits, in order, for the next frames.
TEST_F(LoopbackTest, AFrameDrainTakesWhatWasQueuedWhenItBeganWithinItsBudget) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* remote = ScanningClient("Remote");
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetFoundServers().size() == 1; }, 5000));
  ASSERT_TRUE(remote->ConnectToFound(0));
  ASSERT_TRUE(Host.PumpUntil([&] { return remote->GetPlayers().size() == 1 && remote->GetOwnId() != 0; }, 5000));
  Host.Frame();
  ASSERT_EQ(remote->GetInboundCount(), 0u);
  const std::uint32_t target = remote->GetOwnId();
  int next = 0;
  const auto sendLines = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) {
      const std::vector<std::uint8_t> line = Record(ZLobbyMessage::Chat(("c" + std::to_string(next)).c_str()));
      Host.Server->SendToPlayer(line.data(), line.size(), target);
    }
  };

  ZNetworkClient::SetDrainBudget(600000); // the count alone bounds the drain
  std::uint64_t layer = remote->GetLayerRecordCount();
  sendLines(50);
  ASSERT_TRUE(LayerReaches(remote, layer + 50));
  bool refilled = false;
  Host.OnNotice = [&](UINT message) {
    if (message != WM_LOBBY_CHAT || refilled) return;
    refilled = true;
    sendLines(50); // they arrive while the drain runs
    EXPECT_TRUE(LayerReaches(remote, layer + 100));
  };
  std::uint64_t drained = remote->GetDrainedCount();
  remote->DrainInbound();
  EXPECT_TRUE(refilled);
  EXPECT_EQ(remote->GetDrainedCount() - drained, 50u);
  EXPECT_EQ(remote->GetInboundCount(), 50u);
  Host.OnNotice = nullptr;

  ZNetworkClient::SetDrainBudget(0); // one item per frame
  layer = remote->GetLayerRecordCount();
  sendLines(3);
  ASSERT_TRUE(LayerReaches(remote, layer + 3));
  ASSERT_EQ(remote->GetInboundCount(), 53u);
  drained = remote->GetDrainedCount();
  remote->DrainInbound();
  EXPECT_EQ(remote->GetDrainedCount() - drained, 1u);
  EXPECT_EQ(remote->GetInboundCount(), 52u);

  ZNetworkClient::SetDrainBudget(600000);
  remote->DrainInbound();
  EXPECT_EQ(remote->GetInboundCount(), 0u);
  const std::vector<Notice> lines = Host.NoticesOf(WM_LOBBY_CHAT);
  ASSERT_EQ(lines.size(), 103u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].Text, "c" + std::to_string(i));
}

// Waits without draining until the server's layer has queued this many events,
// serving the peer meanwhile so that what it sent goes out.
bool ServerQueues(ZNetworkServer* server, WhRawSessionPeer& peer, std::uint64_t events) {
  for (int i = 0; i < 5000 && server->GetQueuedEventCount() < events; ++i) peer.Service(1);
  return server->GetQueuedEventCount() >= events;
}

// The same bound for the host: a remote player's lines arrive while the host
// drains, and its drain takes only what was queued when it began, or one event
// once its budget is spent; the rest is handled in order in the next frames.
TEST_F(LoopbackTest, AHostDrainTakesWhatWasQueuedWhenItBeganWithinItsBudget) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* local = Host.Join("Local");
  WhRawSessionPeer peer;
  DPNID id = 0;
  ASSERT_TRUE(SeatRawPeer(peer, u"Talker", local, id));
  ASSERT_EQ(Host.Server->GetEventCount(), 0u);
  int next = 0;
  const auto sendLines = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) peer.Send(Record(ZLobbyMessage::Chat(("h" + std::to_string(next)).c_str())));
  };

  ZNetworkServer::SetDrainBudget(600000); // the count alone bounds the drain
  std::uint64_t queued = Host.Server->GetQueuedEventCount();
  sendLines(20);
  ASSERT_TRUE(ServerQueues(Host.Server, peer, queued + 20));
  bool refilled = false;
  Host.OnNotice = [&](UINT message) {
    if (message != WM_LOBBY_CHAT || refilled) return;
    refilled = true;
    sendLines(20); // they arrive while the drain runs
    EXPECT_TRUE(ServerQueues(Host.Server, peer, queued + 40));
  };
  std::uint64_t drained = Host.Server->GetDrainedEventCount();
  Host.Server->DrainEvents();
  Host.OnNotice = nullptr;
  EXPECT_TRUE(refilled);
  EXPECT_EQ(Host.Server->GetDrainedEventCount() - drained, 20u);
  EXPECT_EQ(Host.Server->GetEventCount(), 20u);

  ZNetworkServer::SetDrainBudget(0); // one event per frame
  queued = Host.Server->GetQueuedEventCount();
  sendLines(3);
  ASSERT_TRUE(ServerQueues(Host.Server, peer, queued + 3));
  drained = Host.Server->GetDrainedEventCount();
  Host.Server->DrainEvents();
  EXPECT_EQ(Host.Server->GetDrainedEventCount() - drained, 1u);
  EXPECT_EQ(Host.Server->GetEventCount(), 22u);

  ZNetworkServer::SetDrainBudget(600000);
  Host.Server->DrainEvents();
  EXPECT_EQ(Host.Server->GetEventCount(), 0u);
  const std::vector<Notice> lines = Host.NoticesOf(WM_LOBBY_CHAT);
  ASSERT_EQ(lines.size(), 43u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].Text, "h" + std::to_string(i));
}

// A peer re-sends its ready as fast as it can: the host takes and relays only
// that sender's share, and every seat still agrees with what was relayed.
TEST_F(LoopbackTest, AReadyFloodIsHeldToTheSendersShare) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* local = Host.Join("Local");
  WhRawSessionPeer peer;
  DPNID id = 0;
  ASSERT_TRUE(SeatRawPeer(peer, u"Flood", local, id));
  const int readies = 200;
  for (int i = 0; i < readies; ++i) peer.Send(Record(ZLobbyMessage::PlayerReady(id, i % 2 == 0 ? "Brom" : "Cyra")));
  peer.Send(Record(ZLobbyMessage::Chat("end"))); // handled after every ready above
  const auto ended = [&] {
    for (const auto& r : peer.Received) {
      ZLobbyMessage m;
      if (ZLobbyMessage::Parse(r.data(), r.size(), m) && m.Type == ZLobbyMsg_Chat && std::string(m.Text) == "end") return true;
    }
    return false;
  };
  for (int i = 0; i < 2000 && peer.Connected() && !ended(); ++i) {
    peer.Service(2);
    Host.Frame();
  }
  ASSERT_TRUE(peer.Connected());
  ASSERT_TRUE(ended());
  std::string last;
  int relayed = 0;
  for (const auto& r : peer.Received) {
    ZLobbyMessage m;
    if (!ZLobbyMessage::Parse(r.data(), r.size(), m) || m.Type != ZLobbyMsg_PlayerReady || m.Id != id) continue;
    ++relayed;
    last = m.Text;
  }
  EXPECT_GE(relayed, 1);
  EXPECT_LT(relayed, readies / 4);
  const std::vector<ZLobbyPlayer> seats = Host.Server->GetPlayers();
  ASSERT_EQ(seats.size(), 2u);
  EXPECT_STREQ(seats[1].Character, last.c_str());
  const std::vector<ZLobbyPlayer> seen = local->GetPlayers();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_STREQ(seen[1].Character, last.c_str());
}

// A peer that joins and goes without a word frees its seat, at the host and at
// the players still there, once the layer gives up on its silence.
TEST_F(LoopbackTest, AVanishedPeerFreesItsSeat) {
  ASSERT_NE(Host.MakeServer(true), nullptr);
  ZNetworkClient* local = Host.Join("Local");
  WhRawSessionPeer peer;
  DPNID id = 0;
  ASSERT_TRUE(SeatRawPeer(peer, u"Gone", local, id));
  peer.Vanish();
  // Nothing more comes from the peer: the seat goes when the layer drops it for
  // its silence (a few seconds). The bound is a safety net.
  ASSERT_TRUE(Host.PumpUntil([&] { return Host.Server->GetPlayers().size() == 1 && local->GetPlayers().size() == 1; }, 30000));
  EXPECT_EQ(Host.Server->GetPlayers()[0].Id, local->GetOwnId());
  EXPECT_EQ(local->GetPlayers()[0].Id, local->GetOwnId());
}

} // namespace
