// Texture-matrix modifier: a fixed turn of the texture about its centre.
#pragma once

#include "render/ZTCMod.h"

class ZTCModRotateOnce : public ZTCMod {
public:
  explicit ZTCModRotateOnce(float radians) : Angle(radians) {}

  int GetType() const override { return ROTATEONCE; }
  void Apply(ZMatrix4* M) const override; // M := M x R(-angle)

  float GetAngle() const { return Angle; }

private:
  float Angle;
};
