#include "network/ZNetworkServer.h"

#include "network/ZPyLobbyBinding.h"
#include "core/ZEngineWalk.h"
#include "core/ZTextConversion.h"
#include "network/ZLobbyHost.h"
#include "network/ZLobbyMessage.h"
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkClient.h"
#include "network/ZPyNetworkServer.h"
#include "platform/WhDirectPlayServer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<std::uint32_t> g_NextInProcessId{1}; // in-process ids: one counter for the process, never reset
std::atomic<std::uint32_t> g_DrainBudgetMs{ZNetworkServer::DefaultDrainBudgetMs};

using Guard = std::lock_guard<std::recursive_mutex>;

void Deliver(ZNetworkServer& server, const ZLobbyMessage& m, std::uint32_t target) {
  std::uint8_t bytes[ZLobbyMessage::MaxSize];
  const std::size_t size = m.Write(bytes);
  server.SendToPlayer(bytes, size, target);
}

} // namespace

std::uint32_t ZNetworkServer::NextInProcessId() { return g_NextInProcessId++; }

void ZNetworkServer::SetDrainBudget(std::uint32_t ms) { g_DrainBudgetMs = ms; }

std::size_t ZNetworkServer::GetEventCount() {
  Guard g(Lock);
  return Events.size();
}

ZNetworkServer::ZNetworkServer() : ZNetworkServer(ZString("Wyrm Harbour")) {}

ZNetworkServer::ZNetworkServer(const ZString& sessionName)
    : SessionName(sessionName), MaxPlayers(DefaultMaxPlayers), PlayersCount(0), UsesDirectPlay_b(false),
      Hosted_b(false), LocalOnly_b(false), Filling_b(false), PlayerCounter(0), Alive(std::make_shared<bool>(true)) {}

ZNetworkServer::~ZNetworkServer() {
  *Alive = false;
  Close();
  ZPyLobbyBinding<ZNetworkServer>::Detach(this);
}

void ZNetworkServer::Retire() {
  *Alive = false;
  ZPyLobbyBinding<ZNetworkServer>::Detach(this);
  Close();
}

void ZNetworkServer::Discard(ZNetworkServer* object) { ZPyLobbyBinding<ZNetworkServer>::Discard(object); }

ZPythonObject ZNetworkServer::GetPyObject() { return ZPyLobbyBinding<ZNetworkServer>::ScriptObjectOf(this, &ZPyNetworkServer::NewBound); }

bool ZNetworkServer::Host(bool localOnly) {
  // A session already hosted over the layer stays as it is: no second layer
  // server, and a later local-only request does not turn it local.
  if (DirectPlay_p != nullptr) return true;
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  if (localOnly) {
    Hosted_b = true;
    LocalOnly_b = true;
    return true;
  }
  ZPythonObject network;
  network.ImportModule("network");
  const ZPythonObject port = network.GetAttr("PortNumber");
  if (port.GetType() != ZPythonObject::TypeInt || port.AsInt() < 0 || port.AsInt() > 0xFFFF) return false;
  const ZPythonObject bindAddress = network.GetAttr("BindAddress");
  const char* bind = bindAddress.GetType() == ZPythonObject::TypeString ? bindAddress.AsString() : nullptr;
  if (!*alive) return false; // reading the module's settings closed this server

  ZLobbyHost* host = ZLobbyHost::Get();
  auto layer = std::make_unique<WhDirectPlayServer>();
  if (FAILED(layer->Initialize(this, &ZNetworkServer::MessageHandler, 0))) return false;
  WhDirectPlayAddress address;
  address.SetSP(true);
  if (FAILED(address.AddComponentPort(static_cast<DWORD>(port.AsInt())))) return false;
  if (bind != nullptr && FAILED(address.AddComponentHostName(bind))) return false;

  char16_t wide[WhDpnMaxSessionName + 1];
  ConvertAnsiToWide(wide, SessionName.c_str(), static_cast<int>(WhDpnMaxSessionName + 1));
  SessionNameWide = wide;
  WhDpnAppDesc desc;
  desc.Size = sizeof(WhDpnAppDesc);
  desc.Flags = DPNSESSION_CLIENT_SERVER;
  if (host != nullptr) desc.Application = host->GetApplicationGuid();
  desc.MaxPlayers = 0; // the limit follows the players registered in process (UpdateLayerLimit)
  desc.SessionName = SessionNameWide;
  DirectPlay_p = std::move(layer);
  UpdateLayerLimit();
  if (FAILED(DirectPlay_p->Host(desc, &address, 1, 0))) {
    DirectPlay_p.reset();
    return false;
  }
  UsesDirectPlay_b = true;
  LocalOnly_b = false;
  Hosted_b = true;
  return true;
}

