// The path finder's lookup from a key (a node id or a cell number) to a search
// node: open addressing with linear probing, grown to keep it at most half
// full, so a search costs memory in proportion to the nodes it touched rather
// than to the size of the map.
#pragma once

#include <cstdint>
#include <vector>

struct ZPathNode;

class ZPathNodeIndex {
public:
  ZPathNode* Find(std::int32_t key) const { // the node stored under the key, or null
    if (Slots_v.empty()) return nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & Mask) {
      const Slot& slot = Slots_v[i];
      if (slot.Node_p == nullptr) return nullptr;
      if (slot.Key == key) return slot.Node_p;
    }
  }
  void Set(std::int32_t key, ZPathNode* node) { // stores the node under the key, replacing an earlier one
    if ((Count + 1) * 2 > Slots_v.size()) Grow();
    for (std::size_t i = Home(key);; i = (i + 1) & Mask) {
      Slot& slot = Slots_v[i];
      if (slot.Node_p == nullptr) {
        slot.Key = key;
        slot.Node_p = node;
        ++Count;
        return;
      }
      if (slot.Key == key) {
        slot.Node_p = node;
        return;
      }
    }
  }
  void Clear() { // empties the table, keeping its room
    if (Count == 0) return;
    for (Slot& slot : Slots_v) slot.Node_p = nullptr;
    Count = 0;
  }
  std::size_t Size() const { return Count; }

private:
  struct Slot {
    std::int32_t Key = 0;
    ZPathNode* Node_p = nullptr;
  };
  std::size_t Home(std::int32_t key) const {
    return (static_cast<std::uint32_t>(key) * 2654435761u) & Mask;
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(Slots_v);
    Slots_v.resize(old.empty() ? 64 : old.size() * 2);
    Mask = Slots_v.size() - 1;
    Count = 0;
    for (const Slot& slot : old)
      if (slot.Node_p != nullptr) Set(slot.Key, slot.Node_p);
  }

  std::vector<Slot> Slots_v;
  std::size_t Mask = 0;
  std::size_t Count = 0;
};
