/*
 * Files a node's terrain triangles in a square grid over x and z, so that a vertical ray tests
 * only those in the cell it falls in. Prepare has to run before At: it builds the grid when there
 * is none or the arrays have changed, and its false sends the caller to the full walk. Counting,
 * filing and lookup share one cell computation, and a cell lists its triangles in batch order, so
 * hits are reported in the same order as without the grid.
 */
#include "scene/terrain/ZTerrainColumnIndex.h"

#include "scene/terrain/ZQuadTreeBatch.h"

#include <algorithm>
#include <cmath>

namespace {

// The triangles of a batch as the terrain ray test walks them: index triples
// from FirstIndex, cut where the index array ends, corners inside the vertices.
template <typename Visit>
void ForEachTriangle(const std::vector<ZQuadTreeBatch*>& batches, const std::vector<ZVertex>& vertices,
                     const std::vector<std::uint16_t>& indices, Visit&& visit) {
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const ZQuadTreeBatch& batch = *batches[b];
    const std::uint64_t end =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(batch.FirstIndex) + batch.IndexCount, indices.size());
    // k also counts triples that are skipped, so FirstIndex + 3 * k leads back to the triangle.
    // With 7 indices the steps at 0 and 3 pass and the seventh index is left over.
    std::uint32_t k = 0;
    for (std::uint64_t at = batch.FirstIndex; at + 2 < end; at += 3, ++k) {
      const ZVertex* corner[3];
      bool inside = true;
      for (int c = 0; c < 3 && inside; ++c) {
        const std::uint64_t v = static_cast<std::uint64_t>(batch.FirstVertex) + indices[static_cast<std::size_t>(at) + c];
        inside = v < vertices.size();
        corner[c] = inside ? &vertices[static_cast<std::size_t>(v)] : nullptr;
      }
      if (inside) visit(static_cast<std::uint32_t>(b), k, corner);
    }
  }
}

struct Bounds {
  float X0, X1, Z0, Z1;
};

Bounds BoundsOf(const ZVertex* const corner[3]) {
  Bounds out{corner[0]->PosX, corner[0]->PosX, corner[0]->PosZ, corner[0]->PosZ};
  for (int c = 1; c < 3; ++c) {
    out.X0 = std::min(out.X0, corner[c]->PosX);
    out.X1 = std::max(out.X1, corner[c]->PosX);
    out.Z0 = std::min(out.Z0, corner[c]->PosZ);
    out.Z1 = std::max(out.Z1, corner[c]->PosZ);
  }
  // The ray test moves the corners outward before it intersects, so a column just outside the
  // plain triangle can still hit; without the margin the grid would lose that hit.
  out.X0 -= ZTerrainColumnIndex::Margin;
  out.Z0 -= ZTerrainColumnIndex::Margin;
  out.X1 += ZTerrainColumnIndex::Margin;
  out.Z1 += ZTerrainColumnIndex::Margin;
  return out;
}

// The cell of a coordinate, limited to the side (the same expression files and finds).
int CellOf(float value, float minimum, float inverse, int side) {
  const float cell = std::floor((value - minimum) * inverse);
  // Written as a negation so that NaN also lands in cell 0. The upper limit is compared as a
  // float, before the cast, because a huge value would not fit an int. With minimum 0, inverse 0.5
  // and side 4, a value of 8 gives 4 and is limited to cell 3.
  if (!(cell >= 0.0f)) return 0;
  return cell >= static_cast<float>(side - 1) ? side - 1 : static_cast<int>(cell);
}

} // namespace

void ZTerrainColumnIndex::Reset() {
  Made_b = Usable_b = false;
  CellStart_v.clear();
  CellStart_v.shrink_to_fit();
  Entries_v.clear();
  Entries_v.shrink_to_fit();
}

bool ZTerrainColumnIndex::Prepare(const std::vector<ZQuadTreeBatch*>& batches, const std::vector<ZVertex>& vertices,
                                  const std::vector<std::uint16_t>& indices) {
  // Only addresses and counts are compared: positions edited in place leave them equal, and the
  // old grid then stays in use until Reset.
  if (Made_b && VerticesSeen_p == vertices.data() && VertexCountSeen == vertices.size() &&
      IndicesSeen_p == indices.data() && IndexCountSeen == indices.size() && BatchCountSeen == batches.size())
    return Usable_b;
  Reset();
  Made_b = true;
  VerticesSeen_p = vertices.data();
  VertexCountSeen = vertices.size();
  IndicesSeen_p = indices.data();
  IndexCountSeen = indices.size();
  BatchCountSeen = batches.size();
  Usable_b = Build(batches, vertices, indices);
  // Reset also clears Made_b; setting it again remembers the failure, so later queries over the
  // same arrays don't repeat the build.
  if (!Usable_b) Reset(), Made_b = true;
  return Usable_b;
}