void ZNetworkServer::SetMaxConnecting(int maximum) {
  MaxPlayers = maximum;
  UpdateLayerLimit();
}

void ZNetworkServer::SetJoinInterval(std::uint32_t ms) {
  if (DirectPlay_p != nullptr) DirectPlay_p->SetJoinInterval(ms);
}

void ZNetworkServer::UpdateLayerLimit() {
  if (DirectPlay_p == nullptr) return;
  int inProcess = 0;
  {
    Guard g(Lock);
    for (const ZLobbyPlayer* p : Players_vp)
      if (p->InProcess_b) ++inProcess;
  }
  DirectPlay_p->SetPlayerLimit(std::max(0, MaxPlayers - inProcess));
}

std::uint16_t ZNetworkServer::GetPort() const { return DirectPlay_p != nullptr ? DirectPlay_p->GetPort() : 0; }

std::vector<ZLobbyPlayer> ZNetworkServer::GetPlayers() {
  Guard g(Lock);
  std::vector<ZLobbyPlayer> copies;
  for (const ZLobbyPlayer* p : Players_vp) copies.push_back(*p);
  return copies;
}

ZLobbyPlayer* ZNetworkServer::FindPlayer(std::uint32_t id) {
  Guard g(Lock);
  for (ZLobbyPlayer* p : Players_vp)
    if (p->Id == id) return p;
  return nullptr;
}

std::vector<ZLobbyPlayer*> ZNetworkServer::Snapshot() {
  Guard g(Lock);
  std::vector<ZLobbyPlayer*> copy = Players_vp;
  for (ZLobbyPlayer* p : copy) p->AddRef();
  return copy;
}

void ZNetworkServer::AddLocalClient(const char* name, ZNetworkClient* client) {
  ZEngineWalk walk;
  ZLobbyPlayer* player = ZLobbyPlayer::Make(NextInProcessId(), name);
  player->InProcess_b = true;
  player->Client_p = client;
  {
    Guard g(Lock);
    Players_vp.push_back(player);
  }
  ++PlayerCounter;
  UpdateLayerLimit();
  const std::uint32_t id = player->Id;
  SendPlayerJoined(player, 0);
  SendInitialState(id);
}

void ZNetworkServer::OnReceive(const std::uint8_t* record, std::size_t size, ZLobbyPlayer* sender) {
  ZLobbyMessage m;
  if (sender == nullptr || !ZLobbyMessage::Parse(record, size, m)) return;
  ZEngineWalk walk;
  if (m.Type == ZLobbyMsg_PlayerReady) {
    // Every ready is relayed to every player, whose clients run scripts for it:
    // like chat, a sender gets a share of them, and one past it changes no seat.
    if (TakeShare(ReadyShares, ShareKeyOf(sender), ReadyBurst, ReadiesPerSecond)) OnPlayerReady(sender, m.Text);
  } else if (m.Type == ZLobbyMsg_Chat && TakeShare(ChatShares, ShareKeyOf(sender), ChatBurstLines, ChatLinesPerSecond)) {
    SendToPlayer(record, ZLobbyMessage::SizeOfType(ZLobbyMsg_Chat), 0); // relayed unchanged, the sender too
  }
}

