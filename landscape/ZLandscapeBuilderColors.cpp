// The vertex colours of both grids (blur, rim fade, colour scale) and the final
// quads: each grid split into one vertex copy per quad corner carrying the
// texturizer's coordinates, then the quads that stay visible collected with
// their own four vertices each.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapeTokens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Vertex alpha carries the outcome of the colour steps into the quad steps: a quad whose four
// corners all have alpha 0 is dropped. Blur, rim fade and scale rewrite colours in place and
// address vertices as x + z n, so they must run before the split, which renumbers the vertices and
// refills the triangles by slot x + z (n - 1). Collecting then reads those slots and leaves the
// split grids unchanged. Water quads are also tested against the ground in the same slot, so the
// ground must be split before water is collected.
std::uint32_t Channel(std::uint32_t color, int c) { return (color >> (8 * c)) & 0xFFu; }

// Truncation to a byte; values past either end stop there, and no number gives 0.
std::uint32_t ClampByte(float value) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint32_t>(value);
}

std::uint32_t WithAlpha(std::uint32_t color, std::uint32_t alpha) { return (color & 0x00FFFFFFu) | (alpha << 24); }

// The place of each corner of a quad in its two triangles: corner (x, z), (x, z + 1), (x + 1, z), (x + 1, z + 1).
struct CornerPlace {
  int Triangle; // 0 the first, 1 the second triangle of the slot
  int Index;
};
// Corners 1 and 2 lie on the shared diagonal and so appear in both triangles; -1 marks the missing
// second place of the other two. Corner 2, for example, is index 2 of the first triangle and index
// 0 of the second.
constexpr CornerPlace kCornerPlaces[4][2] = {
    {{0, 0}, {-1, -1}},
    {{0, 1}, {1, 1}},
    {{0, 2}, {1, 0}},
    {{1, 2}, {-1, -1}},
};

} // namespace

void ZLandscapeBuilder::BlurColors(int layer) {
  std::vector<ZLandscapeVertex>& vertices = LayerVertices(layer);
  const int n = GridSize;
  // Results go to a separate buffer so that later vertices still average their neighbours'
  // unblurred colours.
  std::vector<std::uint32_t> blurred(vertices.size());
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      long long weights = 0;
      for (int dx = -1; dx <= 1; ++dx) {
        for (int dz = -1; dz <= 1; ++dz) {
          if (!InGrid(x + dx, z + dz)) continue;
          // Only the inner 3 x 3 of the 5 x 5 matrix is read, entries 6 to 18 with the centre at
          // 12. Neighbours off the grid add neither colour nor weight, so border vertices are not
          // darkened.
          const std::int32_t w = FilterMatrix[(dx + 2) * 5 + (dz + 2)];
          const std::uint32_t color = vertices[static_cast<size_t>(x + dx + (z + dz) * n)].Color;
          weights += w;
          for (int c = 0; c < 4; ++c) sums[c] += static_cast<float>(w) * (static_cast<float>(Channel(color, c)) / 255.0f);
        }
      }
      std::uint32_t color = 0;
      // Weights that sum to 0 leave the colour 0, alpha included, and avoid the division.
      if (weights != 0)
        for (int c = 0; c < 4; ++c) color |= ClampByte(sums[c] / static_cast<float>(weights) * 255.0f) << (8 * c);
      blurred[static_cast<size_t>(x + z * n)] = color;
    }
  }
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i].Color = blurred[i];
}

void ZLandscapeBuilder::FadeMapRim(int layer) {
  std::vector<ZLandscapeVertex>& vertices = LayerVertices(layer);
  const int n = GridSize;
  const int half = n / 2;
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      const float dx = static_cast<float>(x - half);
      const float dz = static_cast<float>(z - half);
      // m is the distance past the fully kept radius. With n = 100 that radius is 43, and from 49
      // outwards alpha is 0.
      const float m = std::sqrt(dx * dx + dz * dz) - static_cast<float>(half - 7);
      std::uint32_t& color = vertices[static_cast<size_t>(x + z * n)].Color;
      if (m > 6.0f) {
        color = WithAlpha(color, 0);
      } else if (m > 0.0f) {
        const float alpha = static_cast<float>(Channel(color, 3));
        // A quarter sine wave takes alpha down over six units while the colour stays: at m = 3 the
        // factor is sin(0.785), about 0.707, and alpha 255 becomes 180.
        color = WithAlpha(color, ClampByte(std::sin((1.0f - m * 0.16666667f) * 1.57f) * alpha));
      }
    }
  }
}

