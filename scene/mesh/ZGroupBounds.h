// The bounds of one group of a mesh (one animation frame of a skinned mesh, or
// one child of a sub-object mesh): box, oriented box, sphere and cylinder, kept
// in the bounds cache as a 160-byte record.
#pragma once

#include "core/ZAxisAlignedBox.h"
#include "core/ZBox3.h"
#include "core/ZCylinder3.h"
#include "core/ZSphere3.h"

#include <cstddef>
#include <cstdint>

struct ZGroupBounds {
  static constexpr std::size_t RecordSize = 160;

  ZAxisAlignedBox Box;
  ZBox3 OrientedBox;
  ZSphere3 Sphere;
  ZCylinder3 Cylinder;

  void WriteRecord(std::uint8_t out[RecordSize]) const;       // box at 0, oriented box at 24, sphere at 84, cylinder at 100
  bool ReadRecord(const std::uint8_t* data, std::size_t size); // false and unchanged for fewer than 160 bytes or a bad cylinder flag
};
