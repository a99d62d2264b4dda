/*
 * Runs the lobby as a tab window with two child pages and turns the player's clicks into calls on
 * the network client and server. The window procedures find their dialog through the window's user
 * data, and PageProc offers a message to the handler common to both pages before the page's own.
 * Rows of the two player lists stay in step with the sorted keys, while list item data points at
 * strings and found sessions the dialog holds, so rows must go before the storage they point at.
 * The client is used only through its life flag, since others may delete it.
 */
#include "network/ZNetworkDialog.h"

#include "core/ZEngineWalk.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonObject.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkDialogTemplates.h"
#include "network/ZNetworkServer.h"
#include "platform/WhDialog.h"
#include "platform/WhMessageBox.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int PageX = 10; // the pages' place in the tab control, dialog units
constexpr int PageY = 25;
constexpr int FallbackWidth = 1024; // the screen the lobby is centred on without a main window
constexpr int FallbackHeight = 768;

// The limit counts the terminator, so a limit of 256 yields at most 255 characters;
// GetDlgItemTextA returns the length without it, and the string is cut to that. An empty or
// missing control gives an empty string.
std::string Text(HWND page, int id, int limit) {
  std::string text(static_cast<std::size_t>(limit), '\0');
  const UINT n = GetDlgItemTextA(page, id, text.data(), limit);
  text.resize(n);
  return text;
}

void ShowBox(const char* text) {
  ZLobbyHost* host = ZLobbyHost::Get();
  MessageBoxA(host != nullptr ? host->GetMainWindow() : nullptr, text, ZLobbyHost::Caption, MB_OK);
}

ZLobbyHost* Host() { return ZLobbyHost::Get(); }

} // namespace

ZNetworkDialog::ZNetworkDialog()
    : LobbyClient_p(nullptr), LobbyServer_p(nullptr), Console_i(-1), ClientPage_h(nullptr), ServerPage_h(nullptr),
      Tab_h(nullptr) {}

ZNetworkDialog::~ZNetworkDialog() { Destroy(); }

void ZNetworkDialog::Discard(ZNetworkDialog* dialog) {
  if (dialog == nullptr) return;
  dialog->Destroy();
  // Its procedures are engine walks: one that discards its own dialog (its scripts
  // may) goes on using it until it returns.
  ZEngineWalk::DeferFree([dialog] { delete dialog; });
}

