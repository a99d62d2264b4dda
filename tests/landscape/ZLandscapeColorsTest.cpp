// Vertex colours (blur, rim fade, colour scale, the shore fade against a whole
// search) and the final quads: the split into one vertex copy per quad corner
// and the collection of the visible quads.
#include "landscape/ZLandscapeBuilder.h"

#include "platform/WhRandom.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace {

// Red sits in the lowest byte and alpha in the highest. The parts are not masked, so each must
// stay within 0 to 255.
std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
// Takes c as 0 to 3 for red, green, blue, alpha.
std::uint32_t Channel(std::uint32_t color, int c) { return (color >> (8 * c)) & 0xFFu; }

// Holds only for the unsplit grid, stored row by row along x: with n = 3, vertex (2, 1) is entry
// 5.
std::uint32_t& ColorAt(std::vector<ZLandscapeVertex>& vertices, int n, int x, int z) {
  return vertices[static_cast<size_t>(x + z * n)].Color;
}

TEST(LandscapeColors, BlurTable) {
  constexpr int n = 3;
  // Each step in x or z changes the channels by a known amount and stays within a byte, so an
  // average shows which neighbours went into it. At the corner the box takes reds 5, 15, 35 and
  // 45, which average 25.
  auto start = [](int x, int z) { return Rgba(10 * x + 30 * z + 5, 200 - 20 * x, 40 * z, 255 - 10 * (x + z)); };
  // Offsets run from -2 to 2. The centre is entry 12 and (1, 0) is entry 17.
  auto weight = [](std::array<std::int32_t, 25>& m, int dx, int dz) -> std::int32_t& { return m[static_cast<size_t>((dx + 2) * 5 + dz + 2)]; };
  struct Case {
    const char* Name;
    std::array<std::int32_t, 25> Matrix;
    int X, Z;
    std::uint32_t Expected;
    int Tolerance; // averages of several values may land a hair below the integer
  };
  std::array<std::int32_t, 25> zero{}, centre{}, box{}, right{}, sharpen{};
  weight(centre, 0, 0) = 1;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz) weight(box, dx, dz) = 1;
  weight(right, 1, 0) = 1; // the row index comes from dx: the vertex takes its neighbour in +x
  // The weights add up to 1 and one is negative, so both clamps are reached at (0, 0): red 2 x 5 -
  // 15 = -5 becomes 0, and alpha 2 x 255 - 245 = 265 becomes 255.
  weight(sharpen, 0, 0) = 2;
  weight(sharpen, 1, 0) = -1;
  box[0] = box[24] = 100; // outside the central 3 x 3: never used
  const Case cases[] = {
      {"zero matrix", zero, 1, 1, 0u, 0},
      {"centre only keeps the colour", centre, 2, 1, start(2, 1), 0},
      {"centre only at a corner", centre, 0, 0, start(0, 0), 0},
      {"box at the corner averages 4", box, 0, 0, Rgba(25, 190, 20, 245), 1},
      {"box in the middle averages 9", box, 1, 1, Rgba(45, 180, 40, 235), 1},
      {"right neighbour", right, 1, 2, start(2, 2), 0},
      {"right neighbour past the edge weighs nothing", right, 2, 0, 0u, 0},
      {"negative weights clamp", sharpen, 0, 0, Rgba(0, 220, 0, 255), 1},
  };
  for (const Case& c : cases) {
    // A new builder for each case, since the blur overwrites the colours it reads.
    ZLandscapeBuilder builder;
    WhPrepareGrid(builder, n);
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) ColorAt(builder.GroundVertices_v, n, x, z) = start(x, z);
    std::copy(c.Matrix.begin(), c.Matrix.end(), builder.FilterMatrix);
    builder.BlurColors(0);
    const std::uint32_t got = ColorAt(builder.GroundVertices_v, n, c.X, c.Z);
    // Compared channel by channel: in the packed number, being one off in alpha would look like a
    // difference of millions.
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(static_cast<int>(Channel(got, ch)), static_cast<int>(Channel(c.Expected, ch)), c.Tolerance) << c.Name << " channel " << ch;
  }
  // The water layer blurs its own colours.
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, n);
  builder.WaterVertices_v = builder.GroundVertices_v;
  for (ZLandscapeVertex& v : builder.WaterVertices_v) v.Color = 0xFFFFFFFFu;
  builder.BlurColors(1);
  // This builder is given no filter by the test, and the middle vertex (1 + 1 x 3 = 4) must go
  // from white to 0, as with the zero matrix above.
  EXPECT_EQ(builder.WaterVertices_v[4].Color, 0u);
}

