// What the session layer's server and client share: the ENet library, started
// once for the process while any session object lives; one I/O thread per
// object that runs a service step until it is stopped; commands handed from API
// calls to that thread; address resolution.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _ENetAddress ENetAddress;

namespace WhSession {

bool AcquireLibrary();  // starts ENet on first use; false when it cannot start
void ReleaseLibrary();  // the last release stops it
std::uint32_t NowMs();  // a monotonic clock in milliseconds
bool Resolve(const std::string& host, std::uint16_t port, ENetAddress& out); // a name, an address, or "" / the broadcast address
std::string AddressText(const ENetAddress& address); // dotted address
bool IsBroadcastHost(std::uint32_t host); // the limited broadcast address or a local interface's broadcast address (network order)

// A thread that runs Step until Stop; Stop joins it, so nothing the step does
// outlives Stop. Stop from the thread itself only asks it to end.
class IoThread {
public:
  ~IoThread() { Stop(); }
  void Start(std::function<void()> step, std::function<void()> finish); // finish runs on the thread after the last step
  void Stop();
  bool Running() const { return Thread.joinable(); }
  bool OnThread() const { return std::this_thread::get_id() == Thread.get_id(); }

private:
  std::thread Thread;
  std::atomic<bool> StopRequested{false};
};

// Commands from API calls to the I/O thread, taken one at a time.
template <class Command>
class CommandQueue {
public:
  void Push(Command c) {
    std::lock_guard<std::mutex> g(Lock);
    Items.push_back(std::move(c));
  }
  bool Pop(Command& c) {
    std::lock_guard<std::mutex> g(Lock);
    if (Items.empty()) return false;
    c = std::move(Items.front());
    Items.pop_front();
    return true;
  }

private:
  std::mutex Lock;
  std::deque<Command> Items;
};

} // namespace WhSession
