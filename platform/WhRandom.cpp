#include "platform/WhRandom.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<std::uint32_t> g_State{1};
}

int ZRand() {
  std::uint32_t cur = g_State.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    next = cur * 214013u + 2531011u;
  } while (!g_State.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFFu);
}

void ZSRand(unsigned seed) {
  g_State.store(seed, std::memory_order_relaxed);
}

void ZRandSkip(unsigned long long count) {
  // count steps of state * a + c make one step of state * A + C, built by squaring the step.
  std::uint32_t A = 1u, C = 0u, a = 214013u, c = 2531011u;
  for (; count != 0; count >>= 1) {
    if ((count & 1u) != 0) {
      A *= a;
      C = C * a + c;
    }
    c *= a + 1u;
    a *= a;
  }
  std::uint32_t cur = g_State.load(std::memory_order_relaxed);
  while (!g_State.compare_exchange_weak(cur, cur * A + C, std::memory_order_relaxed)) {
  }
}