std::string ZNetworkServer::ShareKeyOf(const ZLobbyPlayer* player) const {
  const auto it = Addresses.find(player->Id);
  if (it != Addresses.end()) return it->second;
  return "player " + std::to_string(player->Id); // the host's own players (and one of no known address): shares of their own, gone with them
}

void ZNetworkServer::ForgetFullShares() {
  // A full share is a fresh one: nothing is lost by forgetting it, once no
  // seated player's traffic would find it.
  std::map<std::string, bool> seated;
  for (const auto& [id, address] : Addresses) seated[address] = true;
  const auto now = std::chrono::steady_clock::now();
  const auto forget = [&](Shares& shares, double burst, double perSecond) {
    for (auto it = shares.begin(); it != shares.end();) {
      const double seconds = std::chrono::duration<double>(now - it->second.At).count();
      const bool full = it->second.Lines + seconds * perSecond >= burst;
      it = full && seated.count(it->first) == 0 ? shares.erase(it) : std::next(it);
    }
  };
  forget(ChatShares, ChatBurstLines, ChatLinesPerSecond);
  forget(ReadyShares, ReadyBurst, ReadiesPerSecond);
}

bool ZNetworkServer::TakeShare(Shares& shares, const std::string& key, double burst, double perSecond) {
  const auto now = std::chrono::steady_clock::now();
  const auto [it, made] = shares.try_emplace(key);
  Share& share = it->second;
  if (made) {
    share.At = now;
    share.Lines = burst;
  }
  const double seconds = std::chrono::duration<double>(now - share.At).count();
  share.Lines = std::min(burst, share.Lines + seconds * perSecond);
  share.At = now;
  if (share.Lines < 1.0) return false;
  share.Lines -= 1.0;
  return true;
}

bool ZNetworkServer::IsCharacterFree(const char* character, const ZLobbyPlayer* asker) {
  if (character == nullptr || character[0] == '\0') return false;
  ZPythonObject characters;
  characters.ImportModule("overlandcharacters");
  const ZPythonObject players = characters.GetAttr("Players");
  if (players.GetType() != ZPythonObject::TypeDict || !players.GetDictItem(character).IsValid()) return false;
  Guard g(Lock);
  for (const ZLobbyPlayer* p : Players_vp)
    if (p != asker && p->Ready_b && std::strcmp(p->Character, character) == 0) return false;
  return true;
}

void ZNetworkServer::OnPlayerReady(ZLobbyPlayer* sender, const char* character) {
  ZEngineWalk walk;
  ZLobbyPlayer* player = sender != nullptr ? FindPlayer(sender->Id) : nullptr;
  if (player == nullptr) return;
  char kept[ZLobbyMessage::RecordTextMax + 1];
  ZLobbyMessage::CopyText(kept, ZLobbyMessage::RecordTextMax, character);
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  player->AddRef(); // the scripts below may take it off the list
  // Reading the characters runs scripts: the server may be gone after it, or the player off the list.
  if (!IsCharacterFree(kept, player) || !*alive || FindPlayer(player->Id) != player) {
    player->Release();
    return;
  }
  {
    Guard g(Lock);
    player->Ready_b = true;
    player->SetCharacter(kept);
  }
  const std::uint32_t id = player->Id;
  Deliver(*this, ZLobbyMessage::PlayerReady(id, kept), 0);
  player->Release();
  // Only a session hosted local-only starts by itself: a server whose hosting
  // over the layer failed (or that was never hosted) waits like a networked one.
  if (*alive && LocalOnly_b && !UsesDirectPlay_b && !Filling_b) {
    FillComputerPlayers();
    if (*alive) SendStartGame();
  }
}

