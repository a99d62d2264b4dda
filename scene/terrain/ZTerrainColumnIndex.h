// Which of a terrain node's triangles a vertical line can meet: the node's
// triangles filed by their x-z bounds (widened by a margin) into a uniform grid
// over the node, so that a vertical ray tests only the triangles whose bounds
// hold its column. Each cell lists its triangles in the node's own order
// (batches in layer order, triangles in index order), so a walk over a cell
// meets them in the order the plain walk over every triangle would.
//
// The index is made on first use from the tree's arrays and is dropped when
// the node's batches change; terrain positions do not change after a load.
// A node whose triangles have non-finite corners, or whose triangles would be
// filed far more often than once each, keeps no index: its callers walk every
// triangle as before. A cell also lists the triangles whose bounds only touch
// it; each entry keeps its bounds, so that a column passes those over untested.
#pragma once

#include "render/ZVertex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZQuadTreeBatch;

class ZTerrainColumnIndex {
public:
  struct Entry {
    std::uint32_t Batch;    // place in the node's batch list
    std::uint32_t Triangle; // triangle number inside the batch
    float X0, X1, Z0, Z1;   // the triangle's widened x-z bounds, as filed
    bool Holds(float x, float z) const { return x >= X0 && x <= X1 && z >= Z0 && z <= Z1; } // the column can meet the triangle
  };
  struct Range {
    const Entry* Begin;
    const Entry* End;
  };

  static constexpr float Margin = 0.02f; // x-z widening of each triangle's bounds: more than the ray test's corner move
  static constexpr int MaxSide = 256;    // cells per side at most

  void Reset();                          // forgotten; made again on the next use
  // The node's triangles as filed for these arrays (made when missing or made
  // for other arrays); false when the node keeps no index.
  bool Prepare(const std::vector<ZQuadTreeBatch*>& batches, const std::vector<ZVertex>& vertices,
               const std::vector<std::uint16_t>& indices);
  Range At(float x, float z) const;      // the triangles filed at the column (x, z); empty outside the index

private:
  bool Build(const std::vector<ZQuadTreeBatch*>& batches, const std::vector<ZVertex>& vertices,
             const std::vector<std::uint16_t>& indices); // false: no index for these triangles

  bool Made_b = false;
  bool Usable_b = false;
  const ZVertex* VerticesSeen_p = nullptr; // the arrays the index was made for
  std::size_t VertexCountSeen = 0;
  const std::uint16_t* IndicesSeen_p = nullptr;
  std::size_t IndexCountSeen = 0;
  std::size_t BatchCountSeen = 0;
  float MinX = 0.0f, MinZ = 0.0f, MaxX = 0.0f, MaxZ = 0.0f;
  float InvCellX = 0.0f, InvCellZ = 0.0f;
  int SideX = 0, SideZ = 0;
  std::vector<std::uint32_t> CellStart_v; // SideX x SideZ + 1 offsets into Entries_v, row z after row z - 1
  std::vector<Entry> Entries_v;
};
