// The lobby across processes on 127.0.0.1: lobby peers (tests/network/
// WhLobbyPeerMain.cpp) as hosts and clients, and the real game hosting on test
// data, each on a free port. Each step waits for the processes' own lines
// (or the game's file) that say the last one happened; the time limits are
// safety nets for a process that hangs.
#include "game/ZApplication.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/game/ZGameTestHost.h"
#include "network/ZLobbyMessage.h"
#include "tests/network/WhChildProcess.h"
#include "tests/network/WhRawSessionPeer.h"
#include "tests/network/WhRejoinFlood.h"
#include "tests/network/ZLobbyTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using namespace ZLobbyTest;

namespace {

// Safety nets, far above what a busy machine takes: a process's start-up under
// the sanitizers, and one exchange over the loopback.
constexpr int StartMs = 120000;
constexpr int StepMs = 60000;

std::string Hex(const std::uint8_t bytes[16]) {
  std::string out;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    out += two;
  }
  return out;
}

const std::vector<std::string>& ChildEnvironment() {
  static const std::vector<std::string> env = {"WH_BATCH=1", "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER=offscreen",
                                               "SDL_AUDIODRIVER=dummy"};
  return env;
}

// A folder the lobby peers run in: the script modules the lobby reads.
class PeerFolder {
public:
  explicit PeerFolder(int port) : Port(port) {
    Folder.Write("data/scripts/gamescript.py", "def Initialize():\n    return None\n");
    Folder.Write("data/scripts/globalscript.py", "GT_GENERAL = 2\nGM_INITGAME = 1\nGM_HALTGAME = 2\nGM_STARTGAME = 3\n"
                                                 "GT_NETWORK = 4\nGM_PLAYER_READY = 6\n");
    Folder.Write("data/scripts/network.py", LoopbackNetwork(port));
    Folder.Write("data/scripts/overlandcharacters.py", OverlandCharactersText());
  }
  // A new peer of the application id, started in this folder.
  std::unique_ptr<WhChildProcess> Peer(const std::string& application) const {
    auto p = std::make_unique<WhChildProcess>();
    EXPECT_TRUE(p->Start(WH_LOBBY_PEER, {application, "1800"}, Folder.Path(), ChildEnvironment()));
    return p;
  }
  // A peer hosting a session of that name on the folder's port, with one
  // in-process player of that name; null when the hosting did not come about.
  std::unique_ptr<WhChildProcess> Host(const std::string& application, const std::string& session,
                                       const std::string& localPlayer) const {
    auto host = Peer(application);
    host->Send("host " + session);
    if (!host->WaitForLine("hosting " + std::to_string(Port), StartMs)) return nullptr;
    host->Send("local " + localPlayer);
    return host;
  }
  int Port;
  WhTempFolder Folder;
};

std::string TestApplication() {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0x51 + i);
  return Hex(bytes);
}

// Joins a peer to the one session its scan finds; true once it is in with `players` players.
bool Join(WhChildProcess& peer, const std::string& name, std::size_t players) {
  peer.Send("join " + name);
  if (!peer.WaitFor([&] { return peer.CountPrefix("found ") > 0; }, StartMs)) return false;
  peer.Send("connect 0");
  if (!peer.WaitFor([&] { return peer.Count("connected") + peer.Count("connect failed") > 0; }, StepMs + 2000))
    return false;
  if (peer.Count("connected") == 0) return false;
  return peer.WaitFor([&] {
    const std::vector<std::string> lists = peer.WithPrefix("players ");
    return !lists.empty() && static_cast<std::size_t>(std::count(lists.back().begin(), lists.back().end(), ',')) + 1 == players;
  }, StepMs);
}

// Each peer runs a whole frame after its sync: what reached it before (a
// record that came ahead of the line the caller waited for) is in its output.
bool Settle(const std::vector<WhChildProcess*>& peers) {
  std::vector<int> before;
  for (WhChildProcess* p : peers) {
    before.push_back(p->Count("synced"));
    p->Send("sync");
  }
  return WhWaitAll(peers, [&] {
    for (std::size_t i = 0; i < peers.size(); ++i)
      if (peers[i]->Count("synced") <= before[i]) return false;
    return true;
  }, StepMs);
}

