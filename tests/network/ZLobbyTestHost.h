// The lobby's surroundings for its tests: a host standing in for the game
// manager (its server, its client list, the script dispatcher) that records
// what the lobby tells the window's pages, the stub script modules network.py
// and overlandcharacters.py, and a frame helper that drains like the main loop.
#pragma once

#include "network/ZLobbyHost.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkServer.h"
#include "tests/network/ZLobbyTestNetwork.h"

#include <functional>
#include <string>
#include <vector>

namespace ZLobbyTest {

struct Notice {
  ZLobbyPage Page;
  UINT Message;
  std::string Text;  // wParam as text ("" for none)
  std::string Extra; // lParam as text for WM_USER+104 (the character)
  std::size_t Clients; // clients the host held at that moment
};

class TestHost : public ZLobbyHost {
public:
  TestHost();
  ~TestHost() override; // closes and deletes clients and server
  ZNetworkServer* GetNetworkServer() override { return Server; }
  ZNetworkServer* CreateNetworkServer(bool networked, const char* sessionName) override;
  bool CloseNetworkServer() override;
  ZNetworkClient* CreateNetworkClient(bool inProcess) override;
  bool RemoveNetworkClient(ZNetworkClient* client) override;
  std::vector<ZNetworkClient*> GetNetworkClients() override { return Clients; }
  ZMessageDispatcher* GetDispatcher() override;
  WhGuid GetApplicationGuid() override;
  HWND GetMainWindow() override { return nullptr; }
  void NotifyLobby(ZLobbyPage page, UINT message, WPARAM wParam, LPARAM lParam) override;

  ZNetworkServer* MakeServer(bool networked);        // the host's server, hosted (nullptr when Host fails; the server stays)
  ZNetworkClient* Join(const char* name);             // a new in-process client joined to the server
  void CloseAll();
  void Frame();                                       // server events, then every client's inbound queue, then posted messages
  bool PumpUntil(const std::function<bool()>& done, int ms); // frames until done or the time is up
  std::vector<Notice> NoticesOf(UINT message) const;

  ZNetworkServer* Server = nullptr;
  std::vector<ZNetworkClient*> Clients;
  std::vector<Notice> Notices;
  ZNetworkDialog* Dialog = nullptr; // notices also go to this lobby window's pages
  std::function<void(UINT)> OnNotice; // called with every notice before it reaches the pages
};

// Writes network.py (with the given body) and overlandcharacters.py (four
// characters Alda, Brom, Cyra, Dunk with GroupIDs 1 to 4) and makes the
// interpreter forget earlier imports of both.
void WriteModules(const std::string& networkBody);

// The "__main__" function of the name handles (type, code) of the script
// dispatcher until the test ends: the fixture's TearDown takes it off, so the
// next test of the same program does not hear it too.
void AddScriptHandler(int type, int code, const char* name);
void RemoveScriptHandler(int type, int code, const char* name);

} // namespace ZLobbyTest
