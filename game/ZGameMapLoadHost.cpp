#include "game/ZGameMapLoadHost.h"

#include "game/ZGameManager.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "platform/WhWindow.h"

ZMentalityCommandProcessor* ZGameMapLoadHost::LoadSceneObject(const ZString& name) {
  if (Game_p == nullptr) return nullptr;
  ZResource* resource = Game_p->LoadSceneObject(name);
  ZMentalityCommandProcessor* unit = dynamic_cast<ZMentalityCommandProcessor*>(resource);
  if (unit == nullptr && resource != nullptr) resource->Release();
  return unit;
}

void ZGameMapLoadHost::PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    // GetMessage would take the quit request away from the main loop.
    if (msg.message == WM_QUIT) return;
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) return;
    DispatchMessageA(&msg);
  }
}

void ZGameMapLoadHost::RunFrame() {
  if (Game_p != nullptr) Game_p->Tick();
}

bool ZGameMapLoadHost::IsShuttingDown() const {
  return Game_p == nullptr || ZGameManager::Instance != Game_p || Game_p->IsShutDown() || Game_p->Quit_b != 0;
}
