// The game manager's side of map loading: units by name, the message pump
// (a quit request stays queued for the main loop) and nested game frames.
#pragma once

#include "scene/ZMapLoadHost.h"

class ZGameManager;

class ZGameMapLoadHost : public ZMapLoadHost {
public:
  ZMentalityCommandProcessor* LoadSceneObject(const ZString& name) override; // the game manager's unit of that name
  void PumpMessages() override;       // dispatches pending messages up to a WM_QUIT, which stays queued
  void RunFrame() override;           // ZGameManager::Tick
  bool IsShuttingDown() const override; // the game manager is gone, shut down or quitting

  ZGameManager* Game_p = nullptr;
};
