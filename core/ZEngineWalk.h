// Engine walks that call into scripts, and the destruction that waits for them.
//
// A script may ask, from inside any call the engine makes into it, to destroy
// anything the engine holds. The rule: whoever destroys something a script can
// reach makes it gone for scripts at once (forgotten by its owner, answering as
// after a deletion) and hands the freeing to ZEngineWalk::DeferFree. While any
// walk is open the freeing waits until the outermost walk ends; with none open it
// runs at once.
//
// Every entry into the interpreter opens a walk by itself: the script-value holder
// (ZPythonObject: calls, attributes, items, imports, building values, releasing the
// last reference) and the binding trampolines (ZPyBinding: every call from a script
// into the engine). Such a walk ends when that one call returns. The engine opens a
// walk of its own only where its walk over its data spans several script calls (a
// frame, a dispatch, a map load): there the freeing must wait for the whole span.
//
// Walks nest freely; only the outermost one frees. Opening and closing a walk is a
// thread-local counter step; only the outermost close with work waiting does more.
// What may only run with no walk open at all (the interpreter's end) waits in
// WhenIdle until the outermost walk has ended and its freeings ran.
//
// One thread owns the engine: the one that started the interpreter (ClaimEngineThread).
// Every entry from a script into the engine (the binding trampolines, the script
// types' slots, the module functions) refuses any other thread before it opens a
// walk, so a script's own threads run Python and never engine code. The walk's state
// therefore stays per thread: only the engine thread ever has a walk open over engine
// objects, and a per-process walk would put a lock or an atomic step into every
// binding call for threads that may not enter anyway. The one thing another thread
// can still set off is the release of an engine object's last reference; the binding
// hands it over (HandToEngineThread) and the engine thread runs it at its next safe
// point: the start of each frame (RunHanded, with no walk open), an outermost walk
// that ends with freeings of its own, and the interpreter's end. The walk's close
// itself does not look for handovers: that would cost every binding call a shared
// load for what only a script's threads set off.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>

class ZEngineWalk {
public:
  ZEngineWalk() { ++Depth_i; }                      // opens a walk
  ~ZEngineWalk() {                                  // closes it; the outermost runs every pending freeing
    if (Depth_i == 1 && (Waiting_i | Idle_i) != 0)
      CloseOutermost();
    else
      --Depth_i;
  }
  ZEngineWalk(const ZEngineWalk&) = delete;
  ZEngineWalk& operator=(const ZEngineWalk&) = delete;

  static bool IsActive() { return Depth_i > 0; }    // true while a walk is open on this thread
  static void DeferFree(std::function<void()> free); // frees now with no walk open, else when the outermost walk ends
  static std::size_t GetPendingCount();             // freeings waiting on this thread
  static void WhenIdle(std::function<void()> run);  // runs now with no walk open, else once the outermost walk has ended and freed (the interpreter's end, which nothing may run under)

  static void ClaimEngineThread();                  // the calling thread becomes the engine's (the thread that starts the interpreter)
  static bool IsEngineThread() { return EngineThread_b; } // true on the engine's thread only
  static void HandToEngineThread(std::function<void()> run); // from any thread: runs on the engine thread at its next safe point (RunHanded, or an outermost walk ending with freeings)
  static void RunHanded();                          // engine thread, no walk open: runs what was handed over now, under a walk of its own
  static std::size_t GetHandedCount();              // runs handed over and not yet run

  // A copy of the process that a script made (os.fork()) may run pure Python,
  // exec or _exit; its first step back into the engine ends it at once.
  static void MarkForkedChild();                    // in the child, right after the fork, on the thread that forked
  static bool IsForkedChild();                      // this process is such a copy
  [[noreturn]] static void LeaveEngineInForkedChild(); // ends the copy at once (_exit, status 0), touching nothing of the parent's
  static void OwnForkedChild();                     // a host that forked itself outside any walk, to run the engine on in the copy (the saboteur's end): the copy's thread is the engine's again

private:
  static void CloseOutermost();                     // runs the pending freeings, closes the last walk, then runs what waited for idle
  static void RunIdle();                            // runs what waits for no walk, while none is open
  static void TakeHanded();                         // engine thread: moves what other threads handed over into the pending freeings

  static constinit inline thread_local int Depth_i = 0;   // open walks
  static constinit inline thread_local int Waiting_i = 0; // pending freeings (mirrors the queue's size, so a close reads no queue)
  static constinit inline thread_local int Idle_i = 0;    // runs waiting for no walk (mirrors that queue's size)
  static constinit inline thread_local bool EngineThread_b = false;
  static constinit inline std::atomic<int> Handed_i = 0;  // runs other threads handed over (mirrors that queue's size)
};