void ZLandscapeBuilder::ScaleColors(int layer) {
  const float* factors = GameParms.MultColor;
  for (ZLandscapeVertex& vertex : LayerVertices(layer)) {
    std::uint32_t color = 0;
    // Factor 0 belongs to the lowest byte and factor 3 to alpha, so this scaling also affects
    // which quads count as visible.
    for (int c = 0; c < 4; ++c) {
      // Kept to the low 8 bits: a factor of 2 doubles a channel modulo 256.
      const std::int32_t scaled = ZLandscapeTokens::ToInt32(static_cast<float>(Channel(vertex.Color, c)) * factors[c]);
      color |= (static_cast<std::uint32_t>(scaled) & 0xFFu) << (8 * c);
    }
    vertex.Color = color;
  }
}

void ZLandscapeBuilder::SplitVertices(int layer) {
  std::vector<ZLandscapeVertex>& vertices = LayerVertices(layer);
  std::vector<ZLandscapeTriangle>& triangles = layer == 0 ? GroundTriangles_v : WaterTriangles_v;
  const std::vector<float>& coords = layer == 0 ? GroundTexCoords_v : WaterTexCoords_v;
  const int n = GridSize;
  const int m = n - 1;
  // Eight coordinates per vertex are four u, then four v, one pair per surrounding quad. On grids
  // above 2 x 2 a second split also stops here, as the vertex count is no longer n x n.
  if (vertices.size() != static_cast<size_t>(n) * n || coords.size() != vertices.size() * 8)
    throw ZString("Build error: a grid to split has no texture coordinates\n");
  triangles.assign(static_cast<size_t>(2) * m * m, ZLandscapeTriangle());
  std::vector<ZLandscapeVertex> split;
  split.reserve(static_cast<size_t>(4) * m * m);
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      const size_t number = static_cast<size_t>(x + z * n);
      // The quads around the vertex in the texturizer's order, and which of their corners the vertex is.
      const struct {
        int qx, qz, corner;
      } quads[4] = {{x, z, 0}, {x - 1, z, 2}, {x - 1, z - 1, 3}, {x, z - 1, 1}};
      // k selects the coordinate pair as well as the quad, so the order of the table matters.
      // Vertex (5, 3) is corner 0 of quad (5, 3), then corner 2 of (4, 3), 3 of (4, 2) and 1 of
      // (5, 2).
      for (int k = 0; k < 4; ++k) {
        const int qx = quads[k].qx;
        const int qz = quads[k].qz;
        // Border vertices have fewer quads, but k keeps its meaning for those left. For n = 3 the
        // copies are 4 x 1 + 4 x 2 + 1 x 4 = 16, four per quad.
        if (qx < 0 || qz < 0 || qx >= m || qz >= m) continue;
        ZLandscapeVertex copy = vertices[number];
        copy.u = coords[number * 8 + static_cast<size_t>(k)];
        copy.v = coords[number * 8 + static_cast<size_t>(k) + 4];
        const std::int32_t index = static_cast<std::int32_t>(split.size());
        split.push_back(copy);
        const size_t slot = static_cast<size_t>(qx) + static_cast<size_t>(qz) * m;
        for (const CornerPlace& place : kCornerPlaces[quads[k].corner])
          if (place.Triangle >= 0) triangles[2 * slot + static_cast<size_t>(place.Triangle)].v[place.Index] = index;
      }
    }
  }
  vertices = std::move(split);
}

void ZLandscapeBuilder::SplitGroundVertices() {
  SplitVertices(0);
}

void ZLandscapeBuilder::SplitWaterVertices() {
  SplitVertices(1);
}