bool ZTerrainColumnIndex::Build(const std::vector<ZQuadTreeBatch*>& batches, const std::vector<ZVertex>& vertices,
                                const std::vector<std::uint16_t>& indices) {
  std::uint64_t triangles = 0;
  bool finite = true;
  Bounds all{0.0f, 0.0f, 0.0f, 0.0f};
  ForEachTriangle(batches, vertices, indices, [&](std::uint32_t, std::uint32_t, const ZVertex* const corner[3]) {
    const Bounds b = BoundsOf(corner);
    // A single infinite or NaN corner makes the grid unusable for the whole node, as no cell size
    // could be derived from such bounds.
    finite = finite && std::isfinite(b.X0) && std::isfinite(b.X1) && std::isfinite(b.Z0) && std::isfinite(b.Z1);
    if (triangles++ == 0) {
      all = b;
      return;
    }
    all.X0 = std::min(all.X0, b.X0);
    all.X1 = std::max(all.X1, b.X1);
    all.Z0 = std::min(all.Z0, b.Z0);
    all.Z1 = std::max(all.Z1, b.Z1);
  });
  if (!finite || triangles == 0) return false;
  // Aims at about two triangles per cell: 200 triangles give the root of 100, a side of 10, unless
  // MaxSide is lower.
  const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(triangles) / 2.0))), 1, MaxSide);
  SideX = SideZ = side;
  MinX = all.X0;
  MinZ = all.Z0;
  const float extentX = all.X1 - all.X0, extentZ = all.Z1 - all.Z0;
  // An extent of zero gives an inverse of zero, which puts every coordinate in cell 0; a tiny one
  // may overflow to infinity and is refused below.
  InvCellX = extentX > 0.0f ? static_cast<float>(side) / extentX : 0.0f;
  InvCellZ = extentZ > 0.0f ? static_cast<float>(side) / extentZ : 0.0f;
  if (!std::isfinite(InvCellX) || !std::isfinite(InvCellZ)) return false;

  // Two passes: the count of every cell, then the entries in the node's order.
  const std::size_t cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  std::vector<std::uint64_t> counts(cells + 1, 0);
  std::uint64_t total = 0;
  const std::uint64_t limit = 16 * triangles + 4096; // long thin triangles across the node make the index useless
  bool tooMany = false;
  const auto span = [&](const ZVertex* const corner[3], int& x0, int& x1, int& z0, int& z1) {
    const Bounds b = BoundsOf(corner);
    x0 = CellOf(b.X0, MinX, InvCellX, side);
    x1 = CellOf(b.X1, MinX, InvCellX, side);
    z0 = CellOf(b.Z0, MinZ, InvCellZ, side);
    z1 = CellOf(b.Z1, MinZ, InvCellZ, side);
  };
  ForEachTriangle(batches, vertices, indices, [&](std::uint32_t, std::uint32_t, const ZVertex* const corner[3]) {
    if (tooMany) return;
    int x0, x1, z0, z1;
    span(corner, x0, x1, z0, z1);
    // The covered cells are added up before any is counted, so an oversized triangle stops the
    // build early. Cells 2 to 4 in x and 1 to 2 in z add 6; 200 triangles may reach 7296 entries.
    total += static_cast<std::uint64_t>(x1 - x0 + 1) * static_cast<std::uint64_t>(z1 - z0 + 1);
    if (total > limit) {
      tooMany = true;
      return;
    }
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x) ++counts[static_cast<std::size_t>(z) * static_cast<std::size_t>(side) + x];
  });
  if (tooMany) return false;
  // One element more than there are cells, so that the last cell also ends where the next start
  // would be: counts 2, 0, 3 become starts 0, 2, 2, 5.
  CellStart_v.assign(cells + 1, 0);
  std::uint32_t running = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    CellStart_v[c] = running;
    running += static_cast<std::uint32_t>(counts[c]);
  }
  CellStart_v[cells] = running;
  Entries_v.resize(running);
  // A write position per cell, advanced as entries are filed. This pass must see the same
  // triangles and spans as the counting pass, or entries would run into the neighbouring cell.
  std::vector<std::uint32_t> fill(CellStart_v.begin(), CellStart_v.end() - 1);
  ForEachTriangle(batches, vertices, indices, [&](std::uint32_t batch, std::uint32_t k, const ZVertex* const corner[3]) {
    int x0, x1, z0, z1;
    span(corner, x0, x1, z0, z1);
    const Bounds b = BoundsOf(corner);
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x)
        Entries_v[fill[static_cast<std::size_t>(z) * static_cast<std::size_t>(side) + x]++] =
            Entry{batch, k, b.X0, b.X1, b.Z0, b.Z1};
  });
  MaxX = all.X1;
  MaxZ = all.Z1;
  return true;
}

ZTerrainColumnIndex::Range ZTerrainColumnIndex::At(float x, float z) const {
  // A column outside the bounds must be turned away here, since CellOf would limit it to a border
  // cell; the negated test rejects NaN too.
  if (!Usable_b || !(x >= MinX && x <= MaxX && z >= MinZ && z <= MaxZ)) return Range{nullptr, nullptr};
  const std::size_t cell = static_cast<std::size_t>(CellOf(z, MinZ, InvCellZ, SideZ)) * static_cast<std::size_t>(SideX) +
                           static_cast<std::size_t>(CellOf(x, MinX, InvCellX, SideX));
  // The range points into Entries_v and holds only until the next Reset or rebuild.
  const Entry* base = Entries_v.data();
  return Range{base + CellStart_v[cell], base + CellStart_v[cell + 1]};
}
