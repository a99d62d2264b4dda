// Per terrain triangle the triangles sharing an edge with it, stored flat: one
// array of every list's neighbours one after another and, per triangle, where
// its list starts (the next one's start ends it). Lists are appended in
// triangle order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ZTriangleAdjacency {
public:
  using List = std::span<const std::uint32_t>;

  std::size_t size() const { return Starts_v.size() - 1; } // the number of lists
  bool empty() const { return size() == 0; }
  List operator[](std::size_t t) const { return List(Neighbours_v.data() + Starts_v[t], Starts_v[t + 1] - Starts_v[t]); }

  void clear();
  void Reserve(std::size_t lists, std::size_t neighbours);
  std::uint32_t* AppendList(std::size_t count); // the next triangle's list of count entries, to be filled in
  void AppendList(const std::vector<std::uint32_t>& list);
  void Assign(const std::vector<std::vector<std::uint32_t>>& lists);
  std::vector<std::vector<std::uint32_t>> ToLists() const;

private:
  std::vector<std::uint32_t> Neighbours_v;
  std::vector<std::size_t> Starts_v{0}; // size() + 1 entries
};
