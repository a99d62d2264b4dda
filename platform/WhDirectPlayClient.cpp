/*
 * Looks for hosts and holds one session with a host over ENet. The public methods check their
 * arguments and queue commands; on the I/O thread Step pops them, services the ENet host and then
 * serves the scan. Queries and their answers travel as plain datagrams on ScanSocket, the session
 * on the single ENet peer Server_p. A session counts as connected only once the link is up, the
 * handshake has gone out and the host has accepted it. Results are raised from the I/O thread.
 * Initialize must succeed before other requests are taken, and Close stops the thread before
 * freeing what it left.
 */
#include "platform/WhDirectPlayClient.h"

#include "platform/WhSessionEndpoint.h"
#include "platform/WhSessionPackets.h"
#include "platform/WhSessionThread.h"

#include <enet/enet.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One request from a public method to the I/O thread. It owns copies of its host name and bytes,
// so the caller's arguments need not outlive the call.
struct Command {
  enum Kind { Enum, Cancel, Connect, Send } What = Send;
  DPNHANDLE Handle = 0;
  std::string HostName;
  std::uint16_t Port = 0;
  DWORD RetryMs = 0;
  DWORD TimeoutMs = 0;
  std::vector<std::uint8_t> Data; // query, handshake or record
};

// Disconnect data a host gives with a refusal.
HRESULT RefusalResult(enet_uint32 reason) {
  // ENet reports 0 when it gives up on a silent peer, so an unanswered attempt ends in the default
  // case.
  switch (reason) {
  case 1:
    return DPNERR_SESSIONFULL;
  case 2:
    return DPNERR_HOSTREJECTEDCONNECTION;
  default:
    return DPNERR_NOCONNECTION;
  }
}

} // namespace

// State shared by the callers and the I/O thread. The fields below the "I/O thread only" mark have
// no lock, so public methods must reach them through Commands.
struct WhDirectPlayClient::Impl : WhSessionEndpoint {
  ENetHost* Host_p = nullptr;
  ENetSocket ScanSocket = ENET_SOCKET_NULL;
  WhSession::IoThread Thread;
  WhSession::CommandQueue<Command> Commands;
  // Starts at 1 because 0 means "none" in ScanHandle and ConnectHandle, and "whichever scan runs"
  // in a cancel.
  std::atomic<DPNHANDLE> NextHandle{1};
  std::atomic<bool> Connected{false};
  std::atomic<bool> Connecting{false};
  std::mutex Lock; // guards Name
  std::u16string Name;

  // I/O thread only.
  DPNHANDLE ScanHandle = 0;
  ENetAddress ScanTarget{};
  bool ScanAnyHost = false; // a broadcast scan takes answers from every host, any other only from the address asked
  std::vector<std::uint8_t> Query;
  std::uint32_t ScanNext = 0, ScanRetry = 0, ScanEnd = 0;
  bool ScanEndless = true;
  ENetPeer* Server_p = nullptr;
  DPNHANDLE ConnectHandle = 0;
  std::vector<std::uint8_t> Handshake;
  std::uint32_t ConnectDeadline = 0;

  void Step();
  void Finish();
  void RunCommand(Command& c);
  void EndScan(HRESULT result);
  void ServeScan();
  void EndConnect(HRESULT result); // CONNECT_COMPLETE with the result; a failure leaves no peer
  void HandleReceive(ENetPacket* packet);
};

WhDirectPlayClient::WhDirectPlayClient() : I(std::make_unique<Impl>()) {}

WhDirectPlayClient::~WhDirectPlayClient() { Close(0); }

