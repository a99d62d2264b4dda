// The path finder's lookup from a cell to the cell's latest search node: one
// slot per cell of the nodes map, numbered as the map numbers its cells (row
// i, column j: i x cellsZ + j), so the eight neighbours of a cell lie at fixed
// offsets from it. Each slot is stamped with the search that wrote it last, so
// a new search forgets the last one by taking a new stamp instead of clearing
// the table.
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
    const std::size_t cells = static_cast<std::size_t>(CellsX) * static_cast<std::size_t>(CellsZ);
    if (Slots_v.size() < cells) Slots_v.resize(cells, Slot{0, ZPathNode::None});
    if (++Stamp == 0) { // the stamps wrapped: the old ones must not come back
      for (Slot& slot : Slots_v) slot.Stamp = 0;
      Stamp = 1;
    }
  }
  bool Matches(int cellsX, int cellsZ) const { return cellsX == CellsX && cellsZ == CellsZ; } // the index numbers such a grid's cells
  std::uint32_t Find(int i, int j) const { // the node stored under the cell, or ZPathNode::None
    if (i < 0 || j < 0 || i >= CellsX || j >= CellsZ) return ZPathNode::None;
    return FindAt(KeyOf(i, j));
  }
  std::uint32_t FindAt(std::size_t key) const { // Find by the number of a cell known to lie in the grid
    const Slot& slot = Slots_v[key];
    return slot.Stamp == Stamp ? slot.Node : ZPathNode::None;
  }
  void Set(int i, int j, std::uint32_t index) { // stores the node under the cell, replacing an earlier one
    if (i < 0 || j < 0 || i >= CellsX || j >= CellsZ) return;
    Slots_v[KeyOf(i, j)] = Slot{Stamp, index};
  }

private:
  struct Slot {
    std::uint32_t Stamp; // the search that wrote the slot
    std::uint32_t Node;
  };
  std::size_t KeyOf(int i, int j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(CellsZ) + static_cast<std::size_t>(j);
  }

  std::vector<Slot> Slots_v; // per cell
  std::uint32_t Stamp = 0;
  int CellsX = 0, CellsZ = 0;
};
