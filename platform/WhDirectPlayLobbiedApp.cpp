/*
 * Keeps a reference-counted object whose stored handler doubles as its initialised flag, while a
 * process-wide atomic counter follows construction and destruction.
 */
#include "platform/WhDirectPlayLobbiedApp.h"

namespace {
std::atomic<int> g_Live{0};
} // namespace

WhDirectPlayLobbiedApp::WhDirectPlayLobbiedApp() : References(1), Context(nullptr), Handler(nullptr) { ++g_Live; }

WhDirectPlayLobbiedApp::~WhDirectPlayLobbiedApp() { --g_Live; }

WhDirectPlayLobbiedApp* WhDirectPlayLobbiedApp::Create() { return new WhDirectPlayLobbiedApp(); }

unsigned WhDirectPlayLobbiedApp::AddRef() { return ++References; }

unsigned WhDirectPlayLobbiedApp::Release() {
  // Kept in a local because the member is gone after the delete; with concurrent releases only one
  // caller sees zero.
  const unsigned left = --References;
  if (left == 0) {
    if (IsInitialized()) Close(0);
    delete this;
  }
  return left;
}

HRESULT WhDirectPlayLobbiedApp::Initialize(void* context, WhDpnMessageHandler handler, DWORD) {
  if (handler == nullptr) return DPNERR_INVALIDPARAM;
  if (IsInitialized()) return DPNERR_ALREADYINITIALIZED;
  Context = context;
  Handler = handler;
  return DPN_OK;
}

HRESULT WhDirectPlayLobbiedApp::Close(DWORD) {
  if (!IsInitialized()) return DPNERR_UNINITIALIZED;
  // A null handler means uninitialised, so a second Close fails and Initialize works again.
  Handler = nullptr;
  Context = nullptr;
  return DPN_OK;
}

int WhDirectPlayLobbiedApp::LiveCount() { return g_Live.load(); }
