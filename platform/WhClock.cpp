/*
 * Answers the Windows time calls from one replaceable source, held in an atomic pointer where null
 * stands for the steady clock. Tick counts and the performance counter come from the same
 * nanoseconds, so they move together, and Sleep goes to that source too.
 */
#include "platform/WhClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SteadyClock : public WhClockSource {
public:
  LONGLONG NowNanoseconds() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMilliseconds(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock& RealClock() {
  static SteadyClock clock;
  return clock;
}

std::atomic<WhClockSource*>& Current() {
  static std::atomic<WhClockSource*> current{nullptr};
  return current;
}

} // namespace

WhClockSource* WhSetClockSource(WhClockSource* source) {
  // The source is not owned: it has to outlive its installation.
  return Current().exchange(source);
}

WhClockSource& WhGetClockSource() {
  WhClockSource* s = Current().load();
  return s != nullptr ? *s : RealClock();
}

DWORD timeGetTime() {
  // The cast keeps the low 32 bits, so 4294967296 ms, about 49.7 days, reads as 0. Compare times
  // by unsigned subtraction.
  return static_cast<DWORD>(static_cast<unsigned long long>(WhGetClockSource().NowNanoseconds() / 1000000));
}

DWORD GetTickCount() {
  return timeGetTime();
}

BOOL QueryPerformanceCounter(LONGLONG* count) {
  if (count == nullptr) return FALSE;
  WhClockSource& s = WhGetClockSource();
  if (!s.HasCounter()) return FALSE;
  *count = s.NowNanoseconds();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LONGLONG* perSec) {
  if (perSec == nullptr) return FALSE;
  WhClockSource& s = WhGetClockSource();
  if (!s.HasCounter()) {
    *perSec = 0;
    return FALSE;
  }
  *perSec = 1000000000LL;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  WhGetClockSource().SleepMilliseconds(milliseconds);
}
