/*
 * Builds the lobby's dialog layouts as plain data and registers them in one call. Each builder
 * returns a complete template by value: id, size, title, font and a list of items. The two page
 * builders first list the controls of their own left column, then pass the template to a shared
 * helper that appends the right-hand part. Nothing is kept here between calls.
 */
#include "network/ZNetworkDialogTemplates.h"

#include "platform/WhDialog.h"

namespace {

constexpr int Caption = -1; // captions nobody addresses

// The tab control ends at y 256 and the buttons fill 258 to 272 of the 274 units of height, so a
// taller tab area needs a taller window. Both pages, 382 wide and at most 229 high, are smaller
// than the 394 by 256 tab control.
WhDialogTemplate TabWindow() {
  return WhDialogTemplate{ZDlg_TabWindow, 394, 274, "Network", "MS Sans Serif", 8,
                          {
                              {WhControl_Tab, ZCtl_Tabs, nullptr, 0, 0, 394, 256, 0},
                              {WhControl_Button, ZCtl_Ok, "OK", 280, 258, 50, 14, 0},
                              {WhControl_Button, ZCtl_Cancel, "Cancel", 338, 258, 50, 14, 0},
                          }};
}

// The characters, who holds them and the chat, as both pages show them.
void AddLobbyControls(WhDialogTemplate& t, int chatHeight) {
  // The chat log starts at y 96, and the input row sits 4 units below its end: a height of 100
  // gives 96 + 100 + 4 = 200.
  const int lineY = 96 + chatHeight + 4;
  // Both pages get these same control ids, so an id alone does not tell which page a control is
  // on. Only the available players list has LBS_NOTIFY, which makes a list box report selection
  // changes and double-clicks to its parent.
  const std::vector<WhDialogItem> items = {
      {WhControl_Static, Caption, "Available players", 132, 3, 120, 9, 0},
      {WhControl_ListBox, ZCtl_AvailablePlayers, nullptr, 132, 13, 120, 70, LBS_NOTIFY},
      {WhControl_Static, Caption, "Connected players", 257, 3, 120, 9, 0},
      {WhControl_ListBox, ZCtl_ConnectedPlayers, nullptr, 257, 13, 120, 70, 0},
      {WhControl_Static, Caption, "Chat", 132, 86, 60, 9, 0},
      {WhControl_Edit, ZCtl_ChatLog, nullptr, 132, 96, 245, chatHeight, ES_MULTILINE | ES_READONLY},
      {WhControl_Edit, ZCtl_ChatLine, nullptr, 132, lineY, 200, 14, 0},
      {WhControl_Button, ZCtl_Send, "Send", 337, lineY, 40, 14, 0},
  };
  t.Items.insert(t.Items.end(), items.begin(), items.end());
}

WhDialogTemplate ClientPage() {
  WhDialogTemplate t{ZDlg_ClientPage, 382, 229, nullptr, "MS Sans Serif", 8,
                     {
                         {WhControl_Static, Caption, "Servers list", 5, 3, 120, 9, 0},
                         {WhControl_ListBox, ZCtl_ServerList, nullptr, 5, 13, 120, 70, LBS_NOTIFY},
                         {WhControl_Button, ZCtl_ScanNow, "Scan now", 5, 86, 57, 14, 0},
                         {WhControl_Button, ZCtl_Connect, "Connect", 68, 86, 57, 14, 0},
                         {WhControl_Static, Caption, "Server info", 5, 104, 120, 9, 0},
                         {WhControl_Edit, ZCtl_ServerInfo, nullptr, 5, 114, 120, 14, 0},
                         {WhControl_Edit, ZCtl_PlayerName, nullptr, 5, 134, 120, 14, 0},
                         {WhControl_Button, ZCtl_Disconnect, "Disconnect", 5, 152, 57, 14, 0},
                         {WhControl_Button, ZCtl_Ready, "Ready", 68, 152, 57, 14, 0},
                     }};
  // The input row runs from 200 to 214, inside the page's height of 229.
  AddLobbyControls(t, 100);
  return t;
}

// ZCtl_Ready is used here as well as on the client page, at another place and width.
WhDialogTemplate ServerPage() {
  WhDialogTemplate t{ZDlg_ServerPage, 382, 213, nullptr, "MS Sans Serif", 8,
                     {
                         {WhControl_Button, ZCtl_Create, "Create", 5, 5, 57, 14, 0},
                         {WhControl_Button, ZCtl_Delete, "Delete", 68, 5, 57, 14, 0},
                         {WhControl_Static, Caption, "Server name", 5, 24, 120, 9, 0},
                         {WhControl_Edit, ZCtl_ServerName, nullptr, 5, 34, 120, 14, 0},
                         {WhControl_Static, Caption, "Server description", 5, 52, 120, 9, 0},
                         {WhControl_Edit, ZCtl_ServerDescription, nullptr, 5, 62, 120, 14, 0},
                         {WhControl_Button, ZCtl_Ready, "Ready", 5, 82, 50, 14, 0},
                         {WhControl_Button, ZCtl_SetComputer, "Set computer", 60, 82, 65, 14, 0},
                         {WhControl_Button, ZCtl_StartGame, "Start game", 5, 100, 120, 14, 0},
                     }};
  // This page is 16 units lower than the client page, hence the shorter log: the input row runs
  // from 190 to 204 of 213.
  AddLobbyControls(t, 90);
  return t;
}

} // namespace

void RegisterNetworkDialogTemplates() {
  WhRegisterDialogTemplate(TabWindow());
  WhRegisterDialogTemplate(ClientPage());
  WhRegisterDialogTemplate(ServerPage());
}