void ZNetworkServer::SendToPlayer(const std::uint8_t* record, std::size_t size, std::uint32_t target) {
  if (record == nullptr || size == 0) return;
  ZEngineWalk walk;
  if (target != 0) {
    ZLobbyPlayer* player = FindPlayer(target);
    if (player != nullptr && player->InProcess_b) {
      if (player->Client_p != nullptr) player->Client_p->Receive(record, size);
      return;
    }
    if (UsesDirectPlay_b && DirectPlay_p != nullptr && player != nullptr)
      DirectPlay_p->SendTo(target, record, static_cast<DWORD>(size), 0, nullptr, DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK);
    return;
  }
  // Every in-process player, over a snapshot: a delivery may run scripts that close clients.
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  std::vector<ZLobbyPlayer*> players = Snapshot();
  for (ZLobbyPlayer* p : players)
    if (*alive && p->InProcess_b && p->Client_p != nullptr) p->Client_p->Receive(record, size);
  for (ZLobbyPlayer* p : players) p->Release();
  if (!*alive) return;
  if (UsesDirectPlay_b && DirectPlay_p != nullptr)
    DirectPlay_p->SendTo(DPNID_ALL_PLAYERS_GROUP, record, static_cast<DWORD>(size), 0, nullptr,
                         DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK);
}

void ZNetworkServer::SendPlayerJoined(const ZLobbyPlayer* player, std::uint32_t target) {
  Deliver(*this, ZLobbyMessage::PlayerJoined(player->Id, player->Name), target);
}

void ZNetworkServer::SendPlayerLeft(const ZLobbyPlayer* player) {
  Deliver(*this, ZLobbyMessage::PlayerLeft(player->Id), 0);
}

void ZNetworkServer::SendInitialState(std::uint32_t id) {
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  Deliver(*this, ZLobbyMessage::YourId(id), id);
  if (!*alive) return;
  std::vector<ZLobbyPlayer*> players = Snapshot();
  for (ZLobbyPlayer* p : players) {
    if (!*alive || p->Id == id || p->RefCount <= 1) continue; // itself, or a record that left meanwhile
    SendPlayerJoined(p, id);
    if (p->Ready_b) Deliver(*this, ZLobbyMessage::PlayerReady(p->Id, p->Character), id);
  }
  for (ZLobbyPlayer* p : players) p->Release();
}

void ZNetworkServer::SendStartGame() {
  // Every in-process player hears the start (each closes the lobby), but the
  // process's scripts get one GM_STARTGAME for it: the message names no player.
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  StartToPost_b = true;
  Deliver(*this, ZLobbyMessage::StartGame(), 0);
  if (*alive) StartToPost_b = false;
}

bool ZNetworkServer::TakeStartToPost() {
  const bool take = StartToPost_b;
  StartToPost_b = false;
  return take;
}

bool ZNetworkServer::IsLocalPlayer(std::uint32_t id) {
  const ZLobbyPlayer* player = FindPlayer(id);
  return player != nullptr && player->InProcess_b;
}

void ZNetworkServer::RemovePlayer(ZLobbyPlayer* player) {
  Guard g(Lock);
  for (std::size_t i = 0; i < Players_vp.size(); ++i) {
    if (Players_vp[i] != player) continue;
    Players_vp.erase(Players_vp.begin() + static_cast<std::ptrdiff_t>(i));
    if (Addresses.erase(player->Id) == 0) { // a remote player's shares stay with its address
      const std::string key = ShareKeyOf(player);
      ChatShares.erase(key);
      ReadyShares.erase(key);
    }
    player->Client_p = nullptr; // off the list: nothing reaches its client any more
    player->Release();
    return;
  }
}

void ZNetworkServer::RemoveLocalClient(ZNetworkClient* client) {
  ZEngineWalk walk;
  ZLobbyPlayer* player = nullptr;
  {
    Guard g(Lock);
    for (ZLobbyPlayer* p : Players_vp)
      if (p->InProcess_b && p->Client_p == client) player = p;
    if (player == nullptr) return;
    player->Client_p = nullptr; // the leaving client is closing: it gets nothing more
  }
  SendPlayerLeft(player);
  RemovePlayer(player);
  --PlayerCounter;
  UpdateLayerLimit();
}

