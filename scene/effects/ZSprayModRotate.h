// The rotate modifier: swings every particle about the axis through the
// spray's world position by RotationVelocity x dt per step. Velocities are not
// turned, so particles keep flying their old way from the swung position.
#pragma once

#include "core/ZVector3.h"
#include "scene/effects/ZSprayMod.h"

class ZSprayModRotate : public ZSprayMod {
public:
  ZSprayModRotate() = default; // axis (0, 1, 0), one radian per second
  void Apply(ZSpray& spray, float dt) override;
  void SetAxis(float x, float y, float z) { Axis = ZVector3(x, y, z); }
  void SetRotationVelocity(float radiansPerSecond) { RotationVelocity = radiansPerSecond; }

  ZVector3 Axis{0.0f, 1.0f, 0.0f}; // world axes; normalised where used
  float RotationVelocity = 1.0f;    // radians per second

protected:
  PyObject* NewScriptObject() override;
};
