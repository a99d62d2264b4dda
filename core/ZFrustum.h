// View frustum: six planes with normals pointing inwards, in the order right,
// left, bottom, top, far, near, and a mask of the planes in use.
#pragma once

#include "core/ZPlane3.h"

#include <cstdint>

class ZFrustum {
public:
  enum { Right = 0, Left = 1, Bottom = 2, Top = 3, Far = 4, Near = 5, PlaneCount = 6 };
  static constexpr std::int32_t AllPlanes = 63;

  ZPlane3 Planes[PlaneCount];
  std::int32_t Mask = AllPlanes; // bit i enables plane i

  bool IsPointInside(const ZVector3& p) const; // signed distance >= 0 for every enabled plane
};
