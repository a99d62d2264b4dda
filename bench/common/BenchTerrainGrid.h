// A square terrain for the terrain benchmarks: side x side leaves (side a power
// of two) of quads x quads quads of one unit each, under inner nodes of four
// children, heights from the given function, one batch of material 0 a leaf.
#pragma once

#include "scene/terrain/ZMapWriter.h"

#include <cstdint>

template <class Height>
ZMapWriter::Node BenchTerrainGrid(ZMapWriter& map, int x0, int z0, int side, int quads, const Height& height) {
  ZMapWriter::Node node;
  node.Min = ZVector3(static_cast<float>(x0 * quads), 0, static_cast<float>(z0 * quads));
  node.Max = ZVector3(static_cast<float>((x0 + side) * quads), 0, static_cast<float>((z0 + side) * quads));
  if (side == 1) {
    const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
    for (int j = 0; j <= quads; ++j)
      for (int i = 0; i <= quads; ++i) {
        const float x = static_cast<float>(x0 * quads + i), z = static_cast<float>(z0 * quads + j);
        map.Vertices.push_back(ZVertex{x, height(x, z), z, 0xFFFFFFFFu, x, z, 0, 0});
        map.Normals.push_back(ZVector3(0, 1, 0));
      }
    const std::uint32_t at = static_cast<std::uint32_t>(map.Indices.size());
    for (int j = 0; j < quads; ++j)
      for (int i = 0; i < quads; ++i) {
        const auto c = [&](int a, int b) { return static_cast<std::uint16_t>(b * (quads + 1) + a); };
        for (std::uint16_t v : {c(i, j), c(i, j + 1), c(i + 1, j), c(i + 1, j), c(i, j + 1), c(i + 1, j + 1)})
          map.Indices.push_back(v);
      }
    node.Layers[0].push_back(ZMapWriter::Batch{first, static_cast<std::uint32_t>((quads + 1) * (quads + 1)), at,
                                               static_cast<std::uint32_t>(quads * quads * 6), 0});
    return node;
  }
  node.Flag = 0;
  const int half = side / 2;
  for (int q = 0; q < 4; ++q)
    node.Children.push_back(BenchTerrainGrid(map, x0 + (q & 1) * half, z0 + (q >> 1) * half, half, quads, height));
  return node;
}
