// Engine walks that call into scripts, and the destruction that waits for them.
//
// While the engine walks its own data (a frame, a dispatch, a map load, a nodes-map
// build, the lobby's ready, a material setter) it calls into scripts, and reading a
// script object's attribute is such a call too. A script may ask there to destroy
// anything the walk holds. The rule: whoever destroys something a script can reach
// makes it gone for scripts at once (forgotten by its owner, answering as after a
// deletion) and hands the freeing to ZEngineWalk::Destroy. While any walk is open
// the freeing waits until the outermost walk ends; with none open it runs at once.
//
// Walks nest freely; only the outermost one frees. The state is per thread, so a
// thread that opens no walk frees at once as before. What may only run with no
// walk open at all (the interpreter's end) waits in WhenIdle until the outermost
// walk has ended and its freeings ran.
#pragma once

#include <cstddef>
#include <functional>

class ZEngineWalk {
public:
  ZEngineWalk();                                    // opens a walk
  ~ZEngineWalk();                                   // closes it; the outermost runs every pending freeing
  ZEngineWalk(const ZEngineWalk&) = delete;
  ZEngineWalk& operator=(const ZEngineWalk&) = delete;

  static bool IsActive();                           // true while a walk is open on this thread
  static void Destroy(std::function<void()> free);  // frees now with no walk open, else when the outermost walk ends
  static std::size_t GetPendingCount();             // freeings waiting on this thread
  static void WhenIdle(std::function<void()> run);  // runs now with no walk open, else once the outermost walk has ended and freed (the interpreter's end, which nothing may run under)
};
