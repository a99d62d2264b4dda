#include "network/ZNetworkClient.h"

#include "core/ZEngineWalk.h"
#include "core/ZMessageDispatcher.h"
#include "network/ZPyLobbyBinding.h"
#include "core/ZTextConversion.h"
#include "network/ZLobbyMessage.h"
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkServer.h"
#include "network/ZPyNetworkClient.h"
#include "platform/WhDirectPlayClient.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhDirectPlayLobbiedApp.h"
#include "platform/WhEvent.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

std::atomic<DWORD> g_ConnectWaitMs{ZNetworkClient::DefaultConnectWaitMs};
std::atomic<std::uint32_t> g_DrainBudgetMs{ZNetworkClient::DefaultDrainBudgetMs};

using Guard = std::lock_guard<std::recursive_mutex>;

// The process's one lobbied-application object, made by the first session-layer
// client's Init and closed and released by such a client's Close.
WhDirectPlayLobbiedApp* g_LobbiedApp = nullptr;

HRESULT IgnoreLobbyMessage(void*, DWORD, void*) { return DPN_OK; }

ZNetworkServer* LocalServer() {
  ZLobbyHost* host = ZLobbyHost::Get();
  return host != nullptr ? host->GetNetworkServer() : nullptr;
}

} // namespace

void ZNetworkClient::SetConnectWait(DWORD ms) { g_ConnectWaitMs = ms; }

bool ZNetworkClient::HasLobbiedApplication() { return g_LobbiedApp != nullptr && g_LobbiedApp->IsInitialized(); }

ZNetworkClient::ZNetworkClient()
    : PlayerName{}, CreatedByScript_b(false), ConnectEvent(nullptr), FoundFullTold_b(false), ConnectHandle(0), EnumHandle(0),
      ConnectResult(DPNERR_GENERIC), Character{}, InProcess_b(false), OwnId(0), PlayerCount(0), CachedGroupId(-1),
      Closed_b(false), Alive(std::make_shared<bool>(true)) {}

ZNetworkClient::~ZNetworkClient() {
  *Alive = false;
  // Closing here too keeps a deleted client off its server's list and stops the layer's thread.
  Close();
  ChosenCharacter.Clear();
  ZPyLobbyBinding<ZNetworkClient>::Detach(this);
}

void ZNetworkClient::Retire() {
  *Alive = false;
  ZPyLobbyBinding<ZNetworkClient>::Detach(this);
  Close();
}

void ZNetworkClient::Discard(ZNetworkClient* object) { ZPyLobbyBinding<ZNetworkClient>::Discard(object); }

ZPythonObject ZNetworkClient::GetPyObject() { return ZPyLobbyBinding<ZNetworkClient>::ScriptObjectOf(this, &ZPyNetworkClient::NewBound); }

bool ZNetworkClient::Init(const char* playerName, bool inProcess) {
  InProcess_b = inProcess;
  SetName(playerName);
  if (inProcess) return true;
  if (DirectPlay_p == nullptr) {
    auto layer = std::make_unique<WhDirectPlayClient>();
    if (FAILED(layer->Initialize(this, &ZNetworkClient::MessageHandler, 0))) return false;
    DirectPlay_p = std::move(layer);
  }
  if (g_LobbiedApp == nullptr) {
    WhDirectPlayLobbiedApp* app = WhDirectPlayLobbiedApp::Create();
    if (FAILED(app->Initialize(nullptr, &IgnoreLobbyMessage, 0))) {
      app->Release();
      DirectPlay_p->Close(0);
      DirectPlay_p.reset();
      return false;
    }
    g_LobbiedApp = app;
  }
  if (ConnectEvent == nullptr) ConnectEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EnumHandle = 0;
  ClearServers();
  return ConnectEvent != nullptr;
}

void ZNetworkClient::SetName(const char* name) { ZLobbyMessage::CopyText(PlayerName, 13, name); }

