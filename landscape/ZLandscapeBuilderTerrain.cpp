// The terrain steps of the build: gradient noise, heights, the plateau, water,
// height shapes stamped from bitmaps, smoothing, the shore fade, normals and
// the triangle neighbours.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapeBmp.h"
#include "landscape/ZLandscapeTokens.h"
#include "platform/WhClock.h"
#include "platform/WhPath.h"
#include "platform/WhRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Shapes the landscape in place: GenerateHeights seeds ZRand and creates the ground arrays, and
// the later steps change heights or add water, colours, normals and neighbour lists on top. A
// vertex (x, z) is stored at x + z * GridSize, while the triangle pair of a cell starts at 2 * (x
// * (GridSize - 1) + z). CellMarks_p and MarkedCells_v connect stamping and smoothing: a shape
// reads them to keep its distance and adds its own cells, and SmoothHeights spreads heights out
// from them. FadeWaterEdge needs both the ground and the water arrays, and ComputeNormals has to
// follow the last height change or the normals describe older ground.
constexpr std::uint8_t kShapeNeutral = 127; // a shape byte that changes no height
constexpr float kShapeKeepAway = 10.0f;     // cells a shape keeps from every marked cell

// (rand() mod 512 - 256) / 256: one gradient component.
float GradientComponent() {
  return static_cast<float>(ZRand() % (ZLandscapeNoiseTables::Base * 2) - ZLandscapeNoiseTables::Base) /
         static_cast<float>(ZLandscapeNoiseTables::Base);
}

// Divides by the length; a zero vector (both draws 256) stays zero instead of becoming no number.
template <int N>
void NormalizeGradient(float (&v)[N]) {
  // The array reference lets N follow from the argument, so the same code serves the two-component
  // G2 and the three-component G3 entries.
  float sum = 0.0f;
  for (float c : v) sum += c * c;
  const float length = std::sqrt(sum);
  if (!(length > 0.0f)) return;
  for (float& c : v) c /= length;
}

// The slope is zero at t = 0 and t = 1, so neighbouring noise cells join without a crease;
// SCurve(0.25) is 0.15625 and SCurve(0.5) is 0.5.
float SCurve(float t) { return t * t * (3.0f - 2.0f * t); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }

// The first range [from, to) of loop indices the plateau and disc loops visit, limited to the grid.
struct GridRange {
  long long From;
  long long To;
};

// x from truncate(centre - r) while x < centre + r, limited to 0 .. n - 1.
GridRange DiscRange(float centre, float r, int n) {
  // To is exclusive. Centre 10 with r 2.5 gives 7 to 13, visiting 7 through 12; with r 2,
  // floor(12) equals the limit, so the decrement leaves 8 to 12, visiting 8 through 11. A disc
  // wholly off the grid yields From >= To and an empty loop.
  const long long first = static_cast<long long>(centre - r);
  long long last = static_cast<long long>(std::floor(centre + r));
  if (static_cast<float>(last) >= centre + r) --last; // the loop stops before centre + r
  return {std::max<long long>(first, 0), std::min<long long>(last + 1, n)};
}

// Component 0 lands in the lowest byte and component 3 in the top byte, which FadeWaterEdge reads
// as alpha; {1, 0, 0, 1} packs to 0xFF0000FF. The mask wraps instead of clamping, so a component
// of 2 gives 510 & 0xFF = 254.
std::uint32_t PackColor(const float* rgba) {
  std::uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t channel = static_cast<std::uint32_t>(ZLandscapeTokens::ToInt32(rgba[i] * 255.0f)) & 0xFFu;
    packed |= channel << (8 * i);
  }
  return packed;
}

} // namespace

// ---------------------------------------------------------------------------
// Gradient noise

ZLandscapeNoiseTables& ZLandscapeBuilder::NoiseTables() {
  // One set of tables is shared by all builders in the process, so rebuilding them changes the
  // noise for every later caller.
  static ZLandscapeNoiseTables tables;
  return tables;
}

