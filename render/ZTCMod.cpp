/*
 * Builds the rotation about the texture centre that the rotating modifiers share.
 */
#include "render/ZTCMod.h"

#include "core/ZMatrix4.h"

#include <cmath>

ZMatrix4 ZTCMod::MakeCentreRotation(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  ZMatrix4 R;
  R.m[0] = c;
  R.m[1] = -s;
  R.m[4] = s;
  R.m[5] = c;
  // The translation cancels the centre's movement: 0.5c + 0.5s + m[12] is 0.5 at every angle.
  R.m[12] = -0.5f * (c + s - 1.0f);
  R.m[13] = -0.5f * (c - s - 1.0f);
  return R;
}