// Waits until the peer's scan has taken three answers: the notices they
// brought have all been reported by then.
bool SeesThreeAnswers(WhChildProcess& peer) {
  return peer.WaitFor([&] {
    const std::vector<std::string> told = peer.WithPrefix("answers ");
    return !told.empty() && std::stoull(told.back().substr(8)) >= 3;
  }, StepMs);
}

std::string LastPlayers(WhChildProcess& peer) {
  const std::vector<std::string> lists = peer.WithPrefix("players ");
  return lists.empty() ? "" : lists.back().substr(8);
}

// Asks each peer who holds each character and expects its line.
void ExpectHolders(const std::map<WhChildProcess*, std::string>& expected) {
  for (const auto& [peer, line] : expected) {
    WhChildProcess* p = peer;
    p->Send("holders");
    ASSERT_TRUE(p->WaitFor([p] { return p->CountPrefix("holders ") > 0; }, StepMs));
    EXPECT_EQ(p->WithPrefix("holders ").back(), line);
  }
}

TEST(LobbyProcesses, PeersFindJoinReadyChatAndLeave) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  auto host = folder.Host(app, "Night harbour", "Keeper");
  ASSERT_NE(host, nullptr);

  // The host answers every query of the scan; the session is found once.
  auto ann = folder.Peer(app);
  ann->Send("join Ann");
  ASSERT_TRUE(ann->WaitFor([&] { return ann->CountPrefix("found ") > 0; }, StartMs));
  ASSERT_TRUE(SeesThreeAnswers(*ann));
  EXPECT_EQ(ann->WithPrefix("found "), std::vector<std::string>{"found Night harbour"});
  ann->Send("connect 0");
  ASSERT_TRUE(ann->WaitForLine("connected", StepMs + 2000));
  ASSERT_TRUE(ann->WaitFor([&] { return LastPlayers(*ann) == "Ann,Keeper"; }, StepMs));
  // Its own record first, then the earlier players.
  EXPECT_EQ(ann->WithPrefix("joined "), (std::vector<std::string>{"joined Ann", "joined Keeper"}));

  auto bob = folder.Peer(app);
  ASSERT_TRUE(Join(*bob, "Bob", 3));
  EXPECT_EQ(LastPlayers(*bob), "Bob,Keeper,Ann");

  // A ready reaches the host's script once, and the other remote player's.
  ann->Send("ready Brom");
  ASSERT_TRUE(host->WaitFor([&] { return host->CountPrefix("script-ready ") > 0; }, StepMs));
  ASSERT_TRUE(bob->WaitFor([&] { return bob->CountPrefix("script-ready ") > 0; }, StepMs));
  ASSERT_TRUE(ann->WaitFor([&] { return ann->Count("ready Ann Brom") > 0; }, StepMs));

  // Chat both ways through the host, the sender included.
  ann->Send("chat from Ann");
  host->Send("chat from Keeper");
  std::vector<WhChildProcess*> all = {host.get(), ann.get(), bob.get()};
  ASSERT_TRUE(WhWaitAll(all, [&] {
    for (WhChildProcess* p : all)
      if (p->Count("chat from Ann") < 1 || p->Count("chat from Keeper") < 1) return false;
    return true;
  }, StepMs));
  // Ann's chat came after its ready on the same ordered way, to the host and
  // on to Bob: once it is in, a ready told twice would be in too.
  ASSERT_TRUE(Settle(all));
  EXPECT_EQ(host->WithPrefix("script-ready ").size(), 1u);
  EXPECT_EQ(bob->WithPrefix("script-ready ").size(), 1u);
  EXPECT_NE(host->WithPrefix("script-ready ")[0].find(" Brom"), std::string::npos);
  EXPECT_EQ(ann->CountPrefix("script-ready "), 0); // its own ready is no news to its script
  for (WhChildProcess* p : all) {
    EXPECT_EQ(p->Count("chat from Ann"), 1);
    EXPECT_EQ(p->Count("chat from Keeper"), 1);
  }

  // A killed client leaves: the host says so and the others' lists shrink.
  bob->Kill();
  ASSERT_TRUE(host->WaitForLine("left Bob", StepMs));
  ASSERT_TRUE(ann->WaitFor([&] { return LastPlayers(*ann) == "Ann,Keeper"; }, StepMs));
  EXPECT_EQ(LastPlayers(*host), "Keeper,Ann");
  host->Send("quit");
  ann->Send("quit");
  EXPECT_EQ(host->Wait(StepMs), 0);
  EXPECT_EQ(ann->Wait(StepMs), 0);
}