bool ZNetworkClient::ConnectToLocalServer() {
  ZNetworkServer* server = LocalServer();
  if (server == nullptr || Closed_b) return false;
  InProcess_b = true;
  server->AddLocalClient(PlayerName, this);
  return true;
}

void ZNetworkClient::CancelScan() {
  const DPNHANDLE handle = EnumHandle.load();
  if (handle != 0 && DirectPlay_p != nullptr) DirectPlay_p->CancelAsyncOperation(handle, 0);
}

HRESULT ZNetworkClient::ScanForAvailableServers() {
  if (InProcess_b) return 0;
  if (DirectPlay_p == nullptr) return DPNERR_UNINITIALIZED;
  CancelScan();
  ClearServers();
  ZEngineWalk walk;
  ZPythonObject network;
  network.ImportModule("network");
  const ZPythonObject port = network.GetAttr("PortNumber");
  if (port.GetType() != ZPythonObject::TypeInt) return DPNERR_ADDRESSING;
  const ZPythonObject scanHost = network.GetAttr("ScanHost");
  const char* target = scanHost.GetType() == ZPythonObject::TypeString ? scanHost.AsString() : nullptr;
  if (DirectPlay_p == nullptr) return DPNERR_UNINITIALIZED; // reading the module's settings closed this client
  WhDirectPlayAddress host, device;
  host.SetSP(true);
  device.SetSP(true);
  if (FAILED(host.AddComponentHostName(target != nullptr ? target : "127.0.0.1")) ||
      FAILED(host.AddComponentPort(static_cast<DWORD>(port.AsInt()))))
    return DPNERR_ADDRESSING;
  WhDpnAppDesc desc;
  desc.Size = sizeof(WhDpnAppDesc);
  if (ZLobbyHost* lobby = ZLobbyHost::Get()) desc.Application = lobby->GetApplicationGuid();
  DPNHANDLE handle = 0;
  const HRESULT result = DirectPlay_p->EnumHosts(desc, &host, &device, WhDpnEnumEndless, 0, WhDpnEnumEndless, &handle, 0);
  if (SUCCEEDED(result)) EnumHandle = handle;
  return result == DPNSUCCESS_PENDING ? 0 : result;
}

void ZNetworkClient::AddServer(const WhDpnMsgEnumHostsResponse& response) {
  if (response.AppDesc == nullptr || response.Sender == nullptr) return;
  {
    // A notice waits in the inbound queue like a record and counts in its limit.
    // Only this thread adds layer items, so the room seen here is still there below.
    Guard g(PlayersLock);
    if (Inbound.size() >= MaxInbound) return;
  }
  Item item;
  item.Notice = true;
  {
    Guard g(ServersLock);
    for (const ZFoundServer& s : FoundServers)
      if (s.Desc.Instance == response.AppDesc->Instance) return; // the first answer of a session wins
    if (FoundServers.size() >= MaxFoundServers) {
      // Any host may answer with made-up sessions: the first ones found stay, the rest go.
      if (!FoundFullTold_b)
        OutputDebugStringA(("Lobby: " + std::to_string(MaxFoundServers) +
                            " sessions found; further sessions of this scan are dropped\n").c_str());
      FoundFullTold_b = true;
      return;
    }
    ZFoundServer entry;
    entry.Desc = *response.AppDesc;
    entry.HostAddress = response.Sender->Duplicate();
    if (response.Device != nullptr) entry.DeviceAddress = response.Device->Duplicate();
    FoundServers.push_front(entry);
    item.Server.Instance = entry.Desc.Instance;
    ConvertWideToAnsi(item.Server.Name, entry.Desc.SessionName.c_str(), static_cast<int>(sizeof(item.Server.Name)));
  }
  Guard g(PlayersLock);
  Inbound.push_back(item);
}

void ZNetworkClient::ClearServers() {
  {
    Guard g(ServersLock);
    FoundServers.clear();
    FoundFullTold_b = false;
  }
  Guard g(PlayersLock);
  for (auto it = Inbound.begin(); it != Inbound.end();) it = it->Notice ? Inbound.erase(it) : it + 1;
}

