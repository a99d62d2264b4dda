/*
 * Builds the flat neighbour store and converts it to and from one vector per triangle. Both arrays
 * grow only at their ends and in step, so the last entry of Starts_v equals the size of
 * Neighbours_v.
 */
#include "scene/base/ZTriangleAdjacency.h"

#include <algorithm>

void ZTriangleAdjacency::clear() {
  Neighbours_v.clear();
  // The single 0 stays even when empty: size() subtracts one from the entry count.
  Starts_v.assign(1, 0);
}

void ZTriangleAdjacency::Reserve(std::size_t lists, std::size_t neighbours) {
  Starts_v.reserve(lists + 1);
  Neighbours_v.reserve(neighbours);
}

// Lists of 3 and 2 entries leave Starts_v at 0, 3, 5. The returned pointer holds only until the
// next append, which may move the array.
std::uint32_t* ZTriangleAdjacency::AppendList(std::size_t count) {
  const std::size_t start = Neighbours_v.size();
  Neighbours_v.resize(start + count);
  Starts_v.push_back(start + count);
  return Neighbours_v.data() + start;
}

void ZTriangleAdjacency::AppendList(const std::vector<std::uint32_t>& list) {
  std::copy(list.begin(), list.end(), AppendList(list.size()));
}

void ZTriangleAdjacency::Assign(const std::vector<std::vector<std::uint32_t>>& lists) {
  std::size_t total = 0;
  for (const std::vector<std::uint32_t>& list : lists) total += list.size();
  clear();
  Reserve(lists.size(), total);
  for (const std::vector<std::uint32_t>& list : lists) AppendList(list);
}

std::vector<std::vector<std::uint32_t>> ZTriangleAdjacency::ToLists() const {
  std::vector<std::vector<std::uint32_t>> lists(size());
  for (std::size_t t = 0; t < size(); ++t) lists[t].assign((*this)[t].begin(), (*this)[t].end());
  return lists;
}
