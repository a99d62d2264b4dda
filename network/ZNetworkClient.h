// One player's end of a lobby session and the engine object behind the script
// type "NetworkClient". A session-layer client scans for sessions (the query
// goes to network.ScanHost, 127.0.0.1 when the module has none, on
// network.PortNumber), connects to one and exchanges lobby records with its
// server; an in-process client belongs to the server's own process and
// exchanges the same records by direct calls. Both keep the session's players,
// update overlandcharacters.Players when players get ready, tell the scripts
// about ready players and the start, and feed the lobby window.
//
// The layer's messages arrive on its thread: found sessions go to the found
// list (under the servers lock) and, as a notice holding the instance and a
// copied name, to the inbound queue; received records go to the inbound queue
// (under the players lock), and so does the end of the session (the host closed
// it, dropped this client or can no longer be reached), after every record that
// came before it. A queued ready of the layer that a later ready of the same
// player overtook is skipped by the drain: only the player's latest choice is
// applied and reported, so that a slow frame keeps up with players who ready
// faster than it drains. DrainInbound handles the queue on the main thread,
// where all script and window work happens. Lock order: the servers lock is
// never held while the players lock is taken.
#pragma once

#include "core/ZPythonObject.h"
#include "network/ZFoundServer.h"
#include "network/ZLatestReady.h"
#include "network/ZLobbyHost.h"
#include "platform/WhDirectPlayTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class WhDirectPlayClient;
struct ZLobbyPlayer;

class ZNetworkClient {
public:
  static constexpr DWORD DefaultConnectWaitMs = 10000;
  static constexpr int MaxPlayers = 256;         // players a client keeps; later joins are ignored
  static constexpr std::size_t MaxInbound = 4096; // queued items past which the layer's chat lines are dropped
  static constexpr std::size_t MaxInboundHeld = 2 * MaxInbound; // queued items at which the layer's thread waits for the main thread before it reads on
  static constexpr std::size_t MaxFoundServers = 64; // sessions a scan keeps; later ones are dropped
  static constexpr std::uint32_t DefaultDrainBudgetMs = 4; // a frame's drain stops taking items once this is spent (one item at least)

  ZNetworkClient();                     // not initialised, own id 0, not in process, group id not cached
  virtual ZPythonObject GetPyObject();  // the NetworkClient script object, made on first use
  virtual ~ZNetworkClient();            // closes (a closed client stays closed) and unbinds the script object
  ZNetworkClient(const ZNetworkClient&) = delete;
  ZNetworkClient& operator=(const ZNetworkClient&) = delete;

  bool Init(const char* playerName, bool inProcess); // in process: true at once; else the session layer's client; false when it cannot start
  void SetName(const char* name);                    // cut to 13 characters
  bool ConnectToLocalServer();                       // in process, registered with the game manager's server; false without one
  HRESULT ScanForAvailableServers();                 // restarts the scan with an empty found list; 0 when it runs (and for in-process clients)
  bool Connect(const WhGuid& instance);              // joins the found session with that instance; false when it is not found, refused or late
  bool ConnectToFound(int index);                    // Connect to entry index of the found list (newest first); false outside it
  void Send(const std::uint8_t* record, std::size_t size); // one record to the server
  void SendReady(const char* character);             // ready with that character (cut to 13)
  void SendChat(const char* text);                   // a chat line (cut to 255)
  void Receive(const std::uint8_t* record, std::size_t size); // from the in-process server: queued and drained at once
  void DrainInbound();                               // main thread: in arrival order, the items queued when it began, within the frame's budget
  std::int32_t GetGroupID();                         // the chosen character's GroupID, cached; -10000 without one
  void SetGroupInvalid() { CachedGroupId = -1; }
  ZPythonObject GetCharacter() const { return ChosenCharacter; }
  void Close();                                      // leaves the session; a second Close does nothing
  void Retire();                                     // gone for scripts and walks now: unbound, closed, its walks stop
  static void Discard(ZNetworkClient* object);       // its holder destroys it: retired now, deleted once no engine walk is open

  // Player list, under the players lock.
  void AddPlayer(ZLobbyPlayer* player);
  ZLobbyPlayer* FindPlayer(std::uint32_t id);
  bool GetPlayerName(std::uint32_t id, char* out);   // out holds 14 bytes; false when unknown
  void SetPlayerReady(std::uint32_t id, const char* character);
  void RemovePlayer(ZLobbyPlayer* player);
  void ClearServers();                               // the found list emptied, pending notices dropped

