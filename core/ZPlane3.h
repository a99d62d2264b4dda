// Plane: unit normal and constant d; the signed distance of p is normal . p + d,
// positive in front.
#pragma once

#include "core/ZVector3.h"

class ZPlane3 {
public:
  ZVector3 Normal;
  float D = 0.0f;

  constexpr ZPlane3() = default;
  constexpr ZPlane3(const ZVector3& normal, float d) : Normal(normal), D(d) {}

  float Distance(const ZVector3& p) const { return Normal.Dot(p) + D; } // signed distance normal . p + d
  void SetFromPoints(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2); // normal = unit (p1 - p0) x (p2 - p1), d = -normal . p0; collinear points give normal (0, 0, 0) and d 0
  ZVector3 IntersectSegment(const ZVector3& a, const ZVector3& b) const; // a + t (b - a), t = |dist(a)| / (|dist(a)| + |dist(b)|); a itself when both distances are 0
};
