// The host of a lobby session and the engine object behind the script type
// "NetworkServer". It keeps the players in join order, gives in-process players
// ids 1, 2, 3 ... (remote players get the session layer's ids, from 0x00100000),
// relays ready records and, within each sender's share, chat to all players,
// fills the characters nobody chose with computer players and starts the game.
// It hosts over the session layer on network.PortNumber (bound to
// network.BindAddress, all interfaces without one) or runs local-only. The
// layer's events are queued on its thread and handled on the main thread by
// DrainEvents, a frame's share at a time (what was queued when it began, within
// a few milliseconds), the rest in order in the next frames; in-process players
// exchange records with the server by direct, re-entrant calls on the main
// thread.
//
// A record's sender is always the transport's (the layer's player id or the
// calling in-process client), never a record field. A ready naming a character
// that is no key of overlandcharacters.Players, or that another player holds,
// is ignored. A sender's readies and chat are relayed within its shares, which
// belong to the address it joined from (host and port), not to its player id:
// a peer that leaves and joins again finds them as it left them. An address's
// shares are forgotten once they are full again and nobody of it is seated.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "platform/WhDirectPlayTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class WhDirectPlayServer;
class ZNetworkClient;
struct ZLobbyPlayer;

class ZNetworkServer {
public:
  static constexpr int DefaultMaxPlayers = 6;
  static constexpr int MaxWaitingRecords = 256; // a remote player with this many records queued is dropped
  // Each sender's share of the chat the server relays: a burst of this many
  // lines, refilled at this many a second. Lines past it are not relayed, so
  // that one player's flood cannot fill the others' queues.
  static constexpr double ChatBurstLines = 64.0;
  static constexpr double ChatLinesPerSecond = 16.0;
  static constexpr double ReadyBurst = 16.0;       // readies a player may send at once
  static constexpr double ReadiesPerSecond = 4.0;  // and then on average
  static constexpr std::uint32_t DefaultDrainBudgetMs = 4; // a frame's drain stops taking events once this is spent (one event at least)

  ZNetworkServer();                                 // session name "Wyrm Harbour", maximum 6, no players
  explicit ZNetworkServer(const ZString& sessionName); // the same with that session name
  virtual ZPythonObject GetPyObject();              // the NetworkServer script object, made on first use
  virtual ~ZNetworkServer();                        // frees what Close did not; unbinds the script object
  ZNetworkServer(const ZNetworkServer&) = delete;
  ZNetworkServer& operator=(const ZNetworkServer&) = delete;

  bool Host(bool localOnly);                        // local-only, or over the session layer; false when the layer cannot host; hosting again keeps a hosting that stands
  void SetMaxConnecting(int maximum);               // later joins only
  void SetJoinInterval(std::uint32_t ms);           // how soon one address may join again, while hosted over the layer (tests)
  void SetPlayersCount(int count) { PlayersCount = count; }
  int GetPlayersCount() const { return PlayersCount; }
  void AddLocalClient(const char* name, ZNetworkClient* client); // registers an in-process player
  void OnReceive(const std::uint8_t* record, std::size_t size, ZLobbyPlayer* sender); // ready and chat; every other type ignored
  void OnPlayerReady(ZLobbyPlayer* sender, const char* character);
  void SendToPlayer(const std::uint8_t* record, std::size_t size, std::uint32_t target); // 0: all players
  void SendPlayerJoined(const ZLobbyPlayer* player, std::uint32_t target);
  void SendPlayerLeft(const ZLobbyPlayer* player);
  void SendInitialState(std::uint32_t id);
  void SendStartGame();                             // the start to all players; of its in-process players, one posts GM_STARTGAME
  bool TakeStartToPost();                           // true for the first in-process player that hears the start being sent, false after
  bool IsLocalPlayer(std::uint32_t id);             // the in-process flag of that record; false without one
  void RemovePlayer(ZLobbyPlayer* player);          // off the list, one reference dropped
  void RemoveLocalClient(ZNetworkClient* client);   // the client's record leaves (announced); called by the client's Close
  void FillComputerPlayers();                       // drops unready players, makes computer players for the free characters
  void DrainEvents();                               // main thread: in arrival order, the layer's events queued when it began, within the frame's budget
  bool Close();                                     // ends the session, frees every record and event; true
  void Retire();                                    // gone for scripts and walks now: unbound, closed, its walks stop
  static void Discard(ZNetworkServer* object);      // its holder destroys it: retired now, deleted once no engine walk is open