// Distances are taken from (50, 50), not from the true middle at 49.5, so the low edge lies 50
// away and the high edge 49. The alpha is whole up to 43 and gone at 49.
TEST(LandscapeColors, RimFadeAtSizeOneHundred) {
  constexpr int n = 100;
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, n);
  for (ZLandscapeVertex& v : builder.GroundVertices_v) v.Color = 0xFF336699u;
  builder.FadeMapRim(0);
  auto alpha = [&](int x, int z) { return Channel(ColorAt(builder.GroundVertices_v, n, x, z), 3); };
  EXPECT_EQ(alpha(50, 50), 255u);
  EXPECT_EQ(alpha(93, 50), 255u);  // distance 43: the fade starts here
  EXPECT_EQ(alpha(50, 7), 255u);
  // Distance 46 is halfway from 49 back to 43, which gives the 0.5.
  EXPECT_EQ(alpha(96, 50), 180u);  // sin(0.5 x 1.57) x 255
  EXPECT_EQ(alpha(50, 4), 180u);
  EXPECT_EQ(alpha(99, 50), 0u);    // distance 49
  for (const auto& corner : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 99}, std::pair{99, 99}})
    EXPECT_EQ(alpha(corner.first, corner.second), 0u);
  // Covers the two flat zones at every vertex. The band between 43 and 49 is left to the samples
  // above and the ray below.
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      const float d = std::hypot(static_cast<float>(x - 50), static_cast<float>(z - 50));
      if (d <= 43.0f) {
        ASSERT_EQ(alpha(x, z), 255u) << x << " " << z;
      }
      if (d > 49.0f) {
        ASSERT_EQ(alpha(x, z), 0u) << x << " " << z;
      }
      // The fade may change alpha alone; the other three bytes keep their start value.
      ASSERT_EQ(ColorAt(builder.GroundVertices_v, n, x, z) & 0xFFFFFFu, 0x336699u);
    }
  }
  // Along a ray the alpha only falls.
  for (int x = 51; x < n; ++x) EXPECT_LE(alpha(x, 50), alpha(x - 1, 50));
}

// The multiplier holds one factor per channel in the order red, green, blue, alpha, and the
// argument picks the layer: 0 for ground, 1 for water.
TEST(LandscapeColors, ScaleByTheMultiplierColour) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 2);
  for (ZLandscapeVertex& v : builder.GroundVertices_v) v.Color = Rgba(200, 100, 201, 255);
  builder.WaterVertices_v = builder.GroundVertices_v;
  const float unit[4] = {1, 1, 1, 1};
  std::copy(unit, unit + 4, builder.GameParms.MultColor);
  builder.ScaleColors(0);
  // Factors of 1 must give back the exact bytes, with nothing lost on the way through float.
  EXPECT_EQ(builder.GroundVertices_v[3].Color, Rgba(200, 100, 201, 255));
  // Blue shows the rounding: 201 x 0.5 = 100.5 is cut to 100. Red goes past a byte: 200 x 2 = 400,
  // and 400 - 256 = 144.
  const float scale[4] = {2, 2, 0.5f, 1};
  std::copy(scale, scale + 4, builder.GameParms.MultColor);
  builder.ScaleColors(1);
  EXPECT_EQ(builder.WaterVertices_v[3].Color, Rgba(144, 200, 100, 255)); // 400 keeps its low 8 bits
  EXPECT_EQ(builder.GroundVertices_v[3].Color, Rgba(200, 100, 201, 255)); // the other layer is left alone
}

