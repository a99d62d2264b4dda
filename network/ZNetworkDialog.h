// The lobby's windows: a modeless tab window (dialog 131) with a page to find
// and join a session (133) and a page to host one (134), each with the
// characters, who holds them, the chat log and the chat line. While the lobby
// is shown the script dispatcher works in a console of its own; closing it
// returns to console 0. The lobby objects tell the pages about sessions,
// players, chat, readies and the start with WM_USER+100 to +105, and the end
// of the joined session with WM_USER+106, on the main thread. The clients and
// the server it makes belong to the game manager and outlive the windows.
#pragma once

#include "network/ZLobbyHost.h"
#include "platform/WhDialog.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class ZNetworkClient;
class ZNetworkServer;

class ZNetworkDialog {
public:
  static constexpr const char* NetworkClientTab = "Network client";
  static constexpr const char* NetworkServerTab = "Network server";
  static constexpr const char* Unknown = "Unknown";
  static constexpr const char* CreateFailedText = "Error creating server"; // Create could not host the session
  static constexpr const char* SessionEndedText = "Session ended: the host closed it or left"; // the chat log's line when the joined session ends
  static constexpr int LogLimit = 10000; // the old log is read with this limit, terminator included
  static constexpr int TextLimit = 256;  // text boxes are read with this limit, terminator included

  ZNetworkDialog();  // no windows, no lobby objects
  ~ZNetworkDialog(); // destroys the windows still shown
  ZNetworkDialog(const ZNetworkDialog&) = delete;
  ZNetworkDialog& operator=(const ZNetworkDialog&) = delete;

  bool Create(HINSTANCE instance); // a console of its own, the tab window centred over the main window, both pages; false when a window cannot be made
  void Destroy();                  // pages and tab window destroyed, console 0 current, the lobby's console removed; nothing when not shown
  static void Discard(ZNetworkDialog* dialog); // destroyed at once, deleted when the outermost engine walk ends (no procedure of it runs then)

  HWND GetPage(ZLobbyPage page) const { return page == ZLobbyPage_Client ? ClientPage_h : ServerPage_h; }
  HWND GetTabWindow() const { return Tab_h; }
  bool IsShown() const { return Tab_h != nullptr; }
  ZNetworkClient* GetLobbyClient() const;       // the lobby client while it lives, else null
  ZNetworkServer* GetLobbyServer() const { return LobbyServer_p; }

  static INT_PTR TabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR ClientPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR ServerPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Fields.
  ZNetworkClient* LobbyClient_p;
  ZNetworkServer* LobbyServer_p;
  int Console_i;
  HWND ClientPage_h;
  HWND ServerPage_h;
  HWND Tab_h;

private:
  using PageMessages = bool (ZNetworkDialog::*)(HWND page, UINT message, WPARAM wParam, LPARAM lParam); // a page's own messages; true when handled
  static INT_PTR PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, PageMessages own);
  HWND MakePage(HINSTANCE instance, int id, DLGPROC proc); // a child of the tab control at (10, 25), its lists filled
  void FillLists(HWND page);                               // the characters' keys and "Unknown" rows
  void PrependLog(HWND page, const std::string& line);    // a new first line of the chat log
  void OnReady(HWND page, const char* name, const char* character); // WM_USER+104
  bool OnCommonMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam); // what both pages handle
  bool OnClientMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam); // the client page's own: servers found, the session's end, commands
  bool OnServerMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam); // the server page's own: commands
  void OnClientCommand(int id, int code);
  void OnServerCommand(int id, int code);
  void SendChatLine(HWND page);                             // Send: the lobby client sends the page's chat line, which is emptied
  void ForgetPlayers(HWND page);                            // every row of "Connected players" back to "Unknown"
  void OnSessionEnded(ZNetworkClient* client);              // WM_LOBBY_SESSIONENDED: said in the log, the client closed, ready to scan again
  bool IsJoinedClient(ZNetworkClient* client);              // a session-layer client of the game manager's list
  void ReadyWithSelection(HWND page);                      // a double-click in list 1009: ready with the selected key
  void ShowTab(int tab);                                   // that tab's page shown, the other hidden
  void InsertTab(int index, const char* text);
  void DeleteTab(int index);
  void ResetLobbyClient();                                 // the lobby client closed and removed
  void SetLobbyClient(ZNetworkClient* client);             // held with its life flag
  ZNetworkClient* LiveLobbyClient();                       // the lobby client, or null (and forgotten) once its owner deleted it
  static ZNetworkDialog* Of(HWND window);                  // the dialog a window of the lobby belongs to

  std::shared_ptr<const bool> LobbyClientAlive; // the lobby client's life flag: the game manager (or a script) may delete it
  std::vector<std::string> Keys_v;      // the characters' keys, the item data of lists 1009
  std::list<ZFoundServerNotice> Found_v; // item data of list 1001
};
