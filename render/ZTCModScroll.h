// Texture-matrix modifier: scrolls the texture at a speed in units per second of
// game time. Only the fractional part of the distance is added, so the shift
// stays within -1 ... 1 however long the game runs.
#pragma once

#include "render/ZTCMod.h"

#include "platform/WhTypes.h"

class ZTCModScroll : public ZTCMod {
public:
  ZTCModScroll(float speedU, float speedV) : SpeedU(speedU), SpeedV(speedV) {}

  int GetType() const override { return SCROLL; }
  void Apply(ZMatrix4* M) const override;        // the shift at the current game time
  void ApplyAt(ZMatrix4* M, DWORD timeMs) const; // the shift at the given game time

  float GetSpeedU() const { return SpeedU; }
  float GetSpeedV() const { return SpeedV; }

  static float FractionalShift(float speed, DWORD timeMs); // a - trunc(a) for a = speed x t x 0.001

private:
  float SpeedU;
  float SpeedV;
};
