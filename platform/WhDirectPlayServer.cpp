#include "platform/WhDirectPlayServer.h"

#include "platform/WhSessionEndpoint.h"
#include "platform/WhSessionPackets.h"
#include "platform/WhSessionThread.h"

#include <enet/enet.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Reasons a host gives a peer it disconnects (the peer's disconnect data).
enum RefuseReason : enet_uint32 { Refuse_None = 0, Refuse_Full = 1, Refuse_Rejected = 2, Refuse_Dropped = 3 };

struct PeerState {
  DPNID Id = 0;           // 0 until the handshake
  std::uint32_t Since = 0; // when the connection came
};

// A connection request ENet has answered but whose sender has not confirmed it
// yet: it holds a slot of the host's table while its sender stays silent.
struct HalfOpen {
  ENetPeer* Peer = nullptr;
  enet_uint32 ConnectId = 0;
  std::uint32_t Since = 0;
};

std::uint64_t AddressKey(const ENetAddress& a) { return (static_cast<std::uint64_t>(a.host) << 16) | a.port; }

struct Command {
  enum Kind { Send, Destroy } What = Send;
  DPNID Target = 0;
  std::vector<std::uint8_t> Data;
};

} // namespace

struct WhDirectPlayServer::Impl : WhSessionEndpoint {
  bool Hosted = false;
  ENetHost* Host_p = nullptr;
  WhSession::IoThread Thread;
  WhSession::CommandQueue<Command> Commands;
  std::atomic<int> Limit{-1};
  std::atomic<DWORD> HandshakeTimeout{DefaultHandshakeTimeoutMs};
  std::atomic<DWORD> JoinInterval{JoinIntervalMs};
  std::atomic<DPNHANDLE> NextHandle{1};
  std::uint16_t Port = 0;

  mutable std::mutex Lock; // guards Desc, Names and Addresses
  WhDpnAppDesc Desc;
  std::map<DPNID, std::u16string> Names; // joined players and their names
  std::map<DPNID, ENetAddress> Addresses; // joined players and the addresses they joined from

  // I/O thread only.
  std::map<ENetPeer*, PeerState> Peers;
  DPNID NextId = WhDpnFirstPlayerId;
  DPNID OwnId = 0;
  std::vector<HalfOpen> Unconfirmed; // requests ENet took in that their senders have not confirmed
  std::map<std::uint64_t, std::uint32_t> LastJoin; // per address (host and port), when it last joined; entries older than the interval go


  void Step();
  void Finish();
  std::size_t JoinedCount() const; // peers that introduced themselves
  bool IsFull() const;             // the joined peers fill the player limit
  void HandleConnect(ENetPeer* peer);
  void HandleReceive(ENetPeer* peer, ENetPacket* packet);
  void HandleDisconnect(ENetPeer* peer);
  void Drop(ENetPeer* peer, enet_uint32 reason); // disconnects now; a joined player is announced as gone
  void SendPacket(ENetPeer* peer, const std::vector<std::uint8_t>& bytes);
  void RunCommand(const Command& c);
  int Intercept(ENetHost* host);
  void TrackUnconfirmed();         // the list follows the table: confirmed or gone requests leave it, new ones join
  bool AdmitRequest(const ENetAddress& from); // a new connection request from that sender may take a slot
  void Unseat(std::size_t index);  // frees that request's slot without a word
  bool MayJoin(const ENetAddress& from, std::uint32_t now); // that address has not joined within the join interval
};

namespace {
thread_local WhDirectPlayServer::Impl* t_Server = nullptr; // the server whose I/O thread this is

int ENET_CALLBACK InterceptQuery(ENetHost* host, ENetEvent*) {
  return t_Server != nullptr ? t_Server->Intercept(host) : 0;
}
} // namespace

WhDirectPlayServer::WhDirectPlayServer() : I(std::make_unique<Impl>()) {}

WhDirectPlayServer::~WhDirectPlayServer() { Close(0); }

HRESULT WhDirectPlayServer::Initialize(void* context, WhDpnMessageHandler handler, DWORD) {
  if (const HRESULT refused = I->Begin(handler); refused != DPN_OK) return refused;
  I->Accept(context, handler);
  return DPN_OK;
}

