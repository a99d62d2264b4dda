/*
 * Fits bounding volumes around point sets. The axis-aligned boxes grow point by point, and the
 * cylinder follows a fitted line. The oriented box comes from a search over three rotation angles:
 * a coarse grid picks a start, the minimizer refines it, and the box is then built from the
 * refined angles. The volume objective and the final box share the same rotation and range
 * helpers, so the volume minimized is that of the box returned.
 */
#include "core/ZCont3D.h"

#include "core/ZDistance.h"
#include "core/ZFit.h"
#include "core/ZMathConstants.h"
#include "core/ZMatrix3.h"
#include "core/ZMinimizeND.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The rotation of angles (theta, phi, psi): psi about k = (sin phi cos theta, sin phi sin theta, cos phi).
ZMatrix3 RotationOfAngles(const float* angles) {
  const float cosTheta = std::cos(angles[0]), sinTheta = std::sin(angles[0]);
  const float cosPhi = std::cos(angles[1]), sinPhi = std::sin(angles[1]);
  const ZVector3 k(sinPhi * cosTheta, sinPhi * sinTheta, cosPhi);
  return Matrix3FromAxisAngle(k, angles[2]);
}

// Ranges of the points carried by R (the first point sets all minima and maxima).
void ProjectedRanges(const ZMatrix3& R, int count, const ZVector3* points, ZVector3& mn, ZVector3& mx) {
  // Reads points[0] unconditionally, so callers must rule out an empty set first.
  mn = mx = ZMatrix3::TransformVector(points[0], R);
  for (int i = 1; i < count; ++i) {
    const ZVector3 q = ZMatrix3::TransformVector(points[i], R);
    for (int c = 0; c < 3; ++c) {
      // Both ranges start at the first point, so a value below the minimum can't also exceed the
      // maximum and the else is enough.
      if (q[c] < mn[c]) mn[c] = q[c];
      else if (q[c] > mx[c]) mx[c] = q[c];
    }
  }
}

} // namespace

ZAxisAlignedBox ZCont3D::AxisAlignedBoxOfVertices(int count, const void* vertices) {
  ZAxisAlignedBox box;
  if (vertices == nullptr) return box;
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(vertices);
  for (int i = 0; i < count; ++i) {
    float xyz[3];
    // Copying the bytes puts no alignment demand on the vertex buffer; record 2, for instance,
    // starts at byte 64.
    std::memcpy(xyz, bytes + std::size_t(i) * VertexStride, sizeof(xyz));
    box.AddPoint(ZVector3(xyz[0], xyz[1], xyz[2]));
  }
  return box;
}

ZAxisAlignedBox ZCont3D::AxisAlignedBoxOfPoints(int count, const ZVector3* points) {
  ZAxisAlignedBox box;
  if (points == nullptr) return box;
  for (int i = 0; i < count; ++i) box.AddPoint(points[i]);
  return box;
}

void ZCont3D::Cylinder(ZCylinder3& result, int count, const ZVector3* points) {
  ZVector3 origin, direction;
  FitLine3D(count, points, origin, direction);
  const ZLine3 line(origin, direction);

  float maxSqr = 0.0f;
  float tMin = 0.0f, tMax = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float sqr = ZDistance::SqrPointLine(points[i], line);
    if (sqr > maxSqr) maxSqr = sqr;
    // This is a distance along the line only because direction has unit length; height and centre
    // below depend on that.
    const float t = (points[i] - origin).Dot(direction);
    if (i == 0) {
      tMin = tMax = t;
    } else if (t < tMin) {
      tMin = t;
    } else if (t > tMax) {
      tMax = t;
    }
  }
  // The fitted origin need not lie midway between the end points: with t from -1 to 3 the centre
  // moves 1 along the axis and the height is 4.
  result.Center = origin + direction * ((tMin + tMax) / 2.0f);
  result.Axis = direction;
  result.Height = tMax - tMin;
  result.Radius = std::sqrt(maxSqr);
}

float ZCont3D::BoxVolumeObjective(const float* angles, void* userData) {
  const PointSet* set = static_cast<const PointSet*>(userData);
  if (set == nullptr || set->Count <= 0 || set->Points == nullptr) return 0.0f;
  ZVector3 mn, mx;
  ProjectedRanges(RotationOfAngles(angles), set->Count, set->Points, mn, mx);
  return (mx.x - mn.x) * (mx.y - mn.y) * (mx.z - mn.z);
}

ZBox3 ZCont3D::BoxFromAngles(const float* angles, int count, const ZVector3* points) {
  ZBox3 box;
  if (count <= 0 || points == nullptr) return box;
  const ZMatrix3 R = RotationOfAngles(angles);
  ZVector3 mn, mx;
  ProjectedRanges(R, count, points, mn, mx);
  for (int i = 0; i < 3; ++i) {
    box.Axis[i] = R.GetColumn(i);
    box.Extent[i] = (mx[i] - mn[i]) * 0.5f;
  }
  const ZVector3 mid((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f);
  // The midpoint is in the rotated frame; the transpose of a rotation is its inverse and carries
  // it back.
  box.Center = ZMatrix3::TransformVector(mid, R.Transpose());
  return box;
}

void ZCont3D::MinimumBox(ZBox3& result, int count, const ZVector3* points) {
  if (count <= 0 || points == nullptr) {
    result = ZBox3();
    return;
  }
  PointSet set{count, points};

  const float third = 0.33333334f;
  float best[3] = {0.0f, 0.0f, 0.0f};
  // Angles of zero mean no rotation, so the search starts from the box along the coordinate axes.
  float bestVolume = BoxVolumeObjective(best, &set);
  for (int k = 0; k <= 3; ++k) {
    for (int j = 0; j <= 3; ++j) {
      for (int l = 0; l <= 3; ++l) {
        const float angles[3] = {ZPi * float(k) * third, ZHalfPi * float(j) * third, ZPi * float(l) * third};
        const float volume = BoxVolumeObjective(angles, &set);
        // Strictly smaller, so the earliest of equal volumes stays the start.
        if (volume < bestVolume) {
          bestVolume = volume;
          best[0] = angles[0];
          best[1] = angles[1];
          best[2] = angles[2];
        }
      }
    }
  }

  // The minimizer gets the address of the local set, which must outlive the GetMinimum call.
  MinimizeND minimizer(3, &BoxVolumeObjective, 8, 8, 32, &set);
  const float boxMin[3] = {0.0f, 0.0f, 0.0f};
  const float boxMax[3] = {ZPi, ZHalfPi, ZPi};
  float refined[3];
  float volume = 0.0f;
  minimizer.GetMinimum(boxMin, boxMax, best, refined, volume);
  result = BoxFromAngles(refined, count, points);
}