HRESULT WhDirectPlayClient::Initialize(void* context, WhDpnMessageHandler handler, DWORD) {
  if (const HRESULT refused = I->Begin(handler); refused != DPN_OK) return refused;
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  ENetSocket scan = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress any;
  any.host = ENET_HOST_ANY;
  any.port = 0;
  // Host_p and ScanSocket are not set yet, so Close would not free these two; they are destroyed
  // here and Close then only undoes Begin.
  if (host == nullptr || scan == ENET_SOCKET_NULL || enet_socket_bind(scan, &any) != 0) {
    if (host != nullptr) enet_host_destroy(host);
    if (scan != ENET_SOCKET_NULL) enet_socket_destroy(scan);
    Close(0);
    return DPNERR_GENERIC;
  }
  // ServeScan reads until nothing is left, so a blocking socket would stall the whole I/O thread.
  enet_socket_set_option(scan, ENET_SOCKOPT_NONBLOCK, 1);
  enet_socket_set_option(scan, ENET_SOCKOPT_BROADCAST, 1);
  // ENet reassembles up to this size so that an oversized packet reaches the check
  // that drops its sender; anything larger ENet itself discards.
  host->maximumPacketSize = WhSessionPackets::ReassemblyLimit;
  host->maximumWaitingData = 256 * 1024;
  I->Host_p = host;
  I->ScanSocket = scan;
  I->Accept(context, handler);
  // Host_p and ScanSocket must be set before this, as Step uses them without a lock. The raw Impl
  // pointer holds because the destructor calls Close, which stops the thread, before the Impl is
  // freed.
  I->Thread.Start([impl = I.get()] { impl->Step(); }, [impl = I.get()] { impl->Finish(); });
  return DPN_OK;
}

HRESULT WhDirectPlayClient::EnumHosts(const WhDpnAppDesc& desc, const WhDirectPlayAddress* host,
                                      const WhDirectPlayAddress*, DWORD, DWORD retryMs, DWORD timeoutMs,
                                      DPNHANDLE* handle, DWORD) {
  if (!I->Initialized) return DPNERR_UNINITIALIZED;
  if (host == nullptr || !host->IsTcpIp() || !host->HasPort()) return DPNERR_ADDRESSING;
  Command c;
  c.What = Command::Enum;
  c.Handle = I->NextHandle++;
  c.HostName = host->GetHostName();
  c.Port = host->GetPort();
  // Without the default, a retry time of 0 would send a query on each pass of Step.
  c.RetryMs = retryMs != 0 ? retryMs : DefaultRetryMs;
  c.TimeoutMs = timeoutMs;
  c.Data = WhSessionPackets::BuildQuery(desc.Application);
  // Written before the push, so the caller's variable is filled before the I/O thread can raise a
  // message carrying this handle.
  if (handle != nullptr) *handle = c.Handle;
  I->Commands.Push(std::move(c));
  return DPNSUCCESS_PENDING;
}

HRESULT WhDirectPlayClient::CancelAsyncOperation(DPNHANDLE handle, DWORD) {
  if (!I->Initialized) return DPNERR_UNINITIALIZED;
  Command c;
  c.What = Command::Cancel;
  c.Handle = handle;
  I->Commands.Push(std::move(c));
  return DPN_OK;
}

// Stores the name for the next Connect; a handshake already built keeps the old one. A missing
// name becomes empty, and a long one is cut to WhDpnMaxSessionName UTF-16 units.
HRESULT WhDirectPlayClient::SetClientInfo(const WhDpnPlayerInfo* info, DWORD) {
  if (!I->Initialized) return DPNERR_UNINITIALIZED;
  if (info == nullptr) return DPNERR_INVALIDPARAM;
  std::u16string name = (info->InfoFlags & DPNINFO_NAME) != 0 && info->Name != nullptr ? info->Name : u"";
  if (name.size() > WhDpnMaxSessionName) name.resize(WhDpnMaxSessionName);
  std::lock_guard<std::mutex> g(I->Lock);
  I->Name = name;
  return DPN_OK;
}

HRESULT WhDirectPlayClient::Connect(const WhDpnAppDesc& desc, const WhDirectPlayAddress* host,
                                    const WhDirectPlayAddress*, DPNHANDLE* handle, DWORD) {
  if (!I->Initialized) return DPNERR_UNINITIALIZED;
  if (host == nullptr || !host->IsTcpIp() || !host->HasPort() || host->GetHostName().empty())
    return DPNERR_ADDRESSING;
  Command c;
  c.What = Command::Connect;
  c.Handle = I->NextHandle++;
  c.HostName = host->GetHostName();
  c.Port = host->GetPort();
  {
    // The handshake is built on the caller's thread, so it carries the name as it stands at this
    // call, whatever SetClientInfo does before the command runs.
    std::lock_guard<std::mutex> g(I->Lock);
    c.Data = WhSessionPackets::BuildHandshake(desc.Application, desc.Instance, I->Name);
  }
  // Cleared at once, not when the command runs, so that a Send made right after this call is
  // refused instead of being queued for the old session.
  I->Connected = false;
  I->Connecting = true;
  if (handle != nullptr) *handle = c.Handle;
  I->Commands.Push(std::move(c));
  return DPNSUCCESS_PENDING;
}

