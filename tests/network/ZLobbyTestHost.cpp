/*
 * Stands in as the lobby host for tests, owning one server and a list of clients that share the
 * test script dispatcher. Construction registers the host globally, and destruction closes
 * everything before unregistering it. Network work advances only when a test calls Frame, directly
 * or through PumpUntil, so a test that waits for a connection or message has to keep pumping.
 * Lobby notifications are recorded for later inspection and can also be passed to a hook and a
 * real dialog.
 */
#include "tests/network/ZLobbyTestHost.h"

#include "core/ZMessageDispatcher.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/fixtures/WhTempFolder.h"


#include <chrono>
#include <fstream>
#include <thread>

namespace ZLobbyTest {

TestHost::TestHost() { ZLobbyHost::Set(this); }

TestHost::~TestHost() {
  CloseAll();
  // Another host may have registered since; its registration is left in place.
  if (ZLobbyHost::Get() == this) ZLobbyHost::Set(nullptr);
}

ZNetworkServer* TestHost::CreateNetworkServer(bool networked, const char* sessionName) {
  // As the game manager: a server made for a request that cannot host it is not kept.
  const bool made = Server == nullptr;
  if (made) Server = new ZNetworkServer(ZString(sessionName));
  // Host takes the opposite sense of the flag: networked true passes false. On failure only a
  // server made by this call is destroyed; an earlier one stays.
  if (Server->Host(!networked)) return Server;
  if (made) CloseNetworkServer();
  return nullptr;
}

bool TestHost::CloseNetworkServer() {
  if (Server == nullptr) return true;
  Server->Close();
  delete Server;
  Server = nullptr;
  return true;
}

ZNetworkClient* TestHost::CreateNetworkClient(bool inProcess) {
  ZNetworkClient* client = new ZNetworkClient();
  // Listed before Init runs, so CloseAll still frees the client when Init fails and the caller
  // gets null.
  Clients.push_back(client);
  return client->Init("", inProcess) ? client : nullptr;
}

bool TestHost::RemoveNetworkClient(ZNetworkClient* client) {
  for (std::size_t i = 0; i < Clients.size(); ++i) {
    if (Clients[i] != client) continue;
    // Unlisted before Close, so code that runs during the close no longer finds this client in the
    // list.
    Clients.erase(Clients.begin() + static_cast<std::ptrdiff_t>(i));
    client->Close();
    delete client;
    return true;
  }
  return false;
}

ZMessageDispatcher* TestHost::GetDispatcher() { return &ZScriptTest::Dispatcher(); }

WhGuid TestHost::GetApplicationGuid() {
  WhGuid g;
  for (int i = 0; i < 16; ++i) g.Bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return g;
}

void TestHost::NotifyLobby(ZLobbyPage page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Nonzero wParam must point to a terminated string. The client count is taken now, showing how
  // many existed when the notice arrived.
  Notice n{page, message, wParam != 0 ? reinterpret_cast<const char*>(wParam) : "", "", Clients.size()};
  if (message == WM_LOBBY_READY && lParam != 0) n.Extra = reinterpret_cast<const char*>(lParam);
  Notices.push_back(n);
  if (OnNotice) OnNotice(message);
  // SendMessageA returns only after the page has handled the message, so the notice and hook
  // always come first.
  if (Dialog != nullptr) SendMessageA(Dialog->GetPage(page), message, wParam, lParam);
}

ZNetworkServer* TestHost::MakeServer(bool networked) {
  if (Server == nullptr) Server = new ZNetworkServer(ZString("Test session"));
  return Server->Host(!networked) ? Server : nullptr;
}

ZNetworkClient* TestHost::Join(const char* name) {
  ZNetworkClient* client = CreateNetworkClient(true);
  if (client == nullptr) return nullptr;
  client->SetName(name);
  client->ConnectToLocalServer();
  return client;
}

void TestHost::CloseAll() {
  std::vector<ZNetworkClient*> clients;
  // Swapping empties the member list first, so a RemoveNetworkClient call made during a close
  // finds nothing and cannot delete a client twice.
  clients.swap(Clients);
  for (ZNetworkClient* c : clients) {
    c->Close();
    delete c;
  }
  if (Server != nullptr) {
    Server->Close();
    delete Server;
    Server = nullptr;
  }
}

void TestHost::Frame() {
  // As the game's frame does: a need-break left by earlier work (a lobby dialog
  // closing its console) stops no message of this frame.
  ZScriptTest::Dispatcher().SetNeedBreak(false);
  // Draining comes before dispatch so that messages the drains post are handled in this same
  // frame.
  if (Server != nullptr) Server->DrainEvents();
  for (std::size_t i = 0; i < Clients.size(); ++i) Clients[i]->DrainInbound();
  ZScriptTest::Dispatcher().ProcessPostedMessages();
}

bool TestHost::PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Frame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last frame and check follow the deadline, so even ms = 0 pumps once before giving an
  // answer.
  Frame();
  return done();
}

std::vector<Notice> TestHost::NoticesOf(UINT message) const {
  std::vector<Notice> found;
  for (const Notice& n : Notices)
    if (n.Message == message) found.push_back(n);
  return found;
}

void AddScriptHandler(int type, int code, const char* name) {
  ZMessageDispatcher& d = ZScriptTest::Dispatcher();
  d.RegisterMessageType(type, ZPythonObject());
  d.AddMessageHandler(type, code, ZScriptTest::Eval(name), ZPythonObject());
}

void RemoveScriptHandler(int type, int code, const char* name) {
  ZScriptTest::Dispatcher().RemoveMessageHandler(type, code, ZScriptTest::Eval(name), ZPythonObject());
}

void WriteModules(const std::string& networkBody) {
  const std::string scripts = ZScriptTest::DataFolder() + "/data/scripts/";
  // The temporary stream closes at the end of the statement, so the text is on disk before Python
  // imports it.
  std::ofstream(scripts + "network.py") << networkBody;
  std::ofstream(scripts + "overlandcharacters.py") << OverlandCharactersText();
  // Python reuses loaded modules, so both are dropped from sys.modules and the finder caches
  // cleared; the next import then reads the new files.
  ZScriptTest::RunScript("import importlib, sys\n"
                         "sys.modules.pop('network', None)\n"
                         "sys.modules.pop('overlandcharacters', None)\n"
                         "importlib.invalidate_caches()\n");
}

} // namespace ZLobbyTest
