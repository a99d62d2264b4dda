#include "game/ZApplication.h"

#include "core/ZEngineWalk.h"
#include "core/ZMessageDispatcher.h"
#include "game/ZGameManager.h"
#include "game/ZGameMapLoadHost.h"
#include "game/ZMainWindow.h"
#include "network/ZNetworkClient.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkServer.h"
#include "platform/WhClock.h"
#include "platform/WhQuitSignal.h"
#include "render/ZMaterialEnvironment.h"
#include "render/ZRenderBackEnd.h"

#include <cstring>

ZApplication* ZApplication::Instance = nullptr;

// Any fixed identifier serves, as long as every copy of the program uses the same one.
const std::uint8_t ZApplication::ApplicationGuid[16] = {0x5a, 0x47, 0x57, 0x48, 0x9e, 0x31, 0x4b, 0x7a,
                                                        0x8c, 0x02, 0x61, 0xd4, 0x3f, 0xa5, 0x17, 0xe9};

namespace {

// What the material helpers read from the running game: the application's game time.
class GameMaterialEnvironment : public ZMaterialEnvironment {
public:
  DWORD GetGameTimeMs() const override {
    return ZApplication::Instance != nullptr ? ZApplication::Instance->GameTime_ui : 0;
  }
  bool GetCameraPosition(ZVector3&) const override { return false; } // the scene's camera comes with the scene graph
};

GameMaterialEnvironment g_MaterialEnvironment;

} // namespace

ZApplication::ZApplication(HINSTANCE instance)
    : MainWindow_p(nullptr), Paused_b(false), PrevGameTime_ui(0), GameTime_ui(0), StartTime_ui(timeGetTime()),
      PrevRealTime_ui(0), RealTime_ui(0), VideoPlaying_b(0), NetworkDialog_p(nullptr), Instance_h(instance) {
  std::memset(&AppDesc, 0, sizeof(AppDesc));
}

ZApplication::~ZApplication() {
  ZNetworkDialog::Discard(NetworkDialog_p);
  if (ZMaterialEnvironment::Get() == &g_MaterialEnvironment) ZMaterialEnvironment::Set(nullptr);
  if (Instance == this) Instance = nullptr;
}

bool ZApplication::Init() {
  // COM needs no initialisation here: the platform's objects are made directly.
  ZMaterialEnvironment::Set(&g_MaterialEnvironment);
  MainWindow_p = new ZMainWindow();
  if (!MainWindow_p->Create(Instance_h)) return false;
  ZGameManager* game = ZGameManager::Instance;
  if (game == nullptr) return false;
  game->SetWindow(MainWindow_p);

  std::memset(&AppDesc, 0, sizeof(AppDesc));
  AppDesc.Size = AppDescSize;
  AppDesc.Flags = SessionClientServer;
  std::memcpy(AppDesc.Application, ApplicationGuid, sizeof(ApplicationGuid));

  ShowMainWindow();
  if (!game->InitGame()) return false;
  MainWindow_p->InitDefaults();
  ShowMainWindow();
  return true;
}

void ZApplication::ShowMainWindow() {
  HWND window = MainWindow_p != nullptr ? MainWindow_p->Window_h : nullptr;
  if (window == nullptr) return;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetFocus(window);
}

void ZApplication::Tick() {
  PrevRealTime_ui = RealTime_ui;
  RealTime_ui = timeGetTime() - StartTime_ui;
  PrevGameTime_ui = GameTime_ui;
  if (!Paused_b) GameTime_ui += RealTime_ui - PrevRealTime_ui;
  if (MainWindow_p == nullptr || GetForegroundWindow() != MainWindow_p->Window_h) Sleep(100);
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->Tick();
  if (RenderBackEnd_p != nullptr) RenderBackEnd_p->PrintErrors();
}

void ZApplication::SetPaused(bool paused) {
  Paused_b = paused;
  if (paused) {
    PrevGameTime_ui = GameTime_ui;
    return;
  }
  RealTime_ui = timeGetTime() - StartTime_ui;
  PrevRealTime_ui = RealTime_ui;
}

void ZApplication::Shutdown() {
  ZNetworkDialog::Discard(NetworkDialog_p);
  NetworkDialog_p = nullptr;
  if (MainWindow_p != nullptr) {
    delete MainWindow_p;
    MainWindow_p = nullptr;
  }
}

ZApplication::LoopEnd ZApplication::RunMainLoop() {
  bool quitMessage = false;
  while (RunFrame(quitMessage)) {
  }
  if (quitMessage) return LoopEnd_QuitMessage;
  // The one place the game is torn down: the frame's walk has ended, nothing is open.
  EndGame();
  return LoopEnd_Quit;
}

void ZApplication::EndGame() {
  // The window's close shuts the game manager down and releases the renderer; a
  // game whose window never came up is shut down by itself.
  if (MainWindow_p != nullptr) MainWindow_p->Close();
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->ShutdownGame();
}

bool ZApplication::RunFrame(bool& quitMessage) {
  quitMessage = false;
  // What script threads let go of since the last frame is freed here, with no walk open.
  ZEngineWalk::RunHanded();
  // The whole frame is one walk: window messages, the mouse message, the tick,
  // the lobby's records and the posted messages; what their scripts destroy is
  // freed at its end.
  ZEngineWalk walk;
  ZGameManager* game = ZGameManager::Instance;
  if (game == nullptr || game->Quit_b != 0) return false;
  if (MainWindow_p != nullptr) MainWindow_p->MouseMoved_b = false;
  MSG msg;
  // Keys and clicks held while a map loaded are older than anything still queued.
  while (ZGameMapLoadHost::TakeHeldInput(msg) || PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) quitMessage = true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (quitMessage || game->Quit_b != 0) return false;
  if (MainWindow_p != nullptr && MainWindow_p->MouseMoved_b) {
    const int buttons = static_cast<int>(MainWindow_p->MouseButtons);
    ZPythonObject args;
    args.BuildTuple("iii", MainWindow_p->MouseX, MainWindow_p->MouseY, buttons);
    game->Dispatcher.SendMessage(333, 10, ZPythonObject(buttons), args);
  }
  Tick();
  if (game->IsShutDown()) return game->Quit_b == 0;
  // The lobby's records reach the scripts on this thread, right before the posted
  // messages; a lobby that a start record closes during the drain leaves the
  // dispatcher's need-break set, which the delivery of each posted message clears.
  if (game->NetworkServer_p != nullptr) game->NetworkServer_p->DrainEvents();
  for (std::size_t i = 0; i < game->NetworkClients_vp.size(); ++i) game->NetworkClients_vp[i]->DrainInbound();
  game->Dispatcher.ProcessPostedMessages();
  return game->Quit_b == 0;
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
  // Before the window system starts, which then keeps these handlers.
  WhInstallQuitSignals();
  ZApplication* app = new ZApplication(instance);
  ZApplication::Instance = app;
  if (!app->Init()) {
    // A refused start ends through the same teardown as every other end.
    app->EndGame();
    app->Shutdown();
    delete app;
    return -1;
  }
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->UpdateScene();
  app->RunMainLoop();
  app->Shutdown();
  delete app;
  return 0;
}