ZNetworkDialog* ZNetworkDialog::Of(HWND window) {
  return reinterpret_cast<ZNetworkDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

bool ZNetworkDialog::Create(HINSTANCE instance) {
  ZEngineWalk walk; // the characters' read runs scripts, which may discard this dialog: it stays allocated until Create returns
  // Showing the lobby again starts from nothing: the old windows and their console go before new
  // ones are made, or their handles and console index would be overwritten and lost.
  if (IsShown()) Destroy();
  RegisterNetworkDialogTemplates();
  ZLobbyHost* host = Host();
  if (ZMessageDispatcher* dispatcher = host != nullptr ? host->GetDispatcher() : nullptr) {
    Console_i = dispatcher->NewConsole();
    dispatcher->SetConsole(Console_i);
  }
  const HWND main = host != nullptr ? host->GetMainWindow() : nullptr;
  // CreateDialogParamA sends WM_INITDIALOG before it returns, so TabProc has already stored this
  // dialog in the window and set Tab_h by the time the result is assigned here.
  Tab_h = CreateDialogParamA(instance, MAKEINTRESOURCEA(ZDlg_TabWindow), main, &ZNetworkDialog::TabProc,
                             reinterpret_cast<LPARAM>(this));
  if (Tab_h == nullptr) {
    Destroy();
    return false;
  }
  // Half of the space left over goes to each side: on the fallback screen a 400 by 300 window
  // lands at (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
  RECT screen{0, 0, FallbackWidth, FallbackHeight};
  if (main != nullptr) GetClientRect(main, &screen);
  RECT tab;
  GetWindowRect(Tab_h, &tab);
  const int width = tab.right - tab.left;
  const int height = tab.bottom - tab.top;
  MoveWindow(Tab_h, (screen.right - screen.left - width) / 2, (screen.bottom - screen.top - height) / 2, width, height,
             TRUE);
  ShowWindow(Tab_h, SW_SHOW);

  // The handle is remembered before any script runs. Destroy clears Tab_h, so comparing the two
  // afterwards tells whether this lobby is still the one being built.
  const HWND shown = Tab_h;
  std::vector<std::string> names;
  ZPythonObject characters;
  characters.ImportModule("overlandcharacters");
  const ZPythonObject keys = characters.GetAttr("Players").GetDictKeys();
  // The import and the read run the module's scripts: one that showed another
  // lobby has discarded this one, and that lobby stands; this one stops here.
  if (Tab_h != shown) return false;
  // Keys for which AsString gives no text are left out. The names gather in a local vector, so the
  // member stays unchanged if the check above stops the call.
  for (int i = 0; i < keys.ListSize(); ++i)
    if (const char* key = keys.GetListItem(i).AsString()) names.push_back(key);
  std::sort(names.begin(), names.end());
  // The keys must be final before MakePage runs, because the lists keep raw pointers to these
  // strings as item data; changing the vector while the pages exist would leave those pointers
  // dangling.
  Keys_v = std::move(names);

  ClientPage_h = MakePage(instance, ZDlg_ClientPage, &ZNetworkDialog::ClientPageProc);
  if (ClientPage_h == nullptr) {
    Destroy();
    return false;
  }
  ShowWindow(ClientPage_h, SW_SHOW);
  // There is nothing to connect to until a scan reports a session, which enables this button in
  // OnClientMessage.
  EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Connect), FALSE);
  EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Disconnect), FALSE);
  SetDlgItemTextA(ClientPage_h, ZCtl_PlayerName, "Player Name");

  ServerPage_h = MakePage(instance, ZDlg_ServerPage, &ZNetworkDialog::ServerPageProc);
  if (ServerPage_h == nullptr) {
    Destroy();
    return false;
  }
  SetDlgItemTextA(ServerPage_h, ZCtl_ServerName, "Wyrm Harbour");
  SetDlgItemTextA(ServerPage_h, ZCtl_ChatLog, "");
  // Delete stays off until a session is hosted: before that it would add a second client tab.
  EnableWindow(GetDlgItem(ServerPage_h, ZCtl_Delete), FALSE);
  ShowWindow(ServerPage_h, SW_HIDE);
  // A joined session that ended while no lobby was shown (the start closes it)
  // is said now: the player who opens the lobby during the game learns it.
  if (host != nullptr)
    for (ZNetworkClient* client : host->GetNetworkClients())
      if (IsJoinedClient(client) && client->HasSessionEnded() && !client->IsClosed()) {
        // This comes last because it writes to the client page's log, lists and buttons, which
        // must exist. One ended session is enough, as the page follows a single client.
        OnSessionEnded(client);
        break;
      }
  return true;
}

HWND ZNetworkDialog::MakePage(HINSTANCE instance, int id, DLGPROC proc) {
  const HWND tabs = GetDlgItem(Tab_h, ZCtl_Tabs);
  const HWND page = CreateDialogParamA(instance, MAKEINTRESOURCEA(static_cast<WORD>(id)), tabs, proc,
                                       reinterpret_cast<LPARAM>(this));
  if (page == nullptr) return nullptr;
  // The rectangle serves as a point: MapDialogRect turns dialog units into pixels using the tab
  // window's font. With base units of 8 by 16 pixels, (10, 25) becomes 10 * 8 / 4 = 20 and 25 * 16
  // / 8 = 50. The page keeps its own size.
  RECT place{PageX, PageY, PageX, PageY};
  MapDialogRect(Tab_h, &place);
  RECT size;
  GetClientRect(page, &size);
  MoveWindow(page, place.left, place.top, size.right, size.bottom, TRUE);
  FillLists(page);
  return page;
}

