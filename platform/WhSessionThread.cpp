/*
 * Gives the session code a counted start and stop of ENet, a millisecond clock, address helpers
 * and a thread that repeats a step. The count changes under one mutex, so a first use cannot
 * overlap a last release. A stop sets a flag read between steps, so it takes effect once the
 * running step returns.
 */
#include "platform/WhSessionThread.h"

#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>

namespace WhSession {

namespace {
std::mutex g_LibraryLock;
int g_LibraryUsers = 0;
} // namespace

bool AcquireLibrary() {
  std::lock_guard<std::mutex> g(g_LibraryLock);
  // A failed start leaves the count at 0: the next call tries again, and the failed caller owes no
  // release.
  if (g_LibraryUsers == 0 && enet_initialize() != 0) return false;
  ++g_LibraryUsers;
  return true;
}

void ReleaseLibrary() {
  std::lock_guard<std::mutex> g(g_LibraryLock);
  if (g_LibraryUsers == 0) return;
  if (--g_LibraryUsers == 0) enet_deinitialize();
}

std::uint32_t NowMs() {
  using namespace std::chrono;
  // Keeps the low 32 bits, so the value wraps about every 49.7 days; compare times by unsigned
  // difference.
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool Resolve(const std::string& host, std::uint16_t port, ENetAddress& out) {
  out.port = port;
  if (host.empty() || host == "255.255.255.255") {
    out.host = ENET_HOST_BROADCAST;
    return true;
  }
  // Numeric text is tried first, which spares a literal address the name lookup.
  if (enet_address_set_host_ip(&out, host.c_str()) == 0) return true;
  return enet_address_set_host(&out, host.c_str()) == 0;
}

std::string AddressText(const ENetAddress& address) {
  char text[64] = {};
  if (enet_address_get_host_ip(&address, text, sizeof(text)) != 0) return std::string();
  return text;
}

bool IsBroadcastHost(std::uint32_t host) {
  if (host == ENET_HOST_BROADCAST) return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if ((a->ifa_flags & IFF_BROADCAST) == 0 || a->ifa_broadaddr == nullptr || a->ifa_broadaddr->sa_family != AF_INET)
      continue;
    found = reinterpret_cast<const sockaddr_in*>(a->ifa_broadaddr)->sin_addr.s_addr == host;
  }
  freeifaddrs(list);
  return found;
}

void IoThread::Start(std::function<void()> step, std::function<void()> finish) {
  Stop();
  StopRequested = false;
  Thread = std::thread([this, step = std::move(step), finish = std::move(finish)] {
    while (!StopRequested.load()) step();
    finish();
  });
}

void IoThread::Stop() {
  StopRequested = true;
  // A thread cannot join itself; there the flag alone ends the loop, and a later Stop from another
  // thread joins.
  if (!Thread.joinable() || OnThread()) return;
  Thread.join();
}

} // namespace WhSession