// The shore fade looks only within 2 units of each water vertex; the whole grid, as the fade is
// defined, gives the same alphas.
TEST(LandscapeColors, RestrictedShoreFadeEqualsTheWholeSearch) {
  constexpr int n = 14;
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, n);
  // Heights and alphas are both drawn from this generator, so the seed and the order of the two
  // loops fix the whole grid.
  ZSRand(7);
  // About one vertex in eight is shore; the others lie at -2, -3 or -4, well under the -1 limit.
  for (ZLandscapeVertex& v : builder.GroundVertices_v) v.y = ZRand() % 8 == 0 ? 0.5f : -2.0f - static_cast<float>(ZRand() % 3);
  WhHeightAt(builder, 6, 6) = -1.0f; // exactly -1 is not above it
  builder.WaterVertices_v = builder.GroundVertices_v;
  for (ZLandscapeVertex& v : builder.WaterVertices_v) {
    v.y = 0.0f;
    // Start alphas are 128 to 255, so a value under 128 afterwards can only come from the fade.
    // The count at the end relies on this.
    v.Color = Rgba(10, 20, 30, 128 + static_cast<std::uint32_t>(ZRand() % 128));
  }
  // Copied before the fade runs, so the slow search starts from the same colours.
  std::vector<ZLandscapeVertex> expected = builder.WaterVertices_v;
  for (ZLandscapeVertex& w : expected) {
    // A squared distance, far above the largest on this grid, 13 x 13 + 13 x 13 = 338.
    float best = 100000.0f;
    bool found = false;
    for (const ZLandscapeVertex& g : builder.GroundVertices_v) {
      if (!(g.y > -1.0f)) continue;
      const float d2 = (g.x - w.x) * (g.x - w.x) + (g.z - w.z) * (g.z - w.z);
      if (d2 < best) {
        best = d2;
        found = true;
      }
    }
    const float d = std::sqrt(best);
    // Without shore within 2 units the water keeps its alpha.
    if (!found || d > 2.0f) continue;
    // Grows from 0 on the shore vertex itself to 1 at distance 2. At distance 1 the factor is
    // about 0.707, so an alpha of 200 becomes 141.
    const float s = std::clamp(std::sin(d * 0.5f * 1.5707945f), 0.0f, 1.0f);
    // The cast cuts off the fraction and the colours are compared exactly, so the order of these
    // float steps matters.
    const std::uint32_t alpha = static_cast<std::uint32_t>(s * (static_cast<float>(w.Color >> 24) / 255.0f) * 255.0f);
    w.Color = (w.Color & 0xFFFFFFu) | alpha << 24;
  }
  builder.FadeWaterEdge();
  int faded = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(builder.WaterVertices_v[i].Color, expected[i].Color) << i;
    // Guards against a grid on which nothing fades, where the comparison would pass without
    // testing anything.
    faded += expected[i].Color >> 24 < 128 ? 1 : 0;
  }
  EXPECT_GT(faded, 0);
}

// A 4 x 4 grid of both layers with coordinates that tell the quad: u = 0.1 qx + 0.5 (x - qx), v likewise.
class LandscapeQuadsTest : public ::testing::Test {
protected:
  static constexpr int n = 4;
  static constexpr int m = n - 1;

  void SetUp() override {
    WhPrepareGrid(builder, n);
    builder.TextureSize = 4;
    builder.Water_b = 1;
    // With both bounds at -1 the heights have no range, so ground rises above the water only where
    // a test lifts it.
    builder.MinHeight = builder.MaxHeight = -1.0f;
    builder.GenerateHeights(); // the ground triangles, in their slot order
    builder.GenerateWater();
    for (ZLandscapeVertex& v : builder.GroundVertices_v) {
      // Red carries the grid place, 32 for vertex (2, 3), and full alpha keeps the quads visible
      // until a test clears it.
      v.Color = 0xFF000000u | static_cast<std::uint32_t>(v.x + 10 * v.z);
      v.nx = v.x; // tells the vertex after the split
    }
    for (ZLandscapeVertex& v : builder.WaterVertices_v) v.Color = 0xFFFFFFFFu;
    for (std::vector<float>* coords : {&builder.GroundTexCoords_v, &builder.WaterTexCoords_v}) {
      coords->assign(static_cast<size_t>(n) * n * 8, 0.0f);
      for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
          // The four quads around a vertex, in slot order. On the border some of them lie off the
          // grid; their slots are filled but no quad reads them.
          const int quads[4][2] = {{x, z}, {x - 1, z}, {x - 1, z - 1}, {x, z - 1}};
          for (int k = 0; k < 4; ++k) {
            float* record = coords->data() + static_cast<size_t>(x + z * n) * 8;
            // Four u values come first, then four v values. Vertex (1, 1) in slot 1 belongs to
            // quad (0, 1): u = 0.1 x 0 + 0.5 x 1 = 0.5 and v = 0.1 x 1 + 0.5 x 0 = 0.1.
            record[k] = 0.1f * static_cast<float>(quads[k][0]) + 0.5f * static_cast<float>(x - quads[k][0]);
            record[k + 4] = 0.1f * static_cast<float>(quads[k][1]) + 0.5f * static_cast<float>(z - quads[k][1]);
          }
        }
      }
    }
    builder.GroundTriangleTiles_v.resize(2 * m * m);
    builder.WaterTriangleTiles_v.resize(2 * m * m);
    // Both triangles of a quad get the same tile. Ground uses 0 to 2 and water 5, so a mix-up of
    // the layers shows.
    for (int q = 0; q < m * m; ++q) {
      builder.GroundTriangleTiles_v[static_cast<size_t>(2 * q)] = builder.GroundTriangleTiles_v[static_cast<size_t>(2 * q + 1)] =
          static_cast<std::uint8_t>(q % 3);
      builder.WaterTriangleTiles_v[static_cast<size_t>(2 * q)] = builder.WaterTriangleTiles_v[static_cast<size_t>(2 * q + 1)] = 5;
    }
  }

  ZLandscapeBuilder builder;
};

