// The hits of one ray query per hit thing (a terrain node or an object), the
// things in the order they were first hit, so that results do not depend on
// where objects happen to lie in memory.
#pragma once

#include "scene/terrain/ZRayHit.h"

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

class ZGraphObjectBase;

class ZRayHitMap {
public:
  using Entry = std::pair<ZGraphObjectBase*, std::vector<ZRayHit>>;

  void Clear();                                                // no things, no hits (the lists' room kept for the next query)
  std::vector<ZRayHit>& ListOf(ZGraphObjectBase* thing);       // the thing's list, made empty (at the end) on its first hit
  std::vector<ZRayHit>& NewList(ZGraphObjectBase* thing);      // the thing's list emptied (made at the end when missing)
  void Add(ZGraphObjectBase* thing, const ZRayHit& hit) { ListOf(thing).push_back(hit); } // appends to the thing's list
  const std::vector<ZRayHit>* Find(const ZGraphObjectBase* thing) const; // the thing's list, null when it was not hit
  std::size_t size() const { return Used; }                    // things hit
  bool empty() const { return Used == 0; }
  const Entry& operator[](std::size_t i) const { return Entries[i]; } // the i-th thing hit, with its list
  std::vector<Entry>::const_iterator begin() const { return Entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return Entries.begin() + static_cast<std::ptrdiff_t>(Used); }

private:
  static constexpr std::size_t ScanLimit = 16; // up to this many things a lookup scans the entries; past it the index answers
  std::size_t Slot(const ZGraphObjectBase* thing) const; // the thing's entry, Used when it has none
  std::vector<Entry> Entries;  // the first Used are this query's; the rest keep their lists' room
  std::size_t Used = 0;
  std::unordered_map<const ZGraphObjectBase*, std::size_t> Index; // thing -> its entry, once more than ScanLimit things
};
