// The terrain steps: gradient noise, heights, triangle neighbours, smoothing,
// height shapes with their bitmaps, the shore fade and normals.
#include "landscape/ZLandscapeBmp.h"
#include "landscape/ZLandscapeBuilder.h"

#include "platform/WhClock.h"
#include "platform/WhRandom.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <set>
#include <vector>

namespace {

// At a lattice point the offset to that corner is zero and so are the weights of the other
// corners, so the noise vanishes whatever gradients were drawn. The ranges cross 0 and 256, where
// the table index wraps.
TEST(LandscapeNoise, ZeroAtEveryLatticePoint) {
  ZSRand(99);
  ZLandscapeBuilder::InitGradientNoise();
  ZLandscapeBuilder::NoiseTables().Unbuilt_b = 0;
  for (int x = -40; x <= 300; x += 7)
    for (int y = -40; y <= 300; y += 11) EXPECT_EQ(ZLandscapeBuilder::GradientNoise2(static_cast<float>(x), static_cast<float>(y)), 0.0f);
}

TEST(LandscapeNoise, MatchesTheGradientFormulaOnFixedTables) {
  ZLandscapeNoiseTables& t = ZLandscapeBuilder::NoiseTables();
  // The tables are shared by the whole process, so they are copied here and put back at the end.
  // The check between is an EXPECT, which carries on after a failure, so the restore still runs.
  const ZLandscapeNoiseTables saved = t;
  for (int i = 0; i < ZLandscapeNoiseTables::Count; ++i) {
    // 37 is odd, so 256 entries in a row hold each number from 0 to 255 once, and the pattern then
    // repeats. The cosine and sine of one angle make each gradient a unit vector.
    t.P[i] = (i * 37 + 11) % 256;
    t.G2[i][0] = std::cos(static_cast<float>(i));
    t.G2[i][1] = std::sin(static_cast<float>(i));
  }
  t.Unbuilt_b = 0;
  const float points[][2] = {{0.25f, 0.75f}, {3.5f, 1.125f}, {-2.375f, 7.625f}, {255.5f, 0.5f}};
  for (const auto& p : points) {
    const double px = std::floor(static_cast<double>(p[0])), py = std::floor(static_cast<double>(p[1]));
    // Adding 4096, which is 16 x 256, makes small negative cells positive before the mask without
    // changing the result: -2.375 floors to -3, then 4093 & 255 = 253, with rx = 0.625.
    const int bx = static_cast<int>(static_cast<long long>(px) + 4096) & 255;
    const int by = static_cast<int>(static_cast<long long>(py) + 4096) & 255;
    const double rx = p[0] - px, ry = p[1] - py;
    auto grad = [&](int cx, int cy, double dx, double dy) {
      // The column picks an entry of P, which is added to the row to pick a second one. The sum
      // can reach 255 + 255 = 510, so P has to run on past its first 256 entries.
      const int g = t.P[t.P[(bx + cx) & 255] + ((by + cy) & 255)];
      return t.G2[g][0] * dx + t.G2[g][1] * dy;
    };
    // Smooth weight from 0 to 1 with no slope at either end: 0.25 gives 0.0625 x 2.5 = 0.15625.
    auto fade = [](double v) { return v * v * (3 - 2 * v); };
    const double a = grad(0, 0, rx, ry) + fade(rx) * (grad(1, 0, rx - 1, ry) - grad(0, 0, rx, ry));
    const double b = grad(0, 1, rx, ry - 1) + fade(rx) * (grad(1, 1, rx - 1, ry - 1) - grad(0, 1, rx, ry - 1));
    EXPECT_NEAR(ZLandscapeBuilder::GradientNoise2(p[0], p[1]), a + fade(ry) * (b - a), 2e-4) << p[0] << ", " << p[1];
  }
  t = saved;
}

TEST(LandscapeNoise, TheFirstMapOfAProcessBuildsTheTablesTwice) {
  WhManualClock clock;
  clock.Now = 123456789LL * 1000000;
  WhScopedClock use(&clock);
  auto tablesAfter = [](bool unbuilt) {
    ZLandscapeBuilder builder;
    builder.GridSize = 3;
    ZLandscapeBuilder::NoiseTables().Unbuilt_b = unbuilt ? 1 : 0;
    builder.GenerateHeights();
    return std::vector<int>(ZLandscapeBuilder::NoiseTables().P, ZLandscapeBuilder::NoiseTables().P + 514);
  };
  auto tablesOf = [](int builds) {
    // The clock stands still, so this seed equals the one a map takes from the time. Seeding
    // happens once: a second build goes on with the random numbers the first left, and so ends in
    // other tables.
    ZSRand(timeGetTime());
    for (int i = 0; i < builds; ++i) ZLandscapeBuilder::InitGradientNoise();
    return std::vector<int>(ZLandscapeBuilder::NoiseTables().P, ZLandscapeBuilder::NoiseTables().P + 514);
  };
  const std::vector<int> first = tablesAfter(true);
  const std::vector<int> later = tablesAfter(false);
  EXPECT_EQ(first, tablesOf(2));
  EXPECT_EQ(later, tablesOf(1));
  EXPECT_NE(first, later);
  EXPECT_EQ(ZLandscapeBuilder::NoiseTables().Unbuilt_b, 0);
}

TEST(LandscapeHeights, EqualHeightLimitsGiveFlatGroundAndSlotOrderedTriangles) {
  ZLandscapeBuilder builder;
  builder.GridSize = 4;
  // Equal limits leave the noise no range, so the heights are known without knowing the tables.
  builder.MinHeight = builder.MaxHeight = 1.5f;
  builder.GenerateHeights();
  ASSERT_EQ(builder.GroundVertices_v.size(), 16u);
  for (const ZLandscapeVertex& v : builder.GroundVertices_v) {
    EXPECT_EQ(v.y, 1.5f);
    EXPECT_EQ(v.Color, 0xFFFFFFFFu);
  }
  EXPECT_EQ(builder.GroundVertices_v[6].x, 2.0f); // vertex x + z n
  EXPECT_EQ(builder.GroundVertices_v[6].z, 1.0f);
  ASSERT_EQ(builder.GroundTriangles_v.size(), 18u);
  // Slot s = x (n - 1) + z: quad (1, 2) is slot 5.
  const ZLandscapeTriangle& a = builder.GroundTriangles_v[10];
  const ZLandscapeTriangle& b = builder.GroundTriangles_v[11];
  // Vertices count along x first but slots along z first. Quad (1, 2) starts at vertex 1 + 2 x 4 =
  // 9, its neighbour in x is 10, and the next row has 13 and 14; both triangles share the diagonal
  // 10-13.
  EXPECT_EQ(std::vector<int>(a.v, a.v + 3), (std::vector<int>{9, 13, 10}));
  EXPECT_EQ(std::vector<int>(b.v, b.v + 3), (std::vector<int>{10, 13, 14}));
}

TEST(LandscapeAdjacency, TwoByTwoGridHasOneQuad) {
  ZLandscapeBuilder builder;
  builder.GridSize = 2;
  // No heights are generated first: the lists come from GridSize alone. The argument picks the
  // list, 0 for the ground and 1 for the water.
  builder.BuildAdjacency(0);
  ASSERT_EQ(builder.GroundAdjacency_v.size(), 2u);
  EXPECT_EQ(builder.GroundAdjacency_v[0], std::vector<std::int32_t>{1});
  EXPECT_EQ(builder.GroundAdjacency_v[1], std::vector<std::int32_t>{0});
}

TEST(LandscapeAdjacency, ListsAreTheTrianglesSharingAnEdge) {
  ZLandscapeBuilder builder;
  builder.GridSize = 5;
  builder.GenerateHeights();
  builder.BuildAdjacency(1);
  const std::vector<ZLandscapeTriangle>& t = builder.GroundTriangles_v;
  ASSERT_EQ(builder.WaterAdjacency_v.size(), t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    // The reference compares the triangles pair by pair: two shared vertices make a shared edge,
    // one is only a touching corner.
    std::set<std::int32_t> expected;
    for (size_t j = 0; j < t.size(); ++j) {
      int shared = 0;
      for (int a : t[i].v)
        for (int b : t[j].v) shared += a == b ? 1 : 0;
      if (j != i && shared == 2) expected.insert(static_cast<std::int32_t>(j));
    }
    const std::vector<std::int32_t>& listed = builder.WaterAdjacency_v[i];
    EXPECT_EQ(std::set<std::int32_t>(listed.begin(), listed.end()), expected) << i;
    // A set hides repeats, so the length is compared as well to catch a neighbour listed twice.
    EXPECT_EQ(listed.size(), expected.size()) << i;
  }
}

TEST(LandscapeSmoothing, StampSkipsRoadsAndShapesThenAveraging) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 6);
  WhHeightAt(builder, 1, 1) = 6.0f;
  WhMarkAt(builder, 1, 1) = ZLandscapeMark_Respawn;
  WhHeightAt(builder, 4, 4) = 2.0f;
  WhMarkAt(builder, 4, 4) = ZLandscapeMark_Road;
  WhHeightAt(builder, 3, 3) = 2.0f;
  WhMarkAt(builder, 3, 3) = ZLandscapeMark_Road; // a road cell not listed: never overwritten
  WhHeightAt(builder, 5, 0) = 9.0f;
  WhMarkAt(builder, 5, 0) = ZLandscapeMark_Shape; // listed but not stamped
  // A cell is listed as x + z x 6: (1, 1) is 7, (4, 4) is 28, and 5 is (5, 0).
  builder.MarkedCells_v = {1 + 1 * 6, 4 + 4 * 6, 5};
  // No averaging passes, so this call shows the stamping by itself.
  builder.SmoothPasses = 0;
  builder.SmoothHeights();
  // Rows are z. The respawn height spreads two cells, to x and z 0 to 3, the road height to 2 to
  // 5. Where they meet, (3, 2) and (2, 3) end with the road's 2, while (2, 2), diagonal to both,
  // keeps 6. The shape at (5, 0) leaves its neighbours at 0.
  const float expected[6][6] = {
      {6, 6, 6, 6, 0, 9}, {6, 6, 6, 6, 0, 0}, {6, 6, 6, 2, 2, 2},
      {6, 6, 2, 2, 2, 2}, {0, 0, 2, 2, 2, 2}, {0, 0, 2, 2, 2, 2},
  };
  for (int z = 0; z < 6; ++z)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(WhHeightAt(builder, x, z), expected[z][x]) << x << ", " << z;

  builder.MarkedCells_v.clear();
  builder.SmoothPasses = 1;
  builder.SmoothHeights();
  EXPECT_FLOAT_EQ(WhHeightAt(builder, 5, 0), 9.0f / 4.0f); // a corner averages 4 values
  EXPECT_FLOAT_EQ(WhHeightAt(builder, 0, 5), 0.0f);
  EXPECT_FLOAT_EQ(WhHeightAt(builder, 1, 1), 6.0f);
  // The old heights around (2, 2) are 6 + 6 + 6, 6 + 6 + 2 and 6 + 2 + 2, which is 42.
  EXPECT_FLOAT_EQ(WhHeightAt(builder, 2, 2), 42.0f / 9.0f); // from the old heights, not the new ones
  EXPECT_FLOAT_EQ(WhHeightAt(builder, 4, 0), 21.0f / 6.0f); // an edge averages 6
}

