// One entry of a ray query's hit list: where the ray meets a surface.
#pragma once

#include "core/ZVector3.h"

class ZMaterial;

struct ZRayHit {
  ZVector3 Point;        // world space
  ZMaterial* Material_p; // the surface's material, not held; may be null
  float DistanceSqr;     // from the ray's origin
};
