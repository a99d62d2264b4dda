// One cell of a lighting file's light grid, 120 bytes in the file: the packed
// colours (byte 0 red, 1 green, 2 blue) lighting surfaces that face the 27
// directions (dx, dy, dz) with components -1, 0 and 1, entry (dx + 1) + 3 (dy + 1)
// + 9 (dz + 1), then the cell's point in world space. Entry 13 (no direction) is
// never sampled.
#pragma once

#include "core/ZVector3.h"

#include <cstddef>
#include <cstdint>

struct ZLightGridCell {
  static constexpr int DirectionCount = 27;
  static constexpr std::size_t RecordSize = 120;

  std::uint32_t Colors[DirectionCount];
  ZVector3 Point;

  static int DirectionEntry(int dx, int dy, int dz) { return (dx + 1) + 3 * (dy + 1) + 9 * (dz + 1); } // dx, dy, dz in -1..1
  void ReadRecord(const std::uint8_t* data); // the 120 bytes, little-endian
  void WriteRecord(std::uint8_t* out) const; // the same 120 bytes
};