class LandscapeShapeTest : public ::testing::Test {
protected:
  std::string Bitmap(const char* name, int w, int h, std::uint8_t value) {
    const std::vector<unsigned char> bytes = WhMakeShapeBmp(w, h, [value](int, int) { return value; });
    WhWriteFuzzSeed("landscape_bmp", name, std::string(bytes.begin(), bytes.end()));
    return Folder.Write(name, bytes);
  }
  ZLandscapeHeightShape Shape(const std::string& bitmap, float x, float z, float size, float depth) {
    ZLandscapeHeightShape s;
    s.x = x;
    s.z = z;
    s.MinSizeX = s.MaxSizeX = s.MinSizeZ = s.MaxSizeZ = size;
    s.MinDepth = s.MaxDepth = depth;
    s.Shape = bitmap.c_str();
    return s;
  }
  WhTempFolder Folder;
  ZLandscapeBuilder Builder;
};

TEST_F(LandscapeShapeTest, ANeutralShapeMarksItsRectangleAndKeepsOthersAway) {
  WhPrepareGrid(Builder, 40);
  const std::string flat = Bitmap("flat.bmp", 5, 5, 127);
  const std::string hill = Bitmap("hill.bmp", 2, 3, 200);
  // The size comes from the shape, not the bitmap: 5 x 5 pixels cover 4 x 4 cells. The first shape
  // takes 5 to 8 in both directions, the second would start 4 cells further on, and the last, at
  // 38 with size 3, reaches for column 40, which a grid of 40 lacks.
  Builder.HeightShapes_v = {Shape(flat, 5, 5, 4, 50), Shape(hill, 12, 5, 3, 127), Shape(hill, 25, 25, 3, 127),
                            Shape(hill, 38, 38, 3, 127)};
  Builder.ApplyHeightShapes();
  int shapeCells = 0;
  for (int z = 0; z < 40; ++z)
    for (int x = 0; x < 40; ++x) shapeCells += WhMarkAt(Builder, x, z) == ZLandscapeMark_Shape ? 1 : 0;
  EXPECT_EQ(shapeCells, 16 + 9 + 4); // the last shape is cut by the grid's edge
  EXPECT_EQ(Builder.MarkedCells_v.size(), 29u);
  EXPECT_EQ(WhMarkAt(Builder, 8, 8), ZLandscapeMark_Shape);
  EXPECT_EQ(WhHeightAt(Builder, 8, 8), 0.0f);   // 127 changes no height
  EXPECT_EQ(WhMarkAt(Builder, 12, 5), 0);        // within 10 cells of the first: refused 11 times
  EXPECT_FLOAT_EQ(WhHeightAt(Builder, 26, 26), 73.0f); // (200 - 127) x 127 / 127
  EXPECT_FLOAT_EQ(WhHeightAt(Builder, 39, 39), 73.0f);
}