// A remote player who changes its choice frees its old character on every
// machine: the host and another remote player no longer mark it as held.
TEST(LobbyProcesses, AChangedChoiceFreesTheOldCharacterOnEveryMachine) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  auto host = folder.Host(app, "Night harbour", "Keeper");
  ASSERT_NE(host, nullptr);
  auto ann = folder.Peer(app);
  ASSERT_TRUE(Join(*ann, "Ann", 2));
  auto bob = folder.Peer(app);
  ASSERT_TRUE(Join(*bob, "Bob", 3));

  const auto readies = [](WhChildProcess& p, const std::string& character) {
    int n = 0;
    for (const std::string& line : p.WithPrefix("script-ready "))
      n += line.size() > character.size() && line.compare(line.size() - character.size() - 1, std::string::npos, " " + character) == 0;
    return n;
  };
  ann->Send("ready Alda");
  ASSERT_TRUE(host->WaitFor([&] { return readies(*host, "Alda") > 0; }, StepMs));
  ASSERT_TRUE(bob->WaitFor([&] { return readies(*bob, "Alda") > 0; }, StepMs));
  ann->Send("ready Brom");
  ASSERT_TRUE(host->WaitFor([&] { return readies(*host, "Brom") > 0; }, StepMs));
  ASSERT_TRUE(bob->WaitFor([&] { return readies(*bob, "Brom") > 0; }, StepMs));
  ASSERT_TRUE(ann->WaitFor([&] { return ann->Count("ready Ann Brom") > 0; }, StepMs));

  const std::map<WhChildProcess*, std::string> expected = {
      {host.get(), "holders Alda=none,Brom=remote,Cyra=none,Dunk=none"},
      {bob.get(), "holders Alda=none,Brom=remote,Cyra=none,Dunk=none"},
      {ann.get(), "holders Alda=none,Brom=self,Cyra=none,Dunk=none"}};
  ExpectHolders(expected);
  for (const auto& entry : expected) {
    entry.first->Send("quit");
    EXPECT_EQ(entry.first->Wait(StepMs), 0);
  }
}

// A host that closes its server right after the start (as a start handler
// may) still starts its remote players before they see it go.
TEST(LobbyProcesses, AServerClosedAtTheStartStillStartsItsRemotePlayers) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  auto host = folder.Host(app, "Short harbour", "Keeper");
  ASSERT_NE(host, nullptr);
  auto ann = folder.Peer(app);
  ASSERT_TRUE(Join(*ann, "Ann", 2));
  ann->Send("ready Alda");
  ASSERT_TRUE(host->WaitFor([&] { return host->CountPrefix("script-ready ") > 0; }, StepMs));
  host->Send("start\nclose-server");
  ASSERT_TRUE(host->WaitForLine("start", StepMs));
  EXPECT_TRUE(ann->WaitForLine("start", StepMs));
  host->Send("quit");
  ann->Send("quit");
  EXPECT_EQ(host->Wait(StepMs), 0);
  EXPECT_EQ(ann->Wait(StepMs), 0);
}

