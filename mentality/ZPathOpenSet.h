// The open search nodes of one pass state, ordered as the path finder takes
// them: the least f first, and among equal f the lower nodes-map id. A node
// whose f or state changes is pushed again; the entries it left behind are
// recognised by their version and dropped when they reach the top. Entries
// name nodes by their place in the finder's pool.
//
// A pairing heap: a greedy search pushes most nodes below every node already
// open and takes one of them next, and there a push is one comparison with
// the top and taking the top pairs off its few children.
#pragma once

#include "mentality/ZPathNode.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class ZPathOpenSet {
public:
  static constexpr std::uint32_t Unreachable = 999999999u; // nodes with f at or above this are never taken

  void Push(ZPathNode& node, std::int32_t id) { // enters the node with its current f (an f at or above the limit is not kept)
    ++node.Version;
    Add(node, id);
  }
  void Add(const ZPathNode& node, std::int32_t id) { // enters the node as it stands, its version unchanged
    Reserve(1);
    AddReserved(node, id);
  }
  void Reserve(std::size_t more) { // room for that many more entries, taken by the *Reserved calls unchecked
    if (Entries_v.size() - Count < more) Entries_v.resize(std::max(Entries_v.size() * 2, Count + more));
  }
  void PushReserved(ZPathNode& node, std::int32_t id) { // Push into room made by Reserve
    ++node.Version;
    AddReserved(node, id);
  }
  // The best node still open in the state, or ZPathNode::None; at(index)
  // gives the pool's node.
  template <class At>
  std::uint32_t Top(std::int32_t state, const At& at) {
    while (Root != ZPathNode::None) {
      const Entry& top = Entries_v[Root];
      const ZPathNode& node = at(top.Index);
      if (node.State == state && node.Version == top.Version && node.F == static_cast<std::uint32_t>(top.Key >> 32))
        return top.Index;
      Pop();
    }
    return ZPathNode::None;
  }
  void Clear() {
    Count = 0;
    Root = ZPathNode::None;
  }
  bool Empty() const { return Root == ZPathNode::None; }

private:
  struct Entry {
    std::uint64_t Key; // f above, the id below (its sign flipped, so ids order as signed numbers)
    std::uint32_t Version;
    std::uint32_t Index;
    std::uint32_t Child;   // first child entry
    std::uint32_t Sibling; // next entry with the same parent
  };
  void AddReserved(const ZPathNode& node, std::int32_t id) {
    if (node.F >= Unreachable) return;
    const std::uint32_t k = Count++;
    Entries_v[k] = Entry{KeyOf(node.F, id), node.Version, node.Index, ZPathNode::None, ZPathNode::None};
    Root = Root == ZPathNode::None ? k : Meld(Root, k);
  }
  static std::uint64_t KeyOf(std::uint32_t f, std::int32_t id) {
    return (static_cast<std::uint64_t>(f) << 32) | (static_cast<std::uint32_t>(id) ^ 0x80000000u);
  }
  std::uint32_t Meld(std::uint32_t a, std::uint32_t b) { // two heaps as one; its top
    if (Entries_v[b].Key < Entries_v[a].Key) std::swap(a, b);
    Entries_v[b].Sibling = Entries_v[a].Child;
    Entries_v[a].Child = b;
    return a;
  }
  void Pop() { // the top entry removed: its children melded in pairs, then the pairs from the last one back
    Pairs_v.clear();
    for (std::uint32_t c = Entries_v[Root].Child; c != ZPathNode::None;) {
      const std::uint32_t next = Entries_v[c].Sibling;
      Entries_v[c].Sibling = ZPathNode::None;
      Pairs_v.push_back(c);
      c = next;
    }
    if (Pairs_v.empty()) {
      Root = ZPathNode::None;
      return;
    }
    std::size_t m = 0;
    for (std::size_t i = 0; i + 1 < Pairs_v.size(); i += 2) Pairs_v[m++] = Meld(Pairs_v[i], Pairs_v[i + 1]);
    if (Pairs_v.size() % 2 != 0) Pairs_v[m++] = Pairs_v.back();
    std::uint32_t r = Pairs_v[m - 1];
    for (std::size_t i = m - 1; i-- > 0;) r = Meld(Pairs_v[i], r);
    Root = r;
  }

  std::vector<Entry> Entries_v; // the first Count: every entry pushed since the last clear; then room
  std::uint32_t Count = 0;
  std::vector<std::uint32_t> Pairs_v;
  std::uint32_t Root = ZPathNode::None;
};
