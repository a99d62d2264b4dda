// Win32-style events: auto-reset or manual-reset, signalled from any thread and
// waited on with a timeout, one at a time or several together.
#pragma once

#include "platform/WhTypes.h"

using HANDLE = void*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, const char* name); // a new event; null for a named one (not supported)
BOOL SetEvent(HANDLE event);    // signals the event; FALSE for a handle that is no live event
BOOL ResetEvent(HANDLE event);  // clears the signal; FALSE for a handle that is no live event
BOOL CloseHandle(HANDLE event); // drops the caller's handle; the event lives on while a sound buffer still holds it
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds); // WAIT_OBJECT_0 (an auto-reset event is cleared), WAIT_TIMEOUT or WAIT_FAILED
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL waitAll,
                             DWORD milliseconds); // WAIT_OBJECT_0 + index of the lowest signalled one (0 when all), WAIT_TIMEOUT or WAIT_FAILED

// An event behind a HANDLE. Every event shares one lock and one condition, so a
// wait on several events sees each signal; signals are rare enough for that.
class WhEvent {
public:
  static WhEvent* Acquire(HANDLE handle); // the live event behind the handle with one more reference, or null
  void AddRef();                          // one more holder
  void Release();                         // one holder less; the last one destroys the event
  void Set();                             // signals the event and wakes its waiters
  HANDLE Handle() { return this; }        // the handle naming this event

private:
  friend HANDLE CreateEventA(void*, BOOL, BOOL, const char*);
  friend BOOL ResetEvent(HANDLE);
  friend DWORD WaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD);
  WhEvent(bool manualReset, bool signalled) : ManualReset_b(manualReset), Signalled_b(signalled) {}
  ~WhEvent() = default;

  bool ManualReset_b;
  bool Signalled_b;
  int Refs = 1;
};