// A joined player whose host ends its session learns it, whether the host
// closed it or its program ended without a word (killed), and joins the next
// host that comes up on the same port.
TEST(LobbyProcesses, AJoinerLearnsItsHostIsGoneAndJoinsTheNextOne) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  auto first = folder.Host(app, "First harbour", "Keeper");
  ASSERT_NE(first, nullptr);
  auto ann = folder.Peer(app);
  ASSERT_TRUE(Join(*ann, "Ann", 2));

  // Closed: the host's goodbye ends the session.
  first->Send("close-server");
  ASSERT_TRUE(ann->WaitForLine("ended", StepMs));
  EXPECT_EQ(ann->Count("ended"), 1);
  first->Send("quit");
  EXPECT_EQ(first->Wait(StepMs), 0);

  auto second = folder.Host(app, "Second harbour", "Warden");
  ASSERT_NE(second, nullptr);
  ann->Send("rejoin Ann");
  ASSERT_TRUE(ann->WaitForLine("found Second harbour", StepMs));
  ann->Send("connect 0");
  ASSERT_TRUE(ann->WaitFor([&] { return ann->Count("connected") == 2; }, StepMs + 2000));
  ASSERT_TRUE(ann->WaitFor([&] { return LastPlayers(*ann) == "Ann,Warden"; }, StepMs));

  // Killed: the host falls silent, and the joiner gives it up at the layer's
  // host time-out; the wait is only the test's safety net.
  second->Kill();
  ASSERT_TRUE(ann->WaitFor([&] { return ann->Count("ended") == 2; }, StepMs));

  auto third = folder.Host(app, "Third harbour", "Tiller");
  ASSERT_NE(third, nullptr);
  ann->Send("rejoin Ann");
  ASSERT_TRUE(ann->WaitForLine("found Third harbour", StepMs));
  ann->Send("connect 0");
  ASSERT_TRUE(ann->WaitFor([&] { return ann->Count("connected") == 3; }, StepMs + 2000));
  ASSERT_TRUE(ann->WaitFor([&] { return LastPlayers(*ann) == "Ann,Tiller"; }, StepMs));
  EXPECT_EQ(ann->Count("ended"), 2);
  third->Send("quit");
  ann->Send("quit");
  EXPECT_EQ(third->Wait(StepMs), 0);
  EXPECT_EQ(ann->Wait(StepMs), 0);
}

