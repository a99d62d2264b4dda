// The path finder's lookup from a cell to the cell's latest search node: one
// slot per cell of the nodes map, laid out in tiles of 4 x 4 cells so that a
// node's neighbourhood lies in one or two cache lines. A tile is stamped with
// the search that wrote it last, so a new search forgets the last one by
// taking a new stamp instead of clearing the table.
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
  std::uint32_t Find(int i, int j) const { // the node stored under the cell, or ZPathNode::None
    if (i < 0 || j < 0 || i >= CellsX || j >= CellsZ) return ZPathNode::None;
    const std::size_t tile = TileOf(i, j);
    return Stamps_v[tile] == Stamp ? Slots_v[tile * TileCells + SlotOf(i, j)] : ZPathNode::None;
  }
  std::uint32_t FindInside(int i, int j) const { // Find for a cell known to lie in the grid
    const std::size_t tile = TileOf(i, j);
    return Stamps_v[tile] == Stamp ? Slots_v[tile * TileCells + SlotOf(i, j)] : ZPathNode::None;
  }
  bool Covers(int cellsX, int cellsZ) const { return cellsX <= CellsX && cellsZ <= CellsZ; } // every cell of such a grid lies in the index
  void Set(int i, int j, std::uint32_t index) { // stores the node under the cell, replacing an earlier one
    if (i < 0 || j < 0 || i >= CellsX || j >= CellsZ) return;
    const std::size_t tile = TileOf(i, j);
    std::uint32_t* slots = &Slots_v[tile * TileCells];
    if (Stamps_v[tile] != Stamp) {
      std::fill(slots, slots + TileCells, ZPathNode::None);
      Stamps_v[tile] = Stamp;
    }
    slots[SlotOf(i, j)] = index;
  }

private:
  static constexpr std::size_t TileCells = 16;
  std::size_t TileOf(int i, int j) const {
    return static_cast<std::size_t>(i >> 2) * TilesZ + static_cast<std::size_t>(j >> 2);
  }
  static std::size_t SlotOf(int i, int j) { return static_cast<std::size_t>((i & 3) * 4 + (j & 3)); }

  std::vector<std::uint32_t> Stamps_v; // per tile
  std::vector<std::uint32_t> Slots_v;  // per cell, tile after tile
  std::uint32_t Stamp = 0;
  int CellsX = 0, CellsZ = 0;
  std::size_t TilesZ = 0;
};