void ZNetworkDialog::FillLists(HWND page) {
  // Row i of both lists stands for Keys_v[i]. LB_INSERTSTRING puts text at the given index without
  // sorting, so the order comes from the vector alone, and a row found in one list can be used in
  // the other.
  for (std::size_t i = 0; i < Keys_v.size(); ++i) {
    const WPARAM at = static_cast<WPARAM>(i);
    SendDlgItemMessageA(page, ZCtl_AvailablePlayers, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(Keys_v[i].c_str()));
    // The item data is the key itself, which ReadyWithSelection hands to SendReady without reading
    // the row's text back.
    SendDlgItemMessageA(page, ZCtl_AvailablePlayers, LB_SETITEMDATA, at, reinterpret_cast<LPARAM>(Keys_v[i].c_str()));
    SendDlgItemMessageA(page, ZCtl_ConnectedPlayers, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(Unknown));
  }
}

void ZNetworkDialog::Destroy() {
  const bool shown = Tab_h != nullptr || ClientPage_h != nullptr || ServerPage_h != nullptr;
  const HWND client = ClientPage_h, server = ServerPage_h, tab = Tab_h;
  // The members are cleared before the windows go, because DestroyWindow sends messages into the
  // procedures while it runs; a nested Destroy then finds nothing left to do. The pages go before
  // the tab window, which would otherwise take its children with it and leave their handles stale.
  ClientPage_h = ServerPage_h = Tab_h = nullptr;
  DestroyWindow(client);
  DestroyWindow(server);
  DestroyWindow(tab);
  const int console = Console_i;
  Console_i = -1;
  ZLobbyHost* host = Host();
  ZMessageDispatcher* dispatcher = host != nullptr ? host->GetDispatcher() : nullptr;
  // With no window and no console of its own, the dialog leaves the dispatcher's current console
  // as it is, so a repeated Destroy, such as the destructor's, has no effect on scripts.
  if ((!shown && console < 0) || dispatcher == nullptr) return;
  // Console 0 becomes current before the lobby's console is removed, so the dispatcher is not left
  // on a removed one. The range test keeps console 0 and skips an index that no longer exists:
  // index 2 is removed when there are 3 consoles, but not when only 2 are left.
  dispatcher->SetConsole(0);
  if (console > 0 && console < dispatcher->GetConsoleCount()) dispatcher->RemoveConsole(console);
}

void ZNetworkDialog::PrependLog(HWND page, const std::string& line) {
  // Reading with the limit also trims the log: at most 9999 old characters are kept behind the new
  // line, so the oldest text at the end drops off. A 30-character line makes at most 10029
  // characters, and the next call cuts them back to 9999.
  const std::string old = Text(page, ZCtl_ChatLog, LogLimit);
  SetDlgItemTextA(page, ZCtl_ChatLog, (line + old).c_str());
}

void ZNetworkDialog::OnReady(HWND page, const char* name, const char* character) {
  if (character == nullptr) return;
  const LRESULT row = SendDlgItemMessageA(page, ZCtl_AvailablePlayers, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>(character));
  // The log line is written before the row is checked, so a ready with a character this lobby does
  // not list is still reported.
  if (name != nullptr) PrependLog(page, std::string("Player \"") + name + "\" is ready\r\n");
  if (row == LB_ERR) return;
  const WPARAM at = static_cast<WPARAM>(row);
  // A list box has no message to replace a row's text, so the row is deleted and inserted again at
  // the same index, which keeps both lists aligned. A null name puts "Unknown" back, freeing the
  // character on screen, and logs nothing.
  SendDlgItemMessageA(page, ZCtl_ConnectedPlayers, LB_DELETESTRING, at, 0);
  SendDlgItemMessageA(page, ZCtl_ConnectedPlayers, LB_INSERTSTRING, at,
                      reinterpret_cast<LPARAM>(name != nullptr ? name : Unknown));
}