  // State for the lobby window and tests.
  bool IsInProcess() const { return InProcess_b; }
  bool IsClosed() const { return Closed_b; }
  bool HasSessionEnded() const { return SessionEnded_b; } // the layer said the joined session ended (the lobby, when shown, was told)
  std::shared_ptr<const bool> GetAliveFlag() const { return Alive; } // false once the client is deleted
  std::uint32_t GetOwnId() const { return OwnId; }
  const char* GetCharacterName() const { return Character; }
  int GetPlayerCount() const { return PlayerCount.load(); }
  std::size_t GetInboundCount();                     // items queued for the next drain
  std::uint64_t GetLayerRecordCount() const { return LayerRecords.load(); } // records the layer handed in, kept or not
  std::uint64_t GetScanAnswerCount() const { return ScanAnswers.load(); }   // scan answers taken, repeats included; a found notice is queued before its answer counts
  std::vector<ZLobbyPlayer> GetPlayers();            // copies in join order
  std::vector<ZFoundServerNotice> GetFoundServers(); // instance and name of each entry, newest first
  static void SetConnectWait(DWORD ms);              // how long Connect waits for the layer (tests)
  static void SetDrainBudget(std::uint32_t ms);      // a frame drain's time budget (tests)
  std::uint64_t GetDrainedCount() const { return DrainedItems.load(); } // items handled by every drain so far
  static bool HasLobbiedApplication();               // the process's lobbied-application object stands

  static HRESULT MessageHandler(void* context, DWORD messageId, void* message); // the layer's thread

  ZPythonObject ScriptObject;
  char PlayerName[14];          // the lobby names a client to the game manager by this field's address
  bool CreatedByScript_b;       // made by the script type's CreateInnerData

private:
  struct Item {
    bool Notice = false;
    bool Ended = false; // the session ended
    std::uint64_t ReadyNumber = 0; // a layer's ready: its number among the queued readies of its player
    std::uint32_t ReadyOf = 0;     // and that player
    ZFoundServerNotice Server;
    std::size_t Size = 0;
    std::uint8_t Data[260] = {};
  };

  void AddServer(const WhDpnMsgEnumHostsResponse& response); // the layer's thread
  void QueueRecord(const std::uint8_t* data, std::size_t size, bool fromLayer);
  void QueueItem(const Item& item, std::unique_lock<std::recursive_mutex>& hold); // the layer's thread: waits for room, then appends
  void QueueSessionEnded();                           // the layer's thread
  void Drain(bool budgeted);                          // the items queued now, and with budgeted within the frame's time budget
  void HandleRecord(const std::uint8_t* data, std::size_t size);
  void HandleReady(std::uint32_t id, const char* character);
  ZPythonObject FindCharacterEntry(const char* character); // Players[character] of overlandcharacters, None when no key is that text
  void CancelScan();

  std::recursive_mutex ServersLock;
  HANDLE ConnectEvent;
  std::deque<ZFoundServer> FoundServers;
  bool FoundFullTold_b; // the scan's list is full and the console was told (under the servers lock)
  std::atomic<DPNHANDLE> ConnectHandle;
  std::atomic<DPNHANDLE> EnumHandle;
  std::atomic<HRESULT> ConnectResult;
  char Character[14];
  bool InProcess_b;
  std::uint32_t OwnId;
  std::vector<ZLobbyPlayer*> Players_vp;
  std::recursive_mutex PlayersLock;
  std::atomic<std::int32_t> PlayerCount;
  ZPythonObject ChosenCharacter;
  std::map<std::uint32_t, ZPythonObject> RemoteEntries; // per remote player, the entry this client marked as held by it
  std::int32_t CachedGroupId;
  std::deque<Item> Inbound;
  ZLatestReady LatestReadies;                // the layer's queued readies per player (players lock)
  std::condition_variable_any InboundRoom;   // signalled when the main thread takes items, and at Close
  bool LayerStopping_b = false;              // Close runs: the layer's thread waits for room no more (players lock)
  std::atomic<std::uint64_t> LayerRecords{0};
  std::atomic<std::uint64_t> ScanAnswers{0};
  std::atomic<std::uint64_t> DrainedItems{0};
  std::unique_ptr<WhDirectPlayClient> DirectPlay_p;
  bool Closed_b;
  bool SessionEnded_b = false; // main thread
  std::shared_ptr<bool> Alive; // cleared by Retire and the destructor: the engine walk keeps a retired client readable, and this says it is dead, so walks that run scripts stop at their next step; shared because the dialog holds the client across walks
};
