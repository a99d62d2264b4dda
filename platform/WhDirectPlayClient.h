// The joining side of a session (DirectPlay 8's client object) over ENet: one
// ENet host and one UDP socket for scans, both served by the object's own I/O
// thread. A scan sends a query to the scan address every retry interval and
// raises ENUM_HOSTS_RESPONSE for every answer of the same application (from
// any host when the address is a broadcast address, else from that host's port only); a connect
// sends the handshake and raises CONNECT_COMPLETE with the host's answer, a
// refusal or a time-out. Once joined, the host's goodbye, its drop of this
// client or its silence past the host time-out raises TERMINATE_SESSION.
// Every message reaches the handler on the I/O thread, never inside an API
// call, and none after Close returns.
#pragma once

#include "platform/WhDirectPlayTypes.h"

#include <cstdint>
#include <memory>

class WhDirectPlayClient {
public:
  static constexpr DWORD DefaultRetryMs = 500;       // the scan's query interval when none is given
  static constexpr DWORD ConnectTimeoutMs = 8000;    // a connect that gets no answer in this time fails
  static constexpr std::uint32_t HostTimeoutMinimumMs = 1500; // a silent host is given up once unanswered this long (with ENet's retry limit spent)
  static constexpr std::uint32_t HostTimeoutMaximumMs = 2500; // and at the latest after this; TERMINATE_SESSION follows

  WhDirectPlayClient();
  ~WhDirectPlayClient(); // closes
  WhDirectPlayClient(const WhDirectPlayClient&) = delete;
  WhDirectPlayClient& operator=(const WhDirectPlayClient&) = delete;

  HRESULT Initialize(void* context, WhDpnMessageHandler handler, DWORD flags); // the host, the scan socket and the I/O thread
  HRESULT EnumHosts(const WhDpnAppDesc& desc, const WhDirectPlayAddress* host, const WhDirectPlayAddress* device,
                    DWORD count, DWORD retryMs, DWORD timeoutMs, DPNHANDLE* handle, DWORD flags); // asks the host address (its host name, "" = broadcast, and port); replaces a running scan; DPNSUCCESS_PENDING
  HRESULT CancelAsyncOperation(DPNHANDLE handle, DWORD flags); // ends that scan (ASYNC_OP_COMPLETE follows); 0 cancels whatever runs
  HRESULT SetClientInfo(const WhDpnPlayerInfo* info, DWORD flags); // the name the handshake carries (at most 255 characters)
  HRESULT Connect(const WhDpnAppDesc& desc, const WhDirectPlayAddress* host, const WhDirectPlayAddress* device,
                  DPNHANDLE* handle, DWORD flags); // to the host address of that session; DPNSUCCESS_PENDING, CONNECT_COMPLETE follows
  HRESULT Send(const void* data, DWORD size, DWORD timeoutMs, DPNHANDLE* handle, DWORD flags); // copies and queues to the host; DPNERR_NOCONNECTION before the host accepted
  HRESULT Close(DWORD flags);                     // stops the thread, leaves the session; no message after it returns
  bool IsConnected() const;                       // the host accepted and the session stands

  struct Impl; // the I/O thread's state

private:
  std::unique_ptr<Impl> I;
};