// A raw peer floods chat at about 1,000 lines a second while one client's
// process spends one long frame (a map load) draining nothing, and an honest
// player readies meanwhile. The held client still gets the ready once it runs
// again, every machine holds the same seats, and the start reaches them all.
TEST(LobbyProcesses, AFloodDuringALongFrameLosesNoSeatAndEveryMachineStarts) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  WhGuid application;
  for (int i = 0; i < 16; ++i) application.Bytes[i] = static_cast<std::uint8_t>(0x51 + i);
  auto host = folder.Host(app, "Flood harbour", "Keeper");
  ASSERT_NE(host, nullptr);
  auto stall = folder.Peer(app);
  ASSERT_TRUE(Join(*stall, "Stall", 2));
  auto honest = folder.Peer(app);
  ASSERT_TRUE(Join(*honest, "Honest", 3));
  WhDpnAppDesc desc;
  ASSERT_TRUE(WhRawSessionPeer::Query(static_cast<std::uint16_t>(port), application, desc));
  WhRawSessionPeer flood;
  DPNID floodId = 0;
  ASSERT_TRUE(flood.Connect(static_cast<std::uint16_t>(port)));
  ASSERT_TRUE(flood.Handshake(application, desc.Instance, u"Flood", floodId));
  std::vector<WhChildProcess*> all = {host.get(), stall.get(), honest.get()};
  const auto seated = [](WhChildProcess& p, std::size_t players) {
    const std::string list = LastPlayers(p);
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1 == players;
  };
  ASSERT_TRUE(WhWaitAll(all, [&] { return seated(*host, 4) && seated(*stall, 4) && seated(*honest, 4); }, StepMs));
  host->Send("ready Alda");
  ASSERT_TRUE(WhWaitAll(all, [&] {
    for (WhChildProcess* p : all)
      if (p->Count("ready Keeper Alda") == 0) return false;
    return true;
  }, StepMs));

  // From here the host sends every player the same records: what the raw peer
  // gets, the held client's layer gets too.
  stall->Send("hold");
  ASSERT_TRUE(stall->WaitFor([&] { return stall->Count("held") > 0 && stall->CountPrefix("layer ") > 0; }, StepMs));
  const std::uint64_t layerAtHold = std::stoull(stall->WithPrefix("layer ").front().substr(6));
  for (int i = 0; i < 200; ++i) flood.Service(1); // whatever was on its way
  const std::size_t before = flood.Received.size();
  std::uint8_t chat[ZLobbyMessage::MaxSize];
  const std::size_t chatSize = ZLobbyMessage::Chat("flood").Write(chat);
  const std::vector<std::uint8_t> line(chat, chat + chatSize);
  // More lines than a client queues, paced so that the host never holds 256 of them unread.
  for (int i = 0; i < 5000 && flood.Connected(); i += 10) {
    for (int k = 0; k < 10; ++k) flood.Send(line);
    flood.Service(10);
  }
  ASSERT_TRUE(flood.Connected());
  honest->Send("ready Brom");
  const auto isHonestReady = [](const std::vector<std::uint8_t>& r) {
    ZLobbyMessage m;
    return ZLobbyMessage::Parse(r.data(), r.size(), m) && m.Type == ZLobbyMsg_PlayerReady && std::string(m.Text) == "Brom";
  };
  bool relayed = false;
  for (int i = 0; i < 3000 && !relayed && flood.Connected(); ++i) {
    flood.Service(10);
    relayed = std::any_of(flood.Received.begin() + static_cast<std::ptrdiff_t>(before), flood.Received.end(), isHonestReady);
  }
  ASSERT_TRUE(relayed);
  // Everything up to the ready has reached the held client's layer before it runs again.
  const std::uint64_t sent = flood.Received.size() - before;
  ASSERT_TRUE(stall->WaitFor([&] {
    const std::vector<std::string> counts = stall->WithPrefix("layer ");
    return std::stoull(counts.back().substr(6)) - layerAtHold >= sent;
  }, 60000));
  stall->Send("release");
  ASSERT_TRUE(stall->WaitForLine("released", StepMs));

  EXPECT_TRUE(stall->WaitFor([&] { return stall->Count("ready Honest Brom") > 0; }, 30000));
  stall->Send("ready Cyra");
  ASSERT_TRUE(WhWaitAll(all, [&] {
    for (WhChildProcess* p : all)
      if (p->Count("ready Honest Brom") == 0 || p->Count("ready Stall Cyra") == 0) return false;
    return true;
  }, 30000));
  ExpectHolders({{host.get(), "holders Alda=self,Brom=remote,Cyra=remote,Dunk=none"},
                 {stall.get(), "holders Alda=remote,Brom=remote,Cyra=self,Dunk=none"},
                 {honest.get(), "holders Alda=remote,Brom=self,Cyra=remote,Dunk=none"}});
  for (WhChildProcess* p : all) {
    std::string list = LastPlayers(*p);
    std::vector<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Flood", "Honest", "Keeper", "Stall"}));
  }

  host->Send("start");
  EXPECT_TRUE(WhWaitAll(all, [&] {
    for (WhChildProcess* p : all)
      if (p->Count("start") == 0) return false;
    return true;
  }, 60000));
  for (WhChildProcess* p : all) {
    p->Send("quit");
    EXPECT_EQ(p->Wait(StepMs), 0);
  }
}

// Three raw sockets join, ready and chat past their shares, leave and join
// again from the same sockets, over and over, while a client whose ready
// handler takes 5 ms plays, its window in front or in the background (where
// each of its frames sleeps 100 ms). The client keeps its seat and its
// character through the flood, hears the start, and every machine holds the
// same seats.
class RejoinFlood : public ::testing::TestWithParam<bool> {};