bool ZNetworkDialog::OnCommonMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // The cast is harmless for other messages: the pointer is read only in the cases whose wParam
  // carries text, and not for WM_COMMAND, where it holds numbers.
  const char* text = reinterpret_cast<const char*>(wParam);
  switch (message) {
  case WM_LOBBY_CONNECTED:
    if (text != nullptr) PrependLog(page, std::string("Player \"") + text + "\" was connected\r\n");
    return true;
  case WM_LOBBY_DISCONNECTED:
    if (text != nullptr) PrependLog(page, std::string("Player \"") + text + "\" was disconnected\r\n");
    return true;
  case WM_LOBBY_CHAT:
    if (text != nullptr) PrependLog(page, std::string(text) + "\r\n");
    return true;
  case WM_LOBBY_READY:
    OnReady(page, text, reinterpret_cast<const char*>(lParam));
    return true;
  case WM_LOBBY_STARTGAME:
    // SendMessageA returns after TabProc has run Destroy, so the page handling this message is
    // already gone. Nothing here may touch the page afterwards; the caller's engine walk keeps the
    // dialog object itself allocated.
    SendMessageA(Tab_h, WM_CLOSE, 0, 0);
    return true;
  default: return false;
  }
}

void ZNetworkDialog::ShowTab(int tab) {
  ShowWindow(ClientPage_h, tab == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(ServerPage_h, tab == 0 ? SW_HIDE : SW_SHOW);
}

void ZNetworkDialog::InsertTab(int index, const char* text) {
  TCITEMA item;
  // The mask limits the control to the text field, so the other members may stay unset. The
  // control copies the text and does not write to it on insertion, which is why the const_cast is
  // acceptable.
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<char*>(text);
  SendDlgItemMessageA(Tab_h, ZCtl_Tabs, TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

void ZNetworkDialog::DeleteTab(int index) {
  SendDlgItemMessageA(Tab_h, ZCtl_Tabs, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
}

void ZNetworkDialog::SetLobbyClient(ZNetworkClient* client) {
  LobbyClient_p = client;
  // The flag is shared with the client and outlives it, so it can still be read after the client
  // is deleted. Pointer and flag must change together, which is why assignments go through here.
  LobbyClientAlive = client != nullptr ? client->GetAliveFlag() : nullptr;
}

ZNetworkClient* ZNetworkDialog::GetLobbyClient() const {
  // The flag is tested before the pointer is handed out, and the client itself is not read, so a
  // dangling LobbyClient_p does no harm here.
  return LobbyClient_p != nullptr && LobbyClientAlive != nullptr && *LobbyClientAlive ? LobbyClient_p : nullptr;
}

ZNetworkClient* ZNetworkDialog::LiveLobbyClient() {
  ZNetworkClient* client = GetLobbyClient();
  if (client == nullptr) SetLobbyClient(nullptr); // deleted meanwhile: forgotten, never touched
  return client;
}

void ZNetworkDialog::ResetLobbyClient() {
  ZNetworkClient* client = LiveLobbyClient();
  // The client is forgotten before the host removes it, so code that runs during the removal finds
  // no lobby client instead of one that is half gone.
  SetLobbyClient(nullptr);
  if (client != nullptr && Host() != nullptr) Host()->RemoveNetworkClient(client);
}

void ZNetworkDialog::OnClientCommand(int id, int code) {
  ZLobbyHost* host = Host();
  switch (id) {
  case ZCtl_ScanNow: {
    // The rows are removed before the entries they point to; the other order would leave item data
    // pointing at freed list nodes.
    SendDlgItemMessageA(ClientPage_h, ZCtl_ServerList, LB_RESETCONTENT, 0, 0);
    Found_v.clear();
    // Scanning ends any session hosted from this lobby. The host does the closing; the pointer
    // kept here is only tested and dropped.
    if (LobbyServer_p != nullptr) {
      if (host != nullptr) host->CloseNetworkServer();
      LobbyServer_p = nullptr;
    }
    ResetLobbyClient();
    if (host == nullptr) return;
    ZNetworkClient* client = host->CreateNetworkClient(false);
    SetLobbyClient(client);
    if (client == nullptr) return;
    // Each scan uses a new client, so the name typed on the page has to be given to it again.
    // Sessions do not come back from the scan call: they arrive later as WM_LOBBY_SERVERFOUND
    // messages.
    client->SetName(Text(ClientPage_h, ZCtl_PlayerName, TextLimit).c_str());
    client->ScanForAvailableServers();
    return;
  }
  case ZCtl_Connect: {
    const LRESULT row = SendDlgItemMessageA(ClientPage_h, ZCtl_ServerList, LB_GETCURSEL, 0, 0);
    if (row == LB_ERR) {
      ShowBox("Select server");
      return;
    }
    const ZFoundServerNotice* entry = reinterpret_cast<const ZFoundServerNotice*>(
        SendDlgItemMessageA(ClientPage_h, ZCtl_ServerList, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    ZNetworkClient* client = LiveLobbyClient();
    // Connect waits for the session layer's answer, so the window may stand still for a while. A
    // client deleted meanwhile, a row without an entry and a refused or late connection all end in
    // the same message, with buttons and tabs unchanged.
    if (client == nullptr || entry == nullptr || !client->Connect(entry->Instance)) {
      ShowBox("Error connection to server");
      return;
    }
    EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Connect), FALSE);
    EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Disconnect), TRUE);
    ShowWindow(ClientPage_h, SW_HIDE);
    // A joined player cannot host as well, so the server tab goes; Disconnect and OnSessionEnded
    // bring it back.
    DeleteTab(1);
    ShowWindow(ClientPage_h, SW_SHOW);
    return;
  }
  case ZCtl_Send:
    SendChatLine(ClientPage_h);
    return;
  case ZCtl_Disconnect:
    if (ZNetworkClient* client = LiveLobbyClient()) client->Close();
    EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Connect), TRUE);
    EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Disconnect), FALSE);
    // The tab must return at index 1, because TabProc shows the client page for index 0 and the
    // server page for the rest.
    InsertTab(1, NetworkServerTab);
    return;
  case ZCtl_AvailablePlayers:
    if (code == LBN_DBLCLK) ReadyWithSelection(ClientPage_h);
    return;
  default: return;
  }
}