std::vector<ZFoundServerNotice> ZNetworkClient::GetFoundServers() {
  Guard g(ServersLock);
  std::vector<ZFoundServerNotice> list;
  for (const ZFoundServer& s : FoundServers) {
    ZFoundServerNotice n;
    n.Instance = s.Desc.Instance;
    ConvertWideToAnsi(n.Name, s.Desc.SessionName.c_str(), static_cast<int>(sizeof(n.Name)));
    list.push_back(n);
  }
  return list;
}

bool ZNetworkClient::ConnectToFound(int index) {
  WhGuid instance;
  {
    Guard g(ServersLock);
    if (index < 0 || static_cast<std::size_t>(index) >= FoundServers.size()) return false;
    instance = FoundServers[static_cast<std::size_t>(index)].Desc.Instance;
  }
  return Connect(instance);
}

bool ZNetworkClient::Connect(const WhGuid& instance) {
  if (DirectPlay_p == nullptr || ConnectEvent == nullptr) return false;
  CancelScan();
  {
    Guard g(ServersLock);
    const ZFoundServer* entry = nullptr;
    for (const ZFoundServer& s : FoundServers)
      if (s.Desc.Instance == instance) entry = &s;
    if (entry == nullptr) return false;
    SessionEnded_b = false;
    char16_t wide[14];
    ConvertAnsiToWide(wide, PlayerName, 14);
    WhDpnPlayerInfo info;
    info.InfoFlags = DPNINFO_NAME;
    info.Name = wide;
    if (FAILED(DirectPlay_p->SetClientInfo(&info, 0))) return false;
    ResetEvent(ConnectEvent);
    ConnectResult = DPNERR_GENERIC;
    DPNHANDLE handle = 0;
    const HRESULT result = DirectPlay_p->Connect(entry->Desc, &entry->HostAddress, &entry->DeviceAddress, &handle,
                                                 DPNCONNECT_OKTOQUERYFORADDRESSING);
    if (result != DPN_OK && result != DPNSUCCESS_PENDING) return false;
    ConnectHandle = handle;
  }
  // The layer completes the connect on its own thread; no lock is held while waiting.
  if (WaitForSingleObject(ConnectEvent, g_ConnectWaitMs.load()) != WAIT_OBJECT_0) return false;
  return SUCCEEDED(ConnectResult.load());
}

void ZNetworkClient::Send(const std::uint8_t* record, std::size_t size) {
  if (record == nullptr || size == 0 || Closed_b) return;
  if (!InProcess_b) {
    if (DirectPlay_p != nullptr) DirectPlay_p->Send(record, static_cast<DWORD>(size), 0, nullptr, DPNSEND_GUARANTEED);
    return;
  }
  ZNetworkServer* server = LocalServer();
  ZLobbyPlayer* own = OwnId != 0 ? FindPlayer(OwnId) : nullptr;
  if (server == nullptr || own == nullptr) return;
  ZEngineWalk walk;
  own->AddRef();
  server->OnReceive(record, size, own);
  own->Release();
}

ZPythonObject ZNetworkClient::FindCharacterEntry(const char* character) {
  ZPythonObject characters;
  characters.ImportModule("overlandcharacters");
  const ZPythonObject players = characters.GetAttr("Players");
  if (players.GetType() != ZPythonObject::TypeDict || character == nullptr) return ZPythonObject();
  return players.GetDictItem(character);
}

void ZNetworkClient::SendReady(const char* character) {
  char kept[14];
  ZLobbyMessage::CopyText(kept, ZLobbyMessage::RecordTextMax, character);
  const ZLobbyMessage m = ZLobbyMessage::PlayerReady(OwnId, kept, ZLobbyMessage::RecordTextMax);
  std::memcpy(Character, kept, sizeof(Character));
  // The character's entry is taken when the server relays the ready back, so that
  // a choice the server refuses (another player holds it) changes no entry.
  std::uint8_t bytes[ZLobbyMessage::MaxSize];
  Send(bytes, m.Write(bytes));
}

