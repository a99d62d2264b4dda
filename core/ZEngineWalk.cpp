#include "core/ZEngineWalk.h"

#include "core/ZAssert.h"

#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::deque<std::function<void()>>& Pending() {
  thread_local std::deque<std::function<void()>> pending;
  return pending;
}

std::deque<std::function<void()>>& Idle() {
  thread_local std::deque<std::function<void()>> idle;
  return idle;
}

// What other threads hand to the engine thread. Made once and never destroyed: a
// script thread still running while the process ends may hand something over
// after the static objects have gone.
struct HandedQueue {
  std::mutex Lock;
  std::deque<std::function<void()>> Runs;
};

HandedQueue& Handed() {
  static HandedQueue* handed = new HandedQueue();
  return *handed;
}

std::atomic<bool> g_EngineThreadClaimed = false;
std::thread::id g_EngineThreadId;
bool g_ForkedChild = false; // this process is a copy a script made with os.fork()

} // namespace

// Runs the waiting freeings in request order. A freeing may call into scripts
// (releasing a script object runs its __del__), which may ask for more: the
// depth stays raised meanwhile, so those wait in the same queue and run here too.
void ZEngineWalk::CloseOutermost() {
  if (g_ForkedChild) LeaveEngineInForkedChild();
  if (EngineThread_b) TakeHanded();
  {
    struct Lower {
      ~Lower() { --Depth_i; } // also when a freeing throws
    } lower;
    std::deque<std::function<void()>>& pending = Pending();
    while (!pending.empty()) {
      std::function<void()> free = std::move(pending.front());
      pending.pop_front();
      --Waiting_i;
      free();
    }
  }
  RunIdle();
}

void ZEngineWalk::RunIdle() {
  std::deque<std::function<void()>>& idle = Idle();
  while (Depth_i == 0 && !idle.empty()) {
    std::function<void()> run = std::move(idle.front());
    idle.pop_front();
    --Idle_i;
    run();
  }
}

void ZEngineWalk::DeferFree(std::function<void()> free) {
  if (!free) return;
  Pending().push_back(std::move(free));
  ++Waiting_i;
  // Nothing walks: free at once, but under a walk of its own, so what this
  // freeing sets off in scripts cannot free what it is still tearing down.
  if (Depth_i == 0) {
    ++Depth_i;
    CloseOutermost();
  }
}

std::size_t ZEngineWalk::GetPendingCount() { return Pending().size(); }

void ZEngineWalk::WhenIdle(std::function<void()> run) {
  if (!run) return;
  Idle().push_back(std::move(run));
  ++Idle_i;
  RunIdle();
}

void ZEngineWalk::MarkForkedChild() {
  g_ForkedChild = true;
  // The copy of the engine's thread lost its claim: every entry from a script
  // into the engine refuses it. The walks it is inside of end as if outermost,
  // so that its return into the engine's own code, the close of the walk of the
  // call it returns from, ends it.
  if (EngineThread_b && Depth_i > 0) {
    Depth_i = 1;
    ++Waiting_i;
  }
  EngineThread_b = false;
}

bool ZEngineWalk::IsForkedChild() { return g_ForkedChild; }

void ZEngineWalk::OwnForkedChild() {
  ZASSERT(Depth_i == 0);
  g_ForkedChild = false;
  EngineThread_b = g_EngineThreadClaimed.load() && g_EngineThreadId == std::this_thread::get_id();
}

void ZEngineWalk::LeaveEngineInForkedChild() {
  // The parent's window, sound, sockets and files are the parent's: nothing of
  // the engine runs here, not even the exit handlers of this process.
  ::_exit(0);
}

void ZEngineWalk::ClaimEngineThread() {
  if (EngineThread_b) return;
  // One engine thread per process: a second claim from another thread is a fault of the program.
  ZASSERT(!g_EngineThreadClaimed.load() || g_EngineThreadId == std::this_thread::get_id());
  g_EngineThreadId = std::this_thread::get_id();
  g_EngineThreadClaimed = true;
  EngineThread_b = true;
}

void ZEngineWalk::HandToEngineThread(std::function<void()> run) {
  if (!run) return;
  HandedQueue& handed = Handed();
  std::lock_guard<std::mutex> lock(handed.Lock);
  handed.Runs.push_back(std::move(run));
  Handed_i.fetch_add(1, std::memory_order_release);
}

// The handed runs join the pending freeings at their end, so they run in the
// same drain, under the depth the drain keeps raised.
void ZEngineWalk::TakeHanded() {
  if (Handed_i.load(std::memory_order_acquire) == 0) return;
  std::deque<std::function<void()>> runs;
  {
    HandedQueue& handed = Handed();
    std::lock_guard<std::mutex> lock(handed.Lock);
    runs.swap(handed.Runs);
    Handed_i.fetch_sub(static_cast<int>(runs.size()), std::memory_order_relaxed);
  }
  std::deque<std::function<void()>>& pending = Pending();
  for (std::function<void()>& run : runs) {
    pending.push_back(std::move(run));
    ++Waiting_i;
  }
}

void ZEngineWalk::RunHanded() {
  if (!EngineThread_b || Depth_i != 0 || Handed_i.load(std::memory_order_acquire) == 0) return;
  ++Depth_i;
  CloseOutermost();
}

std::size_t ZEngineWalk::GetHandedCount() {
  return static_cast<std::size_t>(Handed_i.load(std::memory_order_acquire));
}
