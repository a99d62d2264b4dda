/*
 * Serves a map load from inside the running game: it finds units by name, keeps window messages
 * flowing and runs nested game frames. PumpMessages dispatches everything except keys and mouse,
 * which go to the end of a shared queue. TakeHeldInput later hands them back from the front, so
 * input keeps its arrival order.
 */
#include "game/ZGameMapLoadHost.h"

#include "game/ZGameManager.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "platform/WhWindow.h"

std::deque<MSG> ZGameMapLoadHost::Held_v;

ZUnitPart* ZGameMapLoadHost::LoadSceneObject(const ZString& name) {
  if (Game_p == nullptr) return nullptr;
  ZResource* resource = Game_p->LoadSceneObject(name);
  // A resource of another type is released here, because the caller gets null and could not
  // release it itself.
  ZMentalityCommandProcessor* unit = dynamic_cast<ZMentalityCommandProcessor*>(resource);
  if (unit == nullptr && resource != nullptr) resource->Release();
  return unit;
}

bool ZGameMapLoadHost::IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

void ZGameMapLoadHost::PumpMessages() {
  MSG msg;
  // Peeking leaves the message queued, so WM_QUIT can be recognised before anything is removed.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    // GetMessage would take the quit request away from the main loop.
    if (msg.message == WM_QUIT) return;
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) return;
    if (!IsInput(msg.message)) {
      DispatchMessageA(&msg);
      continue;
    }
    // Only the last place of a run of moves matters: the main loop reports one move a frame.
    if (msg.message == WM_MOUSEMOVE && !Held_v.empty() && Held_v.back().message == WM_MOUSEMOVE &&
        Held_v.back().hwnd == msg.hwnd)
      Held_v.back() = msg;
    else
      Held_v.push_back(msg);
  }
}

bool ZGameMapLoadHost::TakeHeldInput(MSG& msg) {
  if (Held_v.empty()) return false;
  msg = Held_v.front();
  Held_v.pop_front();
  return true;
}

void ZGameMapLoadHost::DropHeldInput() { Held_v.clear(); }

void ZGameMapLoadHost::RunFrame() {
  if (Game_p != nullptr) Game_p->Tick();
}

bool ZGameMapLoadHost::IsShuttingDown() const {
  // The comparison with Instance must come before Game_p is dereferenced, since Game_p may point
  // to a manager that is gone.
  return Game_p == nullptr || ZGameManager::Instance != Game_p || Game_p->IsShutDown() || Game_p->Quit_b != 0;
}