void ZLandscapeBuilder::CollectQuads(int layer) {
  const std::vector<ZLandscapeVertex>& vertices = LayerVertices(layer);
  const std::vector<ZLandscapeTriangle>& triangles = layer == 0 ? GroundTriangles_v : WaterTriangles_v;
  const std::vector<std::uint8_t>& tiles = layer == 0 ? GroundTriangleTiles_v : WaterTriangleTiles_v;
  std::vector<ZLandscapeVertex>& quadVertices = layer == 0 ? GroundQuadVertices_v : WaterQuadVertices_v;
  std::vector<ZLandscapeQuadTriangle>& quadTriangles = layer == 0 ? GroundQuadTriangles_v : WaterQuadTriangles_v;
  std::vector<std::int32_t>& quadIndex = layer == 0 ? GroundQuadIndex_v : WaterQuadIndex_v;
  if (tiles.size() != triangles.size() || (layer == 1 && GroundTriangles_v.size() != triangles.size()))
    throw ZString("Build error: a grid to collect has no tile for every triangle\n");
  const float halfTexel = 0.5f / static_cast<float>(TextureSize);
  // -1 stays for the triangles of dropped quads; the others get their position in quadTriangles.
  quadIndex.assign(triangles.size(), -1);
  const size_t slots = triangles.size() / 2;
  auto corners = [](const std::vector<ZLandscapeTriangle>& list, size_t q, std::int32_t* out) {
    out[0] = list[2 * q].v[0];
    out[1] = list[2 * q].v[1];
    out[2] = list[2 * q].v[2];
    out[3] = list[2 * q + 1].v[2];
  };
  for (size_t q = 0; q < slots; ++q) {
    std::int32_t c[4];
    corners(triangles, q, c);
    bool visible = false;
    for (const std::int32_t corner : c) visible = visible || Channel(vertices[static_cast<size_t>(corner)].Color, 3) != 0;
    if (!visible) continue;
    if (layer == 1) {
      // Water only where the ground does not rise wholly above the water level.
      std::int32_t g[4];
      corners(GroundTriangles_v, q, g);
      float lowest = GroundVertices_v[static_cast<size_t>(g[0])].y;
      for (const std::int32_t corner : g) lowest = std::min(lowest, GroundVertices_v[static_cast<size_t>(corner)].y);
      // One corner at or below height 0 keeps the water quad; a NaN lowest height drops it.
      if (!(lowest <= 0.0f)) continue;
    }
    ZLandscapeVertex quad[4];
    for (int i = 0; i < 4; ++i) quad[i] = vertices[static_cast<size_t>(c[i])];
    // Half a texel inwards, so that no corner samples the neighbouring texels of its tile.
    auto inset = [&](float ZLandscapeVertex::*coordinate) {
      // least ends just above the smallest coordinate, so corners within rounding of it count as
      // the low side. With texture size 64, coordinates 0 and 1 become 0.0078125 and 0.9921875.
      float least = quad[0].*coordinate >= 100000.0f ? 100000.0f : quad[0].*coordinate + 0.00001f;
      for (int i = 1; i < 4; ++i)
        if (quad[i].*coordinate < least) least = quad[i].*coordinate + 0.00001f;
      for (ZLandscapeVertex& corner : quad)
        corner.*coordinate = corner.*coordinate > least ? corner.*coordinate - halfTexel : corner.*coordinate + halfTexel;
    };
    inset(&ZLandscapeVertex::u);
    inset(&ZLandscapeVertex::v);
    // Taken before the insert, so it is the number of the quad's first vertex.
    const std::int32_t base = static_cast<std::int32_t>(quadVertices.size());
    quadVertices.insert(quadVertices.end(), quad, quad + 4);
    const std::int32_t tile = tiles[2 * q];
    const std::int32_t first = static_cast<std::int32_t>(2 * q);
    quadIndex[2 * q] = static_cast<std::int32_t>(quadTriangles.size());
    quadIndex[2 * q + 1] = static_cast<std::int32_t>(quadTriangles.size() + 1);
    // The last field is the grid triangle's number, the reverse of quadIndex. Both triangles carry
    // the tile of the slot's first one.
    quadTriangles.push_back({{base, base + 1, base + 2}, tile, first});
    quadTriangles.push_back({{base + 2, base + 1, base + 3}, tile, first + 1});
  }
}

void ZLandscapeBuilder::CollectGroundQuads() {
  CollectQuads(0);
}

void ZLandscapeBuilder::CollectWaterQuads() {
  CollectQuads(1);
}
