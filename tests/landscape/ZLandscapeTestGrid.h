// A builder with an empty ground grid of n x n cells (heights 0, no marks), for
// the steps that work on a grid the build would have made.
#pragma once

#include "landscape/ZLandscapeBuilder.h"

#include <cstdint>

inline void WhPrepareGrid(ZLandscapeBuilder& builder, int n) {
  builder.GridSize = n;
  builder.GroundVertices_v.assign(static_cast<size_t>(n) * n, ZLandscapeVertex());
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      builder.GroundVertices_v[static_cast<size_t>(x + z * n)].x = static_cast<float>(x);
      builder.GroundVertices_v[static_cast<size_t>(x + z * n)].z = static_cast<float>(z);
    }
  }
  builder.CellMarks_p.reset(new std::int32_t[static_cast<size_t>(n) * n]());
  builder.MarkedCells_v.clear();
}

inline float& WhHeightAt(ZLandscapeBuilder& builder, int x, int z) {
  return builder.GroundVertices_v[static_cast<size_t>(x + z * builder.GridSize)].y;
}

inline std::int32_t& WhMarkAt(ZLandscapeBuilder& builder, int x, int z) {
  return builder.CellMarks_p[static_cast<size_t>(x + z * builder.GridSize)];
}
