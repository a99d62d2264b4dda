// The triangle-strip kit in the form the mesh loader uses it: lists only, a
// post-transform cache of a chosen size, one primitive group per call. The
// triangles of a list are put in vertex-cache order and the vertices they
// reference are renumbered in order of first use, so that the reordered list
// touches its vertices front to back.
#pragma once

#include <cstdint>
#include <vector>

struct WhPrimitiveGroup {
  std::vector<std::uint16_t> Indices; // the same triangles as the input, in cache order, with the old vertex numbers
};

class WhTriStrip {
public:
  void SetCacheSize(unsigned size) { CacheSize = size < 3 ? 3 : size; } // entries of the simulated cache (16 for meshes)
  void SetListsOnly(bool listsOnly) { ListsOnly_b = listsOnly; }       // lists are the only output this kit makes

  // One group over count indices (whole triangles; a trailing partial triangle is dropped) that
  // reference vertices below vertexCount; false (no group) when an index is out of range.
  bool GenerateStrips(const std::uint16_t* indices, int count, int vertexCount, std::vector<WhPrimitiveGroup>& groups) const;

  // The group renumbered: remapped[k] = the new number of the vertex of group index k; new numbers
  // are given in order of first use, 0 to (referenced vertices - 1). oldOfNew[n] = the old number.
  static void RemapIndices(const WhPrimitiveGroup& group, int vertexCount, std::vector<std::uint16_t>& remapped,
                           std::vector<int>& oldOfNew);

private:
  unsigned CacheSize = 16;
  bool ListsOnly_b = true;
};
