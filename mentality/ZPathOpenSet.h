// The open search nodes of one pass state, ordered as the path finder takes
// them: the least f first, and among equal f the lower nodes-map id. A node
// whose f or state changes is pushed again; the entries it left behind are
// recognised by their version and dropped when they reach the top.
#pragma once

#include "mentality/ZPathNode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ZPathOpenSet {
public:
  static constexpr std::uint32_t Unreachable = 999999999u; // nodes with f at or above this are never taken

  void Push(ZPathNode* node, std::int32_t id) { // enters the node with its current f (an f at or above the limit is not kept)
    ++node->Version;
    if (node->F >= Unreachable) return;
    Heap_v.push_back(Entry{node->F, id, node->Version, node});
    std::push_heap(Heap_v.begin(), Heap_v.end(), Later);
  }
  ZPathNode* Top(std::int32_t state) { // the best node still open in the state, or null
    while (!Heap_v.empty()) {
      const Entry& top = Heap_v.front();
      if (top.Node_p->State == state && top.Node_p->Version == top.Version && top.Node_p->F == top.F) return top.Node_p;
      std::pop_heap(Heap_v.begin(), Heap_v.end(), Later);
      Heap_v.pop_back();
    }
    return nullptr;
  }
  void Clear() { Heap_v.clear(); }
  bool Empty() const { return Heap_v.empty(); }

private:
  struct Entry {
    std::uint32_t F;
    std::int32_t Id;
    std::uint32_t Version;
    ZPathNode* Node_p;
  };
  static bool Later(const Entry& a, const Entry& b) { // a is taken after b
    if (a.F != b.F) return a.F > b.F;
    return a.Id > b.Id;
  }

  std::vector<Entry> Heap_v;
};
