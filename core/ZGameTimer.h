// The game timer: reset, start, stop, advance and time readings on the
// high-resolution counter, with the millisecond clock as a fallback.
#pragma once

enum ZGameTimerCommand {
  ZTimer_Reset = 0,
  ZTimer_Start = 1,
  ZTimer_Stop = 2,
  ZTimer_Advance = 3,
  ZTimer_GetAbsoluteTime = 4,
  ZTimer_GetApplicationTime = 5,
  ZTimer_GetElapsedTime = 6,
};

double GameTimer(int command); // runs the command; the readings in seconds, 0 for the others, -1 for an unknown command
void ZGameTimerRestart();      // forgets all state, so the next call starts afresh (tests change the clock source with it)
