/*
 * Adds the same velocity change to each particle: at dt = 0.05, a Gravity.y of -10 adds -0.5.
 */
#include "scene/effects/ZSprayModGravity.h"

#include "scene/base/ZScriptFactory.h"
#include "scene/effects/ZSpray.h"

void ZSprayModGravity::Apply(ZSpray& spray, float dt) {
  const ZVector3 pull = Gravity * dt;
  for (ZSprayParticle& p : spray.Particles_v) p.Velocity += pull;
}

PyObject* ZSprayModGravity::NewScriptObject() { return ZScriptFactory<ZSprayModGravity>::New(this); }
