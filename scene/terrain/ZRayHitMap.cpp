/*
 * Keeps the hit lists in an array that is reused between queries, its first Used entries being
 * live, and finds a thing by a scan while there are few and through a hash index beyond that.
 */
#include "scene/terrain/ZRayHitMap.h"

void ZRayHitMap::Clear() {
  for (std::size_t i = 0; i < Used; ++i) Entries[i].second.clear();
  Used = 0;
  Index.clear();
}

std::size_t ZRayHitMap::Slot(const ZGraphObjectBase* thing) const {
  // With 16 things the scan still answers; adding the 17th files all 17 in the index, so this test
  // and ListOf must switch at the same count.
  if (Used > ScanLimit) {
    const auto found = Index.find(thing);
    return found != Index.end() ? found->second : Used;
  }
  for (std::size_t i = 0; i < Used; ++i)
    if (Entries[i].first == thing) return i;
  return Used;
}

std::vector<ZRayHit>& ZRayHitMap::ListOf(ZGraphObjectBase* thing) {
  const std::size_t slot = Slot(thing);
  if (slot < Used) return Entries[slot].second;
  // Growing the array may move its entries, so a list reference obtained earlier must not be used
  // after a new thing is added.
  if (Used == Entries.size()) Entries.emplace_back(thing, std::vector<ZRayHit>());
  Entry& entry = Entries[Used];
  entry.first = thing;
  entry.second.clear();
  ++Used;
  // Past the scan limit every entry is indexed (all of them the first time).
  if (Used == ScanLimit + 1)
    for (std::size_t i = 0; i < Used; ++i) Index.emplace(Entries[i].first, i);
  else if (Used > ScanLimit + 1)
    Index.emplace(thing, Used - 1);
  return entry.second;
}

std::vector<ZRayHit>& ZRayHitMap::NewList(ZGraphObjectBase* thing) {
  std::vector<ZRayHit>& list = ListOf(thing);
  list.clear();
  return list;
}

const std::vector<ZRayHit>* ZRayHitMap::Find(const ZGraphObjectBase* thing) const {
  const std::size_t slot = Slot(thing);
  return slot < Used ? &Entries[slot].second : nullptr;
}