HRESULT WhDirectPlayClient::Send(const void* data, DWORD size, DWORD, DPNHANDLE* handle, DWORD) {
  if (!I->Initialized) return DPNERR_UNINITIALIZED;
  if (data == nullptr || size == 0 || size > WhSessionPackets::MaxPacket) return DPNERR_INVALIDPARAM;
  if (!I->Connected) return DPNERR_NOCONNECTION;
  Command c;
  c.What = Command::Send;
  // The bytes are copied, so the caller may reuse its buffer as soon as Send returns.
  c.Data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  // This number is not put in the command, and no completion message is raised for a send.
  if (handle != nullptr) *handle = I->NextHandle++;
  I->Commands.Push(std::move(c));
  return DPNSUCCESS_PENDING;
}

// The thread is stopped first because Step uses the host and the scan socket. Normally Finish has
// already destroyed the host; clearing the pointers lets the destructor call Close again without a
// double free.
HRESULT WhDirectPlayClient::Close(DWORD) {
  I->Thread.Stop();
  if (I->Host_p != nullptr) { // the thread never ran
    enet_host_destroy(I->Host_p);
    I->Host_p = nullptr;
  }
  if (I->ScanSocket != ENET_SOCKET_NULL) {
    enet_socket_destroy(I->ScanSocket);
    I->ScanSocket = ENET_SOCKET_NULL;
  }
  I->Connected = false;
  I->End();
  return DPN_OK;
}

bool WhDirectPlayClient::IsConnected() const { return I->Connected; }

// ---------------------------------------------------------------------------
// The I/O thread

void WhDirectPlayClient::Impl::Step() {
  Command c;
  while (Commands.Pop(c)) RunCommand(c);
  ENetEvent event;
  // Waits up to 5 ms for the first event, which also paces the loop; a command pushed meanwhile
  // waits for the next pass. Further events are then taken without waiting.
  int got = enet_host_service(Host_p, &event, 5);
  while (got > 0) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      if (event.peer == Server_p) {
        ENetPacket* packet = enet_packet_create(Handshake.data(), Handshake.size(), ENET_PACKET_FLAG_RELIABLE);
        // ENet owns the packet once enet_peer_send succeeds; after a failure it is still ours to
        // destroy.
        if (packet != nullptr && enet_peer_send(Server_p, 0, packet) != 0) enet_packet_destroy(packet);
      }
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      if (event.peer == Server_p) HandleReceive(event.packet);
      enet_packet_destroy(event.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      if (event.peer == Server_p) {
        // Cleared first, since ENet has already let go of the peer and EndConnect would otherwise
        // reset it again.
        Server_p = nullptr;
        if (Connected) {
          Connected = false;
          WhDpnMsgTerminateSession end{DPNERR_CONNECTIONLOST};
          Raise(DPN_MSGID_TERMINATE_SESSION, &end);
        } else if (ConnectHandle != 0) {
          EndConnect(RefusalResult(event.data));
        }
      }
      break;
    default:
      break;
    }
    got = enet_host_check_events(Host_p, &event);
  }
  // The signed difference keeps working when the 32-bit clock wraps: at 0xFFFFFFF0 with a deadline
  // of 0x10 it is -32, so not yet due. The deadline covers both the ENet link and the wait for the
  // handshake answer.
  if (ConnectHandle != 0 && static_cast<std::int32_t>(WhSession::NowMs() - ConnectDeadline) >= 0)
    EndConnect(DPNERR_TIMEDOUT);
  ServeScan();
}

