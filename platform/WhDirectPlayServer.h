// The hosting side of a session (DirectPlay 8's server object) over ENet: one
// ENet host on its own I/O thread. A joining peer must send the handshake
// (application id, session instance, UTF-16 name) within the handshake time;
// the host then gives it an id (from 0x00100000, never reused in a session),
// raises CREATE_PLAYER and answers. Scans are answered on the session port.
// Every message reaches the handler on the I/O thread, never inside an API call,
// and none after Close returns.
//
// Refused: a peer while the session is full, a wrong or late handshake, any
// packet over 4 KiB (the peer is dropped). Only peers that introduced
// themselves count against the player limit; at most MaxWaitingPeers wait for
// their handshake at once, and a new connection beyond them drops the one
// waiting longest. Below that, a connection request holds a slot of ENet's
// table until its sender confirms it: at most MaxUnconfirmedPerSender such
// requests from one address and port (further ones are ignored), at most
// MaxUnconfirmed in all (a new one frees the oldest of the sender holding
// the most), none longer than
// UnconfirmedLifetimeMs. The host announces its own player with CREATE_PLAYER too;
// it has no client information.
//
// A peer's address is the address and port it joins from (GetClientAddress).
// One address joins at most once every JoinIntervalMs: a socket that vanishes
// holds its seat until it times out, and if it could come straight back in it
// would take the freed seat again at once, so that sockets churning from one
// address kept the seats full. A handshake that comes sooner is refused like a
// wrong one; a refusal for a full session costs nothing.
#pragma once

#include "platform/WhDirectPlayTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class WhDirectPlayServer {
public:
  static constexpr DWORD DefaultHandshakeTimeoutMs = 5000;
  static constexpr std::size_t MaxWaitingPeers = 8; // connections waiting for their handshake at once
  static constexpr std::size_t TableSlots = 128;     // ENet's peer table
  static constexpr std::size_t MaxUnconfirmed = 32;  // connection requests whose senders have not confirmed them yet
  static constexpr std::size_t MaxUnconfirmedPerSender = 4; // of those, from one address and port
  static constexpr std::uint32_t UnconfirmedLifetimeMs = 3000; // an unconfirmed request's slot is freed after this
  static constexpr std::uint32_t PeerTimeoutMinimumMs = 1500; // a silent peer is dropped once unanswered this long (with ENet's retry limit spent)
  static constexpr std::uint32_t PeerTimeoutMaximumMs = 2500; // and at the latest after this
  static constexpr std::uint32_t CloseDeliveryMs = 1000; // how long Close waits for the peers to take what was sent
  static constexpr std::uint32_t JoinIntervalMs = 5000; // one address joins at most once in this time (longer than a vanished peer holds its seat)

  WhDirectPlayServer();
  ~WhDirectPlayServer(); // closes
  WhDirectPlayServer(const WhDirectPlayServer&) = delete;
  WhDirectPlayServer& operator=(const WhDirectPlayServer&) = delete;

  HRESULT Initialize(void* context, WhDpnMessageHandler handler, DWORD flags); // once; DPNERR_ALREADYINITIALIZED after
  HRESULT Host(const WhDpnAppDesc& desc, const WhDirectPlayAddress* addresses, DWORD count, DWORD flags); // binds the first address's host name (all interfaces without one) and port; fills the instance
  HRESULT SendTo(DPNID target, const void* data, DWORD size, DWORD timeoutMs, DPNHANDLE* handle, DWORD flags); // copies and queues; target 0: every joined player; DPNSUCCESS_PENDING
  HRESULT GetClientInfo(DPNID id, WhDpnPlayerInfo* info, DWORD* size, DWORD flags); // DPNERR_BUFFERTOOSMALL with the size needed; the name follows the record in the buffer
  HRESULT GetClientAddress(DPNID id, WhDirectPlayAddress& address) const; // the joined player's address (dotted host and port); DPNERR_INVALIDPLAYER for another id
  HRESULT DestroyClient(DPNID id);                // drops a joined player (DESTROY_PLAYER follows on the I/O thread)
  void SetPlayerLimit(int players);               // remote players admitted at once (negative: no limit); later joins only
  HRESULT GetApplicationDesc(WhDpnAppDesc& desc) const; // the hosted description (instance filled)
  std::uint16_t GetPort() const;                  // the bound session port, 0 before Host
  HRESULT Close(DWORD flags);                     // delivers what SendTo accepted (waiting at most CloseDeliveryMs), then drops every peer and stops the I/O thread; no message after it returns
  void SetHandshakeTimeout(DWORD ms);             // how long a peer may take to send its handshake
  void SetJoinInterval(DWORD ms);                 // how soon one address may join again (tests; JoinIntervalMs by default)

  struct Impl; // the I/O thread's state

private:
  std::unique_ptr<Impl> I;
};