void ZNetworkClient::SendChat(const char* text) {
  std::uint8_t bytes[ZLobbyMessage::MaxSize];
  Send(bytes, ZLobbyMessage::Chat(text).Write(bytes));
}

void ZNetworkClient::QueueRecord(const std::uint8_t* data, std::size_t size, bool fromLayer) {
  Item item;
  item.Size = std::min(size, sizeof(item.Data));
  if (data != nullptr && item.Size > 0) std::memcpy(item.Data, data, item.Size);
  std::unique_lock<std::recursive_mutex> hold(PlayersLock);
  if (fromLayer) {
    ++LayerRecords;
    // Chat is what a flood is made of, and a lost line loses no seat: past the
    // cap it is dropped. The records that make the seats and the start are all
    // kept; past twice the cap the layer's thread waits until the main thread
    // drains, so the host's further records wait in the session layer.
    const std::int32_t type = ZLobbyMessage::PeekType(item.Data, item.Size);
    if (Inbound.size() >= MaxInbound && type == ZLobbyMsg_Chat) return;
    ZLobbyMessage ready;
    if (type == ZLobbyMsg_PlayerReady && ZLobbyMessage::Parse(item.Data, item.Size, ready)) {
      item.ReadyOf = ready.Id;
      item.ReadyNumber = LatestReadies.Queued(ready.Id);
    }
    QueueItem(item, hold);
    return;
  }
  Inbound.push_back(item);
}

void ZNetworkClient::QueueItem(const Item& item, std::unique_lock<std::recursive_mutex>& hold) {
  InboundRoom.wait(hold, [&] { return LayerStopping_b || Inbound.size() < MaxInboundHeld; });
  if (LayerStopping_b) return;
  Inbound.push_back(item);
}

void ZNetworkClient::QueueSessionEnded() {
  // Behind every record of the session, and never dropped: the lobby must learn it.
  Item item;
  item.Ended = true;
  std::unique_lock<std::recursive_mutex> hold(PlayersLock);
  QueueItem(item, hold);
}

std::size_t ZNetworkClient::GetInboundCount() {
  Guard g(PlayersLock);
  return Inbound.size();
}

void ZNetworkClient::SetDrainBudget(std::uint32_t ms) { g_DrainBudgetMs = ms; }

void ZNetworkClient::Receive(const std::uint8_t* record, std::size_t size) {
  if (Closed_b) return;
  QueueRecord(record, size, false);
  Drain(false); // in-process exchanges take effect before the sender's call returns
}

void ZNetworkClient::DrainInbound() { Drain(true); }

void ZNetworkClient::Drain(bool budgeted) {
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  // The layer's thread refills the queue while it is drained: a drain takes only
  // what was queued when it began, and a frame's drain also stops once its time
  // budget is spent, so that a flood cannot hold the frame. The rest waits for
  // the next frame, in order.
  std::size_t left = 0;
  {
    Guard g(PlayersLock);
    left = Inbound.size();
  }
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::milliseconds(g_DrainBudgetMs.load());
  std::size_t handled = 0;
  for (; left > 0; --left) {
    if (budgeted && handled > 0 && std::chrono::steady_clock::now() - start >= budget) break;
    Item item;
    bool overtaken = false;
    {
      Guard g(PlayersLock);
      if (Inbound.empty()) break;
      item = Inbound.front();
      Inbound.pop_front();
      overtaken = item.ReadyNumber != 0 && !LatestReadies.Take(item.ReadyOf, item.ReadyNumber);
    }
    ++handled;
    ++DrainedItems;
    InboundRoom.notify_all();
    if (overtaken) continue; // a later ready of the same player is queued: only its latest choice counts
    if (item.Notice) {
      ZLobbyHost* host = ZLobbyHost::Get();
      if (host != nullptr)
        host->NotifyLobby(ZLobbyPage_Client, WM_LOBBY_SERVERFOUND, reinterpret_cast<WPARAM>(item.Server.Name),
                          reinterpret_cast<LPARAM>(&item.Server));
    } else if (item.Ended) {
      // A session-layer client is the client page's: it says so and lets the player scan again.
      SessionEnded_b = true;
      if (ZLobbyHost* host = ZLobbyHost::Get())
        host->NotifyLobby(ZLobbyPage_Client, WM_LOBBY_SESSIONENDED, 0, reinterpret_cast<LPARAM>(this));
    } else {
      HandleRecord(item.Data, item.Size);
    }
    if (!*alive) return; // a script deleted this client meanwhile
  }
}

