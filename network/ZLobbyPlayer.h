// One player of a lobby session as the server and every client keep it. Made
// with reference count 1; the last Release frees it.
#pragma once

#include <cstdint>

class ZNetworkClient;

struct ZLobbyPlayer {
  bool Ready_b = false;
  bool InProcess_b = false;
  std::int32_t RefCount = 1;
  std::uint32_t Id = 0;
  char Name[14] = {};      // at most 13 characters
  char Character[14] = {}; // key of the chosen character, empty until ready
  ZNetworkClient* Client_p = nullptr; // the server's record of an in-process player: that player's client (null once it left)

  static ZLobbyPlayer* Make(std::uint32_t id, const char* name); // not ready, name cut to 13 characters
  void AddRef() { ++RefCount; }
  void Release() { // frees the record at 0
    if (--RefCount <= 0) delete this;
  }
  void SetCharacter(const char* character); // cut to 13 characters
};
