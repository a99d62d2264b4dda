// The reader of a map's lighting file (".lt"), binary and little-endian:
//   "LT2" or "LT3", u32 n, n packed light colours (one per terrain vertex),
//   "LT3" only: the grid's minimum and maximum corners (three f32 each),
//   u32 nx, ny, nz, then nx x ny x nz grid cells of 120 bytes, x fastest.
// An "LT2" file stores no corners: they are the root node's box. Every count is
// checked against the bytes that are there; nothing is kept from a file that
// fails.
#pragma once

#include "core/ZVector3.h"
#include "scene/terrain/ZLightGridCell.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ZLightingFile {
public:
  enum Result { Loaded, BadFormat, CountMismatch };

  // The largest grid a lighting file holds (what the map builder makes at
  // most), and so the largest file made for vertexCount vertices: the
  // reader's cap.
  static constexpr std::uint64_t MaxGridCells = 1u << 20;
  static constexpr std::uint64_t MaxFileBytes(std::uint64_t vertexCount) {
    return 3 + 4 + 4 * vertexCount + 24 + 12 + MaxGridCells * ZLightGridCell::RecordSize;
  }

  // Reads the bytes of a lighting file made for a terrain of vertexCount
  // vertices; an "LT2" file takes rootMin and rootMax as its grid corners.
  Result Read(const std::uint8_t* data, std::size_t size, std::size_t vertexCount, const ZVector3& rootMin,
              const ZVector3& rootMax);

  int Version = 0; // 2 or 3
  std::vector<std::uint32_t> LightColors_v;
  ZVector3 GridMin;
  ZVector3 GridMax;
  std::uint32_t GridDims[3] = {0, 0, 0};
  std::vector<ZLightGridCell> Cells_v;
};