TEST_F(LandscapeShapeTest, AShapeOverADiscIsRefusedWhereItsByteIsNot127) {
  WhPrepareGrid(Builder, 30);
  WhMarkAt(Builder, 20, 20) = ZLandscapeMark_Respawn;
  const std::string hill = Bitmap("hill.bmp", 4, 4, 60);
  // The shape covers 19 to 21 both ways, and so the mark at (20, 20). Byte 60 would change the
  // height there, so the whole shape is refused and no cell is listed.
  EXPECT_FALSE(Builder.ApplyHeightShape(Shape(hill, 19, 19, 3, 10)));
  EXPECT_TRUE(Builder.MarkedCells_v.empty());
  // A shape fully outside the grid touches nothing and succeeds.
  EXPECT_TRUE(Builder.ApplyHeightShape(Shape(hill, -90000, 5, 3, 10)));
  // Random placement needs the shape smaller than the grid.
  ZLandscapeHeightShape wide = Shape(hill, 0, 0, 30, 10);
  wide.Random_b = 1;
  EXPECT_FALSE(Builder.ApplyHeightShape(wide));
  wide.MinSizeX = wide.MaxSizeX = wide.MinSizeZ = wide.MaxSizeZ = 3;
  // Freed so that no drawn position can meet the mark; the 9 listed cells then show that the
  // random shape lies wholly inside the grid.
  WhMarkAt(Builder, 20, 20) = ZLandscapeMark_Free;
  ZSRand(5);
  EXPECT_TRUE(Builder.ApplyHeightShape(wide));
  EXPECT_EQ(Builder.MarkedCells_v.size(), 9u);
}