void ZNetworkClient::HandleRecord(const std::uint8_t* data, std::size_t size) {
  ZLobbyMessage m;
  if (!ZLobbyMessage::Parse(data, size, m)) return; // short or of an unknown type
  switch (m.Type) {
  case ZLobbyMsg_PlayerJoined: {
    if (PlayerCount.load() >= MaxPlayers || FindPlayer(m.Id) != nullptr) return;
    ZLobbyPlayer* player = ZLobbyPlayer::Make(m.Id, m.Text);
    ZNetworkServer* server = LocalServer();
    player->InProcess_b = server != nullptr && server->IsLocalPlayer(m.Id);
    ZLobbyHost::Notify(WM_LOBBY_CONNECTED, reinterpret_cast<WPARAM>(player->Name), 0);
    if (Closed_b) { // the window closed this client meanwhile: its list stays empty
      player->Release();
      return;
    }
    AddPlayer(player);
    ++PlayerCount;
    return;
  }
  case ZLobbyMsg_PlayerLeft: {
    ZLobbyPlayer* player = FindPlayer(m.Id);
    if (player == nullptr) return;
    RemovePlayer(player);
    --PlayerCount;
    RemoteEntries.erase(m.Id); // ids are never reused in a session
    return;
  }
  case ZLobbyMsg_YourId:
    OwnId = m.Id;
    return;
  case ZLobbyMsg_PlayerReady:
    HandleReady(m.Id, m.Text);
    return;
  case ZLobbyMsg_StartGame: {
    ZEngineWalk walk;
    const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
    ZLobbyHost::Notify(WM_LOBBY_STARTGAME, 0, 0);
    if (!*alive) return;
    // A start the in-process server sends reaches each of this process's players; one of them posts it.
    ZNetworkServer* server = InProcess_b ? LocalServer() : nullptr;
    if (InProcess_b && (server == nullptr || !server->TakeStartToPost())) return;
    ZLobbyHost* host = ZLobbyHost::Get();
    if (ZMessageDispatcher* dispatcher = host != nullptr ? host->GetDispatcher() : nullptr)
      dispatcher->PostMessageByName("GT_GENERAL", "GM_STARTGAME", ZPythonObject(), ZPythonObject());
    return;
  }
  case ZLobbyMsg_Chat:
    ZLobbyHost::Notify(WM_LOBBY_CHAT, reinterpret_cast<WPARAM>(m.Text), 0);
    return;
  default:
    return;
  }
}

