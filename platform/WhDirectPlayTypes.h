// The session layer's shared vocabulary, shaped after DirectPlay 8: player ids,
// result codes, message ids and the message records handed to a handler, the
// address object (service provider, host name, port) and the application
// description of a session. Sessions run over ENet; hosts are found with a plain
// UDP query answered on the session's own port.
#pragma once

#include "platform/WhHResult.h"
#include "platform/WhTypes.h"

#include <cstdint>
#include <cstring>
#include <string>

using DPNID = std::uint32_t;
using DPNHANDLE = std::uint32_t;

constexpr DPNID DPNID_ALL_PLAYERS_GROUP = 0;
constexpr DPNID WhDpnFirstPlayerId = 0x00100000; // remote ids start here, apart from in-process ids 1, 2, 3 ...

// Result codes.
constexpr HRESULT DPN_OK = 0;
constexpr HRESULT DPNSUCCESS_PENDING = 0x0015800E;
constexpr HRESULT DPNERR_GENERIC = WhMakeHResult(0x80004005u);
constexpr HRESULT DPNERR_INVALIDPARAM = WhMakeHResult(0x80070057u);
constexpr HRESULT DPNERR_OUTOFMEMORY = WhMakeHResult(0x8007000Eu);
constexpr HRESULT DPNERR_ALREADYINITIALIZED = WhMakeHResult(0x80158030u);
constexpr HRESULT DPNERR_UNINITIALIZED = WhMakeHResult(0x80158590u);
constexpr HRESULT DPNERR_BUFFERTOOSMALL = WhMakeHResult(0x80158050u);
constexpr HRESULT DPNERR_INVALIDPLAYER = WhMakeHResult(0x80158390u);
constexpr HRESULT DPNERR_INVALIDHANDLE = WhMakeHResult(0x80158290u);
constexpr HRESULT DPNERR_ADDRESSING = WhMakeHResult(0x80158040u);
constexpr HRESULT DPNERR_HOSTREJECTEDCONNECTION = WhMakeHResult(0x80158260u);
constexpr HRESULT DPNERR_SESSIONFULL = WhMakeHResult(0x80158500u);
constexpr HRESULT DPNERR_TIMEDOUT = WhMakeHResult(0x80158550u);
constexpr HRESULT DPNERR_CONNECTIONLOST = WhMakeHResult(0x80158100u);
constexpr HRESULT DPNERR_USERCANCEL = WhMakeHResult(0x80158570u);
constexpr HRESULT DPNERR_NOCONNECTION = WhMakeHResult(0x80158410u);

// Send flags.
constexpr DWORD DPNSEND_GUARANTEED = 0x0008;
constexpr DWORD DPNSEND_NOLOOPBACK = 0x0010;
constexpr DWORD DPNSEND_SYNC = 0x80000000u;
// Connect flag accepted and ignored: there is no addressing dialog.
constexpr DWORD DPNCONNECT_OKTOQUERYFORADDRESSING = 0x0001;
// Enumeration: endless count and time-out.
constexpr DWORD WhDpnEnumEndless = 0;
// Session flags of the application description.
constexpr DWORD DPNSESSION_CLIENT_SERVER = 0x0001;
// Player-information flags.
constexpr DWORD DPNINFO_NAME = 0x0001;

// Message ids.
enum WhDpnMessageId : DWORD {
  DPN_MSGID_ASYNC_OP_COMPLETE = 1,
  DPN_MSGID_CLIENT_INFO,
  DPN_MSGID_CONNECT_COMPLETE,
  DPN_MSGID_CREATE_PLAYER,
  DPN_MSGID_DESTROY_PLAYER,
  DPN_MSGID_ENUM_HOSTS_RESPONSE,
  DPN_MSGID_RECEIVE,
  DPN_MSGID_TERMINATE_SESSION,
};

// A 128-bit identifier (application or session instance).
struct WhGuid {
  std::uint8_t Bytes[16] = {};
  bool operator==(const WhGuid& o) const { return std::memcmp(Bytes, o.Bytes, 16) == 0; }
  bool operator!=(const WhGuid& o) const { return !(*this == o); }
  static WhGuid Random();        // 16 random bytes
  bool IsNull() const;           // every byte 0
};

// The description of a session. A host fills in the instance; a scan's
// description holds only the application identifier.
struct WhDpnAppDesc {
  DWORD Size = 0;
  DWORD Flags = 0;
  WhGuid Instance;
  WhGuid Application;
  DWORD MaxPlayers = 0;      // 0: no limit
  DWORD CurrentPlayers = 0;
  std::u16string SessionName; // at most WhDpnMaxSessionName characters
};
constexpr std::size_t WhDpnMaxSessionName = 255;

// An address: the service provider, an optional host name and an optional port.
class WhDirectPlayAddress {
public:
  HRESULT SetSP(bool tcpIp);                                  // only TCP/IP is offered; DPNERR_INVALIDPARAM otherwise
  HRESULT AddComponentPort(DWORD port);                       // the "port" component, a 32-bit number below 65536
  HRESULT AddComponentHostName(const std::string& host);     // the "hostname" component: a name, an address or the broadcast address
  WhDirectPlayAddress Duplicate() const { return *this; }    // an independent copy
  bool HasPort() const { return HasPort_b; }
  std::uint16_t GetPort() const { return Port; }
  const std::string& GetHostName() const { return HostName; }
  bool IsTcpIp() const { return TcpIp_b; }

private:
  bool TcpIp_b = false;
  bool HasPort_b = false;
  std::uint16_t Port = 0;
  std::string HostName;
};

// Player information given with SetClientInfo and read with GetClientInfo. The
// name points into the caller's buffer, right behind the record.
struct WhDpnPlayerInfo {
  DWORD Size = sizeof(WhDpnPlayerInfo);
  DWORD InfoFlags = 0;
  const char16_t* Name = nullptr;
};

// The message records handed to a handler.
struct WhDpnMsgCreatePlayer { DPNID PlayerId; };
struct WhDpnMsgDestroyPlayer { DPNID PlayerId; };
struct WhDpnMsgReceive { DPNID Sender; const BYTE* Data; DWORD Size; };
struct WhDpnMsgEnumHostsResponse {
  const WhDpnAppDesc* AppDesc;
  const WhDirectPlayAddress* Sender; // the host's address and session port
  const WhDirectPlayAddress* Device; // the local address the answer came in on
};
struct WhDpnMsgConnectComplete { DPNHANDLE Handle; HRESULT Result; };
struct WhDpnMsgAsyncOpComplete { DPNHANDLE Handle; HRESULT Result; };
struct WhDpnMsgTerminateSession { HRESULT Reason; };

// A handler runs on the layer's own thread, never inside an API call.
using WhDpnMessageHandler = HRESULT (*)(void* context, DWORD messageId, void* message);
