// Where a screen point's ray first meets the land: a terrain triangle or a face
// of a placed mesh.
#pragma once

#include "core/ZVector3.h"

#include <cstdint>

class ZGraphObjectBase;

struct ZLandIntersection {
  ZVector3 Point;
  std::int32_t Triangle = -1;          // the terrain triangle or the mesh face
  ZGraphObjectBase* Object_p = nullptr; // the terrain node or the mesh
};
