/*
 * Drives an ENet connection by hand on the calling thread: Connect opens the transport, Handshake
 * sends the session request and runs Service until a reply or a disconnect, then Send and Service
 * carry records out and in. No thread runs behind it, so a packet or a lost connection is noticed
 * only while Connect or Service runs. A null Peer_p is the shared sign that the connection is
 * gone, and the waiting loops end on it. The scan helpers use plain UDP sockets of their own,
 * while a listening host answers scans through an ENet intercept hook.
 */
#include "tests/network/WhRawSessionPeer.h"

#include "platform/WhSessionPackets.h"
#include "platform/WhSessionThread.h"

#include <enet/enet.h>

#include <chrono>
#include <thread>

namespace {
thread_local const WhDpnAppDesc* t_ScanDesc = nullptr; // what this thread's host answers scans with

// ENet hands this hook each raw datagram before its own protocol code, with no user pointer, hence
// the thread's t_ScanDesc. Returning 1 tells ENet the datagram is used up; 0 lets it go on as
// ordinary ENet traffic.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
  WhGuid application;
  if (t_ScanDesc == nullptr || !WhSessionPackets::ParseQuery(host->receivedData, host->receivedDataLength, application))
    return 0;
  std::vector<std::uint8_t> answer = WhSessionPackets::BuildAnswer(*t_ScanDesc);
  ENetBuffer buffer{answer.data(), answer.size()};
  enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
  return 1;
}
} // namespace

WhRawSessionPeer::WhRawSessionPeer() { WhSession::AcquireLibrary(); }

WhRawSessionPeer::~WhRawSessionPeer() {
  // Must come before the host is destroyed, since it sends the goodbye through the host's socket.
  // It waits for no acknowledgement, unlike Leave.
  if (Peer_p != nullptr) enet_peer_disconnect_now(Peer_p, 0);
  if (Host_p != nullptr) enet_host_destroy(Host_p);
  WhSession::ReleaseLibrary();
}

void WhRawSessionPeer::Vanish() {
  // Destroying the host resets its peers locally: nothing goes out, not even a disconnect.
  if (Host_p != nullptr) enet_host_destroy(Host_p);
  // The peer lives in the host's own memory, so both pointers are cleared together; the destructor
  // then skips them.
  Host_p = nullptr;
  Peer_p = nullptr;
}

bool WhRawSessionPeer::Query(std::uint16_t port, const WhGuid& application, WhDpnAppDesc& answer, int waitMs) {
  // Static, so no instance's constructor has acquired the library for it; the release at the end
  // pairs with this.
  WhSession::AcquireLibrary();
  ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress any{ENET_HOST_ANY, 0};
  enet_socket_bind(s, &any);
  // Without this the receive could block past waitMs when nobody answers.
  enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
  ENetAddress to;
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = port;
  std::vector<std::uint8_t> query = WhSessionPackets::BuildQuery(application);
  ENetBuffer out{query.data(), query.size()};
  enet_socket_send(s, &to, &out, 1);
  bool got = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!got && std::chrono::steady_clock::now() < end) {
    std::uint8_t bytes[4096];
    ENetBuffer in{bytes, sizeof(bytes)};
    ENetAddress from;
    const int n = enet_socket_receive(s, &from, &in, 1);
    // A datagram that does not parse leaves got false, so the loop keeps listening until the
    // deadline.
    if (n > 0) got = WhSessionPackets::ParseAnswer(bytes, static_cast<std::size_t>(n), answer);
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  enet_socket_destroy(s);
  WhSession::ReleaseLibrary();
  return got;
}

int WhRawSessionPeer::AnswerWithForgedSessions(std::uint16_t port, const WhGuid& application, int count, int waitMs) {
  WhSession::AcquireLibrary();
  ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress at;
  enet_address_set_host_ip(&at, "127.0.0.1");
  at.port = port;
  int sent = 0;
  // When the port cannot be bound, the whole exchange is skipped and the result is 0.
  if (s != ENET_SOCKET_NULL && enet_socket_bind(s, &at) == 0) {
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    ENetAddress client{};
    bool asked = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!asked && std::chrono::steady_clock::now() < end) {
      std::uint8_t bytes[4096];
      ENetBuffer in{bytes, sizeof(bytes)};
      WhGuid wanted;
      const int n = enet_socket_receive(s, &client, &in, 1);
      // A query for another application does not count. The loop stops on the match, so client
      // still holds the asker's address for the answers.
      if (n > 0) asked = WhSessionPackets::ParseQuery(bytes, static_cast<std::size_t>(n), wanted) && wanted == application;
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; asked && i < count; ++i) {
      WhDpnAppDesc desc;
      desc.Application = application;
      desc.Instance = WhGuid::Random();
      const std::string name = "Forged " + std::to_string(i);
      desc.SessionName.assign(name.begin(), name.end());
      std::vector<std::uint8_t> answer = WhSessionPackets::BuildAnswer(desc);
      ENetBuffer out{answer.data(), answer.size()};
      if (enet_socket_send(s, &client, &out, 1) > 0) ++sent;
      // Pauses after every 16th answer: with a count of 40, after i = 15 and i = 31.
      if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(2)); // within the receiver's socket buffer
    }
  }
  if (s != ENET_SOCKET_NULL) enet_socket_destroy(s);
  WhSession::ReleaseLibrary();
  return sent;
}

