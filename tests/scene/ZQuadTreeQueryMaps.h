// Maps for the terrain query tests: a flat grid of quads cut into row batches
// of one leaf (two triangles per quad, the diagonal from (i + 1, j) to
// (i, j + 1)), loaded into a scene as its landscape.
#pragma once

#include "core/ZChunkFile.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhTempFolder.h"

#include <algorithm>
#include <string>

// quadsX x quadsZ quads of the given size from (x0, z0), height y; rowsPerBatch rows of quads per batch.
inline ZMapWriter WhGridMap(int quadsX, int quadsZ, float size, float x0 = 0.0f, float z0 = 0.0f, float y = 0.0f,
                            int rowsPerBatch = 8) {
  ZMapWriter map;
  map.GridWords[0] = static_cast<std::uint32_t>(quadsX);
  map.GridWords[1] = static_cast<std::uint32_t>(quadsZ);
  map.Bounds[0] = x0;
  map.Bounds[1] = x0 + size * static_cast<float>(quadsX);
  map.Bounds[2] = z0;
  map.Bounds[3] = z0 + size * static_cast<float>(quadsZ);
  map.Materials = {ZString("grid_mtl")};
  map.Root.Min = ZVector3(map.Bounds[0], 0, map.Bounds[2]);
  map.Root.Max = ZVector3(map.Bounds[1], 0, map.Bounds[3]);
  map.Root.Flag = 1;
  for (int row = 0; row < quadsZ; row += rowsPerBatch) {
    const int rows = std::min(rowsPerBatch, quadsZ - row);
    const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
    for (int j = 0; j <= rows; ++j)
      for (int i = 0; i <= quadsX; ++i) {
        const float x = x0 + size * static_cast<float>(i), z = z0 + size * static_cast<float>(row + j);
        map.Vertices.push_back(ZVertex{x, y, z, 0xFF808080u, 0, 0, 0, 0});
      }
    const std::uint32_t firstIndex = static_cast<std::uint32_t>(map.Indices.size());
    const auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (quadsX + 1) + i); };
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < quadsX; ++i)
        for (std::uint16_t v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)})
          map.Indices.push_back(v);
    map.Root.Layers[0].push_back(ZMapWriter::Batch{first, static_cast<std::uint32_t>((rows + 1) * (quadsX + 1)), firstIndex,
                                                   static_cast<std::uint32_t>(rows * quadsX * 6), 0});
  }
  return map;
}

// A map's bytes loaded as the landscape of a scene of the given name.
struct WhLoadedMap {
  WhTempFolder Tmp;
  ZScene Scene;
  ZQuadTree* Tree = nullptr;
  bool Ok = false;
  explicit WhLoadedMap(const std::string& bytes, const char* name = "grid") {
    Scene.SetName(name);
    const std::string path = Tmp.Write("m.map", bytes);
    ZChunkFile file(path.c_str(), ZChunkFile_Read, true);
    Ok = Scene.LoadLandscape(file);
    Tree = Scene.LandscapeQuadTree_p;
  }
};

// A flat square of size x size quads of 1 unit from the origin, cut into a
// quadtree of nodes down to leaves of leaf x leaf quads (one batch each).
inline ZMapWriter WhNestedGridMap(int size, int leaf) {
  ZMapWriter map;
  map.GridWords[0] = map.GridWords[1] = static_cast<std::uint32_t>(size);
  map.Bounds[0] = map.Bounds[2] = 0.0f;
  map.Bounds[1] = map.Bounds[3] = static_cast<float>(size);
  map.Materials = {ZString("grid_mtl")};
  const auto build = [&](auto&& self, ZMapWriter::Node& node, int i0, int j0, int n) -> void {
    node.Min = ZVector3(static_cast<float>(i0), 0, static_cast<float>(j0));
    node.Max = ZVector3(static_cast<float>(i0 + n), 0, static_cast<float>(j0 + n));
    if (n > leaf) {
      node.Flag = 0;
      for (int q = 0; q < 4; ++q) {
        node.Children.emplace_back();
        self(self, node.Children.back(), i0 + (q & 1) * n / 2, j0 + (q >> 1) * n / 2, n / 2);
      }
      return;
    }
    node.Flag = 1;
    const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
    const std::uint32_t firstIndex = static_cast<std::uint32_t>(map.Indices.size());
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        map.Vertices.push_back(ZVertex{static_cast<float>(i0 + i), 0, static_cast<float>(j0 + j), 0xFF808080u, 0, 0, 0, 0});
        map.Normals.push_back(ZVector3(0, 1, 0));
      }
    const auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (std::uint16_t v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)})
          map.Indices.push_back(v);
    node.Layers[0].push_back(ZMapWriter::Batch{first, static_cast<std::uint32_t>((n + 1) * (n + 1)), firstIndex,
                                               static_cast<std::uint32_t>(n * n * 6), 0});
  };
  build(build, map.Root, 0, 0, size);
  return map;
}
