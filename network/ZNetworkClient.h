// A lobby client: one player of a session. A local client joins the game
// manager's in-process server directly; clients that talk to a server over the
// network come with the lobby's session layer.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"

#include <cstdint>

class ZNetworkClient {
public:
  ZNetworkClient();           // no name, not local, not joined, side not read yet
  virtual ZPythonObject GetPyObject(); // the client's script object (None until the lobby binds one)
  virtual ~ZNetworkClient();  // leaves its server
  ZNetworkClient(const ZNetworkClient&) = delete;
  ZNetworkClient& operator=(const ZNetworkClient&) = delete;

  bool Init(const char* playerName, bool local); // stores the name and the local flag; a network client cannot be set up in this build (false)
  void Close();                               // leaves the server and forgets the session
  bool ConnectToLocalServer();                // joins the game manager's in-process server; false when there is none or it does not host
  std::int32_t GetGroupID();                  // the player's side: the script object's GroupID, read once (-1 until it can be read)
  void DrainInbound();                        // hands the records that arrived since the last frame to the main thread's handlers

  bool IsLocal() const { return Local_b; }
  std::int32_t GetPlayerId() const { return PlayerId; } // the id the server gave, 0 before joining

  ZString PlayerName;         // the lobby names a client by this field's address
  ZPythonObject ScriptObject; // the client's script object, or None

private:
  bool Local_b;
  std::int32_t PlayerId;
  std::int32_t GroupID;
};
