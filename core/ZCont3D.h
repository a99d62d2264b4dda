// Bounding volumes of point sets: axis-aligned boxes, the bounding cylinder
// and the oriented box of small volume.
#pragma once

#include "core/ZAxisAlignedBox.h"
#include "core/ZBox3.h"
#include "core/ZCylinder3.h"
#include "core/ZVector3.h"

#include <cstddef>

namespace ZCont3D {

constexpr std::size_t VertexStride = 32; // one ZVertex record; the position is its first three floats

// Box of the positions of count 32-byte vertex records, from the empty box (no records: the empty box).
ZAxisAlignedBox AxisAlignedBoxOfVertices(int count, const void* vertices);

// Box of count points, from the empty box (no points: the empty box).
ZAxisAlignedBox AxisAlignedBoxOfPoints(int count, const ZVector3* points);

// Cylinder around the points along their fitted line: centre, axis, height and radius are set, the
// solid flag and reserved vectors are left. No points: centre (0, 0, 0), axis (0, 0, 1), height and
// radius 0.
void Cylinder(ZCylinder3& result, int count, const ZVector3* points);

// Oriented box of small volume: a 4 x 4 x 4 search over the angles (theta, phi, psi) refined by
// MinimizeND. No points: centre (0, 0, 0), the coordinate axes, extents 0.
void MinimumBox(ZBox3& result, int count, const ZVector3* points);

struct PointSet {
  int Count;
  const ZVector3* Points;
};

// Volume of the box of the points (user data: a PointSet) in the frame of the angles; 0 for no points.
float BoxVolumeObjective(const float* angles, void* userData);

// Box of the points in the frame of the angles: axes the columns of the rotation, extents half the ranges.
ZBox3 BoxFromAngles(const float* angles, int count, const ZVector3* points);

} // namespace ZCont3D