void ZLandscapeBuilder::InitGradientNoise() {
  ZLandscapeNoiseTables& t = NoiseTables();
  constexpr int B = ZLandscapeNoiseTables::Base;
  int i = 0;
  for (i = 0; i < B; ++i) {
    t.P[i] = i;
    t.G1[i] = GradientComponent();
    for (float& c : t.G2[i]) c = GradientComponent();
    NormalizeGradient(t.G2[i]);
    for (float& c : t.G3[i]) c = GradientComponent();
    NormalizeGradient(t.G3[i]);
  }
  // Shuffling by swaps keeps P a permutation of 0 to Base - 1, so each value picked from it is a
  // valid index for the next lookup.
  for (i = B - 1; i > 0; --i) {
    const int j = ZRand() % B;
    std::swap(t.P[i], t.P[j]);
  }
  // The tables are repeated past Base so that a sum such as P[bx0] + by0, at most 255 + 255 = 510,
  // can be looked up without wrapping. The loop must run upwards: its last two steps read entries
  // Base and Base + 1, which its first two steps wrote.
  for (i = 0; i < B + 2; ++i) {
    t.P[B + i] = t.P[i];
    t.G1[B + i] = t.G1[i];
    t.G2[B + i][0] = t.G2[i][0];
    t.G2[B + i][1] = t.G2[i][1];
    for (int k = 0; k < 3; ++k) t.G3[B + i][k] = t.G3[i][k];
  }
}

float ZLandscapeBuilder::GradientNoise2(float x, float y) {
  ZLandscapeNoiseTables& t = NoiseTables();
  // InitGradientNoise leaves this flag alone, so the first sample taken while it is set draws the
  // tables anew and moves the ZRand sequence on.
  if (t.Unbuilt_b) {
    t.Unbuilt_b = 0;
    InitGradientNoise();
  }
  constexpr float offset = 4096.0f;
  constexpr int mask = ZLandscapeNoiseTables::Base - 1;
  // The offset keeps the sum positive for inputs above -4096, where the integer cast then rounds
  // down. For x = -0.25, tx is 4095.75, the lattice column is 4095 & 255 = 255 and rx0 is 0.75. As
  // 4096 is a multiple of 256, the offset does not shift the pattern, which repeats every 256
  // units.
  const float tx = x + offset;
  const int bx0 = static_cast<int>(tx) & mask;
  const int bx1 = (bx0 + 1) & mask;
  const float rx0 = tx - static_cast<float>(static_cast<int>(tx));
  const float rx1 = rx0 - 1.0f;
  const float ty = y + offset;
  const int by0 = static_cast<int>(ty) & mask;
  const int by1 = (by0 + 1) & mask;
  const float ry0 = ty - static_cast<float>(static_cast<int>(ty));
  const float ry1 = ry0 - 1.0f;

  const int i = t.P[bx0];
  const int j = t.P[bx1];
  const int b00 = t.P[i + by0];
  const int b10 = t.P[j + by0];
  const int b01 = t.P[i + by1];
  const int b11 = t.P[j + by1];

  const float sx = SCurve(rx0);
  const float sy = SCurve(ry0);
  // Each corner contributes its gradient dotted with the offset from that corner to the sample,
  // blended along x and then along y. At a lattice point the offset and both blend weights are
  // zero, so the noise there is exactly 0.
  const float a = Lerp(sx, t.G2[b00][0] * rx0 + t.G2[b00][1] * ry0, t.G2[b10][0] * rx1 + t.G2[b10][1] * ry0);
  const float b = Lerp(sx, t.G2[b01][0] * rx0 + t.G2[b01][1] * ry1, t.G2[b11][0] * rx1 + t.G2[b11][1] * ry1);
  return Lerp(sy, a, b);
}

// ---------------------------------------------------------------------------
// Grids and heights

void ZLandscapeBuilder::FillTriangles(std::vector<ZLandscapeTriangle>& triangles) const {
  const int n = GridSize;
  const int m = n - 1;
  triangles.assign(static_cast<size_t>(2) * m * m, ZLandscapeTriangle());
  for (int x = 0; x < m; ++x) {
    for (int z = 0; z < m; ++z) {
      const size_t slot = static_cast<size_t>(x) * m + z;
      // Both triangles share the diagonal from (x + 1, z) to (x, z + 1) and are wound so that (b -
      // a) x (c - b) points up, which ComputeNormals and the piercing test in FitObjectToGround
      // rely on. With n = 3, cell (1, 0) has slot 2 and gets triangles 4 = {1, 4, 2} and 5 = {2,
      // 4, 5}. BuildAdjacency assumes this same order.
      triangles[2 * slot] = {{x + z * n, x + (z + 1) * n, x + 1 + z * n}};
      triangles[2 * slot + 1] = {{x + 1 + z * n, x + (z + 1) * n, x + 1 + (z + 1) * n}};
    }
  }
}

