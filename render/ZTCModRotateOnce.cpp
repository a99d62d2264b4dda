/*
 * Applies a constant turn, negating the angle before the shared centre rotation is built.
 */
#include "render/ZTCModRotateOnce.h"

#include "core/ZMatrix4.h"

void ZTCModRotateOnce::Apply(ZMatrix4* M) const {
  if (M == nullptr) return;
  M->Multiply(MakeCentreRotation(-Angle), *M);
}
