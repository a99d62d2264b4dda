#include "network/ZNetworkServer.h"

#include <algorithm>

namespace {

ZNetworkServer* g_Active = nullptr;

} // namespace

void ZNetworkServer::SetActive(ZNetworkServer* server) { g_Active = server; }

ZNetworkServer* ZNetworkServer::GetActive() { return g_Active; }

ZNetworkServer::ZNetworkServer(const char* sessionName)
    : SessionName(sessionName), Hosting_b(false), LocalOnly_b(true), NextId(1) {}

ZNetworkServer::~ZNetworkServer() {
  Close();
  if (g_Active == this) g_Active = nullptr;
}

bool ZNetworkServer::Host(bool localOnly) {
  LocalOnly_b = localOnly;
  if (!localOnly) return false;
  Hosting_b = true;
  return true;
}

void ZNetworkServer::Close() {
  Players_v.clear();
  Hosting_b = false;
}

std::int32_t ZNetworkServer::AddLocalClient(ZNetworkClient* client) {
  if (!Hosting_b || client == nullptr) return 0;
  const std::int32_t id = NextId++;
  Players_v.push_back(Player{id, client});
  return id;
}

void ZNetworkServer::RemoveClient(const ZNetworkClient* client) {
  Players_v.erase(std::remove_if(Players_v.begin(), Players_v.end(),
                                 [client](const Player& p) { return p.Client_p == client; }),
                  Players_v.end());
}

void ZNetworkServer::DrainEvents() {
  // In-process players talk to the server by direct calls; nothing arrives
  // from other threads in a local session.
}