void ZLandscapeBuilder::GenerateHeights() {
  // The seed comes from the clock, so terrain differs between runs, and the later shape draws
  // continue the same sequence.
  ZSRand(timeGetTime());
  InitGradientNoise();
  const int n = GridSize;
  GroundVertices_v.assign(static_cast<size_t>(n) * n, ZLandscapeVertex());
  for (int z = 0; z < n; ++z) { // row by row, in the order the vertices are stored
    for (int x = 0; x < n; ++x) {
      const float fx = static_cast<float>(x);
      const float fz = static_cast<float>(z);
      // Four octaves, each with twice the frequency and half the weight of the one before. Where x
      // and z are both multiples of 32, every octave falls on a lattice point, so s is 0 and the
      // height is midway between MinHeight and MaxHeight. The sum is not clamped: s outside -1 to
      // 1 gives a height beyond those two.
      const float s = GradientNoise2(fx * 0.03125f, fz * 0.03125f) + 0.5f * GradientNoise2(fx * 0.0625f, fz * 0.0625f) +
                      0.25f * GradientNoise2(fx * 0.125f, fz * 0.125f) + 0.125f * GradientNoise2(fx * 0.25f, fz * 0.25f);
      ZLandscapeVertex& v = GroundVertices_v[static_cast<size_t>(x) + static_cast<size_t>(z) * n];
      v.x = fx;
      v.y = MinHeight + (MaxHeight - MinHeight) * (s + 1.0f) / 2.0f;
      v.z = fz;
      v.Color = 0xFFFFFFFFu;
    }
  }
  FillTriangles(GroundTriangles_v);
}

void ZLandscapeBuilder::FlattenDomainCenter() {
  const float r = DomainCenter.Size / 2.0f;
  const float cx = DomainCenter.x;
  const float cz = DomainCenter.z;
  const GridRange xs = DiscRange(cx, r, GridSize);
  const GridRange zs = DiscRange(cz, r, GridSize);
  for (long long x = xs.From; x < xs.To; ++x) {
    for (long long z = zs.From; z < zs.To; ++z) {
      const float dx = static_cast<float>(x) - cx;
      const float dz = static_cast<float>(z) - cz;
      // The ranges only bound the square around the disc; this strict test cuts out the circle, so
      // a vertex exactly at distance r keeps its height and a Size of 0 flattens nothing.
      if (std::sqrt(dx * dx + dz * dz) < r) GroundVertices_v[static_cast<size_t>(x + z * GridSize)].y = DomainCenter.Base;
    }
  }
}

void ZLandscapeBuilder::GenerateWater() {
  const int n = GridSize;
  const std::uint32_t color = PackColor(Schema.WaterColor);
  WaterVertices_v.assign(static_cast<size_t>(n) * n, ZLandscapeVertex());
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      ZLandscapeVertex& v = WaterVertices_v[static_cast<size_t>(x) + static_cast<size_t>(z) * n];
      v.x = static_cast<float>(x);
      v.z = static_cast<float>(z);
      v.ny = 1.0f;
      v.Color = color;
    }
  }
  FillTriangles(WaterTriangles_v);
}

// ---------------------------------------------------------------------------
// Height shapes

int ZLandscapeBuilder::LoadBmp(const ZString& path, int& width, int& height, int& bytesPerPixel,
                               std::vector<std::uint8_t>& pixels, std::string* problem) {
  // Returns 0 on success and -1 when the file cannot be read, in which case the output arguments
  // stay untouched. An oversized bitmap leaves by the exception from ReadShapeBmp instead.
  ZLandscapeBmp bmp;
  if (!ReadShapeBmp(path, bmp, problem)) return -1;
  width = bmp.Width;
  height = bmp.Height;
  bytesPerPixel = bmp.BytesPerPixel;
  pixels = std::move(bmp.Rows);
  return 0;
}

