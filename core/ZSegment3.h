// Segment: the points origin + t x direction for 0 <= t <= 1 (the direction spans the whole segment).
// The direction need not be unit length; parameters are in units of it.
#pragma once

#include "core/ZVector3.h"

class ZSegment3 {
public:
  ZVector3 Origin;
  ZVector3 Direction;

  constexpr ZSegment3() = default;
  constexpr ZSegment3(const ZVector3& origin, const ZVector3& direction) : Origin(origin), Direction(direction) {}

  constexpr ZVector3 GetPoint(float t) const { return Origin + Direction * t; } // origin + t x direction
};
