// Line: the points origin + t x direction for every t.
// The direction need not be unit length; parameters are in units of it.
#pragma once

#include "core/ZVector3.h"

class ZLine3 {
public:
  ZVector3 Origin;
  ZVector3 Direction;

  constexpr ZLine3() = default;
  constexpr ZLine3(const ZVector3& origin, const ZVector3& direction) : Origin(origin), Direction(direction) {}

  constexpr ZVector3 GetPoint(float t) const { return Origin + Direction * t; } // origin + t x direction
};
