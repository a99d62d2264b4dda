/*
 * Puts triangles in vertex-cache order, then renumbers their vertices by first use, widening the
 * 16-bit indices to the unsigned int that meshoptimizer works on and narrowing them again
 * afterwards.
 */
#include "platform/WhTriStrip.h"

#include <meshoptimizer.h>

bool WhTriStrip::GenerateStrips(const std::uint16_t* indices, int count, int vertexCount,
                                std::vector<WhPrimitiveGroup>& groups) const {
  groups.clear();
  if (count < 0 || vertexCount < 0 || (count > 0 && indices == nullptr)) return false;
  // Integer division drops the partial triangle: a count of 8 gives 8 / 3 * 3 = 6.
  const std::size_t n = static_cast<std::size_t>(count) / 3 * 3;
  std::vector<unsigned int> in(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Must precede the meshoptimizer call, which uses these values to index per-vertex tables.
    if (indices[i] >= vertexCount) return false;
    in[i] = indices[i];
  }
  std::vector<unsigned int> out(n);
  if (n > 0) meshopt_optimizeVertexCacheFifo(out.data(), in.data(), n, static_cast<std::size_t>(vertexCount), CacheSize);
  WhPrimitiveGroup group;
  group.Indices.reserve(n);
  for (unsigned int v : out) group.Indices.push_back(static_cast<std::uint16_t>(v));
  // With no triangles, this is one empty group and the result is still true.
  groups.push_back(std::move(group));
  return true;
}

void WhTriStrip::RemapIndices(const WhPrimitiveGroup& group, int vertexCount, std::vector<std::uint16_t>& remapped,
                              std::vector<int>& oldOfNew) {
  remapped.clear();
  oldOfNew.clear();
  if (vertexCount <= 0) return;
  std::vector<unsigned int> in(group.Indices.begin(), group.Indices.end());
  std::vector<unsigned int> table(static_cast<std::size_t>(vertexCount));
  const std::size_t used = meshopt_optimizeVertexFetchRemap(table.data(), in.data(), in.size(), table.size());
  oldOfNew.assign(used, -1);
  // Unreferenced vertices hold ~0u and are skipped: indices 5, 2, 7 give table[5] = 0 and oldOfNew
  // = {5, 2, 7}.
  for (std::size_t old = 0; old < table.size(); ++old)
    if (table[old] != ~0u) oldOfNew[table[old]] = static_cast<int>(old);
  remapped.reserve(in.size());
  for (unsigned int v : in) remapped.push_back(static_cast<std::uint16_t>(table[v]));
}
