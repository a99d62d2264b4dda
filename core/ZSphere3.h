// Sphere: centre and radius.
#pragma once

#include "core/ZVector3.h"

class ZSphere3 {
public:
  ZVector3 Center;
  float Radius = 0.0f;

  constexpr ZSphere3() = default;
  constexpr ZSphere3(const ZVector3& center, float radius) : Center(center), Radius(radius) {}

  bool ContainsPoint(const ZVector3& p) const { return (p - Center).LengthSqr() <= Radius * Radius; } // squared distance to the centre within the squared radius
};
