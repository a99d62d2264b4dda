// SIGTERM and SIGINT end the game the way the desktop's close does. Their
// handlers only note the signal (nothing else is safe in a handler); the window
// system's message reading turns it into a WM_CLOSE to each top-level window,
// on the main thread, wherever the game reads messages (the main loop, a map
// load's pump, a dialog's loop).
#pragma once

void WhInstallQuitSignals(); // the handlers for SIGTERM and SIGINT, installed before the window system starts (which then keeps them)
bool WhTakeQuitSignal();     // true once for each time one arrived since the last call