void ZNetworkClient::HandleReady(std::uint32_t id, const char* character) {
  // Every read and write of a character below runs scripts, which may close this
  // client: the walk keeps it in memory, and each step stops once it is gone.
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  SetPlayerReady(id, character);
  if (!*alive) return;
  if (id == OwnId) {
    // The server's word counts: a later ready it refused (another player holds
    // that character) must not become this player's choice.
    ZLobbyMessage::CopyText(Character, ZLobbyMessage::RecordTextMax, character);
    const ZPythonObject entry = FindCharacterEntry(Character);
    if (!*alive) return;
    const ZPythonObject own = GetPyObject();
    // A changed choice frees the character held before: nobody holds it until another ready names it.
    const ZPythonObject previous = ChosenCharacter;
    if (previous.IsValid() && previous.GetObject() != entry.GetObject() &&
        previous.GetAttr("NetworkClient").GetObject() == own.GetObject() && *alive) {
      previous.SetAttr("NetworkClient", ZPythonObject::PyNone);
      if (!*alive) return; // releasing the old holder may run script code
      ChosenCharacter.Clear();
    }
    if (entry.IsValid()) {
      entry.SetAttr("NetworkClient", own);
      if (!*alive) return;
      ChosenCharacter = entry;
    }
  } else {
    ZNetworkServer* server = LocalServer();
    if (server != nullptr && server->IsLocalPlayer(id)) return; // that player's own client does the rest
    const ZPythonObject entry = FindCharacterEntry(character);
    if (!*alive) return;
    // The character this player held before is free again, here as on the
    // server: its entry is cleared unless someone else holds it by now.
    const auto before = RemoteEntries.find(id);
    if (before != RemoteEntries.end() && before->second.GetObject() != entry.GetObject()) {
      const ZPythonObject previous = before->second;
      RemoteEntries.erase(before);
      const ZPythonObject holder = previous.GetAttr("NetworkClient");
      if (!*alive) return;
      if (holder.GetType() == ZPythonObject::TypeInt && holder.AsInt() == 1) {
        previous.SetAttr("NetworkClient", ZPythonObject::PyNone);
        if (!*alive) return;
      }
    }
    // The entry of this client's current character, while it holds this client's
    // script object, is never taken over; any other entry goes to its new holder.
    bool ours = entry.IsValid() && ChosenCharacter.IsValid() && entry.GetObject() == ChosenCharacter.GetObject();
    if (ours) {
      const ZPythonObject holder = entry.GetAttr("NetworkClient");
      if (!*alive) return;
      ours = holder.GetObject() == GetPyObject().GetObject();
    }
    if (entry.IsValid() && !ours) {
      entry.SetAttr("NetworkClient", ZPythonObject(1));
      if (!*alive) return;
      RemoteEntries[id] = entry;
      ZLobbyHost* host = ZLobbyHost::Get();
      if (ZMessageDispatcher* dispatcher = host != nullptr ? host->GetDispatcher() : nullptr) {
        ZPythonObject args;
        args.BuildTuple("is", static_cast<int>(id), character);
        dispatcher->SendMessageByName("GT_NETWORK", "GM_PLAYER_READY", ZPythonObject(0), args);
        if (!*alive) return;
      }
    }
  }
  char name[14];
  const bool known = GetPlayerName(id, name);
  ZLobbyHost::Notify(WM_LOBBY_READY, known ? reinterpret_cast<WPARAM>(name) : 0,
                     reinterpret_cast<LPARAM>(character));
}

std::int32_t ZNetworkClient::GetGroupID() {
  if (CachedGroupId != -1) return CachedGroupId;
  ZEngineWalk walk; // the attribute may be a property that closes this client
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  const ZPythonObject character = ChosenCharacter;
  const std::int32_t group = character.GetAttr("GroupID").AsInt();
  if (*alive) CachedGroupId = group;
  return group;
}

void ZNetworkClient::AddPlayer(ZLobbyPlayer* player) {
  Guard g(PlayersLock);
  Players_vp.push_back(player);
}

ZLobbyPlayer* ZNetworkClient::FindPlayer(std::uint32_t id) {
  Guard g(PlayersLock);
  for (ZLobbyPlayer* p : Players_vp)
    if (p->Id == id) return p;
  return nullptr;
}

bool ZNetworkClient::GetPlayerName(std::uint32_t id, char* out) {
  Guard g(PlayersLock);
  const ZLobbyPlayer* p = FindPlayer(id);
  if (p == nullptr) return false;
  std::memcpy(out, p->Name, sizeof(p->Name));
  return true;
}

