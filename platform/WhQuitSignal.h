// SIGTERM and SIGINT end the game the way the desktop's close does. Their
// handlers only note the signal (nothing else is safe in a handler); the window
// system's message reading turns it into a WM_CLOSE to each top-level window,
// on the main thread, wherever the game reads messages (the main loop, a map
// load's pump, a dialog's loop). Once the end has begun (WhEndWatch) the end's
// watch ends the process at once instead.
#pragma once

void WhInstallQuitSignals(); // the handlers for SIGTERM and SIGINT, installed before the window system starts (which then keeps them)
void WhRestoreQuitSignals(); // puts those handlers back when they were installed (a script's signal.signal, and the interpreter's end, replace them)
bool WhTakeQuitSignal();     // true once for each time one arrived since the last call
void WhDisarmTimers();       // the interval timers (real, virtual, profiling) and a pending alarm disarmed: what a script armed no longer fires
