// What the lobby needs of the game shell above it: the game manager's server
// and its client factory, the script dispatcher, the program's application
// identifier, the owner of message boxes and the lobby window's pages. The
// game shell installs its implementation at start; tests install their own.
#pragma once

#include "platform/WhDirectPlayTypes.h"
#include "platform/WhWindow.h"

#include <vector>

class ZMessageDispatcher;
class ZNetworkClient;
class ZNetworkServer;

// Private messages the lobby objects send to the lobby window's pages.
constexpr UINT WM_LOBBY_SERVERFOUND = WM_USER + 100;    // session name, found-session notice
constexpr UINT WM_LOBBY_CONNECTED = WM_USER + 101;      // player name
constexpr UINT WM_LOBBY_DISCONNECTED = WM_USER + 102;   // player name, the player's record
constexpr UINT WM_LOBBY_CHAT = WM_USER + 103;           // chat text
constexpr UINT WM_LOBBY_READY = WM_USER + 104;          // player name or none, character
constexpr UINT WM_LOBBY_STARTGAME = WM_USER + 105;
constexpr UINT WM_LOBBY_SESSIONENDED = WM_USER + 106; // -, the client whose session the host ended or that lost its host (client page)

// A found session as a notice and a list item carry it: the instance and a copied name.
struct ZFoundServerNotice {
  WhGuid Instance;
  char Name[256] = {};
};

enum ZLobbyPage {
  ZLobbyPage_Client, // dialog 133
  ZLobbyPage_Server, // dialog 134
};

class ZLobbyHost {
public:
  static ZLobbyHost* Get();              // the installed host, or null
  static void Set(ZLobbyHost* host);     // installs it (null: none)
  static constexpr const char* Caption = "Wyrm Harbour: Nine Ashen Gates"; // message-box caption

  virtual ~ZLobbyHost() = default;
  virtual ZNetworkServer* GetNetworkServer() = 0;                    // the game manager's server, or null
  virtual ZNetworkServer* CreateNetworkServer(bool networked, const char* sessionName) = 0; // the game manager's server (made once), hosted; null when hosting fails
  virtual bool CloseNetworkServer() = 0;                             // the game manager's server closed and deleted
  virtual ZNetworkClient* CreateNetworkClient(bool inProcess) = 0;   // appended to the game manager's list and initialised; null when that fails
  virtual bool RemoveNetworkClient(ZNetworkClient* client) = 0;      // closed, deleted and off the list; false when not listed
  virtual std::vector<ZNetworkClient*> GetNetworkClients() = 0;      // the game manager's clients, in list order
  virtual ZMessageDispatcher* GetDispatcher() = 0;                   // the script dispatcher, or null
  virtual WhGuid GetApplicationGuid() = 0;                           // the program's application identifier
  virtual HWND GetMainWindow() = 0;                                  // owner of the lobby's message boxes
  virtual void NotifyLobby(ZLobbyPage page, UINT message, WPARAM wParam, LPARAM lParam) = 0; // to a page of the shown lobby window; nothing without one

  // Sends to the client page while the game manager has no server, else to the server page.
  static void Notify(UINT message, WPARAM wParam, LPARAM lParam);
  static void NotifyServerPage(UINT message, WPARAM wParam, LPARAM lParam);
};
