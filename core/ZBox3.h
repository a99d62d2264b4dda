// Oriented box: centre, three unit axes (normally a right-handed frame) and the
// half-lengths along them. Stored as the 15 floats in that order (60 bytes,
// little-endian) in the mesh bounds cache.
#pragma once

#include "core/ZVector3.h"

#include <cstddef>
#include <cstdint>

class ZMatrix4;

class ZBox3 {
public:
  static constexpr std::size_t RecordSize = 60;

  ZVector3 Center;
  ZVector3 Axis[3] = {ZVector3(1.0f, 0.0f, 0.0f), ZVector3(0.0f, 1.0f, 0.0f), ZVector3(0.0f, 0.0f, 1.0f)};
  float Extent[3] = {0.0f, 0.0f, 0.0f};

  void Transform(const ZMatrix4& M); // centre as a point, axes as vectors; extents scaled by the axes' new lengths, axes made unit (a zero-length axis becomes FLT_MAX components with extent 0)
  void GetCorners(ZVector3 corners[8]) const; // C-u-v-w, C+u-v-w, C+u+v-w, C-u+v-w, then the same four at +w (u, v, w the scaled axes)
  bool ContainsPoint(const ZVector3& p, float tolerance = 0.0f) const; // |(p - C) . axis_i| <= extent_i + tolerance for all three axes
  float GetVolume() const; // 8 x the product of the extents

  void WriteRecord(std::uint8_t out[RecordSize]) const; // the 15 floats, little-endian
  bool ReadRecord(const std::uint8_t* data, std::size_t size); // false and unchanged when fewer than 60 bytes are given
};
