// Cylinder bound: centre, unit axis, full height along the axis (the caps lie at
// centre +/- height/2 x axis), radius and the solid flag (set: the ray tests
// count the cap disks; clear: only the lateral surface). Stored as a 60-byte
// little-endian record in the mesh bounds cache.
#pragma once

#include "core/ZVector3.h"

#include <cstddef>
#include <cstdint>

class ZMatrix4;

class ZCylinder3 {
public:
  static constexpr std::size_t RecordSize = 60;

  ZVector3 Center;
  ZVector3 Axis{0.0f, 1.0f, 0.0f};
  ZVector3 Reserved[2]; // carried with the record; no operation reads them
  float Height = 0.0f;
  float Radius = 0.0f;
  bool Solid_b = false;

  void Transform(const ZMatrix4& M); // centre as a point, axis as a vector made unit; height and radius scaled by its length (a zero-length axis becomes FLT_MAX components, height and radius 0)
  bool ContainsPoint(const ZVector3& p, float tolerance = 0.0f) const; // within height/2 along the axis and within the radius of it, both widened by tolerance

  void WriteRecord(std::uint8_t out[RecordSize]) const; // centre, axis, reserved, height, radius, flag byte, three zero bytes
  bool ReadRecord(const std::uint8_t* data, std::size_t size); // false and unchanged when fewer than 60 bytes are given or the flag byte is neither 0 nor 1
};
