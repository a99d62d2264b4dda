// Clocks: the millisecond system clock, the high-resolution counter and Sleep.
// All read one clock source, which tests may replace with a manual clock.
#pragma once

#include "platform/WhTypes.h"

DWORD timeGetTime();                               // milliseconds of the clock source, wrapping at 2^32
DWORD GetTickCount();                              // the same milliseconds: the system's tick count
BOOL QueryPerformanceCounter(LONGLONG* count);     // the counter in ticks; FALSE when count is null
BOOL QueryPerformanceFrequency(LONGLONG* perSec);  // ticks per second; FALSE when perSec is null
void Sleep(DWORD milliseconds);                    // waits (a manual clock advances instead)

// Where the time comes from.
class WhClockSource {
public:
  virtual ~WhClockSource() = default;
  virtual LONGLONG NowNanoseconds() = 0;     // monotonic time in nanoseconds
  virtual void SleepMilliseconds(DWORD ms) = 0;
  virtual bool HasCounter() { return true; } // whether a high-resolution counter exists
};

// A clock that moves only when told to; Sleep advances it.
class WhManualClock : public WhClockSource {
public:
  LONGLONG NowNanoseconds() override { return Now; }
  void SleepMilliseconds(DWORD ms) override { Now += static_cast<LONGLONG>(ms) * 1000000; }
  bool HasCounter() override { return Counter_b; }
  void AdvanceMilliseconds(double ms) { Now += static_cast<LONGLONG>(ms * 1e6); } // moves the clock on
  void AdvanceNanoseconds(LONGLONG ns) { Now += ns; }
  LONGLONG Now = 0;
  bool Counter_b = true;
};

WhClockSource* WhSetClockSource(WhClockSource* source); // installs a source (null: the real clock), returns the previous one
WhClockSource& WhGetClockSource();                      // the source in use

// Installs a clock source for the lifetime of the object.
class WhScopedClock {
public:
  explicit WhScopedClock(WhClockSource* source) : Previous_p(WhSetClockSource(source)) {}
  ~WhScopedClock() { WhSetClockSource(Previous_p); }
  WhScopedClock(const WhScopedClock&) = delete;
  WhScopedClock& operator=(const WhScopedClock&) = delete;

private:
  WhClockSource* Previous_p;
};