TEST_P(RejoinFlood, ASlowClientKeepsItsSeatAndStartsWithTheHost) {
  const bool background = GetParam();
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  WhGuid application;
  for (int i = 0; i < 16; ++i) application.Bytes[i] = static_cast<std::uint8_t>(0x51 + i);
  auto host = folder.Host(app, "Busy harbour", "Keeper");
  ASSERT_NE(host, nullptr);
  auto slow = folder.Peer(app);
  ASSERT_TRUE(Join(*slow, "Slow", 2));
  slow->Send("slow-ready 5");
  if (background) slow->Send("background");
  host->Send("ready Alda");
  slow->Send("ready Brom");
  std::vector<WhChildProcess*> both = {host.get(), slow.get()};
  ASSERT_TRUE(WhWaitAll(both, [&] {
    for (WhChildProcess* p : both)
      if (p->Count("ready Keeper Alda") == 0 || p->Count("ready Slow Brom") == 0) return false;
    return true;
  }, StepMs));
  WhDpnAppDesc desc;
  ASSERT_TRUE(WhRawSessionPeer::Query(static_cast<std::uint16_t>(port), application, desc));

  WhRejoinFlood flood(static_cast<std::uint16_t>(port), application, desc.Instance);
  // The flood's length; meanwhile the processes' output is read, so that none waits on a full pipe.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    host->Read();
    slow->Read();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  flood.Stop();
  EXPECT_GE(flood.GetJoins(), WhRejoinFlood::Sockets); // every socket was in at least once

  host->Send("start");
  ASSERT_TRUE(host->WaitForLine("start", StepMs));
  const auto hostStarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(slow->WaitForLine("start", StepMs));
  // A client that fell behind the flood hears the start only once its backlog
  // is through, tens of seconds later; one that kept up within a frame or a
  // few. The bound tells the two apart (bench_lobby gives the figure).
  const double lag = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStarted).count();
  RecordProperty("start_lag_ms", static_cast<int>(lag * 1000.0));
  EXPECT_LT(lag, 5.0);
  EXPECT_EQ(host->Count("left Slow"), 0);
  EXPECT_NE(LastPlayers(*host).find("Slow"), std::string::npos);
  // The computer players took the flood's characters, not the slow client's.
  ExpectHolders({{host.get(), "holders Alda=self,Brom=remote,Cyra=self,Dunk=self"},
                 {slow.get(), "holders Alda=remote,Brom=self,Cyra=remote,Dunk=remote"}});
  for (WhChildProcess* p : both) {
    p->Send("quit");
    EXPECT_EQ(p->Wait(StepMs), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Window, RejoinFlood, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "InTheBackground" : "InFront"; });

TEST(LobbyProcesses, ASeventhPlayerIsRefused) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  auto host = folder.Host(app, "Full house", "P0");
  ASSERT_NE(host, nullptr);
  auto sixth = folder.Peer(app);
  ASSERT_TRUE(Join(*sixth, "P5", 2));
  for (int i = 1; i < 5; ++i) host->Send("local P" + std::to_string(i));
  ASSERT_TRUE(sixth->WaitFor([&] { return LastPlayers(*sixth) == "P5,P0,P1,P2,P3,P4"; }, StepMs));

  auto seventh = folder.Peer(app);
  seventh->Send("join Late");
  ASSERT_TRUE(seventh->WaitFor([&] { return seventh->CountPrefix("found ") > 0; }, StartMs));
  seventh->Send("connect 0");
  ASSERT_TRUE(seventh->WaitFor([&] { return seventh->Count("connected") + seventh->Count("connect failed") > 0; },
                               StepMs + 2000));
  EXPECT_EQ(seventh->Count("connect failed"), 1);
  // The host refused before the seventh heard it: whatever the refused
  // connection left for the host's frames has been reported after a sync.
  ASSERT_TRUE(Settle({host.get(), seventh.get()}));
  EXPECT_EQ(LastPlayers(*host), "P0,P5,P1,P2,P3,P4");
  EXPECT_EQ(seventh->CountPrefix("players "), 0);
  EXPECT_EQ(host->CountPrefix("joined Late"), 0);
}

