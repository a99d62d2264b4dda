// Squared distances between points, lines, rays, segments and triangles, with
// the parameters of the closest points. Directions need not be unit length:
// parameters are in units of the given direction vectors. Optional outputs are
// written only through non-null pointers.
#pragma once

#include "core/ZLine3.h"
#include "core/ZRay3.h"
#include "core/ZSegment3.h"
#include "core/ZTriangle3.h"
#include "core/ZVector3.h"

namespace ZDistance {

// Point to line; t of the closest point origin + t direction.
// A zero direction gives t = 0 and the squared distance to the origin.
float SqrPointLine(const ZVector3& p, const ZLine3& line, float* t = nullptr);

// Point to ray; t >= 0 (0 when the point projects behind the origin, and for a zero direction).
float SqrPointRay(const ZVector3& p, const ZRay3& ray, float* t = nullptr);

// Point to triangle by the region method; (s, t) of the closest point origin + s edge0 + t edge1.
// A triangle of zero area (a c - b^2 exactly 0) is measured as its three edges in the order
// edge0, edge1, edge2 (the first strictly smallest wins); a triangle collapsed to a point gives
// s = t = 0 and the squared distance to its origin.
float SqrPointTriangle(const ZVector3& p, const ZTriangle3& triangle, float* s = nullptr, float* t = nullptr);

// Ray to segment; s >= 0 on the ray, 0 <= t <= 1 on the segment. Parallel pairs (|a c - b^2| below
// 0.00001) take t = 0 when b > 0 and t = 1 otherwise; a zero ray direction gives s = 0 and the
// squared distance from its origin to the segment; a zero-length segment gives t = 0 or 1 as above.
float SqrRaySegment(const ZRay3& ray, const ZSegment3& segment, float* s = nullptr, float* t = nullptr);

// Ray to triangle; r on the ray, (s, t) of the triangle point. When the ray misses a triangle whose
// plane it crosses ahead of its origin, r stays the parameter of the crossing with the plane while
// (s, t) come from the nearest edge. A ray parallel to the plane, a zero direction or a degenerate
// triangle (|determinant| below 0.00001) is measured against edge0, edge1, edge2 and then the ray's
// origin, the first strictly smallest winning.
float SqrRayTriangle(const ZRay3& ray, const ZTriangle3& triangle, float* r = nullptr, float* s = nullptr,
                     float* t = nullptr);

} // namespace ZDistance
