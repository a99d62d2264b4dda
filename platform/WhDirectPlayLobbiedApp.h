// The session layer's lobbied-application object (DirectPlay 8's): the
// program's registration with a lobby launcher. No lobby launcher exists on
// this platform, so no message ever reaches its handler; the object keeps the
// life cycle the engine relies on: made with one reference, initialised once
// with a handler, closed (after which no message can arrive) and released.
#pragma once

#include "platform/WhDirectPlayTypes.h"

#include <atomic>

class WhDirectPlayLobbiedApp {
public:
  static WhDirectPlayLobbiedApp* Create(); // a new object holding one reference
  unsigned AddRef();
  unsigned Release();                      // the last release deletes it (closing it first)

  HRESULT Initialize(void* context, WhDpnMessageHandler handler, DWORD flags); // DPNERR_INVALIDPARAM without a handler, DPNERR_ALREADYINITIALIZED the second time
  HRESULT Close(DWORD flags);              // DPNERR_UNINITIALIZED unless initialised; the handler is forgotten
  bool IsInitialized() const { return Handler != nullptr; }
  static int LiveCount();                  // objects alive in the process

private:
  WhDirectPlayLobbiedApp();
  ~WhDirectPlayLobbiedApp();
  WhDirectPlayLobbiedApp(const WhDirectPlayLobbiedApp&) = delete;
  WhDirectPlayLobbiedApp& operator=(const WhDirectPlayLobbiedApp&) = delete;

  std::atomic<unsigned> References;
  void* Context;
  WhDpnMessageHandler Handler;
};