bool ZLandscapeBuilder::ReadShapeBmp(const ZString& path, ZLandscapeBmp& bmp, std::string* problem) {
  // The one bitmap reader of the layer images: every form it reads comes out as 24-bit rows, top row first.
  if (!bmp.Read(path.c_str())) {
    // An unreadable file is reported by the return value, so the caller decides what follows,
    // whereas an oversized one ends the call with a thrown ZString even when problem is null.
    if (!bmp.TooLarge_b) {
      if (problem != nullptr) *problem = bmp.Problem("the shape", path.c_str());
      return false;
    }
    ZString error;
    error.printf("Build error: the shape '%s' is larger than the largest bitmap (%d x %d)\n", path.c_str(),
                 ZLandscapeBmp::MaxSize, ZLandscapeBmp::MaxSize);
    throw error;
  }
  return true;
}

void ZLandscapeBuilder::ApplyHeightShapes() {
  for (const ZLandscapeHeightShape& shape : HeightShapes_v) {
    // A shape that does not fit is tried 11 times: its bitmap, up to 8192 x 8192, is read and decoded once
    // for all of them, and let go when the shape is done.
    ZLandscapeBmp bitmap;
    // Every attempt draws new extents, and a new place for a random shape, so a retry can succeed
    // where the last one failed. A shape refused on all attempts is left out and the build goes
    // on.
    for (int attempt = 0; attempt < ShapeAttempts; ++attempt)
      if (ApplyHeightShape(shape, bitmap)) break;
  }
}

bool ZLandscapeBuilder::ApplyHeightShape(const ZLandscapeHeightShape& shape) {
  ZLandscapeBmp bitmap;
  return ApplyHeightShape(shape, bitmap);
}