bool ZNetworkDialog::IsJoinedClient(ZNetworkClient* client) {
  ZLobbyHost* host = Host();
  if (client == nullptr || host == nullptr || client->IsInProcess()) return false;
  const std::vector<ZNetworkClient*> clients = host->GetNetworkClients();
  return std::find(clients.begin(), clients.end(), client) != clients.end();
}

void ZNetworkDialog::SendChatLine(HWND page) {
  ZNetworkClient* client = LiveLobbyClient();
  // Without a client the typed line stays in the box, so the player does not lose it.
  if (client == nullptr) return;
  client->SendChat(Text(page, ZCtl_ChatLine, TextLimit).c_str());
  SetDlgItemTextA(page, ZCtl_ChatLine, ""); // sent: the line is free for the next one
}

void ZNetworkDialog::ForgetPlayers(HWND page) {
  // Each row is replaced in place rather than the list being reset, so it keeps one row per key
  // and OnReady can go on using the same indexes.
  for (std::size_t i = 0; i < Keys_v.size(); ++i) {
    const WPARAM at = static_cast<WPARAM>(i);
    SendDlgItemMessageA(page, ZCtl_ConnectedPlayers, LB_DELETESTRING, at, 0);
    SendDlgItemMessageA(page, ZCtl_ConnectedPlayers, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(Unknown));
  }
}

void ZNetworkDialog::OnSessionEnded(ZNetworkClient* client) {
  // Only the session this page joined: another client's end is not the player's.
  // A page without a client (a lobby opened after the start closed the one the
  // player joined from) takes on the game manager's joined client.
  if (client == nullptr) return;
  // LiveLobbyClient has dropped a deleted client by now, so a page whose client died counts as
  // having none and may adopt the ended one. A different live client makes the message irrelevant.
  if (client != LiveLobbyClient()) {
    if (LiveLobbyClient() != nullptr || !IsJoinedClient(client)) return;
    SetLobbyClient(client);
  }
  PrependLog(ClientPage_h, std::string(SessionEndedText) + "\r\n");
  ForgetPlayers(ClientPage_h); // nobody holds a character of a session that is gone
  // As Disconnect does, and the session's entry goes too: its host is gone, so
  // the player scans again to find what is hosted now.
  client->Close();
  SendDlgItemMessageA(ClientPage_h, ZCtl_ServerList, LB_RESETCONTENT, 0, 0);
  Found_v.clear();
  EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Connect), FALSE);
  EnableWindow(GetDlgItem(ClientPage_h, ZCtl_Disconnect), FALSE);
  // Joining from this page removed the server tab, so one tab is left and it is put back. A lobby
  // opened after the session began already has both tabs, and the count of 2 prevents a third.
  if (SendDlgItemMessageA(Tab_h, ZCtl_Tabs, TCM_GETITEMCOUNT, 0, 0) == 1) InsertTab(1, NetworkServerTab);
}