  // State for the lobby window and tests.
  bool UsesDirectPlay() const { return UsesDirectPlay_b; }
  bool IsLocalOnly() const { return LocalOnly_b; }  // hosted local-only: a ready starts the game by itself
  const ZString& GetSessionName() const { return SessionName; }
  int GetMaxPlayers() const { return MaxPlayers; }
  int GetPlayerCounter() const { return PlayerCounter.load(); }
  std::vector<ZLobbyPlayer> GetPlayers();           // copies of the records in list order
  std::uint16_t GetPort() const;                    // the session port while hosting over the layer, else 0
  static std::uint32_t NextInProcessId();           // the process-wide in-process counter (1, 2, 3 ...)
  static void SetDrainBudget(std::uint32_t ms);     // a frame drain's time budget (tests)
  std::size_t GetEventCount();                      // events queued for the next drain
  std::uint64_t GetQueuedEventCount() const { return QueuedEvents.load(); } // events the layer queued so far
  std::uint64_t GetDrainedEventCount() const { return DrainedEvents.load(); } // events handled by every drain so far

  static HRESULT MessageHandler(void* context, DWORD messageId, void* message); // the layer's thread: queues events

  ZPythonObject ScriptObject;
  bool CreatedByScript_b = false; // made by the script type's CreateInnerData

private:
  struct Event {
    enum Kind { Create, Destroy, Receive } What = Receive;
    DPNID Id = 0;
    char Name[14] = {};
    char Address[64] = {}; // Create: the address the player joined from
    std::size_t Size = 0;
    std::uint8_t Data[260] = {};
  };

  ZLobbyPlayer* FindPlayer(std::uint32_t id);       // the record with that id, or null
  std::vector<ZLobbyPlayer*> Snapshot();            // the list with one reference added to each record
  bool IsCharacterFree(const char* character, const ZLobbyPlayer* asker); // a key of Players and held by nobody else
  void UpdateLayerLimit();                          // the layer refuses remote joins beyond the maximum
  void QueueEvent(Event& event);
  struct Share {
    double Lines = 0.0;
    std::chrono::steady_clock::time_point At;
  };
  using Shares = std::map<std::string, Share>; // by share key
  // main thread: true while the share under that key has a record left (one is taken); a share refills at perSecond up to burst
  static bool TakeShare(Shares& shares, const std::string& key, double burst, double perSecond);
  std::string ShareKeyOf(const ZLobbyPlayer* player) const; // the sender's address, or the in-process player's own key
  void ForgetFullShares();                          // drops the shares of addresses that are full again and seat nobody

  std::vector<ZLobbyPlayer*> Players_vp;
  ZString SessionName;
  int MaxPlayers;
  int PlayersCount;
  bool UsesDirectPlay_b;
  bool Hosted_b;
  bool LocalOnly_b; // set only by a local-only Host
  bool Filling_b;
  bool StartToPost_b = false; // a start is being delivered in process and nobody posted it yet
  std::recursive_mutex Lock;
  std::unique_ptr<WhDirectPlayServer> DirectPlay_p;
  std::atomic<std::int32_t> PlayerCounter;
  std::u16string SessionNameWide;
  std::deque<Event> Events;
  std::map<DPNID, int> Waiting; // queued records per remote sender
  std::atomic<std::uint64_t> QueuedEvents{0};
  std::atomic<std::uint64_t> DrainedEvents{0};
  Shares ChatShares;  // per share key, main thread
  Shares ReadyShares; // per share key, main thread
  std::map<std::uint32_t, std::string> Addresses; // remote player id -> the address it joined from, main thread
  std::shared_ptr<bool> Alive;  // cleared by Retire and the destructor: the engine walk keeps a retired server readable, and this says it is dead, so walks that run scripts stop at their next step
};
