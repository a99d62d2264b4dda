#include "core/ZGameTimer.h"

#include "platform/WhClock.h"

#include <cstdint>

namespace {

// The times of one clock: ticks of the performance counter, or seconds of the
// millisecond clock.
template <class Time> struct TimerTimes {
  Time Stop = 0;
  Time LastElapsed = 0;
  Time Base = 0;
};

struct TimerState {
  bool Initialised = false;
  bool UseCounter = false;
  std::int64_t TicksPerSecond = 0;
  TimerTimes<std::int64_t> Ticks;
  TimerTimes<double> Seconds;
  bool Stopped = true;
};

TimerState g_Timer;

// One command on a clock: read gives its time now (a stopped clock stays at its
// stop time but for Start and the absolute time), tenth is a tenth of a second
// of it, and seconds turns a span of it into seconds.
template <class Time, class Read, class Seconds>
double RunCommand(TimerTimes<Time>& t, bool& stopped, int command, Read read, Time tenth, Seconds seconds) {
  const Time now = t.Stop != 0 && command != ZTimer_Start && command != ZTimer_GetAbsoluteTime ? t.Stop : read();
  switch (command) {
  case ZTimer_Reset:
    t.Base = now;
    t.LastElapsed = now;
    t.Stop = 0;
    stopped = false;
    return 0.0;
  case ZTimer_Start:
    if (stopped) t.Base += now - t.Stop;
    t.Stop = 0;
    t.LastElapsed = now;
    stopped = false;
    return 0.0;
  case ZTimer_Stop:
    t.Stop = now;
    t.LastElapsed = now;
    stopped = true;
    return 0.0;
  case ZTimer_Advance:
    t.Stop += tenth;
    return 0.0;
  case ZTimer_GetAbsoluteTime:
    return seconds(now);
  case ZTimer_GetApplicationTime:
    return seconds(now - t.Base);
  case ZTimer_GetElapsedTime: {
    double r = seconds(now - t.LastElapsed);
    t.LastElapsed = now;
    return r;
  }
  default:
    return -1.0;
  }
}

double CounterCommand(TimerState& s, int command) {
  const double tps = static_cast<double>(s.TicksPerSecond);
  const auto read = [] {
    LONGLONG c = 0;
    QueryPerformanceCounter(&c);
    return static_cast<std::int64_t>(c);
  };
  return RunCommand(s.Ticks, s.Stopped, command, read, s.TicksPerSecond / 10,
                    [tps](std::int64_t ticks) { return static_cast<double>(ticks) / tps; });
}

double FallbackCommand(TimerState& s, int command) {
  const auto read = [] { return static_cast<double>(timeGetTime()) * 0.001; };
  return RunCommand(s.Seconds, s.Stopped, command, read, static_cast<double>(0.1f),
                    [](double seconds) { return seconds; });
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
