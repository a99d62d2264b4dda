#include "render/ZTCModRotate.h"

#include "core/ZMatrix4.h"
#include "render/ZMaterialEnvironment.h"

#include <cmath>
#include <numbers>

void ZTCModRotate::Apply(ZMatrix4* M) const { ApplyAt(M, ZMaterialEnvironment::GameTimeMs()); }

void ZTCModRotate::ApplyAt(ZMatrix4* M, DWORD timeMs) const {
  if (M == nullptr) return;
  // Reduced to one turn in double precision so that a long game does not cost
  // the single-precision angle its accuracy.
  const double angle =
      std::fmod(static_cast<double>(timeMs) * static_cast<double>(Rate) * 0.001, 2.0 * std::numbers::pi);
  M->Multiply(MakeCentreRotation(static_cast<float>(-angle)), *M);
}
