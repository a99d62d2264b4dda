// The path finder's lookup from a cell number to the cell's latest search
// node: one slot per cell of the nodes map, stamped with the search that wrote
// it, so a new search forgets the last one by taking a new stamp instead of
// clearing the table.
#pragma once

#include "mentality/ZPathNode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ZPathNodeIndex {
public:
  void Reset(std::size_t cells) { // every cell empty; room for that many cells
    if (Slots_v.size() < cells) Slots_v.resize(cells);
    if (++Stamp == 0) { // the stamps wrapped: the old ones must not come back
      std::fill(Slots_v.begin(), Slots_v.end(), Slot());
      Stamp = 1;
    }
  }
  std::uint32_t Find(std::size_t cell) const { // the node stored under the cell, or ZPathNode::None
    if (cell >= Slots_v.size()) return ZPathNode::None;
    const Slot& slot = Slots_v[cell];
    return slot.Stamp == Stamp ? slot.Index : ZPathNode::None;
  }
  void Set(std::size_t cell, std::uint32_t index) { // stores the node under the cell, replacing an earlier one
    if (cell < Slots_v.size()) Slots_v[cell] = Slot{Stamp, index};
  }

private:
  struct Slot {
    std::uint32_t Stamp = 0;
    std::uint32_t Index = ZPathNode::None;
  };
  std::vector<Slot> Slots_v;
  std::uint32_t Stamp = 0;
};
