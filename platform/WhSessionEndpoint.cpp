/*
 * Holds the opening and closing steps a session client and server share. Begin takes the library
 * and Accept later stores the handler; LibraryHeld is kept apart from Initialized so that End also
 * releases the library when Accept was never reached.
 */
#include "platform/WhSessionEndpoint.h"

#include "platform/WhSessionThread.h"

HRESULT WhSessionEndpoint::Begin(WhDpnMessageHandler handler) {
  if (Initialized) return DPNERR_ALREADYINITIALIZED;
  if (handler == nullptr) return DPNERR_INVALIDPARAM;
  if (!WhSession::AcquireLibrary()) return DPNERR_GENERIC;
  LibraryHeld = true;
  return DPN_OK;
}

void WhSessionEndpoint::Accept(void* context, WhDpnMessageHandler handler) {
  Context = context;
  Handler = handler;
  Initialized = true;
}

void WhSessionEndpoint::End() {
  if (LibraryHeld) {
    WhSession::ReleaseLibrary();
    LibraryHeld = false;
  }
  Initialized = false;
  Handler = nullptr;
}

void WhSessionEndpoint::Raise(DWORD id, void* message) {
  if (Handler != nullptr) Handler(Context, id, message);
}
