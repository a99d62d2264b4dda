// The path finder's lookup from a cell to the cell's latest search node: one
// slot per cell of the nodes map, laid out in tiles of 4 x 4 cells so that a
// node's neighbourhood lies in one or two cache lines. A tile is stamped with
// the search that wrote it last, so a new search forgets the last one by
// taking a new stamp instead of clearing the table, and a lookup in a tile the
// search has not reached reads only the small table of stamps. A cell's slot
// is the sum of a part for its row and one for its column, so the slots of a
// node's neighbours come from three of each.
#pragma once

#include "mentality/ZPathNode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ZPathNodeIndex {
public:
  void Reset(int cellsX, int cellsZ) { // every cell empty; room for a grid of that size
    CellsX = std::max(cellsX, 0);
    CellsZ = std::max(cellsZ, 0);
    TilesZ = (static_cast<std::size_t>(CellsZ) + 3) / 4;
    const std::size_t tiles = (static_cast<std::size_t>(CellsX) + 3) / 4 * TilesZ;
    if (Stamps_v.size() < tiles) {
      Stamps_v.resize(tiles, 0);
      Slots_v.resize(tiles * TileCells, ZPathNode::None);
    }
    if (++Stamp == 0) { // the stamps wrapped: the old ones must not come back
      std::fill(Stamps_v.begin(), Stamps_v.end(), 0u);
      Stamp = 1;
    }
  }
  bool Covers(int cellsX, int cellsZ) const { return cellsX <= CellsX && cellsZ <= CellsZ; } // every cell of such a grid lies in the index
  std::uint32_t Find(int i, int j) const { // the node stored under the cell, or ZPathNode::None
    if (i < 0 || j < 0 || i >= CellsX || j >= CellsZ) return ZPathNode::None;
    return FindAt(RowOf(i) + ColumnOf(j));
  }
  // The slot of a cell in the grid is RowOf(i) + ColumnOf(j).
  std::size_t RowOf(int i) const { return static_cast<std::size_t>(i >> 2) * TilesZ * TileCells + static_cast<std::size_t>((i & 3) * 4); }
  static std::size_t ColumnOf(int j) { return static_cast<std::size_t>(j >> 2) * TileCells + static_cast<std::size_t>(j & 3); }
  std::uint32_t FindAt(std::size_t slot) const { // Find by the slot of a cell in the grid
    return Stamps_v[slot / TileCells] == Stamp ? Slots_v[slot] : ZPathNode::None;
  }
  void Set(int i, int j, std::uint32_t index) { // stores the node under the cell, replacing an earlier one
    if (i < 0 || j < 0 || i >= CellsX || j >= CellsZ) return;
    const std::size_t slot = RowOf(i) + ColumnOf(j);
    const std::size_t tile = slot / TileCells;
    if (Stamps_v[tile] != Stamp) {
      std::fill_n(&Slots_v[tile * TileCells], TileCells, ZPathNode::None);
      Stamps_v[tile] = Stamp;
    }
    Slots_v[slot] = index;
  }

private:
  static constexpr std::size_t TileCells = 16;

  std::vector<std::uint32_t> Stamps_v; // per tile
  std::vector<std::uint32_t> Slots_v;  // per cell, tile after tile
  std::uint32_t Stamp = 0;
  int CellsX = 0, CellsZ = 0;
  std::size_t TilesZ = 0;
};