void ZNetworkDialog::ReadyWithSelection(HWND page) {
  ZNetworkClient* client = LiveLobbyClient();
  if (client == nullptr) return;
  const LRESULT row = SendDlgItemMessageA(page, ZCtl_AvailablePlayers, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return;
  const LRESULT data = SendDlgItemMessageA(page, ZCtl_AvailablePlayers, LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  // LB_GETITEMDATA reports failure as LB_ERR, which is -1 and not null, so both values are ruled
  // out before the number is used as a pointer.
  if (data != 0 && data != LB_ERR) client->SendReady(reinterpret_cast<const char*>(data));
}

void ZNetworkDialog::OnServerCommand(int id, int code) {
  ZLobbyHost* host = Host();
  if (host == nullptr) return;
  switch (id) {
  case ZCtl_Create: {
    // The scanning or joined client goes before the server is made, so the lobby does not keep a
    // client of another session beside its own. It is gone even when hosting then fails.
    ResetLobbyClient();
    LobbyServer_p = host->CreateNetworkServer(true, Text(ServerPage_h, ZCtl_ServerName, TextLimit).c_str());
    if (LobbyServer_p == nullptr) {
      // Nothing is hosted (the port may be taken): the page stays as it was and no local player joins.
      ShowBox(CreateFailedText);
      return;
    }
    EnableWindow(GetDlgItem(ServerPage_h, ZCtl_Create), FALSE);
    EnableWindow(GetDlgItem(ServerPage_h, ZCtl_Delete), TRUE);
    ShowWindow(ServerPage_h, SW_HIDE);
    DeleteTab(0);
    // With the client tab deleted, the server tab has index 0. TCM_SETCURSEL sends no
    // TCN_SELCHANGE, so the page has to be shown by hand, and ShowTab(1) still means the server
    // page whatever the tab's index.
    SendDlgItemMessageA(Tab_h, ZCtl_Tabs, TCM_SETCURSEL, 0, 0);
    ShowTab(1);
    // The hosting player joins through a client in the same process, which registers with the
    // host's server; that server must therefore exist first.
    ZNetworkClient* client = host->CreateNetworkClient(true);
    if (client == nullptr) return;
    client->Init("Local client", true);
    client->ConnectToLocalServer();
    SetLobbyClient(client);
    return;
  }
  case ZCtl_Delete:
    host->CloseNetworkServer();
    // The lobby client is not touched here. If it is deleted with the server, its life flag tells
    // the next LiveLobbyClient call.
    LobbyServer_p = nullptr;
    EnableWindow(GetDlgItem(ServerPage_h, ZCtl_Create), TRUE);
    EnableWindow(GetDlgItem(ServerPage_h, ZCtl_Delete), FALSE);
    InsertTab(0, NetworkClientTab);
    return;
  case ZCtl_Send:
    SendChatLine(ServerPage_h);
    return;
  case ZCtl_StartGame:
    if (ZNetworkServer* server = host->GetNetworkServer()) {
      server->FillComputerPlayers();
      // The server is asked for again because the first pointer would dangle if the server was
      // closed while the computer players were being filled in.
      if ((server = host->GetNetworkServer()) != nullptr) server->SendStartGame();
    }
    return;
  case ZCtl_AvailablePlayers:
    if (code == LBN_DBLCLK) ReadyWithSelection(ServerPage_h);
    return;
  default: return;
  }
}

INT_PTR ZNetworkDialog::TabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    ZNetworkDialog* self = reinterpret_cast<ZNetworkDialog*>(lParam);
    if (self != nullptr) self->Tab_h = window;
    SetFocus(window);
    TCITEMA item;
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(NetworkClientTab);
    SendDlgItemMessageA(window, ZCtl_Tabs, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    item.pszText = const_cast<char*>(NetworkServerTab);
    SendDlgItemMessageA(window, ZCtl_Tabs, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item));
    return TRUE;
  }
  ZNetworkDialog* self = Of(window);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no dialog is
  // stored yet; they get default handling.
  if (self == nullptr) return FALSE;
  ZEngineWalk walk; // the procedure uses the dialog across the scripts it runs
  switch (message) {
  case WM_NOTIFY: {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == ZCtl_Tabs && header->code == TCN_SELCHANGE)
      self->ShowTab(static_cast<int>(SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0)) == 0 ? 0 : 1);
    return TRUE;
  }
  case WM_COMMAND:
    // The window is modeless, so it is closed by destroying it and not with EndDialog.
    if (LOWORD(wParam) == ZCtl_Ok || LOWORD(wParam) == ZCtl_Cancel) self->Destroy();
    return TRUE;
  case WM_CLOSE:
    self->Destroy();
    return TRUE;
  default: return FALSE;
  }
}

