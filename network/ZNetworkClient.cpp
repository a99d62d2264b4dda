#include "network/ZNetworkClient.h"

#include "network/ZNetworkServer.h"

ZNetworkClient::ZNetworkClient() : Local_b(false), PlayerId(0), GroupID(-1) {}

ZPythonObject ZNetworkClient::GetPyObject() { return ScriptObject; }

ZNetworkClient::~ZNetworkClient() { Close(); }

bool ZNetworkClient::Init(const char* playerName, bool local) {
  PlayerName = playerName;
  Local_b = local;
  return local;
}

void ZNetworkClient::Close() {
  if (PlayerId != 0 && ZNetworkServer::GetActive() != nullptr) ZNetworkServer::GetActive()->RemoveClient(this);
  PlayerId = 0;
}

bool ZNetworkClient::ConnectToLocalServer() {
  ZNetworkServer* server = ZNetworkServer::GetActive();
  if (server == nullptr) return false;
  Local_b = true;
  PlayerId = server->AddLocalClient(this);
  return PlayerId != 0;
}

std::int32_t ZNetworkClient::GetGroupID() {
  if (GroupID != -1) return GroupID;
  const ZPythonObject group = ScriptObject.GetAttr("GroupID");
  if (group.GetType() == ZPythonObject::TypeInt) GroupID = group.AsInt();
  return GroupID;
}

void ZNetworkClient::DrainInbound() {
  // A local client is called by its server directly; nothing is queued for it.
}
