// The bound of the game's end. The end starts the watch before it sends the
// halt to the scripts; from then on a plain thread of its own, which needs
// neither the interpreter's lock nor any script, ends the process at once with
// status 0 when the bound runs out, at SIGTERM or SIGINT, or when the end is
// asked for again (a second close). Every file the engine writes goes through a
// temporary file renamed into place, and a save is swapped in whole, so the
// process may end at any point of the end: what was written stays written, and
// an unfinished save is its old self.
#pragma once

class WhEndWatch {
public:
  // A few seconds: the end's own work (the halt handlers, the consoles, the
  // preferences, the exit handlers, the modules' release and the interpreter's
  // end) takes well under a second even under the sanitizers, and the grace for
  // script threads that are not daemons is 3 s of it; twice that grace leaves the
  // rest as long again, and a player or a session manager waiting for the
  // game to close does not wait much longer than that.
  static constexpr int BoundMs = 6000;

  static void Begin();  // the end starts (nests: the first starts the watch, with the bound counted from now)
  static void End();    // one Begin less; the last one stops the watch
  static bool IsWatching(); // between the first Begin and the last End
  [[noreturn]] static void EndNow(const char* why); // why (a line) to standard error, then the process ends at once with status 0
  static void NoteQuitSignal(); // from the quit signals' handler (async-signal-safe): while watching, the watch ends the process at once
};