void WhRawSessionPeer::Forget() {
  if (Peer_p != nullptr) enet_peer_reset(Peer_p); // nothing goes out: the host hears silence
  Peer_p = nullptr;
}

void WhRawSessionPeer::Leave() {
  if (Peer_p == nullptr) return;
  // ENet discards what is still queued for the peer here, so run Service first if earlier records
  // must arrive. Service clears Peer_p when the acknowledgement comes.
  enet_peer_disconnect(Peer_p, 0);
  // The host acknowledges at once; the bound is a safety net.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Peer_p != nullptr && std::chrono::steady_clock::now() < end) Service(5);
  // Does nothing after an acknowledged goodbye; after a time-out it frees the peer slot for the
  // next Connect.
  Forget();
}

bool WhRawSessionPeer::Connect(std::uint16_t port) {
  // Made with room for one peer and kept between connections, so a later Connect comes from the
  // same local port.
  if (Host_p == nullptr) Host_p = enet_host_create(nullptr, 1, 1, 0, 0);
  if (Host_p == nullptr) return false;
  // Frees the host's single peer slot; with an old connection still in it, enet_host_connect would
  // return null.
  Forget();
  Answered_b = false;
  Answer = 0;
  Id = 0;
  ENetAddress to;
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = port;
  Peer_p = enet_host_connect(Host_p, &to, 1, 0);
  // The host answers or drops the request; the bound is a safety net.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Peer_p != nullptr && std::chrono::steady_clock::now() < end) {
    ENetEvent e;
    if (enet_host_service(Host_p, &e, 10) <= 0) continue;
    if (e.type == ENET_EVENT_TYPE_CONNECT) return true;
    // ENet has already reset the peer when it reports this event, so dropping the pointer is
    // enough.
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) Peer_p = nullptr; // refused or never answered
  }
  return false;
}

void WhRawSessionPeer::Send(const std::vector<std::uint8_t>& bytes) {
  if (Peer_p == nullptr) return;
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // ENet owns the packet once it is queued; only a failed send leaves it to be destroyed here.
  if (enet_peer_send(Peer_p, 0, p) != 0) enet_packet_destroy(p);
  // Puts the packet on the wire now rather than at the next Service.
  enet_host_flush(Host_p);
}

void WhRawSessionPeer::Service(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Set on each call because the pointer belongs to the thread, and Service may run on another one
  // than ListenSilently did. A peer that is not silent sets it to null for this thread.
  t_ScanDesc = Silent_b ? &Desc : nullptr;
  while (Host_p != nullptr && std::chrono::steady_clock::now() < end) {
    ENetEvent e;
    const int got = enet_host_service(Host_p, &e, 5);
    if (got <= 0) continue;
    if (e.type == ENET_EVENT_TYPE_RECEIVE) {
      std::vector<std::uint8_t> bytes(e.packet->data, e.packet->data + e.packet->dataLength);
      // The first packet that parses as a handshake answer sets Answer and Id; other packets,
      // before or after it, go to Received. A silent host keeps none of them.
      if (!Silent_b && !Answered_b && WhSessionPackets::ParseHandshakeAnswer(bytes.data(), bytes.size(), Answer, Id))
        Answered_b = true;
      else if (!Silent_b)
        Received.push_back(bytes);
      enet_packet_destroy(e.packet);
    } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == Peer_p) {
      Peer_p = nullptr;
    }
  }
}

bool WhRawSessionPeer::Handshake(const WhGuid& application, const WhGuid& instance, const char16_t* name, DPNID& id) {
  Send(WhSessionPackets::BuildHandshake(application, instance, name));
  // Until the host answers or drops the connection; the bound is a safety net.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Answered_b && Peer_p != nullptr && std::chrono::steady_clock::now() < end) Service(10);
  // Written on failure too, so use id only when the result is true. Answered_b is reset by Connect
  // alone, so each new handshake needs a new Connect.
  id = Id;
  return Answered_b && SUCCEEDED(Answer);
}

bool WhRawSessionPeer::ListenSilently(std::uint16_t port, const WhDpnAppDesc& desc) {
  ENetAddress at;
  enet_address_set_host_ip(&at, "127.0.0.1");
  at.port = port;
  Host_p = enet_host_create(&at, 4, 1, 0, 0);
  if (Host_p == nullptr) return false;
  Desc = desc;
  Silent_b = true;
  // The hook reads this object's own copy of the description, so the caller's desc may go away.
  AnswerScans(Host_p, &Desc);
  return true;
}

void WhRawSessionPeer::AnswerScans(ENetHost* host, const WhDpnAppDesc* desc) {
  t_ScanDesc = desc;
  host->intercept = Intercept;
}
