// The lobby's dialog templates: the tab window (131) with the client page (133)
// and the server page (134), in dialog units, and the ids of their controls.
#pragma once

enum ZNetworkDialogId {
  ZDlg_TabWindow = 131,
  ZDlg_ClientPage = 133,
  ZDlg_ServerPage = 134,
};

enum ZNetworkControlId {
  ZCtl_Ok = 1,
  ZCtl_Cancel = 2,
  ZCtl_Tabs = 1000,
  ZCtl_ServerList = 1001,
  ZCtl_ScanNow = 1002,
  ZCtl_Connect = 1004,
  ZCtl_Create = 1005,
  ZCtl_ServerName = 1006,
  ZCtl_ServerDescription = 1007,
  ZCtl_AvailablePlayers = 1009,
  ZCtl_ServerInfo = 1010,
  ZCtl_ConnectedPlayers = 1011,
  ZCtl_ChatLog = 1012,
  ZCtl_ChatLine = 1013,
  ZCtl_Send = 1014,
  ZCtl_Delete = 1015,
  ZCtl_Disconnect = 1016,
  ZCtl_Ready = 1017,
  ZCtl_SetComputer = 1018,
  ZCtl_PlayerName = 1020,
  ZCtl_StartGame = 1021,
};

void RegisterNetworkDialogTemplates(); // hands the three templates to the dialog layer
