/*
 * Builds a plane from three points and finds where a segment crosses it.
 */
#include "core/ZPlane3.h"

#include <cmath>

void ZPlane3::SetFromPoints(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2) {
  Normal = (p1 - p0).Cross(p2 - p1);
  Normal.Normalize();
  D = -Normal.Dot(p0);
}

ZVector3 ZPlane3::IntersectSegment(const ZVector3& a, const ZVector3& b) const {
  // Absolute values keep t between 0 and 1: distances 3 and -1 give t = 3 / 4.
  const float da = std::fabs(Distance(a));
  const float db = std::fabs(Distance(b));
  const float sum = da + db;
  if (sum == 0.0f) return a;
  const float t = da / sum;
  return a + (b - a) * t;
}
