// Triangle: the points origin + s x edge0 + t x edge1 with s >= 0, t >= 0, s + t <= 1.
#pragma once

#include "core/ZVector3.h"

class ZTriangle3 {
public:
  ZVector3 Origin;
  ZVector3 Edge0;
  ZVector3 Edge1;

  constexpr ZTriangle3() = default;
  constexpr ZTriangle3(const ZVector3& origin, const ZVector3& edge0, const ZVector3& edge1)
      : Origin(origin), Edge0(edge0), Edge1(edge1) {}

  static constexpr ZTriangle3 FromPoints(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2) { // origin p0, edges p1 - p0 and p2 - p0
    return ZTriangle3(p0, p1 - p0, p2 - p0);
  }
  constexpr ZVector3 GetPoint(float s, float t) const { return Origin + Edge0 * s + Edge1 * t; } // origin + s edge0 + t edge1
};