// Returns false when the shape does not fit, before any height or mark has changed, so the caller
// can simply try again. The draws run in the order width, depth, place, amplitude; reordering them
// changes the terrain a given seed produces.
bool ZLandscapeBuilder::ApplyHeightShape(const ZLandscapeHeightShape& shape, ZLandscapeBmp& bitmap) {
  using ZLandscapeTokens::ToInt32;
  const int n = GridSize;
  // Extents and amplitude: the minimum plus rand() mod the truncated range (nothing for a range of 0).
  auto draw = [](float low, float high) {
    std::int32_t value = ToInt32(low);
    if (high != low) {
      const std::int32_t range = ToInt32(high - low);
      // The maximum itself is not reached: 10 to 14 has range 4 and yields 10 through 13.
      if (range != 0) value += ZRand() % range;
    }
    return value;
  };
  const std::int32_t w = draw(shape.MinSizeX, shape.MaxSizeX);
  const std::int32_t d = draw(shape.MinSizeZ, shape.MaxSizeZ);
  long long x0 = 0;
  long long z0 = 0;
  if (shape.Random_b) {
    // This keeps the two divisors below positive. With n = 65 and w = 20, x0 is 0 to 44, so the
    // last column is at most 63 and a random shape is never clipped.
    if (w >= n || d >= n) return false;
    x0 = ZRand() % (n - w);
    z0 = ZRand() % (n - d);
  } else {
    x0 = ToInt32(shape.x);
    z0 = ToInt32(shape.z);
  }
  // The file is read where it always was, after the placement's draws, so that a shape too wide for a
  // random place never reads it and the draws keep their order.
  std::string problem;
  // A width of 0 means the bitmap has not been read yet; later attempts find it filled and skip
  // the file.
  if (bitmap.Width == 0 && !ReadShapeBmp(shape.Shape, bitmap, &problem)) {
    // A shape that cannot be read would be dropped without a word: the build ends, saying why.
    ZString error;
    error.printf("Build error: %s\n", problem.c_str());
    throw error;
  }
  const int bmpWidth = bitmap.Width;
  const int bmpHeight = bitmap.Height;
  const std::vector<std::uint8_t>& pixels = bitmap.Rows;
  const std::int32_t amplitude = draw(shape.MinDepth, shape.MaxDepth);
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const size_t stride = (static_cast<size_t>(bmpWidth) * 3 + 3) & ~static_cast<size_t>(3);

  // Only the cells of the rectangle inside the grid take part.
  const long long kFrom = std::max<long long>(0, -x0);
  const long long kTo = std::min<long long>(w, n - x0);
  const long long lFrom = std::max<long long>(0, -z0);
  const long long lTo = std::min<long long>(d, n - z0);
  auto pixel = [&](long long k, long long l) {
    // Nearest-pixel scaling by whole-number division: a 64-pixel bitmap over w = 16 maps k = 5 to
    // column 20. As k stays below w, the column stays inside the bitmap. Only the first byte of
    // the pixel is used as height.
    const size_t column = static_cast<size_t>(k * bmpWidth / w);
    const size_t row = static_cast<size_t>(l * bmpHeight / d);
    return pixels[column * 3 + row * stride];
  };

  // The whole rectangle is checked before the second pair of loops writes anything; merging the
  // two would leave a half-stamped shape behind on a refusal.
  for (long long k = kFrom; k < kTo; ++k) {
    for (long long l = lFrom; l < lTo; ++l) {
      if (pixel(k, l) == kShapeNeutral) continue;
      const long long cx = x0 + k;
      const long long cz = z0 + l;
      if (CellMarks_p[static_cast<size_t>(cx + cz * n)] != ZLandscapeMark_Free) return false;
      for (const std::int32_t marked : MarkedCells_v) {
        const float dx = static_cast<float>(marked % n - cx);
        const float dz = static_cast<float>(marked / n - cz);
        // The distance is measured in cells and must be at least 10: an offset of (6, 8) is
        // exactly 10 and passes, while (7, 7) is about 9.9 and refuses the shape.
        if (std::sqrt(dx * dx + dz * dz) < kShapeKeepAway) return false;
      }
    }
  }
  // Scaled so that byte 254 raises by the full amplitude and byte 0 lowers by it; 255 goes
  // slightly past, by 128/127 of it.
  const float scale = static_cast<float>(amplitude) * (1.0f / 127.0f);
  for (long long k = kFrom; k < kTo; ++k) {
    for (long long l = lFrom; l < lTo; ++l) {
      const std::int32_t cell = static_cast<std::int32_t>(x0 + k + (z0 + l) * n);
      GroundVertices_v[static_cast<size_t>(cell)].y += static_cast<float>(static_cast<int>(pixel(k, l)) - kShapeNeutral) * scale;
      CellMarks_p[static_cast<size_t>(cell)] = ZLandscapeMark_Shape;
      MarkedCells_v.push_back(cell);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Smoothing, shore fade, normals, neighbours

void ZLandscapeBuilder::SmoothHeights() {
  const int n = GridSize;
  for (const std::int32_t cell : MarkedCells_v) {
    const std::int32_t mark = CellMarks_p[static_cast<size_t>(cell)];
    if (mark < 1 || mark > 3) continue;
    // The height is read as it stands now, possibly already overwritten by an earlier marked cell,
    // so where blocks overlap the order of MarkedCells_v decides the result.
    const float h = Height(cell);
    const int cx = cell % n;
    const int cz = cell / n;
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dz = -2; dz <= 2; ++dz) {
        if (dx == 0 && dz == 0) continue;
        // Leaving out the four corners rounds the block and leaves 20 neighbours that take the
        // height h.
        if ((dx == -2 || dx == 2) && (dz == -2 || dz == 2)) continue;
        const int x = cx + dx;
        const int z = cz + dz;
        if (!InGrid(x, z)) continue;
        const size_t target = static_cast<size_t>(x) + static_cast<size_t>(z) * n;
        // Road cells keep their own height here, though the averaging passes below include them
        // like any other vertex.
        if (CellMarks_p[target] == ZLandscapeMark_Road) continue;
        GroundVertices_v[target].y = h;
      }
    }
  }

  // Each pass writes to this separate buffer and copies it back at the end, so every average uses
  // only heights from the pass before. Averaging in place would drag heights along the scan
  // direction.
  std::vector<float> heights(static_cast<size_t>(n) * n);
  for (std::int32_t pass = 0; pass < SmoothPasses; ++pass) {
    for (int z = 0; z < n; ++z) {
      for (int x = 0; x < n; ++x) {
        float sum = 0.0f;
        int count = 0;
        for (int dz = -1; dz <= 1; ++dz) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (!InGrid(x + dx, z + dz)) continue;
            sum += Height(x + dx + (z + dz) * n);
            ++count;
          }
        }
        // The count is 9 inside the grid, 6 on an edge and 4 in a corner, so border vertices are
        // not pulled towards zero. It is never 0, because the vertex itself is included.
        heights[static_cast<size_t>(x) + static_cast<size_t>(z) * n] = sum / static_cast<float>(count);
      }
    }
    for (size_t i = 0; i < heights.size(); ++i) GroundVertices_v[i].y = heights[i];
  }
}