HRESULT WhDirectPlayServer::Host(const WhDpnAppDesc& desc, const WhDirectPlayAddress* addresses, DWORD count,
                                 DWORD) {
  if (!I->Initialized) return DPNERR_UNINITIALIZED;
  if (I->Hosted) return DPNERR_ALREADYINITIALIZED;
  if (addresses == nullptr || count == 0 || !addresses[0].IsTcpIp() || !addresses[0].HasPort())
    return DPNERR_ADDRESSING;
  if (desc.SessionName.size() > WhDpnMaxSessionName) return DPNERR_INVALIDPARAM;
  ENetAddress bind;
  if (addresses[0].GetHostName().empty()) {
    bind.host = ENET_HOST_ANY;
    bind.port = addresses[0].GetPort();
  } else if (!WhSession::Resolve(addresses[0].GetHostName(), addresses[0].GetPort(), bind)) {
    return DPNERR_ADDRESSING;
  }
  // Peers beyond the session's limit are refused one by one; the slot count only bounds the table.
  ENetHost* host = enet_host_create(&bind, TableSlots, 1, 0, 0);
  if (host == nullptr) return DPNERR_GENERIC;
  // ENet reassembles up to this size so that an oversized packet reaches the check
  // that drops its sender; anything larger ENet itself discards.
  host->maximumPacketSize = WhSessionPackets::ReassemblyLimit;
  host->maximumWaitingData = 64 * 1024;
  host->intercept = InterceptQuery;
  ENetAddress bound;
  I->Port = enet_socket_get_address(host->socket, &bound) == 0 ? bound.port : addresses[0].GetPort();
  {
    std::lock_guard<std::mutex> g(I->Lock);
    I->Desc = desc;
    I->Desc.Size = sizeof(WhDpnAppDesc);
    I->Desc.Instance = WhGuid::Random();
    I->Desc.CurrentPlayers = 0;
  }
  if (desc.MaxPlayers != 0) I->Limit = static_cast<int>(desc.MaxPlayers);
  I->Host_p = host;
  I->Hosted = true;
  I->Thread.Start([impl = I.get()] { impl->Step(); }, [impl = I.get()] { impl->Finish(); });
  return DPN_OK;
}

HRESULT WhDirectPlayServer::SendTo(DPNID target, const void* data, DWORD size, DWORD, DPNHANDLE* handle, DWORD) {
  if (!I->Hosted) return DPNERR_UNINITIALIZED;
  if (data == nullptr || size == 0 || size > WhSessionPackets::MaxPacket) return DPNERR_INVALIDPARAM;
  if (target != DPNID_ALL_PLAYERS_GROUP) {
    std::lock_guard<std::mutex> g(I->Lock);
    if (I->Names.find(target) == I->Names.end()) return DPNERR_INVALIDPLAYER;
  }
  Command c;
  c.What = Command::Send;
  c.Target = target;
  c.Data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  I->Commands.Push(std::move(c));
  if (handle != nullptr) *handle = I->NextHandle++;
  return DPNSUCCESS_PENDING;
}

HRESULT WhDirectPlayServer::GetClientInfo(DPNID id, WhDpnPlayerInfo* info, DWORD* size, DWORD) {
  if (size == nullptr) return DPNERR_INVALIDPARAM;
  std::u16string name;
  {
    std::lock_guard<std::mutex> g(I->Lock);
    const auto it = I->Names.find(id);
    if (it == I->Names.end()) return DPNERR_INVALIDPLAYER;
    name = it->second;
  }
  const DWORD need = static_cast<DWORD>(sizeof(WhDpnPlayerInfo) + (name.size() + 1) * sizeof(char16_t));
  if (info == nullptr || *size < need) {
    *size = need;
    return DPNERR_BUFFERTOOSMALL;
  }
  char16_t* text = reinterpret_cast<char16_t*>(reinterpret_cast<std::uint8_t*>(info) + sizeof(WhDpnPlayerInfo));
  std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  info->Size = sizeof(WhDpnPlayerInfo);
  info->InfoFlags = DPNINFO_NAME;
  info->Name = text;
  return DPN_OK;
}

HRESULT WhDirectPlayServer::DestroyClient(DPNID id) {
  if (!I->Hosted) return DPNERR_UNINITIALIZED;
  {
    std::lock_guard<std::mutex> g(I->Lock);
    if (I->Names.find(id) == I->Names.end()) return DPNERR_INVALIDPLAYER;
  }
  Command c;
  c.What = Command::Destroy;
  c.Target = id;
  I->Commands.Push(std::move(c));
  return DPN_OK;
}

void WhDirectPlayServer::SetPlayerLimit(int players) { I->Limit = players; }

void WhDirectPlayServer::SetHandshakeTimeout(DWORD ms) { I->HandshakeTimeout = ms; }

void WhDirectPlayServer::SetJoinInterval(DWORD ms) { I->JoinInterval = ms; }

