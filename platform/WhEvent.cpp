/*
 * Keeps events as reference-counted heap objects whose addresses serve as the handles, with a
 * table of the live ones. A call looks its handle up in that table before touching the event, so a
 * closed or foreign pointer is refused unread. Waits hold a reference to each event while they
 * sleep on the shared condition, and test their own events again whenever any event is set.
 */
#include "platform/WhEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// Lock guards Live and also the Refs and Signalled_b of every event.
struct EventTable {
  std::mutex Lock;
  std::condition_variable Changed;
  std::unordered_set<WhEvent*> Live;
};

EventTable& Table() {
  static EventTable* table = new EventTable; // never destroyed: threads may still signal while the process exits
  return *table;
}

} // namespace

WhEvent* WhEvent::Acquire(HANDLE handle) {
  if (handle == nullptr) return nullptr;
  EventTable& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Live.find(static_cast<WhEvent*>(handle));
  if (it == t.Live.end()) return nullptr;
  ++(*it)->Refs;
  return *it;
}

void WhEvent::AddRef() {
  std::lock_guard<std::mutex> hold(Table().Lock);
  ++Refs;
}

void WhEvent::Release() {
  EventTable& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  if (--Refs > 0) return;
  // Erased and deleted under one hold of the lock, so Acquire can never find a dying event.
  t.Live.erase(this);
  delete this;
}

void WhEvent::Set() {
  EventTable& t = Table();
  {
    std::lock_guard<std::mutex> hold(t.Lock);
    Signalled_b = true;
  }
  // Waiters on all events share this condition; waking just one could pick a thread waiting for
  // another event.
  t.Changed.notify_all();
}

HANDLE CreateEventA(void* /*attributes*/, BOOL manualReset, BOOL initialState, const char* name) {
  if (name != nullptr) return nullptr;
  WhEvent* e = new WhEvent(manualReset != FALSE, initialState != FALSE);
  EventTable& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  t.Live.insert(e);
  return e;
}

BOOL SetEvent(HANDLE event) {
  WhEvent* e = WhEvent::Acquire(event);
  if (e == nullptr) return FALSE;
  e->Set();
  e->Release();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  EventTable& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  auto it = t.Live.find(static_cast<WhEvent*>(event));
  if (it == t.Live.end()) return FALSE;
  (*it)->Signalled_b = false;
  return TRUE;
}

BOOL CloseHandle(HANDLE event) {
  WhEvent* e = WhEvent::Acquire(event);
  if (e == nullptr) return FALSE;
  e->Release(); // the reference Acquire took
  // With no other holder, Refs goes 1, 2 in Acquire, 1, then 0 here, which deletes the event.
  e->Release(); // the caller's handle
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &event, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || events == nullptr) return WAIT_FAILED;
  std::vector<WhEvent*> held;
  held.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    WhEvent* e = WhEvent::Acquire(events[i]);
    if (e == nullptr) {
      for (WhEvent* h : held) h->Release();
      return WAIT_FAILED;
    }
    held.push_back(e);
  }

  // Takes the signals the wait asks for, when they are there; the table lock is held.
  auto tryTake = [&](DWORD* result) {
    if (waitAll) {
      // All are checked before any is cleared, so an incomplete wait consumes no signal.
      for (WhEvent* e : held)
        if (!e->Signalled_b) return false;
      for (WhEvent* e : held)
        if (!e->ManualReset_b) e->Signalled_b = false;
      *result = WAIT_OBJECT_0;
      return true;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (!held[i]->Signalled_b) continue;
      if (!held[i]->ManualReset_b) held[i]->Signalled_b = false;
      *result = WAIT_OBJECT_0 + i;
      return true;
    }
    return false;
  };

  // Fixed once, so wakeups for other events do not prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  DWORD result = WAIT_TIMEOUT;
  {
    EventTable& t = Table();
    std::unique_lock<std::mutex> hold(t.Lock);
    // Tested before the deadline, so a timeout of 0 still takes a signal already there.
    while (!tryTake(&result)) {
      if (milliseconds == INFINITE) {
        t.Changed.wait(hold);
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      t.Changed.wait_until(hold, deadline);
    }
  }
  // Release takes the table lock itself, so the wait's hold must have ended.
  for (WhEvent* e : held) e->Release();
  return result;
}