void ZLandscapeBuilder::FadeWaterEdge() {
  // The nearest ground vertex higher than -1 only matters within 2 units, so looking at the
  // 5 x 5 block around each water vertex finds the same distance as a search of the whole grid.
  const int n = GridSize;
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      int best = 100000;
      for (int dz = -2; dz <= 2; ++dz) {
        for (int dx = -2; dx <= 2; ++dx) {
          if (!InGrid(x + dx, z + dz) || !(Height(x + dx + (z + dz) * n) > -1.0f)) continue;
          best = std::min(best, dx * dx + dz * dz);
        }
      }
      // best is a squared distance, so this drops the outer block cells at 5 and 8 as well as the
      // untouched start value, and their water keeps its alpha.
      if (best > 4) continue;
      const float distance = std::sqrt(static_cast<float>(best));
      // The alpha factor rises from 0 over such ground to about 0.71 at one unit and 1 at two. An
      // alpha of 200 one unit away becomes 141. It multiplies the stored alpha, so a second run
      // would fade the edge again.
      const float s = std::clamp(std::sin(distance * 0.5f * 1.5707945f), 0.0f, 1.0f);
      std::uint32_t& color = WaterVertices_v[static_cast<size_t>(x) + static_cast<size_t>(z) * n].Color;
      const float alpha = static_cast<float>(color >> 24);
      const std::uint32_t faded = static_cast<std::uint32_t>(s * (alpha / 255.0f) * 255.0f);
      color = (color & 0x00FFFFFFu) | (faded << 24);
    }
  }
}

void ZLandscapeBuilder::ComputeNormals() {
  auto position = [this](std::int32_t i) {
    const ZLandscapeVertex& v = GroundVertices_v[static_cast<size_t>(i)];
    return ZVector3(v.x, v.y, v.z);
  };
  for (const ZLandscapeTriangle& t : GroundTriangles_v) {
    const ZVector3 a = position(t.v[0]);
    const ZVector3 b = position(t.v[1]);
    const ZVector3 c = position(t.v[2]);
    // The cross product is left unnormalized: its length is twice the triangle's area, so larger,
    // steeper triangles weigh more in the shared vertex normal.
    const ZVector3 f = (b - a).Cross(c - b);
    for (const std::int32_t corner : t.v) {
      ZLandscapeVertex& v = GroundVertices_v[static_cast<size_t>(corner)];
      // The sums start from whatever the vertex already holds, so a second run on the same
      // vertices would mix the old unit normals into the new ones.
      v.nx += f.x;
      v.ny += f.y;
      v.nz += f.z;
    }
  }
  for (ZLandscapeVertex& v : GroundVertices_v) {
    ZVector3 normal(v.nx, v.ny, v.nz);
    normal.Normalize();
    v.nx = normal.x;
    v.ny = normal.y;
    v.nz = normal.z;
  }
}

void ZLandscapeBuilder::BuildAdjacency(int layer) {
  // The lists depend only on GridSize and the order used by FillTriangles, not on heights, so both
  // layers get the same content. Any layer other than 0 selects the water lists.
  std::vector<std::vector<std::int32_t>>& lists = layer == 0 ? GroundAdjacency_v : WaterAdjacency_v;
  const int m = GridSize - 1;
  lists.clear();
  lists.reserve(static_cast<size_t>(2) * m * m);
  for (int a = 0; a < m; ++a) {
    for (int b = 0; b < m; ++b) {
      const std::int32_t t = 2 * (a * m + b);
      // The other half of the cell comes first, then the neighbours across the z and x edges,
      // which are missing at the border. With m = 3, a = 1 and b = 1, t is 8: triangle 8 gets {9,
      // 7, 3} and triangle 9 gets {8, 10, 14}.
      std::vector<std::int32_t> first = {t + 1};
      if (b > 0) first.push_back(t - 1);
      if (a > 0) first.push_back(2 * ((a - 1) * m + b) + 1);
      std::vector<std::int32_t> second = {t};
      if (b < m - 1) second.push_back(t + 2);
      if (a < m - 1) second.push_back(2 * ((a + 1) * m + b));
      // The first list has to be pushed before the second, because a list's position is its
      // triangle's index.
      lists.push_back(std::move(first));
      lists.push_back(std::move(second));
    }
  }
}