HRESULT WhDirectPlayServer::GetClientAddress(DPNID id, WhDirectPlayAddress& address) const {
  ENetAddress at;
  {
    std::lock_guard<std::mutex> g(I->Lock);
    const auto it = I->Addresses.find(id);
    if (it == I->Addresses.end()) return DPNERR_INVALIDPLAYER;
    at = it->second;
  }
  char host[64] = {};
  if (enet_address_get_host_ip(&at, host, sizeof(host)) != 0) return DPNERR_GENERIC;
  WhDirectPlayAddress out;
  out.SetSP(true);
  out.AddComponentHostName(host);
  out.AddComponentPort(at.port);
  address = out;
  return DPN_OK;
}

HRESULT WhDirectPlayServer::GetApplicationDesc(WhDpnAppDesc& desc) const {
  if (!I->Hosted) return DPNERR_UNINITIALIZED;
  std::lock_guard<std::mutex> g(I->Lock);
  desc = I->Desc;
  desc.CurrentPlayers = static_cast<DWORD>(I->Names.size());
  return DPN_OK;
}

std::uint16_t WhDirectPlayServer::GetPort() const { return I->Hosted ? I->Port : 0; }

HRESULT WhDirectPlayServer::Close(DWORD) {
  I->Thread.Stop(); // the thread's finish step drops the peers and destroys the host
  I->Hosted = false;
  {
    std::lock_guard<std::mutex> g(I->Lock);
    I->Names.clear();
    I->Addresses.clear();
  }
  I->End();
  return DPN_OK;
}

// ---------------------------------------------------------------------------
// The I/O thread

void WhDirectPlayServer::Impl::Step() {
  t_Server = this;
  if (OwnId == 0) {
    // The host's own player: announced like any other, but without client information.
    OwnId = NextId++;
    WhDpnMsgCreatePlayer own{OwnId};
    Raise(DPN_MSGID_CREATE_PLAYER, &own);
  }
  Command c;
  while (Commands.Pop(c)) RunCommand(c);
  ENetEvent event;
  int got = enet_host_service(Host_p, &event, 5);
  while (got > 0) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      HandleConnect(event.peer);
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      HandleReceive(event.peer, event.packet);
      enet_packet_destroy(event.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      HandleDisconnect(event.peer);
      break;
    default:
      break;
    }
    got = enet_host_check_events(Host_p, &event);
  }
  // Peers that have not introduced themselves in time are dropped.
  const std::uint32_t now = WhSession::NowMs();
  std::vector<ENetPeer*> late;
  for (const auto& [peer, state] : Peers)
    if (state.Id == 0 && now - state.Since > HandshakeTimeout.load()) late.push_back(peer);
  for (ENetPeer* peer : late) Drop(peer, Refuse_Rejected);
  // Requests whose senders never confirmed them give their slots back soon.
  TrackUnconfirmed();
  for (std::size_t i = Unconfirmed.size(); i-- > 0;)
    if (now - Unconfirmed[i].Since > UnconfirmedLifetimeMs) Unseat(i);
  for (auto it = LastJoin.begin(); it != LastJoin.end();)
    it = now - it->second >= JoinInterval.load() ? LastJoin.erase(it) : std::next(it);
}