// Counts the opens of one file (inotify queues them as they happen, with a close between two opens so that
// none is folded into the one before).
class WhOpenCounter {
public:
  // The file must exist by now, or the watch fails and Ready() is false. IN_NONBLOCK lets the read
  // in Opens() come back at once when nothing is queued.
  explicit WhOpenCounter(const std::string& path) : Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (Fd >= 0) Watch = inotify_add_watch(Fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  }
  ~WhOpenCounter() {
    if (Fd >= 0) close(Fd);
  }
  bool Ready() const { return Fd >= 0 && Watch >= 0; }
  // Drains the queue and returns the opens since construction; Count is kept, so a later call adds
  // to the earlier total.
  int Opens() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(Fd, buffer, sizeof buffer);
      if (got <= 0) return Count;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++Count;
        // Records vary in length: a name of len bytes may follow the header, so the step has to
        // include it.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

private:
  int Fd = -1;
  int Watch = -1;
  int Count = 0;
};

TEST_F(LandscapeShapeTest, AShapeIsReadOnceForAllItsAttemptsAndStampsAsBefore) {
  const std::string hill = Bitmap("hill.bmp", 8, 8, 190);
  // A fixed shape over a respawn mark never fits; a random one fits only right of x = 30, so it is
  // refused a few times before (or without) its stamp.
  ZLandscapeHeightShape random = Shape(hill, 0, 0, 4, 20);
  random.Random_b = 1;
  // A range of depths makes the stamped heights depend on the random sequence too, so a changed
  // order of draws shows in them.
  random.MaxDepth = 60;
  const std::vector<ZLandscapeHeightShape> shapes = {Shape(hill, 18, 18, 4, 20), random};
  auto prepare = [](ZLandscapeBuilder& b) {
    WhPrepareGrid(b, 40);
    for (int z = 0; z < 40; ++z)
      for (int x = 0; x < 30; ++x) WhMarkAt(b, x, z) = ZLandscapeMark_Respawn;
  };
  for (const unsigned seed : {1u, 7u, 23u}) {
    SCOPED_TRACE(seed);
    ZLandscapeBuilder built;
    prepare(built);
    built.HeightShapes_v = shapes;
    WhOpenCounter counter(hill);
    ASSERT_TRUE(counter.Ready());
    ZSRand(seed);
    built.ApplyHeightShapes();
    // The next number tells how far the sequence has been drawn: a reference that drew more or
    // fewer times would stand at another place in it.
    const int drawnAfter = ZRand();
    EXPECT_EQ(counter.Opens(), 2); // one read for each shape, however many attempts it took

    // The same attempts, each reading the file afresh: the same draws, heights and marks.
    ZLandscapeBuilder reference;
    prepare(reference);
    ZSRand(seed);
    // Repeats a shape until it is stamped or its attempts run out. This runs after Opens() was
    // read, so its own reads do not count.
    for (const ZLandscapeHeightShape& shape : shapes)
      for (int attempt = 0; attempt < ZLandscapeBuilder::ShapeAttempts; ++attempt)
        if (reference.ApplyHeightShape(shape)) break;
    EXPECT_EQ(ZRand(), drawnAfter);
    EXPECT_EQ(built.MarkedCells_v, reference.MarkedCells_v);
    for (int z = 0; z < 40; ++z)
      for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(WhHeightAt(built, x, z), WhHeightAt(reference, x, z)) << x << ", " << z;
        EXPECT_EQ(WhMarkAt(built, x, z), WhMarkAt(reference, x, z)) << x << ", " << z;
      }
  }
}