// The real game hosts from its script: CreateNetworkServer(1) and an
// in-process player ready with Alda. Its script writes what it sees to
// events.txt; a file named "fill" makes it add four in-process players, one
// named "quit" ends the game.
std::string HostingGameScript() {
  return R"(import gamemodule, os

Client = None

def Note(text):
    with open('events.txt', 'a') as f:
        f.write(text + '\n')

def OnReady(id, character):
    Note('ready %d %s' % (id, character))

def OnFrame(*args):
    if os.path.exists('fill'):
        os.remove('fill')
        for i in range(4):
            gamemodule.CreateNetworkClient(0)
        Note('filled')
    if os.path.exists('quit'):
        os.remove('quit')
        gamemodule.HaltGame()

def OnInit(*args):
    global Client
    gamemodule.CreateNetworkServer(1)
    Client = gamemodule.CreateNetworkClient(0)
    Client.PlayerIsReady('Alda')
    Note('hosting')

def Initialize():
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, OnInit, None)
    gamemodule.RegisterMessageType(4, None)
    gamemodule.AddMessageHandler(4, 6, OnReady, None)
    # Polled every frame; a halt from inside a message's handling ends the game.
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, OnFrame, None)
    return 1
)";
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LobbyProcesses, TheRealGameHostsPeersJoinReadyChatAndLeave) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  WhTempFolder game;
  ZGameTest::WriteDataTree(game, HostingGameScript());
  game.Write("data/scripts/globalscript.py", ZGameTest::GlobalScriptText() + "GT_NETWORK = 4\nGM_PLAYER_READY = 6\n");
  game.Write("data/scripts/network.py", LoopbackNetwork(port));
  game.Write("data/scripts/overlandcharacters.py", OverlandCharactersText());
  std::filesystem::create_directories(game.File("documents"));
  std::vector<std::string> env = ChildEnvironment();
  env.push_back("XDG_DOCUMENTS_DIR=" + game.File("documents"));
  WhChildProcess wyrmharbour;
  ASSERT_TRUE(wyrmharbour.Start(WH_GAME_PROGRAM, {"320", "240", "4", "0"}, game.Path(), env));
  const std::string events = game.File("events.txt");
  ASSERT_TRUE(wyrmharbour.WaitFor([&] { return !FileLines(events).empty(); }, StartMs));
  EXPECT_EQ(FileLines(events), std::vector<std::string>{"hosting"});

  PeerFolder folder(port);
  const std::string app = Hex(ZApplication::ApplicationGuid);
  auto ann = folder.Peer(app);
  ann->Send("join Ann");
  ASSERT_TRUE(ann->WaitFor([&] { return ann->CountPrefix("found ") > 0; }, StartMs));
  ASSERT_TRUE(SeesThreeAnswers(*ann));
  EXPECT_EQ(ann->WithPrefix("found "), std::vector<std::string>{"found WyrmHarbour"});
  ann->Send("connect 0");
  ASSERT_TRUE(ann->WaitForLine("connected", StepMs + 2000));
  // The host's own player has no name; it chose Alda before Ann came.
  ASSERT_TRUE(ann->WaitFor([&] { return LastPlayers(*ann) == "Ann,"; }, StepMs));
  ASSERT_TRUE(ann->WaitFor([&] { return ann->CountPrefix("script-ready ") > 0; }, StepMs));
  EXPECT_NE(ann->WithPrefix("script-ready ")[0].find(" Alda"), std::string::npos);

  ann->Send("ready Brom");
  ASSERT_TRUE(ann->WaitFor([&] { return FileLines(events).size() >= 2; }, StepMs));
  // Whether the ready came once is checked at the end, when the game has written all it saw.
  std::vector<std::string> seen = FileLines(events);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1].rfind("ready ", 0), 0u);
  EXPECT_NE(seen[1].find(" Brom"), std::string::npos);

  auto bob = folder.Peer(app);
  ASSERT_TRUE(Join(*bob, "Bob", 3));
  EXPECT_EQ(LastPlayers(*bob), "Bob,,Ann");
  bob->Send("chat hello Ann");
  ann->Send("chat hello Bob");
  ASSERT_TRUE(WhWaitAll({ann.get(), bob.get()}, [&] {
    return ann->Count("chat hello Ann") == 1 && ann->Count("chat hello Bob") == 1 && bob->Count("chat hello Ann") == 1 &&
           bob->Count("chat hello Bob") == 1;
  }, StepMs));

  ann->Kill();
  ASSERT_TRUE(bob->WaitFor([&] { return LastPlayers(*bob) == "Bob,"; }, StepMs));

  // Six players with the four the script adds: a seventh is refused.
  game.Write("fill", "");
  ASSERT_TRUE(bob->WaitFor([&] { return LastPlayers(*bob) == "Bob,,,,,"; }, StepMs));
  auto late = folder.Peer(app);
  late->Send("join Late");
  ASSERT_TRUE(late->WaitFor([&] { return late->CountPrefix("found ") > 0; }, StartMs));
  late->Send("connect 0");
  ASSERT_TRUE(late->WaitFor([&] { return late->Count("connected") + late->Count("connect failed") > 0; }, StepMs + 2000));
  EXPECT_EQ(late->Count("connect failed"), 1);

  ASSERT_TRUE(wyrmharbour.WaitFor([&] { return FileLines(events).size() >= 3; }, StepMs));
  game.Write("quit", "");
  EXPECT_EQ(wyrmharbour.Wait(StartMs), 0);
  EXPECT_EQ(FileLines(events), (std::vector<std::string>{"hosting", seen[1], "filled"}));
}