void WhDirectPlayServer::Impl::Finish() {
  // What SendTo accepted goes out before the goodbye: the sends still queued
  // are handed to ENet, every connected peer is disconnected once its queue is
  // through, and the host waits for that a short while. Nothing is raised now.
  Command c;
  while (Commands.Pop(c))
    if (c.What == Command::Send) RunCommand(c);
  for (ENetPeer* peer = Host_p->peers; peer < Host_p->peers + Host_p->peerCount; ++peer) {
    if (peer->state == ENET_PEER_STATE_CONNECTED)
      enet_peer_disconnect_later(peer, Refuse_None);
    else if (peer->state != ENET_PEER_STATE_DISCONNECTED)
      enet_peer_reset(peer);
  }
  const auto leaving = [this] {
    for (ENetPeer* peer = Host_p->peers; peer < Host_p->peers + Host_p->peerCount; ++peer)
      if (peer->state != ENET_PEER_STATE_DISCONNECTED && peer->state != ENET_PEER_STATE_ZOMBIE) return true;
    return false;
  };
  const std::uint32_t start = WhSession::NowMs();
  while (leaving() && WhSession::NowMs() - start < CloseDeliveryMs) {
    ENetEvent event;
    if (enet_host_service(Host_p, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
  for (ENetPeer* peer = Host_p->peers; peer < Host_p->peers + Host_p->peerCount; ++peer)
    if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(peer, Refuse_None);
  Peers.clear();
  Unconfirmed.clear();
  LastJoin.clear();
  enet_host_flush(Host_p);
  enet_host_destroy(Host_p);
  Host_p = nullptr;
  t_Server = nullptr;
}

std::size_t WhDirectPlayServer::Impl::JoinedCount() const {
  std::size_t joined = 0;
  for (const auto& [peer, state] : Peers)
    if (state.Id != 0) ++joined;
  return joined;
}

bool WhDirectPlayServer::Impl::IsFull() const {
  const int limit = Limit.load();
  return limit >= 0 && JoinedCount() >= static_cast<std::size_t>(limit);
}

void WhDirectPlayServer::Impl::HandleConnect(ENetPeer* peer) {
  // Only players who introduced themselves hold seats: a connection that says
  // nothing takes a place among the few waiting for their handshake, and when
  // those are all taken the one waiting longest makes room.
  if (IsFull()) {
    enet_peer_disconnect(peer, Refuse_Full);
    return;
  }
  ENetPeer* oldest = nullptr;
  std::uint32_t oldestSince = 0;
  std::size_t waiting = 0;
  for (const auto& [other, state] : Peers) {
    if (state.Id != 0) continue;
    ++waiting;
    if (oldest == nullptr || static_cast<std::int32_t>(state.Since - oldestSince) < 0) {
      oldest = other;
      oldestSince = state.Since;
    }
  }
  if (waiting >= MaxWaitingPeers && oldest != nullptr) Drop(oldest, Refuse_Rejected);
  // A peer that vanishes without a word holds its seat until it times out, and
  // seats are few: ENet's own limits (up to 30 s) are cut to a few seconds. The
  // peer's I/O thread answers whatever its main thread does, so only a peer
  // that is really gone stays silent that long.
  enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, PeerTimeoutMinimumMs, PeerTimeoutMaximumMs);
  PeerState state;
  state.Since = WhSession::NowMs();
  Peers[peer] = state;
}

void WhDirectPlayServer::Impl::HandleReceive(ENetPeer* peer, ENetPacket* packet) {
  const auto it = Peers.find(peer);
  if (it == Peers.end()) return; // a refused peer on its way out
  if (packet->dataLength > WhSessionPackets::MaxPacket) {
    Drop(peer, Refuse_Dropped);
    return;
  }
  if (it->second.Id != 0) {
    WhDpnMsgReceive receive{it->second.Id, packet->data, static_cast<DWORD>(packet->dataLength)};
    Raise(DPN_MSGID_RECEIVE, &receive);
    return;
  }
  // The first packet of a peer must be its handshake for this very session.
  WhGuid application, instance;
  std::u16string name;
  bool ok = WhSessionPackets::ParseHandshake(packet->data, packet->dataLength, application, instance, name);
  if (ok) {
    std::lock_guard<std::mutex> g(Lock);
    ok = application == Desc.Application && instance == Desc.Instance;
  }
  const std::uint32_t now = WhSession::NowMs();
  if (!ok || (!IsFull() && !MayJoin(peer->address, now))) {
    SendPacket(peer, WhSessionPackets::BuildHandshakeAnswer(DPNERR_HOSTREJECTEDCONNECTION, 0));
    enet_peer_disconnect_later(peer, Refuse_Rejected);
    Peers.erase(it);
    return;
  }
  if (IsFull()) { // others introduced themselves while this one was waiting
    SendPacket(peer, WhSessionPackets::BuildHandshakeAnswer(DPNERR_SESSIONFULL, 0));
    enet_peer_disconnect_later(peer, Refuse_Full);
    Peers.erase(it);
    return;
  }
  const DPNID id = NextId++;
  it->second.Id = id;
  LastJoin[AddressKey(peer->address)] = now;
  {
    std::lock_guard<std::mutex> g(Lock);
    Names[id] = name;
    Addresses[id] = peer->address;
  }
  WhDpnMsgCreatePlayer create{id};
  Raise(DPN_MSGID_CREATE_PLAYER, &create);
  SendPacket(peer, WhSessionPackets::BuildHandshakeAnswer(DPN_OK, id));
}

void WhDirectPlayServer::Impl::HandleDisconnect(ENetPeer* peer) {
  const auto it = Peers.find(peer);
  if (it == Peers.end()) return;
  const DPNID id = it->second.Id;
  Peers.erase(it);
  if (id == 0) return;
  {
    std::lock_guard<std::mutex> g(Lock);
    Names.erase(id);
    Addresses.erase(id);
  }
  WhDpnMsgDestroyPlayer destroy{id};
  Raise(DPN_MSGID_DESTROY_PLAYER, &destroy);
}

void WhDirectPlayServer::Impl::Drop(ENetPeer* peer, enet_uint32 reason) {
  enet_peer_disconnect_now(peer, reason); // no disconnect event follows for this peer
  HandleDisconnect(peer);
}

void WhDirectPlayServer::Impl::SendPacket(ENetPeer* peer, const std::vector<std::uint8_t>& bytes) {
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return;
  if (enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void WhDirectPlayServer::Impl::RunCommand(const Command& c) {
  std::vector<ENetPeer*> targets;
  for (const auto& [peer, state] : Peers)
    if (state.Id != 0 && (c.Target == DPNID_ALL_PLAYERS_GROUP || state.Id == c.Target)) targets.push_back(peer);
  for (ENetPeer* peer : targets) {
    if (c.What == Command::Send)
      SendPacket(peer, c.Data);
    else
      Drop(peer, Refuse_Dropped);
  }
}

void WhDirectPlayServer::Impl::TrackUnconfirmed() {
  for (std::size_t i = Unconfirmed.size(); i-- > 0;) {
    const HalfOpen& h = Unconfirmed[i];
    if (h.Peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || h.Peer->connectID != h.ConnectId)
      Unconfirmed.erase(Unconfirmed.begin() + static_cast<std::ptrdiff_t>(i));
  }
  const std::uint32_t now = WhSession::NowMs();
  for (ENetPeer* peer = Host_p->peers; peer < Host_p->peers + Host_p->peerCount; ++peer) {
    if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) continue;
    bool known = false;
    for (const HalfOpen& h : Unconfirmed) known = known || h.Peer == peer;
    if (!known) Unconfirmed.push_back(HalfOpen{peer, peer->connectID, now});
  }
}

void WhDirectPlayServer::Impl::Unseat(std::size_t index) {
  enet_peer_reset(Unconfirmed[index].Peer);
  Unconfirmed.erase(Unconfirmed.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {
bool SameSender(const ENetAddress& a, const ENetAddress& b) { return a.host == b.host && a.port == b.port; }
} // namespace

bool WhDirectPlayServer::Impl::MayJoin(const ENetAddress& from, std::uint32_t now) {
  const auto it = LastJoin.find(AddressKey(from));
  return it == LastJoin.end() || now - it->second >= JoinInterval.load();
}

bool WhDirectPlayServer::Impl::AdmitRequest(const ENetAddress& from) {
  TrackUnconfirmed();
  // Requests in arrival order: per sender, how many it holds and which is its oldest.
  std::size_t fromSender = 0, most = 0, victim = 0;
  for (std::size_t i = 0; i < Unconfirmed.size(); ++i) {
    const ENetAddress& sender = Unconfirmed[i].Peer->address;
    if (SameSender(sender, from)) ++fromSender;
    std::size_t held = 0, oldest = i;
    for (std::size_t j = Unconfirmed.size(); j-- > 0;)
      if (SameSender(Unconfirmed[j].Peer->address, sender)) {
        ++held;
        oldest = j;
      }
    if (held > most) {
      most = held;
      victim = oldest;
    }
  }
  if (fromSender >= MaxUnconfirmedPerSender) return false;
  // The table's share for unconfirmed requests is full: the sender holding the
  // most gives up its oldest, so a flood cannot push out a single real request.
  if (Unconfirmed.size() >= MaxUnconfirmed) Unseat(victim);
  return true;
}

int WhDirectPlayServer::Impl::Intercept(ENetHost* host) {
  // A packet to no peer yet is a connection request: it takes a slot only
  // within what one sender, and all unconfirmed requests together, may hold.
  if (host->receivedDataLength >= 2) {
    const std::uint16_t peerId = static_cast<std::uint16_t>((host->receivedData[0] << 8) | host->receivedData[1]) &
                                 ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID) // a scan query's first bytes never read as this
      return AdmitRequest(host->receivedAddress) ? 0 : 1;
  }
  WhGuid application;
  if (!WhSessionPackets::ParseQuery(host->receivedData, host->receivedDataLength, application)) return 0;
  WhDpnAppDesc desc;
  {
    std::lock_guard<std::mutex> g(Lock);
    if (application != Desc.Application) return 1; // another program's scan: consumed, unanswered
    desc = Desc;
    desc.CurrentPlayers = static_cast<DWORD>(Names.size());
  }
  const std::vector<std::uint8_t> answer = WhSessionPackets::BuildAnswer(desc);
  ENetBuffer buffer;
  buffer.data = const_cast<std::uint8_t*>(answer.data());
  buffer.dataLength = answer.size();
  enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
  return 1;
}