void ZNetworkClient::SetPlayerReady(std::uint32_t id, const char* character) {
  ZLobbyPlayer* player = FindPlayer(id);
  if (player == nullptr) return;
  char previous[14];
  std::memcpy(previous, player->Character, sizeof(previous));
  player->AddRef();
  {
    Guard g(PlayersLock);
    player->SetCharacter(character);
    player->Ready_b = true;
  }
  if (previous[0] != '\0') ZLobbyHost::Notify(WM_LOBBY_READY, 0, reinterpret_cast<LPARAM>(previous));
  player->Release();
}

void ZNetworkClient::RemovePlayer(ZLobbyPlayer* player) {
  Guard g(PlayersLock);
  for (std::size_t i = 0; i < Players_vp.size(); ++i) {
    if (Players_vp[i] != player) continue;
    Players_vp.erase(Players_vp.begin() + static_cast<std::ptrdiff_t>(i));
    player->Release();
    return;
  }
}

std::vector<ZLobbyPlayer> ZNetworkClient::GetPlayers() {
  Guard g(PlayersLock);
  std::vector<ZLobbyPlayer> copies;
  for (const ZLobbyPlayer* p : Players_vp) copies.push_back(*p);
  return copies;
}

void ZNetworkClient::Close() {
  if (Closed_b) return;
  Closed_b = true;
  ZEngineWalk walk; // leaving tells the in-process server's other players, whose scripts run
  // The layer first: once it is closed its thread queues nothing more, so the
  // queue emptied below stays empty.
  {
    Guard g(PlayersLock);
    LayerStopping_b = true; // a layer thread waiting for room lets go, so that the layer can close
  }
  InboundRoom.notify_all();
  if (DirectPlay_p != nullptr) {
    DirectPlay_p->Close(0);
    DirectPlay_p.reset();
    if (g_LobbiedApp != nullptr) {
      g_LobbiedApp->Close(0);
      g_LobbiedApp->Release();
      g_LobbiedApp = nullptr;
    }
  }
  {
    Guard g(PlayersLock);
    for (ZLobbyPlayer* p : Players_vp) p->Release();
    Players_vp.clear();
    Inbound.clear();
    LatestReadies.Clear();
    PlayerCount = 0;
  }
  RemoteEntries.clear();
  if (InProcess_b) {
    if (ZNetworkServer* server = LocalServer()) server->RemoveLocalClient(this);
  }
  {
    Guard g(ServersLock);
    FoundServers.clear();
  }
  if (ConnectEvent != nullptr) {
    CloseHandle(ConnectEvent);
    ConnectEvent = nullptr;
  }
}

HRESULT ZNetworkClient::MessageHandler(void* context, DWORD messageId, void* message) {
  ZNetworkClient* client = static_cast<ZNetworkClient*>(context);
  if (client == nullptr || message == nullptr) return DPN_OK;
  switch (messageId) {
  case DPN_MSGID_ASYNC_OP_COMPLETE: {
    DPNHANDLE handle = static_cast<WhDpnMsgAsyncOpComplete*>(message)->Handle;
    client->EnumHandle.compare_exchange_strong(handle, 0);
    break;
  }
  case DPN_MSGID_CONNECT_COMPLETE: {
    const WhDpnMsgConnectComplete* done = static_cast<WhDpnMsgConnectComplete*>(message);
    Guard g(client->ServersLock); // Connect stores the handle under this lock
    if (done->Handle != client->ConnectHandle.load()) break; // an earlier, abandoned connect
    client->ConnectResult = done->Result;
    SetEvent(client->ConnectEvent);
    break;
  }
  case DPN_MSGID_ENUM_HOSTS_RESPONSE:
    client->AddServer(*static_cast<WhDpnMsgEnumHostsResponse*>(message));
    ++client->ScanAnswers;
    break;
  case DPN_MSGID_RECEIVE: {
    const WhDpnMsgReceive* receive = static_cast<WhDpnMsgReceive*>(message);
    client->QueueRecord(receive->Data, receive->Size, true);
    break;
  }
  case DPN_MSGID_TERMINATE_SESSION:
    client->QueueSessionEnded();
    break;
  default:
    break;
  }
  return DPN_OK;
}
