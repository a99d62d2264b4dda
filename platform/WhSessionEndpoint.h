// What the session layer's client and server hold alike: the message handler
// Initialize was given, with its context, and the hold on the session library
// while they are initialized. Their Initialize and Close begin and end with it.
#pragma once

#include "platform/WhDirectPlayTypes.h"

class WhSessionEndpoint {
public:
  HRESULT Begin(WhDpnMessageHandler handler); // Initialize's first step: DPNERR_ALREADYINITIALIZED when initialized, DPNERR_INVALIDPARAM without a handler, DPNERR_GENERIC when the library cannot start; DPN_OK with the library held
  void Accept(void* context, WhDpnMessageHandler handler); // Initialize's last step: initialized, raising to the handler
  void End();                                 // Close's last step: the library let go, not initialized, no handler
  void Raise(DWORD id, void* message);        // the message to the handler, when there is one

  void* Context = nullptr;
  WhDpnMessageHandler Handler = nullptr;
  bool Initialized = false;
  bool LibraryHeld = false;
};