// Ends the I/O thread's work. The host is told of the departure without waiting for its reply, and
// Host_p is cleared so that Close does not destroy the host twice.
void WhDirectPlayClient::Impl::Finish() {
  if (Server_p != nullptr) {
    enet_peer_disconnect_now(Server_p, 0);
    Server_p = nullptr;
  }
  enet_host_flush(Host_p);
  enet_host_destroy(Host_p);
  Host_p = nullptr;
  Connected = false;
}

void WhDirectPlayClient::Impl::RunCommand(Command& c) {
  switch (c.What) {
  case Command::Enum: {
    // One scan runs at a time: a new one ends the old with DPNERR_USERCANCEL, even if the new host
    // name then fails to resolve.
    if (ScanHandle != 0) EndScan(DPNERR_USERCANCEL);
    if (!WhSession::Resolve(c.HostName, c.Port, ScanTarget)) {
      WhDpnMsgAsyncOpComplete done{c.Handle, DPNERR_ADDRESSING};
      Raise(DPN_MSGID_ASYNC_OP_COMPLETE, &done);
      return;
    }
    ScanHandle = c.Handle;
    ScanAnyHost = WhSession::IsBroadcastHost(ScanTarget.host);
    Query = std::move(c.Data);
    ScanRetry = c.RetryMs;
    // Due at once, so the first query leaves in this same pass. With a retry of 1000 and a timeout
    // of 2500, queries go out at about 0, 1000 and 2000 ms and the scan ends at 2500.
    ScanNext = WhSession::NowMs();
    ScanEndless = c.TimeoutMs == 0;
    ScanEnd = ScanNext + c.TimeoutMs;
    return;
  }
  case Command::Cancel:
    // Only scans can be cancelled; the handle of a connect or of a finished scan matches nothing
    // and is ignored.
    if (ScanHandle != 0 && (c.Handle == 0 || c.Handle == ScanHandle)) EndScan(DPNERR_USERCANCEL);
    return;
  case Command::Connect: {
    // The ENet host has a single peer slot, so the old peer must be released or enet_host_connect
    // would find none free. A reset raises no disconnect event, so a pending attempt is completed
    // explicitly below.
    if (Server_p != nullptr) {
      enet_peer_reset(Server_p);
      Server_p = nullptr;
    }
    if (ConnectHandle != 0) EndConnect(DPNERR_USERCANCEL);
    Connected = false;
    ConnectHandle = c.Handle;
    Handshake = std::move(c.Data);
    ConnectDeadline = WhSession::NowMs() + ConnectTimeoutMs;
    ENetAddress address;
    if (!WhSession::Resolve(c.HostName, c.Port, address) || address.host == ENET_HOST_BROADCAST) {
      EndConnect(DPNERR_ADDRESSING);
      return;
    }
    // This only starts the link; Step sends the handshake when ENet reports the connection.
    Server_p = enet_host_connect(Host_p, &address, 1, 0);
    if (Server_p == nullptr) {
      EndConnect(DPNERR_GENERIC);
      return;
    }
    // A host whose program ended without a word (or whose machine went off) is
    // given up within a few seconds, not ENet's up to 30: the host's I/O thread
    // answers whatever its main thread does, so only a host really gone stays
    // silent that long. The session then ends as when the host closes it.
    enet_peer_timeout(Server_p, ENET_PEER_TIMEOUT_LIMIT, HostTimeoutMinimumMs, HostTimeoutMaximumMs);
    return;
  }
  case Command::Send:
    // Checked again because the session may have ended since Send queued the record; it is then
    // dropped.
    if (Server_p != nullptr && Connected) {
      ENetPacket* packet = enet_packet_create(c.Data.data(), c.Data.size(), ENET_PACKET_FLAG_RELIABLE);
      if (packet != nullptr && enet_peer_send(Server_p, 0, packet) != 0) enet_packet_destroy(packet);
    }
    return;
  }
}

void WhDirectPlayClient::Impl::EndScan(HRESULT result) {
  const DPNHANDLE handle = ScanHandle;
  ScanHandle = 0;
  WhDpnMsgAsyncOpComplete done{handle, result};
  Raise(DPN_MSGID_ASYNC_OP_COMPLETE, &done);
}

