// The lobby server of a game session. Every game is a session: a single-player
// game is a local-only server whose players are in-process clients, which the
// server numbers as they join. Sessions over the network come with the lobby's
// session layer; until it is part of the build only local sessions are hosted.
#pragma once

#include "core/ZString.h"

#include <cstdint>
#include <vector>

class ZNetworkClient;

class ZNetworkServer {
public:
  static void SetActive(ZNetworkServer* server); // the game manager's server, which local clients join (null: none)
  static ZNetworkServer* GetActive();

  explicit ZNetworkServer(const char* sessionName); // not hosting, no players
  ~ZNetworkServer();                                // closes the session
  ZNetworkServer(const ZNetworkServer&) = delete;
  ZNetworkServer& operator=(const ZNetworkServer&) = delete;

  bool Host(bool localOnly);                  // starts serving; a session over the network is refused (false) in this build
  void Close();                               // forgets every player; not hosting
  std::int32_t AddLocalClient(ZNetworkClient* client); // an in-process client joins: its id (1, 2, ...), 0 while not hosting
  void RemoveClient(const ZNetworkClient* client);     // the client's player record goes
  void DrainEvents();                         // hands the records that arrived since the last frame to the main thread's handlers

  bool IsHosting() const { return Hosting_b; }
  bool IsLocalOnly() const { return LocalOnly_b; }
  const ZString& GetSessionName() const { return SessionName; }
  int GetPlayerCount() const { return static_cast<int>(Players_v.size()); }

private:
  struct Player {
    std::int32_t Id;
    ZNetworkClient* Client_p; // not owned
  };

  ZString SessionName;
  bool Hosting_b;
  bool LocalOnly_b;
  std::int32_t NextId;
  std::vector<Player> Players_v;
};