void ZNetworkServer::FillComputerPlayers() {
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  const bool wasFilling = Filling_b;
  Filling_b = true;
  ZPythonObject characters;
  characters.ImportModule("overlandcharacters");
  const ZPythonObject available = characters.GetAttr("AvailablePlayers");
  if (!*alive) return;

  std::vector<ZLobbyPlayer*> players = Snapshot();
  for (ZLobbyPlayer* p : players) {
    if (!*alive || p->Ready_b || p->RefCount <= 1) continue;
    SendPlayerLeft(p);
    RemovePlayer(p);
    --PlayerCounter;
  }
  for (ZLobbyPlayer* p : players) p->Release();
  if (!*alive) return;
  UpdateLayerLimit();

  ZLobbyHost* host = ZLobbyHost::Get();
  const int n = available.ListSize();
  for (int i = 0; i < n && host != nullptr; ++i) {
    const ZPythonObject key = available.GetListItem(i).GetAttr("GetKeyName").Call(ZPythonObject());
    if (!*alive) return; // the script closed this server
    const char* text = key.AsString();
    if (text == nullptr) continue;
    char kept[ZLobbyMessage::RecordTextMax + 1];
    ZLobbyMessage::CopyText(kept, ZLobbyMessage::RecordTextMax, text);
    bool taken = false;
    {
      Guard g(Lock);
      for (const ZLobbyPlayer* p : Players_vp)
        if (std::strcmp(p->Character, kept) == 0) taken = true;
    }
    if (taken) continue;
    ZNetworkClient* client = host->CreateNetworkClient(true);
    if (client == nullptr) continue;
    client->SetName(kept);
    if (!client->ConnectToLocalServer()) continue;
    client->SendReady(kept);
    if (!*alive) return;
  }
  Filling_b = wasFilling;
}

HRESULT ZNetworkServer::MessageHandler(void* context, DWORD messageId, void* message) {
  ZNetworkServer* server = static_cast<ZNetworkServer*>(context);
  if (server == nullptr || message == nullptr) return DPN_OK;
  Event event;
  switch (messageId) {
  case DPN_MSGID_CREATE_PLAYER: {
    const DPNID id = static_cast<WhDpnMsgCreatePlayer*>(message)->PlayerId;
    WhDirectPlayServer* layer = server->DirectPlay_p.get();
    DWORD size = 0;
    // The host's own player has no client information: it gets no record.
    if (layer == nullptr || layer->GetClientInfo(id, nullptr, &size, 0) != DPNERR_BUFFERTOOSMALL) return DPN_OK;
    std::vector<std::uint8_t> buffer(size);
    WhDpnPlayerInfo* info = reinterpret_cast<WhDpnPlayerInfo*>(buffer.data());
    info->Size = sizeof(WhDpnPlayerInfo);
    if (FAILED(layer->GetClientInfo(id, info, &size, 0)) || info->Name == nullptr) return DPN_OK;
    event.What = Event::Create;
    event.Id = id;
    ConvertWideToAnsi(event.Name, info->Name, static_cast<int>(sizeof(event.Name)));
    WhDirectPlayAddress from;
    if (SUCCEEDED(layer->GetClientAddress(id, from)))
      std::snprintf(event.Address, sizeof(event.Address), "%s:%u", from.GetHostName().c_str(), static_cast<unsigned>(from.GetPort()));
    break;
  }
  case DPN_MSGID_DESTROY_PLAYER:
    event.What = Event::Destroy;
    event.Id = static_cast<WhDpnMsgDestroyPlayer*>(message)->PlayerId;
    break;
  case DPN_MSGID_RECEIVE: {
    const WhDpnMsgReceive* receive = static_cast<WhDpnMsgReceive*>(message);
    event.What = Event::Receive;
    event.Id = receive->Sender;
    event.Size = std::min<std::size_t>(receive->Size, sizeof(event.Data));
    if (receive->Data != nullptr) std::memcpy(event.Data, receive->Data, event.Size);
    break;
  }
  default:
    return DPN_OK;
  }
  server->QueueEvent(event);
  return DPN_OK;
}

