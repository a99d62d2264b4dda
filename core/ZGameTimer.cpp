#include "core/ZGameTimer.h"

#include "platform/WhClock.h"

#include <cstdint>

namespace {

struct TimerState {
  bool Initialised = false;
  bool UseCounter = false;
  std::int64_t TicksPerSecond = 0;
  std::int64_t StopTime = 0;
  std::int64_t LastElapsed = 0;
  std::int64_t BaseTime = 0;
  double StopTimeSec = 0.0;
  double LastElapsedSec = 0.0;
  double BaseTimeSec = 0.0;
  bool Stopped = true;
};

TimerState g_Timer;

double CounterCommand(TimerState& s, int command) {
  std::int64_t now = 0;
  if (s.StopTime != 0 && command != ZTimer_Start && command != ZTimer_GetAbsoluteTime) {
    now = s.StopTime;
  } else {
    LONGLONG c = 0;
    QueryPerformanceCounter(&c);
    now = c;
  }
  const double tps = static_cast<double>(s.TicksPerSecond);
  switch (command) {
  case ZTimer_Reset:
    s.BaseTime = now;
    s.LastElapsed = now;
    s.StopTime = 0;
    s.Stopped = false;
    return 0.0;
  case ZTimer_Start:
    if (s.Stopped) s.BaseTime += now - s.StopTime;
    s.StopTime = 0;
    s.LastElapsed = now;
    s.Stopped = false;
    return 0.0;
  case ZTimer_Stop:
    s.StopTime = now;
    s.LastElapsed = now;
    s.Stopped = true;
    return 0.0;
  case ZTimer_Advance:
    s.StopTime += s.TicksPerSecond / 10;
    return 0.0;
  case ZTimer_GetAbsoluteTime:
    return static_cast<double>(now) / tps;
  case ZTimer_GetApplicationTime:
    return static_cast<double>(now - s.BaseTime) / tps;
  case ZTimer_GetElapsedTime: {
    double r = static_cast<double>(now - s.LastElapsed) / tps;
    s.LastElapsed = now;
    return r;
  }
  default:
    return -1.0;
  }
}

double FallbackCommand(TimerState& s, int command) {
  double now;
  if (s.StopTimeSec != 0.0 && command != ZTimer_Start && command != ZTimer_GetAbsoluteTime) {
    now = s.StopTimeSec;
  } else {
    now = static_cast<double>(timeGetTime()) * 0.001;
  }
  switch (command) {
  case ZTimer_Reset:
    s.BaseTimeSec = now;
    s.LastElapsedSec = now;
    s.StopTimeSec = 0.0;
    s.Stopped = false;
    return 0.0;
  case ZTimer_Start:
    if (s.Stopped) s.BaseTimeSec += now - s.StopTimeSec;
    s.StopTimeSec = 0.0;
    s.LastElapsedSec = now;
    s.Stopped = false;
    return 0.0;
  case ZTimer_Stop:
    s.StopTimeSec = now;
    s.LastElapsedSec = now;
    s.Stopped = true;
    return 0.0;
  case ZTimer_Advance:
    s.StopTimeSec += static_cast<double>(0.1f);
    return 0.0;
  case ZTimer_GetAbsoluteTime:
    return now;
  case ZTimer_GetApplicationTime:
    return now - s.BaseTimeSec;
  case ZTimer_GetElapsedTime: {
    double r = now - s.LastElapsedSec;
    s.LastElapsedSec = now;
    return r;
  }
  default:
    return -1.0;
  }
}

} // namespace

double GameTimer(int command) {
  TimerState& s = g_Timer;
  if (!s.Initialised) {
    LONGLONG freq = 0;
    s.UseCounter = QueryPerformanceFrequency(&freq) != FALSE && freq > 0;
    s.TicksPerSecond = s.UseCounter ? freq : 0;
    s.Initialised = true;
  }
  return s.UseCounter ? CounterCommand(s, command) : FallbackCommand(s, command);
}

void ZGameTimerRestart() { g_Timer = TimerState{}; }
