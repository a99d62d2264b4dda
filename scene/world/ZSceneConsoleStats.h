// The scene's counters for the console's statistics overlay: the current
// scene's debug switch, the landscape's last culled render and the camera's
// last direction angle. The game publishes Instance() in ZConsole::StatsSource_p.
#pragma once

#include "render/ZConsoleStatsSource.h"

class ZSceneConsoleStats : public ZConsoleStatsSource {
public:
  static ZSceneConsoleStats* Instance(); // the one source, made on first use

  bool GetDebug() const override;               // the current scene's r_debug switch; off without a scene
  int GetVisibleObjects() const override;       // objects the landscape queued in its last culled render
  int GetVisibleNodes() const override;         // visible landscape nodes of that render
  int GetQuadtreeRenderCalls() const override;  // terrain batch draws of that render
  void GetCameraAngle(float* dot, float* angle) const override; // the camera's last direction angle and its cosine
  int TakeShadowCount() override; // the shadow maps' receivers since the last call; the count restarts at 0
};
