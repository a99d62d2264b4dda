/*
 * Turns particle positions about the spray's world position, with one rotation matrix built per
 * step.
 */
#include "scene/effects/ZSprayModRotate.h"

#include "core/ZMatrix4.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/effects/ZSpray.h"

void ZSprayModRotate::Apply(ZSpray& spray, float dt) {
  ZMatrix4 R;
  R.SetRotationAxis(Axis, dt * RotationVelocity);
  const ZVector3 c = spray.GetWorldMatrix().GetTranslation();
  // Rotating the offset from c keeps the axis running through the spray.
  for (ZSprayParticle& p : spray.Particles_v) p.Position = c + ZMatrix4::TransformPoint(p.Position - c, R);
}

PyObject* ZSprayModRotate::NewScriptObject() { return ZScriptFactory<ZSprayModRotate>::New(this); }