TEST_F(LandscapeQuadsTest, SplitGivesEachQuadItsOwnCorners) {
  builder.SplitGroundVertices();
  ASSERT_EQ(builder.GroundVertices_v.size(), static_cast<size_t>(4 * m * m));
  // Nine quads with four different corners each make 36, the number of copies, so each copy is
  // used exactly once.
  std::set<std::int32_t> used;
  for (int z = 0; z < m; ++z) {
    for (int x = 0; x < m; ++x) {
      const size_t q = static_cast<size_t>(x + z * m);
      const ZLandscapeTriangle& first = builder.GroundTriangles_v[2 * q];
      const ZLandscapeTriangle& second = builder.GroundTriangles_v[2 * q + 1];
      // The two triangles share the diagonal from (x, z + 1) to (x + 1, z), so four numbers
      // describe the quad.
      EXPECT_EQ(first.v[1], second.v[1]);
      EXPECT_EQ(first.v[2], second.v[0]);
      const std::int32_t corners[4] = {first.v[0], first.v[1], first.v[2], second.v[2]};
      const int offsets[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
      for (int c = 0; c < 4; ++c) {
        const ZLandscapeVertex& v = builder.GroundVertices_v[static_cast<size_t>(corners[c])];
        EXPECT_EQ(v.x, static_cast<float>(x + offsets[c][0]));
        EXPECT_EQ(v.z, static_cast<float>(z + offsets[c][1]));
        EXPECT_EQ(v.nx, v.x);
        EXPECT_EQ(v.Color & 0xFFu, static_cast<std::uint32_t>(v.x + 10 * v.z));
        // The copy must take u from the slot of its own quad: the right-hand corners of quad x = 1
        // get 0.1 + 0.5 = 0.6, while the next quad starts at 0.2 on the same place.
        EXPECT_FLOAT_EQ(v.u, 0.1f * static_cast<float>(x) + 0.5f * static_cast<float>(offsets[c][0]));
        EXPECT_FLOAT_EQ(v.v, 0.1f * static_cast<float>(z) + 0.5f * static_cast<float>(offsets[c][1]));
        EXPECT_TRUE(used.insert(corners[c]).second) << "a copy serves two quads";
      }
    }
  }
  // The copies follow the vertex numbers: vertex (0, 0) has one quad, so its copy comes first.
  EXPECT_EQ(builder.GroundTriangles_v[0].v[0], 0);
}

TEST_F(LandscapeQuadsTest, CollectKeepsTheVisibleQuads) {
  // Quad (0, 0) wholly transparent; quad (2, 2) of the ground above the water level.
  for (const auto& [x, z] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
    builder.GroundVertices_v[static_cast<size_t>(x + z * n)].Color &= 0x00FFFFFFu;
  // Done before the split, while x + z * n still finds a vertex. Neighbouring quads share some of
  // the changed corners but also have unchanged ones, so they must survive: a quad goes only when
  // all four corners agree.
  for (const auto& [x, z] : {std::pair{2, 2}, std::pair{3, 2}, std::pair{2, 3}, std::pair{3, 3}}) WhHeightAt(builder, x, z) = 1.0f;
  builder.SplitGroundVertices();
  builder.CollectGroundQuads();
  builder.SplitWaterVertices();
  builder.CollectWaterQuads();

  // One entry for each source triangle, dropped ones included; -1 marks those.
  ASSERT_EQ(builder.GroundQuadIndex_v.size(), static_cast<size_t>(2 * m * m));
  EXPECT_EQ(builder.GroundQuadIndex_v[0], -1);
  EXPECT_EQ(builder.GroundQuadIndex_v[1], -1);
  ASSERT_EQ(builder.GroundQuadTriangles_v.size(), static_cast<size_t>(2 * (m * m - 1)));
  ASSERT_EQ(builder.GroundQuadVertices_v.size(), static_cast<size_t>(4 * (m * m - 1)));
  // Half a texel in texture coordinates: 0.5 / TextureSize = 0.125.
  const float half = 0.5f / 4.0f;
  // Starts at 1 because quad 0 was dropped.
  for (int q = 1; q < m * m; ++q) {
    const int x = q % m, z = q / m;
    const std::int32_t first = builder.GroundQuadIndex_v[static_cast<size_t>(2 * q)];
    ASSERT_EQ(builder.GroundQuadIndex_v[static_cast<size_t>(2 * q + 1)], first + 1);
    const ZLandscapeQuadTriangle& a = builder.GroundQuadTriangles_v[static_cast<size_t>(first)];
    const ZLandscapeQuadTriangle& b = builder.GroundQuadTriangles_v[static_cast<size_t>(first + 1)];
    // Kept quads are packed without gaps, so each stands one place earlier than its number: quad 4
    // owns vertices 12 to 15.
    const std::int32_t base = 4 * (q - 1);
    EXPECT_EQ(a.v[0], base);
    EXPECT_EQ(a.v[1], base + 1);
    EXPECT_EQ(a.v[2], base + 2);
    EXPECT_EQ(b.v[0], base + 2);
    EXPECT_EQ(b.v[1], base + 1);
    EXPECT_EQ(b.v[2], base + 3);
    EXPECT_EQ(a.Tile, q % 3);
    EXPECT_EQ(b.Tile, q % 3);
    // The way back from a kept triangle to its source, the reverse of the index checked above.
    EXPECT_EQ(a.SourceTriangle, 2 * q);
    EXPECT_EQ(b.SourceTriangle, 2 * q + 1);
    // Corners (x, z), (x, z + 1), (x + 1, z), (x + 1, z + 1), each half a texel inwards.
    const int offsets[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
      const ZLandscapeVertex& v = builder.GroundQuadVertices_v[static_cast<size_t>(base + c)];
      EXPECT_EQ(v.x, static_cast<float>(x + offsets[c][0]));
      EXPECT_EQ(v.z, static_cast<float>(z + offsets[c][1]));
      // For quad x = 1 the left corners get 0.1 + 0.125 = 0.225 and the right ones 0.1 + 0.375 =
      // 0.475.
      EXPECT_FLOAT_EQ(v.u, 0.1f * static_cast<float>(x) + (offsets[c][0] == 0 ? half : 0.5f - half));
      EXPECT_FLOAT_EQ(v.v, 0.1f * static_cast<float>(z) + (offsets[c][1] == 0 ? half : 0.5f - half));
    }
  }

  // The water keeps every quad but the one over high ground.
  const size_t high = 2 + 2 * m;
  ASSERT_EQ(builder.WaterQuadTriangles_v.size(), static_cast<size_t>(2 * (m * m - 1)));
  EXPECT_EQ(builder.WaterQuadIndex_v[2 * high], -1);
  EXPECT_EQ(builder.WaterQuadIndex_v[2 * high + 1], -1);
  // The transparent ground quad does not take the water quad over it along.
  EXPECT_EQ(builder.WaterQuadIndex_v[0], 0);
  for (const ZLandscapeQuadTriangle& t : builder.WaterQuadTriangles_v) EXPECT_EQ(t.Tile, 5);
}

// Zero weights turn each colour to 0, alpha included, so the blur alone must leave both layers
// without a visible quad. It runs before the split, while neighbours can still be found by grid
// place.
TEST_F(LandscapeQuadsTest, AZeroFilterDropsEveryQuad) {
  std::fill(std::begin(builder.FilterMatrix), std::end(builder.FilterMatrix), 0);
  builder.BlurColors(0);
  builder.BlurColors(1);
  builder.SplitGroundVertices();
  builder.CollectGroundQuads();
  builder.SplitWaterVertices();
  builder.CollectWaterQuads();
  EXPECT_TRUE(builder.GroundQuadTriangles_v.empty());
  EXPECT_TRUE(builder.WaterQuadTriangles_v.empty());
  // The index keeps its full size of 18 entries even when the quad lists are empty.
  EXPECT_EQ(std::count(builder.GroundQuadIndex_v.begin(), builder.GroundQuadIndex_v.end(), -1), 2 * m * m);
}

} // namespace