void ZNetworkServer::QueueEvent(Event& event) {
  Guard g(Lock);
  if (event.What == Event::Receive) {
    int& waiting = Waiting[event.Id];
    if (waiting >= MaxWaitingRecords) {
      // A flood: the sender is dropped and its further records are not kept.
      if (waiting == MaxWaitingRecords && DirectPlay_p != nullptr) DirectPlay_p->DestroyClient(event.Id);
      waiting = MaxWaitingRecords + 1;
      return;
    }
    ++waiting;
  }
  Events.push_back(event);
  ++QueuedEvents;
}

void ZNetworkServer::DrainEvents() {
  ZEngineWalk walk;
  const bool* const alive = Alive.get(); // the walk keeps this object, so its flag too, until it ends
  // The layer's thread refills the queue while it is drained, and the handling
  // runs scripts: a drain takes only what was queued when it began, and stops
  // once the frame's time budget is spent, so that no flood holds the frame.
  // The rest waits for the next frames, in order.
  std::size_t left = 0;
  {
    Guard g(Lock);
    left = Events.size();
  }
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::milliseconds(g_DrainBudgetMs.load());
  for (std::size_t handled = 0; left > 0; --left, ++handled) {
    if (handled > 0 && std::chrono::steady_clock::now() - start >= budget) return;
    Event event;
    {
      Guard g(Lock);
      if (Events.empty()) return;
      event = Events.front();
      Events.pop_front();
      if (event.What == Event::Receive) {
        const auto it = Waiting.find(event.Id);
        if (it != Waiting.end() && it->second <= MaxWaitingRecords && --it->second <= 0) Waiting.erase(it);
      } else if (event.What == Event::Destroy) {
        Waiting.erase(event.Id);
      }
    }
    ++DrainedEvents;
    switch (event.What) {
    case Event::Create: {
      if (FindPlayer(event.Id) != nullptr) break;
      if (PlayerCounter.load() >= MaxPlayers) {
        // Full: the player gets no record, and the layer lets it go.
        if (DirectPlay_p != nullptr) DirectPlay_p->DestroyClient(event.Id);
        break;
      }
      ZLobbyPlayer* player = ZLobbyPlayer::Make(event.Id, event.Name);
      {
        Guard g(Lock);
        Players_vp.push_back(player);
      }
      ForgetFullShares();
      if (event.Address[0] != '\0') Addresses[event.Id] = event.Address;
      SendPlayerJoined(player, 0);
      SendInitialState(event.Id);
      ++PlayerCounter;
      break;
    }
    case Event::Destroy: {
      ZLobbyPlayer* player = FindPlayer(event.Id);
      if (player == nullptr) break;
      player->AddRef(); // the page and the scripts told below may take it off the list
      ZLobbyHost::NotifyServerPage(WM_LOBBY_DISCONNECTED, reinterpret_cast<WPARAM>(player->Name),
                                   reinterpret_cast<LPARAM>(player));
      if (*alive) SendPlayerLeft(player);
      if (*alive && FindPlayer(event.Id) == player) {
        RemovePlayer(player);
        --PlayerCounter;
      }
      player->Release();
      break;
    }
    case Event::Receive: {
      ZLobbyPlayer* player = FindPlayer(event.Id);
      if (player == nullptr) break;
      player->AddRef();
      OnReceive(event.Data, event.Size, player);
      player->Release();
      break;
    }
    }
    if (!*alive) return; // a script deleted the server meanwhile
  }
}

bool ZNetworkServer::Close() {
  if (DirectPlay_p != nullptr) {
    DirectPlay_p->Close(0); // no layer message arrives after this
    DirectPlay_p.reset();
  }
  Guard g(Lock);
  for (ZLobbyPlayer* p : Players_vp) {
    p->Client_p = nullptr;
    p->Release();
  }
  Players_vp.clear();
  Events.clear();
  Waiting.clear();
  ChatShares.clear();
  ReadyShares.clear();
  Addresses.clear();
  Hosted_b = false;
  LocalOnly_b = false;
  return true;
}
