/*
 * Keeps one global pointer to the installed host and forwards lobby notices to it, dropping them
 * while none is installed.
 */
#include "network/ZLobbyHost.h"

namespace {
ZLobbyHost* g_Host = nullptr;
} // namespace

ZLobbyHost* ZLobbyHost::Get() { return g_Host; }

// Only the pointer is stored, so the installer must keep the host alive until it is replaced.
void ZLobbyHost::Set(ZLobbyHost* host) { g_Host = host; }

void ZLobbyHost::Notify(UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_Host == nullptr) return;
  g_Host->NotifyLobby(g_Host->GetNetworkServer() != nullptr ? ZLobbyPage_Server : ZLobbyPage_Client, message, wParam,
                      lParam);
}

void ZLobbyHost::NotifyServerPage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_Host != nullptr) g_Host->NotifyLobby(ZLobbyPage_Server, message, wParam, lParam);
}
