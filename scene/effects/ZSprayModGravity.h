// The gravity modifier: every particle's velocity gains dt x Gravity per step
// (world axes, units per second squared). The step has moved the particles
// already, so the change shows from the next step on.
#pragma once

#include "core/ZVector3.h"
#include "scene/effects/ZSprayMod.h"

class ZSprayModGravity : public ZSprayMod {
public:
  ZSprayModGravity() = default; // no pull
  void Apply(ZSpray& spray, float dt) override;
  void SetGravityVector(float x, float y, float z) { Gravity = ZVector3(x, y, z); }

  ZVector3 Gravity;

protected:
  PyObject* NewScriptObject() override;
};
