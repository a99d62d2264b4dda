#include "core/ZEngineWalk.h"

#include <deque>
#include <utility>

namespace {

struct WalkState {
  int Depth = 0;
  std::deque<std::function<void()>> Pending;
  std::deque<std::function<void()>> Idle; // waits for the depth to reach zero
};

WalkState& State() {
  thread_local WalkState state;
  return state;
}

// Runs the waiting freeings in request order. A freeing may call into scripts
// (releasing a script object runs its __del__), which may ask for more: the
// depth stays raised meanwhile, so those wait in the same queue and run here too.
void Drain(WalkState& state) {
  struct Raised {
    WalkState& S;
    explicit Raised(WalkState& s) : S(s) { ++S.Depth; }
    ~Raised() { --S.Depth; }
  } raised(state);
  while (!state.Pending.empty()) {
    std::function<void()> free = std::move(state.Pending.front());
    state.Pending.pop_front();
    free();
  }
}

// Runs what waits for no walk to be open, once the depth is back at zero.
void RunIdle(WalkState& state) {
  while (state.Depth == 0 && !state.Idle.empty()) {
    std::function<void()> run = std::move(state.Idle.front());
    state.Idle.pop_front();
    run();
  }
}

} // namespace

ZEngineWalk::ZEngineWalk() { ++State().Depth; }

ZEngineWalk::~ZEngineWalk() {
  WalkState& state = State();
  if (state.Depth == 1 && !state.Pending.empty()) Drain(state);
  --state.Depth;
  RunIdle(state);
}

bool ZEngineWalk::IsActive() { return State().Depth > 0; }

void ZEngineWalk::Destroy(std::function<void()> free) {
  if (!free) return;
  WalkState& state = State();
  if (state.Depth > 0) {
    state.Pending.push_back(std::move(free));
    return;
  }
  // Nothing walks: free at once, but under a walk of its own, so what this
  // freeing sets off in scripts cannot free what it is still tearing down.
  state.Pending.push_back(std::move(free));
  Drain(state);
  RunIdle(state);
}

std::size_t ZEngineWalk::GetPendingCount() { return State().Pending.size(); }

void ZEngineWalk::WhenIdle(std::function<void()> run) {
  if (!run) return;
  WalkState& state = State();
  state.Idle.push_back(std::move(run));
  RunIdle(state);
}
