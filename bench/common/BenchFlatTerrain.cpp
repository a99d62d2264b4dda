/*
 * Builds the map recursively: inner nodes split their square, while leaves append vertices,
 * normals and indices to the one shared map and address them by offset and count. After loading, a
 * second recursion gives the quadtree's batches their material.
 */
#include "bench/common/BenchFlatTerrain.h"

#include "render/ZMaterial.h"
#include "scene/terrain/ZQuadTreeBatch.h"
#include "scene/terrain/ZQuadTreeNode.h"

namespace {

// x0 and z0 are in units, but side counts leaves and must be a power of two: 3 would halve to 1
// and leave part of the bounds empty.
ZMapWriter::Node FlatNode(ZMapWriter& map, int x0, int z0, int side, float texelsPerUnit) {
  ZMapWriter::Node node;
  node.Min = ZVector3(static_cast<float>(x0), 0, static_cast<float>(z0));
  node.Max = ZVector3(static_cast<float>(x0 + side * BenchLeafQuads), 0, static_cast<float>(z0 + side * BenchLeafQuads));
  if (side > 1) {
    node.Flag = 0;
    const int half = side / 2;
    // Bit 0 of q steps along x, bit 1 along z: with side 4, q = 2 starts 32 units along z.
    for (int q = 0; q < 4; ++q)
      node.Children.push_back(FlatNode(map, x0 + (q & 1) * half * BenchLeafQuads, z0 + (q >> 1) * half * BenchLeafQuads,
                                       half, texelsPerUnit));
    return node;
  }
  const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
  for (int j = 0; j <= BenchLeafQuads; ++j)
    for (int i = 0; i <= BenchLeafQuads; ++i) {
      const float x = static_cast<float>(x0 + i), z = static_cast<float>(z0 + j);
      map.Vertices.push_back(ZVertex{x, 0.0f, z, 0xFFC0C0C0u, x * texelsPerUnit, z * texelsPerUnit, 0, 0});
      map.Normals.push_back(ZVector3(0, 1, 0));
    }
  const std::uint32_t at = static_cast<std::uint32_t>(map.Indices.size());
  // Counted from the leaf's own first vertex, indices stay within 0 to 288 and fit 16 bits however
  // large the map.
  const auto c = [](int a, int b) { return static_cast<std::uint16_t>(b * (BenchLeafQuads + 1) + a); };
  for (int j = 0; j < BenchLeafQuads; ++j)
    for (int i = 0; i < BenchLeafQuads; ++i)
      for (std::uint16_t v : {c(i, j), c(i, j + 1), c(i + 1, j), c(i + 1, j), c(i, j + 1), c(i + 1, j + 1)})
        map.Indices.push_back(v);
  node.Layers[0].push_back(ZMapWriter::Batch{first, (BenchLeafQuads + 1) * (BenchLeafQuads + 1), at,
                                             BenchLeafQuads * BenchLeafQuads * 6, 0});
  return node;
}

} // namespace

ZMapWriter BenchFlatTerrain(int leaves, float texelsPerUnit) {
  ZMapWriter map;
  map.Materials = {ZString("bench")};
  map.Root = FlatNode(map, 0, 0, leaves, texelsPerUnit);
  return map;
}

void BenchSetTerrainMaterial(ZQuadTreeNode* node, ZMaterial* material) {
  if (node == nullptr) return;
  for (ZQuadTreeBatch* batch : node->AllBatches_vp) {
    // Each batch holds its own reference, hence one AddRef per batch.
    if (batch->Material_p != nullptr) batch->Material_p->Release();
    material->AddRef();
    batch->Material_p = material;
  }
  for (ZQuadTreeNode* child : node->Children_p) BenchSetTerrainMaterial(child, material);
}
