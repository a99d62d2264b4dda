// Texture-matrix modifier: turns the texture about its centre at a rate in
// radians per second of game time.
#pragma once

#include "render/ZTCMod.h"

#include "platform/WhTypes.h"

class ZTCModRotate : public ZTCMod {
public:
  explicit ZTCModRotate(float radiansPerSecond) : Rate(radiansPerSecond) {}

  int GetType() const override { return ROTATE; }
  void Apply(ZMatrix4* M) const override;        // M := M x R(-(t x rate x 0.001)) at the current game time
  void ApplyAt(ZMatrix4* M, DWORD timeMs) const; // the same at the given game time

  float GetRate() const { return Rate; }

private:
  float Rate;
};