TEST_F(LandscapeShapeTest, LoadBmpReadsRowsTopFirstAndRefusesOtherForms) {
  const std::vector<unsigned char> good = WhMakeShapeBmp(3, 2, [](int x, int y) { return static_cast<std::uint8_t>(x + 10 * y); });
  int w = 0, h = 0, bpp = 0;
  std::vector<std::uint8_t> pixels;
  // Success is 0 and refusal -1. bpp comes back in bytes, 3 for 24 bits, and a row of 9 bytes is
  // padded to 12.
  ASSERT_EQ(ZLandscapeBuilder::LoadBmp(Folder.Write("good.bmp", good).c_str(), w, h, bpp, pixels), 0);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(bpp, 3);
  ASSERT_EQ(pixels.size(), 24u); // stride 12
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[2 * 3], 2);
  EXPECT_EQ(pixels[12 + 1 * 3], 11);

  // Overwrites bytes in a copy of the good file without making it longer, so the patch must end
  // within it.
  auto patched = [&](size_t at, std::vector<unsigned char> bytes) {
    std::vector<unsigned char> out = good;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
  };
  struct Case {
    const char* Name;
    std::vector<unsigned char> Bytes;
  };
  // The patches hit BMP fields at their fixed offsets, low byte first: 10 pixel offset, 14 header
  // size, 18 width, 28 bits per pixel, 30 compression. So {0, 1, 0, 0} is 256, past the end of
  // this small file, and the width {0x01, 0x21, 0, 0} is 8449.
  const Case cases[] = {
      {"signature", patched(0, {'B', 'A'})},
      {"offset below the header", patched(10, {40, 0, 0, 0})},
      {"offset past the end", patched(10, {0, 1, 0, 0})},
      {"8 bits without a palette", patched(28, {8, 0})},
      {"32 bits", patched(28, {32, 0})},
      {"4 bits", patched(28, {4, 0})},
      {"unknown header", patched(14, {13, 0, 0, 0})},
      {"header past the end", patched(14, {0, 1, 0, 0})},
      {"compressed", patched(30, {1, 0, 0, 0})},
      {"no width", patched(18, {0, 0, 0, 0})},
      {"too wide", patched(18, {0x01, 0x21, 0, 0})},
      {"truncated rows", std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 30)},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    WhWriteFuzzSeed("landscape_bmp", c.Name, std::string(c.Bytes.begin(), c.Bytes.end()));
    EXPECT_EQ(ZLandscapeBuilder::LoadBmp(Folder.Write("bad.bmp", c.Bytes).c_str(), w, h, bpp, pixels), -1) << c.Name;
  }
  EXPECT_EQ(ZLandscapeBuilder::LoadBmp(Folder.File("missing.bmp").c_str(), w, h, bpp, pixels), -1);
}