// Five client processes join, chat 50 lines each and leave, three rounds:
// every line reaches every client present, once and in its sender's order.
TEST(LobbyProcesses, SoakFiveClientsThreeRounds) {
  const int port = FreePort();
  ASSERT_NE(port, 0);
  PeerFolder folder(port);
  const std::string app = TestApplication();
  auto host = folder.Host(app, "Soak", "Keeper");
  ASSERT_NE(host, nullptr);
  constexpr int Clients = 5;
  constexpr int Lines = 50;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<WhChildProcess>> peers;
    for (int i = 0; i < Clients; ++i) peers.push_back(folder.Peer(app));
    for (int i = 0; i < Clients; ++i) ASSERT_TRUE(Join(*peers[static_cast<std::size_t>(i)], "c" + std::to_string(i), static_cast<std::size_t>(i) + 2));
    std::vector<WhChildProcess*> all = {host.get()};
    for (auto& p : peers) all.push_back(p.get());
    ASSERT_TRUE(WhWaitAll(all, [&] {
      for (auto& p : peers) {
        const std::string list = LastPlayers(*p);
        if (std::count(list.begin(), list.end(), ',') != Clients) return false;
      }
      return true;
    }, StepMs));

    const std::string tag = "r" + std::to_string(round);
    for (int i = 0; i < Clients; ++i) peers[static_cast<std::size_t>(i)]->Send("burst " + tag + "c" + std::to_string(i) + " " + std::to_string(Lines));
    const bool arrived = WhWaitAll(all, [&] {
      for (WhChildProcess* p : all)
        if (p->CountPrefix("chat " + tag) < Clients * Lines) return false;
      return true;
    }, StartMs);
    EXPECT_TRUE(arrived);
    for (WhChildProcess* p : all) {
      std::map<std::string, int> next; // each sender's next line number
      bool ok = true;
      for (const std::string& line : p->WithPrefix("chat " + tag)) {
        const std::string text = line.substr(5);
        const std::size_t dash = text.find('-');
        const std::string sender = text.substr(0, dash);
        ok = ok && dash != std::string::npos && std::stoi(text.substr(dash + 1)) == next[sender]++;
      }
      EXPECT_TRUE(ok);
      EXPECT_EQ(p->CountPrefix("chat " + tag), Clients * Lines);
      EXPECT_EQ(next.size(), static_cast<std::size_t>(Clients));
    }
    for (auto& p : peers) p->Send("quit");
    for (auto& p : peers) EXPECT_EQ(p->Wait(StepMs), 0);
    ASSERT_TRUE(host->WaitFor([&] { return LastPlayers(*host) == "Keeper"; }, StepMs));
  }
}

} // namespace
