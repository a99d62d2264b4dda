/*
 * Answers the lobby's requests by forwarding them to the running game manager and application. The
 * adapter keeps no state: both objects are looked up through their static Instance pointers at the
 * time of the call, so it can outlive them. With the needed one missing, requests get null, an
 * empty list or nothing done.
 */
#include "game/ZGameLobbyHost.h"

#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkDialog.h"

#include <cstring>

namespace {

class GameLobbyHostImpl : public ZLobbyHost {
public:
  ZNetworkServer* GetNetworkServer() override {
    return ZGameManager::Instance != nullptr ? ZGameManager::Instance->GetNetworkServer() : nullptr;
  }
  ZNetworkServer* CreateNetworkServer(bool networked, const char* sessionName) override {
    return ZGameManager::Instance != nullptr
               ? ZGameManager::Instance->CreateNetworkServer(networked, ZString(sessionName != nullptr ? sessionName : ""))
               : nullptr;
  }
  // With no game manager there is no server left to close, which counts as success.
  bool CloseNetworkServer() override {
    return ZGameManager::Instance == nullptr || ZGameManager::Instance->CloseNetworkServer();
  }
  ZNetworkClient* CreateNetworkClient(bool inProcess) override {
    return ZGameManager::Instance != nullptr ? ZGameManager::Instance->CreateNetworkClient(inProcess) : nullptr;
  }
  // The manager finds the client by the address of its PlayerName field, not by the text, so two
  // players with equal names are not confused.
  bool RemoveNetworkClient(ZNetworkClient* client) override {
    return ZGameManager::Instance != nullptr && client != nullptr &&
           ZGameManager::Instance->RemoveNetworkClient(&client->PlayerName);
  }
  // The list is a copy, so removing a client while walking it does not disturb the loop.
  std::vector<ZNetworkClient*> GetNetworkClients() override {
    return ZGameManager::Instance != nullptr ? ZGameManager::Instance->GetNetworkClients() : std::vector<ZNetworkClient*>();
  }
  ZMessageDispatcher* GetDispatcher() override {
    return ZGameManager::Instance != nullptr ? &ZGameManager::Instance->Dispatcher : nullptr;
  }
  WhGuid GetApplicationGuid() override {
    WhGuid guid;
    std::memcpy(guid.Bytes, ZApplication::ApplicationGuid, sizeof(guid.Bytes));
    return guid;
  }
  HWND GetMainWindow() override {
    const ZApplication* app = ZApplication::Instance;
    return app != nullptr && app->MainWindow_p != nullptr ? app->MainWindow_p->Window_h : nullptr;
  }
  void NotifyLobby(ZLobbyPage page, UINT message, WPARAM wParam, LPARAM lParam) override {
    const ZApplication* app = ZApplication::Instance;
    if (app == nullptr || app->NetworkDialog_p == nullptr) return;
    SendMessageA(app->NetworkDialog_p->GetPage(page), message, wParam, lParam); // nothing once the lobby is gone
  }
};

} // namespace

// Never freed, because the game manager's destructor still calls this to compare the installed
// host.
ZLobbyHost& GameLobbyHost() {
  static GameLobbyHostImpl* host = new GameLobbyHostImpl();
  return *host;
}
