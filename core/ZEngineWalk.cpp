#include "core/ZEngineWalk.h"

#include <deque>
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

} // namespace

// Runs the waiting freeings in request order. A freeing may call into scripts
// (releasing a script object runs its __del__), which may ask for more: the
// depth stays raised meanwhile, so those wait in the same queue and run here too.
void ZEngineWalk::CloseOutermost() {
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