// Both pages: the dialog stored at WM_INITDIALOG, then, inside one walk, what
// both pages handle and the page's own messages.
INT_PTR ZNetworkDialog::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, PageMessages own) {
  if (message == WM_INITDIALOG) {
    // Unlike TabProc, this does not store the window's handle: the page member is set only when
    // MakePage returns, so it is still null while the lists are being filled.
    SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    return TRUE;
  }
  ZNetworkDialog* self = Of(window);
  if (self == nullptr) return FALSE;
  ZEngineWalk walk; // the procedure uses the dialog across the scripts it runs
  if (self->OnCommonMessage(window, message, wParam, lParam)) return TRUE;
  // The handler may discard the dialog or destroy this page, so only its result is used
  // afterwards.
  return (self->*own)(window, message, wParam, lParam) ? TRUE : FALSE;
}

INT_PTR ZNetworkDialog::ClientPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(window, message, wParam, lParam, &ZNetworkDialog::OnClientMessage);
}

INT_PTR ZNetworkDialog::ServerPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(window, message, wParam, lParam, &ZNetworkDialog::OnServerMessage);
}

bool ZNetworkDialog::OnClientMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_LOBBY_SERVERFOUND: {
    const ZFoundServerNotice* found = reinterpret_cast<const ZFoundServerNotice*>(lParam);
    // Each client's scan keeps as many; the list does not grow past them however many scans report.
    if (found == nullptr || Found_v.size() >= ZNetworkClient::MaxFoundServers) return true;
    EnableWindow(GetDlgItem(page, ZCtl_Connect), TRUE);
    // The notice is copied because the page needs it after the message returns. A std::list keeps
    // its elements in place as others are added, so pointers given to earlier rows stay valid; a
    // vector could move them. New entries go to the front and to row 0, so the newest is on top.
    Found_v.push_front(*found);
    // The last byte is forced to zero, so a name that fills its whole buffer still ends inside it
    // when the list box reads it.
    Found_v.front().Name[sizeof(found->Name) - 1] = '\0';
    SendDlgItemMessageA(page, ZCtl_ServerList, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(Found_v.front().Name));
    SendDlgItemMessageA(page, ZCtl_ServerList, LB_SETITEMDATA, 0, reinterpret_cast<LPARAM>(&Found_v.front()));
    return true;
  }
  case WM_LOBBY_SESSIONENDED:
    OnSessionEnded(reinterpret_cast<ZNetworkClient*>(lParam));
    return true;
  case WM_COMMAND:
    // The low word is the control and the high word its notification code. A double-click in list
    // 1009 arrives as 0x000203F1: 0x03F1 is 1009 and 2 is LBN_DBLCLK. Buttons are handled without
    // looking at the code.
    OnClientCommand(LOWORD(wParam), HIWORD(wParam));
    return true;
  default: return false;
  }
}

bool ZNetworkDialog::OnServerMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
  // The end of a joined session is not handled here, as that concerns the client page alone.
  if (message != WM_COMMAND) return false;
  OnServerCommand(LOWORD(wParam), HIWORD(wParam));
  return true;
}
