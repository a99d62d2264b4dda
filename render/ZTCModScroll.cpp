/*
 * Adds a time-dependent offset to the matrix translation, with u and v worked out separately from
 * the same time.
 */
#include "render/ZTCModScroll.h"

#include "core/ZMatrix4.h"
#include "render/ZMaterialEnvironment.h"

#include <cmath>

void ZTCModScroll::Apply(ZMatrix4* M) const { ApplyAt(M, ZMaterialEnvironment::GameTimeMs()); }

void ZTCModScroll::ApplyAt(ZMatrix4* M, DWORD timeMs) const {
  if (M == nullptr) return;
  M->m[12] += FractionalShift(SpeedU, timeMs);
  M->m[13] += FractionalShift(SpeedV, timeMs);
}

float ZTCModScroll::FractionalShift(float speed, DWORD timeMs) {
  // Double precision keeps the fraction exact after hours of game time.
  const double a = static_cast<double>(speed) * static_cast<double>(timeMs) * 0.001;
  // Truncation goes toward zero, so the direction survives: speed -0.5 at 3000 ms gives -1.5 and a
  // shift of -0.5.
  return static_cast<float>(a - std::trunc(a));
}
