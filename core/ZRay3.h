// Ray: the points origin + t x direction for t >= 0.
// The direction need not be unit length; parameters are in units of it.
#pragma once

#include "core/ZVector3.h"

class ZRay3 {
public:
  ZVector3 Origin;
  ZVector3 Direction;

  constexpr ZRay3() = default;
  constexpr ZRay3(const ZVector3& origin, const ZVector3& direction) : Origin(origin), Direction(direction) {}

  constexpr ZVector3 GetPoint(float t) const { return Origin + Direction * t; } // origin + t x direction
};
