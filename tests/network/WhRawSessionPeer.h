// A raw session peer for tests: speaks the session layer's packets by hand over
// ENet and plain UDP on 127.0.0.1, so a test can send what a well-behaved
// client never would (records before the handshake, wrong ids, short and
// oversized packets, floods), or play a host that never answers.
#pragma once

#include "platform/WhDirectPlayTypes.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

class WhRawSessionPeer {
public:
  WhRawSessionPeer();
  ~WhRawSessionPeer();

  static bool Query(std::uint16_t port, const WhGuid& application, WhDpnAppDesc& answer, int waitMs = 2000); // one scan query to 127.0.0.1:port
  bool Connect(std::uint16_t port);                          // the ENet connection only, from this peer's socket (made on first use); true once it stands
  void Send(const std::vector<std::uint8_t>& bytes);         // one reliable packet
  bool Handshake(const WhGuid& application, const WhGuid& instance, const char16_t* name, DPNID& id); // sends it and waits for the answer; false when refused
  void Service(int ms);                                      // runs the connection for a while
  bool Connected() const { return Peer_p != nullptr; }       // false once the host dropped it
  void Vanish();                                             // gone without a word, as a peer whose machine went off
  void Forget();                                             // the connection dropped here without a word; the socket stays, so a Connect comes from the same address
  void Leave();                                              // a clean goodbye, waited for (bounded); the socket stays
  std::vector<std::vector<std::uint8_t>> Received;           // packets from the host after the handshake

  // A forger on 127.0.0.1:port: waits for one scan query (at most waitMs) and
  // answers it with `count` sessions of that application, each with an instance
  // of its own and the name "Forged <i>", in order. The number of answers sent
  // (0 when no query came).
  static int AnswerWithForgedSessions(std::uint16_t port, const WhGuid& application, int count, int waitMs = 3000);

  // A host that answers scans with this description but never a handshake.
  bool ListenSilently(std::uint16_t port, const WhDpnAppDesc& desc);

  // Makes an ENet host of the calling thread answer scan queries with *desc as
  // a session host does, while that thread services it; *desc outlives that.
  static void AnswerScans(ENetHost* host, const WhDpnAppDesc* desc);

private:
  ENetHost* Host_p = nullptr;
  ENetPeer* Peer_p = nullptr;
  WhDpnAppDesc Desc;
  bool Silent_b = false;
  bool Answered_b = false;
  HRESULT Answer = 0;
  DPNID Id = 0;
};
