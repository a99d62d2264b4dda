// The game manager's side of map loading: units by name, the message pump
// (a quit request stays queued for the main loop; input waits for the load's
// end) and nested game frames.
#pragma once

#include "platform/WhMsg.h"
#include "scene/base/ZMapLoadHost.h"

#include <deque>

class ZGameManager;

class ZGameMapLoadHost : public ZMapLoadHost {
public:
  ZUnitPart* LoadSceneObject(const ZString& name) override; // the game manager's unit of that name
  void PumpMessages() override;       // dispatches pending messages up to a WM_QUIT, which stays queued; keys and mouse are held
  void RunFrame() override;           // ZGameManager::Tick
  bool IsShuttingDown() const override; // the game manager is gone, shut down or quitting

  // Keys and mouse messages that arrive while a map loads would reach scripts in
  // the middle of the load (one could delete the scene that is loading, or ask
  // for another load). The load's pump holds them, in their order; the main loop
  // delivers them before anything newer in the queue.
  static bool TakeHeldInput(MSG& msg); // the oldest held message (false: none)
  static void DropHeldInput();         // forgets them (the game ends)

  ZGameManager* Game_p = nullptr;

private:
  static bool IsInput(UINT message); // keyboard and mouse messages
  static std::deque<MSG> Held_v;
};
