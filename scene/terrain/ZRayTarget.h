// A scene object of the quadtree's plain list that answers its own share of a
// ray query, having no triangles to test: a spray meets the ray on its bounding
// cylinder. The object implements it beside its graph-object base; the tree
// finds it by a cast of the objects of the spray class, so the terrain needs
// none of the effects to build.
#pragma once

#include "core/ZRay3.h"
#include "scene/terrain/ZRayHit.h"

class ZRayTarget {
public:
  virtual int IntersectRay(const ZRay3& ray, ZRayHit hits[2]) = 0; // the points where the world-space ray meets the object (0 to 2), with its material and squared distances from the ray's origin

protected:
  ~ZRayTarget() = default;
};