// A BMP of the given form holding value(x, y) (row 0 at the top): header size 12
// (OS/2 1.x), 16 or 64 (OS/2 2.x), 40 or 124 (Windows), 8-bit pixels with a grey
// palette of `colours` entries (0: all 256) or 24-bit grey pixels, rows stored
// bottom-up or top-down.
std::vector<unsigned char> FormBmp(std::uint32_t header, int bits, bool topDown, int w, int h,
                                   const std::function<std::uint8_t(int, int)>& value, std::uint32_t colours = 0) {
  std::vector<unsigned char> out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto u16 = [&](unsigned v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  u32(header);
  // This header has 16-bit sizes and no sign to mark the row order, so topDown must be false with
  // it.
  if (header == 12) {
    u16(static_cast<unsigned>(w));
    u16(static_cast<unsigned>(h));
    u16(1);
    u16(static_cast<unsigned>(bits));
  } else {
    u32(static_cast<std::uint32_t>(w));
    u32(static_cast<std::uint32_t>(topDown ? -h : h));
    u16(1);
    u16(static_cast<unsigned>(bits));
    out.resize(14 + header, 0);
    // Only a header of 36 bytes or more reaches the colour count at offset 32; with a shorter one,
    // colours must stay 0, which writes the full 256.
    if (header >= 36) out[14 + 32] = static_cast<unsigned char>(colours); // colours used (below 256 here)
  }
  if (bits == 8) {
    const std::uint32_t entries = colours == 0 ? 256 : colours;
    for (std::uint32_t i = 0; i < entries; ++i) {
      // Entry i is grey i, so a pixel's index is also its value. OS/2 1.x entries have three
      // bytes, the others a fourth.
      for (int c = 0; c < 3; ++c) out.push_back(static_cast<unsigned char>(i));
      if (header != 12) out.push_back(0);
    }
  }
  const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
  // The offset is known only now that the palette is written: 14 + 40 + 256 x 4 = 1078 for a
  // 40-byte header with all colours.
  for (int c = 0; c < 4; ++c) out[10 + static_cast<size_t>(c)] = static_cast<unsigned char>(offset >> (8 * c));
  // Rows are padded to a multiple of four: three pixels go from 9 bytes to 12 at 24 bits, and from
  // 3 to 4 at 8 bits.
  const size_t stride = (static_cast<size_t>(w) * static_cast<size_t>(bits) / 8 + 3) & ~static_cast<size_t>(3);
  out.resize(offset + stride * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    unsigned char* row = out.data() + offset + stride * static_cast<size_t>(topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bits / 8; ++c) row[x * bits / 8 + c] = value(x, y);
  }
  return out;
}

// Every BMP form the layer images read is a height shape too, read by its pixel
// values; what cannot be read ends the build with the layer images' message.
TEST_F(LandscapeShapeTest, EveryBmpFormTheLayerImagesReadIsAShapeAndOthersEndTheBuild) {
  // The six values run from 97 to 167 and all differ, so a flipped or shifted image fails. They
  // fit a palette of 200 colours and lie past one of 16, which the refusal below relies on.
  const auto value = [](int x, int y) { return static_cast<std::uint8_t>(127 + 20 * x - 30 * y); };
  const auto shapeOf = [this](const std::string& path) { // 3 x 2 cells at (2, 2), amplitude 127
    // Amplitude 127 cancels the division by 127, so a cell's height is its value less 127: 167
    // gives 40, 97 gives -30.
    ZLandscapeHeightShape s = Shape(path, 2, 2, 3, 127);
    s.MinSizeZ = s.MaxSizeZ = 2;
    return s;
  };
  struct Form {
    const char* Name;
    std::uint32_t Header;
    int Bits;
    bool TopDown;
    std::uint32_t Colours;
  };
  const Form forms[] = {{"24-bit", 40, 24, false, 0},         {"24-bit top-down", 40, 24, true, 0},
                        {"8-bit palette", 40, 8, false, 0},   {"8-bit palette top-down", 40, 8, true, 0},
                        {"8-bit, 200 colours", 40, 8, false, 200}, {"OS/2 1.x 8-bit", 12, 8, false, 0},
                        {"OS/2 1.x 24-bit", 12, 24, false, 0}, {"OS/2 2.x", 64, 8, false, 0},
                        {"OS/2 2.x short", 16, 24, true, 0},  {"Windows v5 8-bit", 124, 8, true, 0}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.Name);
    const std::vector<unsigned char> bytes = FormBmp(f.Header, f.Bits, f.TopDown, 3, 2, value, f.Colours);
    WhWriteFuzzSeed("landscape_bmp", std::string("form ") + f.Name, std::string(bytes.begin(), bytes.end()));
    const std::string path = Folder.Write("form.bmp", bytes);
    // As a layer image: grey pixels, top row first.
    ZLandscapeBmp image;
    ASSERT_TRUE(image.Read(path.c_str())) << image.Problem("layer image", path.c_str());
    ASSERT_EQ(image.Width, 3);
    ASSERT_EQ(image.Height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(image.Pixel(x, y)[c], value(x, y)) << x << ", " << y;
    // As a height shape, 3 x 2 cells over the 3 x 2 pixels: height = value - 127.
    ZLandscapeBuilder builder;
    WhPrepareGrid(builder, 12);
    ASSERT_TRUE(builder.ApplyHeightShape(shapeOf(path)));
    for (int l = 0; l < 2; ++l)
      for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(WhHeightAt(builder, 2 + k, 2 + l), static_cast<float>(value(k, l) - 127)) << k << ", " << l;
  }

  // A pixel past an 8-bit palette, a compressed file and a missing one: the
  // build ends with the message a layer image gets, and stamps nothing.
  std::vector<unsigned char> outside = FormBmp(40, 8, false, 3, 2, value, 16);
  std::vector<unsigned char> compressed = FormBmp(40, 24, false, 3, 2, value);
  compressed[30] = 1;
  const std::pair<std::string, std::string> bad[] = {{Folder.Write("outside.bmp", outside), "a pixel outside its palette"},
                                                     {Folder.Write("rle.bmp", compressed), "compressed pixels"},
                                                     {Folder.File("missing.bmp"), "no such file"}};
  for (const auto& [path, why] : bad) {
    SCOPED_TRACE(why);
    ZLandscapeBmp image;
    ASSERT_FALSE(image.Read(path.c_str()));
    const std::string layerMessage = image.Problem("layer image", path.c_str());
    EXPECT_NE(layerMessage.find(why), std::string::npos) << layerMessage;
    ZLandscapeBuilder builder;
    WhPrepareGrid(builder, 12);
    builder.HeightShapes_v = {shapeOf(path)};
    try {
      // The error is thrown as a ZString, and its text has to match the message of the failed
      // image above, with only the subject changed.
      builder.ApplyHeightShapes();
      ADD_FAILURE() << "the shape was dropped without a word";
    } catch (const ZString& e) {
      EXPECT_EQ(std::string(e.c_str()), "Build error: " + image.Problem("the shape", path.c_str()) + "\n");
    }
    EXPECT_TRUE(builder.MarkedCells_v.empty());
  }
}

TEST(LandscapeWater, ShoreFadeAndNormals) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 6);
  // The ground lies at -5 except at (0, 0), so the alphas below follow from the distance to that
  // corner.
  for (ZLandscapeVertex& v : builder.GroundVertices_v) v.y = -5.0f;
  WhHeightAt(builder, 0, 0) = 0.0f;
  builder.Schema.WaterColor[0] = 0.5f;
  builder.Schema.WaterColor[3] = 1.0f;
  builder.GenerateWater();
  ASSERT_EQ(builder.WaterVertices_v.size(), 36u);
  // The first colour component lands in the low byte, 0.5 x 255 cut to 127 = 0x7F, and the fourth
  // is the alpha in the high byte.
  EXPECT_EQ(builder.WaterVertices_v[7].Color, 0xFF00007Fu);
  EXPECT_EQ(builder.WaterVertices_v[7].ny, 1.0f);
  builder.FadeWaterEdge();
  auto alpha = [&](int x, int z) { return builder.WaterVertices_v[static_cast<size_t>(x + z * 6)].Color >> 24; };
  EXPECT_EQ(alpha(0, 0), 0u);
  EXPECT_EQ(alpha(1, 0), 180u);   // sin(1 x 0.5 x 1.5707945) x 255
  EXPECT_EQ(alpha(1, 1), 228u);   // at the square root of 2
  EXPECT_EQ(alpha(2, 0), 255u);   // full again at 2 units
  EXPECT_EQ(alpha(2, 1), 255u);   // beyond 2 units: unchanged
  EXPECT_EQ(builder.WaterVertices_v[1].Color & 0xFFFFFFu, 0x7Fu);

  // Normals of a slope rising along x: (-1, 1, 0) / sqrt(2) everywhere; flat ground gives (0, 1, 0).
  for (int z = 0; z < 6; ++z)
    for (int x = 0; x < 6; ++x) WhHeightAt(builder, x, z) = static_cast<float>(x);
  builder.GroundTriangles_v.clear();
  builder.MinHeight = builder.MaxHeight = 0.0f;
  // GenerateHeights is needed for its triangles but writes flat heights of its own, so the slope
  // is set aside and put back before the normals are computed.
  std::vector<ZLandscapeVertex> slope = builder.GroundVertices_v;
  builder.GenerateHeights();
  builder.GroundVertices_v = slope;
  builder.ComputeNormals();
  // The whole slope is one plane, so the vertices at the edges, with fewer triangles, get the same
  // normal as those inside.
  for (const ZLandscapeVertex& v : builder.GroundVertices_v) {
    EXPECT_NEAR(v.nx, -0.70710678f, 1e-5);
    EXPECT_NEAR(v.ny, 0.70710678f, 1e-5);
    EXPECT_NEAR(v.nz, 0.0f, 1e-5);
  }
}

} // namespace
