// Fuzz target for the lobby's record readers: the input is cut into records
// (each led by a length byte) that reach a local session's server as if sent by
// one of its players, and a client of that session as if its server had sent
// them. Stub modules stand in for network and overlandcharacters.
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"
#include "network/ZLobbyHost.h"
#include "network/ZLobbyPlayer.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkServer.h"

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class FuzzHost : public ZLobbyHost {
public:
  ZNetworkServer* GetNetworkServer() override { return Server; }
  ZNetworkServer* CreateNetworkServer(bool, const char*) override { return nullptr; } // the lobby window's, unused here
  bool CloseNetworkServer() override { return true; }
  ZNetworkClient* CreateNetworkClient(bool inProcess) override {
    ZNetworkClient* c = new ZNetworkClient();
    Clients.push_back(c);
    return c->Init("", inProcess) ? c : nullptr;
  }
  bool RemoveNetworkClient(ZNetworkClient*) override { return false; }
  std::vector<ZNetworkClient*> GetNetworkClients() override { return Clients; }
  ZMessageDispatcher* GetDispatcher() override { return nullptr; }
  WhGuid GetApplicationGuid() override { return WhGuid(); }
  HWND GetMainWindow() override { return nullptr; }
  void NotifyLobby(ZLobbyPage, UINT, WPARAM, LPARAM) override {}

  void Reset() {
    for (ZNetworkClient* c : Clients) {
      c->Close();
      delete c;
    }
    Clients.clear();
    delete Server;
    Server = nullptr;
  }
  ZNetworkServer* Server = nullptr;
  std::vector<ZNetworkClient*> Clients;
};

FuzzHost g_Host;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZPythonInterpreter::SetUserFolderSource([](std::string& out) {
    out = "/tmp/";
    return true;
  });
  new ZPythonInterpreter(); // lives until the process ends
  ZPythonInterpreter::IsAlive = 1;
  PyRun_SimpleString("import sys, types\n"
                     "class C:\n"
                     "    def __init__(self, k):\n"
                     "        self.Key = k\n"
                     "        self.GroupID = 1\n"
                     "        self.NetworkClient = None\n"
                     "    def GetKeyName(self):\n"
                     "        return self.Key\n"
                     "m = types.ModuleType('overlandcharacters')\n"
                     "m.Players = {k: C(k) for k in ['Alda', 'Brom', 'Cyra']}\n"
                     "m.AvailablePlayers = list(m.Players.values())\n"
                     "sys.modules['overlandcharacters'] = m\n");
  ZLobbyHost::Set(&g_Host);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_Host.Server = new ZNetworkServer();
  g_Host.Server->Host(true);
  ZNetworkClient* sender = g_Host.CreateNetworkClient(true);
  sender->SetName("Sender");
  sender->ConnectToLocalServer();
  ZNetworkClient* listener = g_Host.CreateNetworkClient(true);
  listener->SetName("Listener");
  listener->ConnectToLocalServer();
  std::size_t at = 0;
  for (int records = 0; at < size && records < 64; ++records) {
    const std::size_t length = std::min<std::size_t>(data[at] * 2u, size - at - 1);
    const std::uint8_t* record = data + at + 1;
    at += 1 + length;
    if (ZLobbyPlayer* own = sender->FindPlayer(sender->GetOwnId())) {
      if (g_Host.Server != nullptr) g_Host.Server->OnReceive(record, length, own);
    }
    listener->Receive(record, length);
  }
  g_Host.Reset();
  return 0;
}