void WhDirectPlayClient::Impl::ServeScan() {
  std::uint8_t bytes[WhSessionPackets::MaxPacket];
  // Answers are read even after the scan ended, so that none is left queued for the next one.
  for (int i = 0; i < 64; ++i) {
    ENetAddress from;
    ENetBuffer buffer;
    buffer.data = bytes;
    buffer.dataLength = sizeof(bytes);
    const int n = enet_socket_receive(ScanSocket, &from, &buffer, 1);
    if (n <= 0) break;
    WhDpnAppDesc desc;
    // A scan of one host takes answers from that host's session port only: another
    // program on the same machine must not pass for the session.
    if (ScanHandle == 0 || (!ScanAnyHost && (from.host != ScanTarget.host || from.port != ScanTarget.port))) continue;
    if (!WhSessionPackets::ParseAnswer(bytes, static_cast<std::size_t>(n), desc)) continue;
    WhGuid wanted;
    // The application id sits at offset 4 of the query, so this must stay in step with BuildQuery.
    std::memcpy(wanted.Bytes, Query.data() + 4, 16);
    if (desc.Application != wanted) continue;
    WhDirectPlayAddress sender, device;
    sender.SetSP(true);
    sender.AddComponentHostName(WhSession::AddressText(from));
    sender.AddComponentPort(from.port);
    device.SetSP(true);
    ENetAddress local;
    if (enet_socket_get_address(ScanSocket, &local) == 0) device.AddComponentPort(local.port);
    WhDpnMsgEnumHostsResponse response{&desc, &sender, &device};
    Raise(DPN_MSGID_ENUM_HOSTS_RESPONSE, &response);
  }
  if (ScanHandle == 0) return;
  const std::uint32_t now = WhSession::NowMs();
  // Running its full time is a normal end, hence DPN_OK. It is tested before the send, so no query
  // goes out once the time is up.
  if (!ScanEndless && static_cast<std::int32_t>(now - ScanEnd) >= 0) {
    EndScan(DPN_OK);
    return;
  }
  if (static_cast<std::int32_t>(now - ScanNext) < 0) return;
  // Counted from now rather than from the missed due time, so a late pass sends one query, not a
  // burst.
  ScanNext = now + ScanRetry;
  ENetBuffer buffer;
  buffer.data = Query.data();
  buffer.dataLength = Query.size();
  enet_socket_send(ScanSocket, &ScanTarget, &buffer, 1);
}

void WhDirectPlayClient::Impl::EndConnect(HRESULT result) {
  const DPNHANDLE handle = ConnectHandle;
  ConnectHandle = 0;
  if (FAILED(result) && Server_p != nullptr) {
    enet_peer_reset(Server_p);
    Server_p = nullptr;
  }
  // Set before the message is raised, so a handler that calls Send on success is not refused.
  Connected = SUCCEEDED(result);
  Connecting = false;
  WhDpnMsgConnectComplete done{handle, result};
  Raise(DPN_MSGID_CONNECT_COMPLETE, &done);
}

void WhDirectPlayClient::Impl::HandleReceive(ENetPacket* packet) {
  // An oversized packet is ignored; during an attempt the wait for an answer simply goes on until
  // the deadline.
  if (packet->dataLength > WhSessionPackets::MaxPacket) return;
  if (!Connected) {
    // Connect clears Connected before its command runs, so records of the old session can arrive
    // in between; with no attempt pending they are dropped, not read as an answer.
    if (ConnectHandle == 0) return;
    HRESULT result = DPNERR_GENERIC;
    DPNID id = 0;
    // The first packet of an attempt must be the host's answer. One that cannot be parsed counts
    // as a rejection, while a parsed failure code is passed on as it is.
    if (!WhSessionPackets::ParseHandshakeAnswer(packet->data, packet->dataLength, result, id))
      result = DPNERR_HOSTREJECTEDCONNECTION;
    EndConnect(SUCCEEDED(result) ? DPN_OK : result);
    return;
  }
  // The message points into the packet, which Step destroys after this returns, so the data must
  // be copied to be kept.
  WhDpnMsgReceive receive{0, packet->data, static_cast<DWORD>(packet->dataLength)};
  Raise(DPN_MSGID_RECEIVE, &receive);
}
