// Respawn discs, the winding roads from the plateau to each respawn and the two
// straight entry roads, written into the ground grid as marks and heights.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZCellPainter.h"
#include "platform/WhRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kRoadStep = 10.0f;     // distance between road points
constexpr float kRoadHeight = 2.0f;    // height of every road cell
constexpr float kSplineStep = 0.11111111f;

ZLandscapePoint2 Add(const ZLandscapePoint2& a, const ZLandscapePoint2& b, float scale) {
  return {a.x + b.x * scale, a.z + b.z * scale};
}

float Distance(const ZLandscapePoint2& a, const ZLandscapePoint2& b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

} // namespace

void ZRoadCellPainter::Paint(int cell, void* user) {
  static_cast<ZLandscapeBuilder*>(user)->MarkRoadCell(cell);
}

void CatmullRomPoint(ZLandscapePoint2& out, const ZLandscapePoint2& p0, const ZLandscapePoint2& p1,
                     const ZLandscapePoint2& p2, const ZLandscapePoint2& p3, float t) {
  auto axis = [t](float a0, float a1, float a2, float a3) {
    return 0.5f * (2.0f * a1 + (a2 - a0) * t + (2.0f * a0 - 5.0f * a1 + 4.0f * a2 - a3) * t * t +
                   (3.0f * a1 - a0 - 3.0f * a2 + a3) * t * t * t);
  };
  out.x = axis(p0.x, p1.x, p2.x, p3.x);
  out.z = axis(p0.z, p1.z, p2.z, p3.z);
}

void Normalize2(ZLandscapePoint2& out, const ZLandscapePoint2& in) {
  const float length = std::sqrt(in.x * in.x + in.z * in.z);
  if (!(length > 0.0f)) {
    out = {0.0f, 0.0f};
    return;
  }
  out = {in.x / length, in.z / length};
}

void ZLandscapeBuilder::FlattenDisc(const ZLandscapeRespawn& respawn) {
  const float r = respawn.Size / 2.0f;
  const int n = GridSize;
  // Only the cells of the disc inside the grid are visited.
  const long long xFrom = std::max<long long>(static_cast<long long>(respawn.x - r), 0);
  const long long zFrom = std::max<long long>(static_cast<long long>(respawn.z - r), 0);
  for (long long x = xFrom; x < n && static_cast<float>(x) < respawn.x + r; ++x) {
    for (long long z = zFrom; z < n && static_cast<float>(z) < respawn.z + r; ++z) {
      const float dx = static_cast<float>(x) - respawn.x;
      const float dz = static_cast<float>(z) - respawn.z;
      if (!(std::sqrt(dx * dx + dz * dz) < r)) continue;
      const std::int32_t cell = static_cast<std::int32_t>(x + z * n);
      GroundVertices_v[static_cast<size_t>(cell)].y = respawn.Base;
      CellMarks_p[static_cast<size_t>(cell)] = ZLandscapeMark_Respawn;
      MarkedCells_v.push_back(cell);
    }
  }
}

std::vector<ZLandscapePoint2> ZLandscapeBuilder::MakeRoadPoints(const ZLandscapeRespawn& respawn, int number) {
  std::vector<ZLandscapePoint2> points;
  const ZLandscapePoint2 centre = {DomainCenter.x, DomainCenter.z};
  const ZLandscapePoint2 target = {respawn.x, respawn.z};
  const ZLandscapePoint2 d = {target.x - centre.x, target.z - centre.z};
  const float length = std::sqrt(d.x * d.x + d.z * d.z);
  if (!(length > 0.000001f)) return points; // a respawn at the plateau centre has no road
  const ZLandscapePoint2 u = {d.x / length, d.z / length};
  const ZLandscapePoint2 side = {-u.z, u.x};
  ZLandscapePoint2 p = centre;
  for (int k = 0;;) {
    // Odd points move to one side, even ones (the first too) to the other.
    const int j = (k % 2 != 0) ? ZRand() % 5 : -(ZRand() % 5);
    points.push_back(Add(p, side, static_cast<float>(j)));
    p = Add(p, u, kRoadStep);
    ++k;
    if (!(kRoadStep * static_cast<float>(k) < length)) break;
    if (static_cast<int>(points.size()) >= MaxRoadPoints) break; // too long: refused below
  }
  points.push_back(target);
  if (static_cast<int>(points.size()) > MaxRoadPoints) {
    ZString error;
    error.printf("Build error: respawn %d at (%g, %g) is too far from the domain centre for a road of %d points\n",
                 number, static_cast<double>(respawn.x), static_cast<double>(respawn.z), MaxRoadPoints);
    throw error;
  }
  return points;
}

void ZLandscapeBuilder::LayRespawnRoads() {
  int number = 0;
  for (const ZLandscapeRespawn& respawn : Respawns_v) {
    FlattenDisc(respawn);
    const std::vector<ZLandscapePoint2> points = MakeRoadPoints(respawn, number++);
    const int last = static_cast<int>(points.size()) - 1;
    auto at = [&](int i) { return points[static_cast<size_t>(std::clamp(i, 0, last))]; };
    for (int i = 0; i < last; ++i) StrokeSpline(at(i - 1), at(i), at(i + 1), at(i + 2));
  }
}

void ZLandscapeBuilder::StrokeSpline(const ZLandscapePoint2& p0, const ZLandscapePoint2& p1, const ZLandscapePoint2& p2,
                                     const ZLandscapePoint2& p3) {
  // Eleven samples at t = s / 9: the ninth piece ends at p2, the tenth runs a ninth beyond it.
  ZLandscapePoint2 previous;
  for (int s = 0; s <= 10; ++s) {
    ZLandscapePoint2 q;
    CatmullRomPoint(q, p0, p1, p2, p3, static_cast<float>(s) * kSplineStep);
    if (s > 0) {
      ZRoadCellPainter painter;
      PaintLine(previous, q, painter, this);
    }
    previous = q;
  }
}

void ZLandscapeBuilder::PaintLine(const ZLandscapePoint2& from, const ZLandscapePoint2& to, ZCellPainter& painter,
                                  void* user) {
  const long long n = GridSize;
  long long x = static_cast<long long>(from.x);
  long long z = static_cast<long long>(from.z);
  const long long x1 = static_cast<long long>(to.x);
  const long long z1 = static_cast<long long>(to.z);
  const long long dx = std::llabs(x1 - x);
  const long long dz = std::llabs(z1 - z);
  const long long sx = x <= x1 ? 1 : -1;
  const long long sz = z <= z1 ? 1 : -1;
  auto paint = [&] {
    const long long cell = x + z * n;
    // Cell numbers beyond 32 bits are far outside the grid; the painter is given one that is outside too.
    painter.Paint(cell >= INT32_MIN && cell <= INT32_MAX ? static_cast<int>(cell) : -1, user);
  };
  if (dx >= dz) {
    long long e = 2 * dz - dx;
    for (long long i = 0; i <= dx; ++i) {
      paint();
      x += sx;
      if (e > 0) {
        z += sz;
        e += 2 * dz - 2 * dx;
      } else {
        e += 2 * dz;
      }
    }
  } else {
    long long e = 2 * dx - dz;
    for (long long i = 0; i <= dz; ++i) {
      paint();
      z += sz;
      if (e > 0) {
        x += sx;
        e += 2 * dx - 2 * dz;
      } else {
        e += 2 * dx;
      }
    }
  }
}

void ZLandscapeBuilder::MarkRoadCell(int cell) {
  const int n = GridSize;
  const int count = n * n;
  if (cell < 0 || cell >= count) return;
  // Neighbours by cell number: at the row ends c - 1 and c + 1 lie in the neighbouring rows.
  for (const int c : {cell - n, cell - 1, cell, cell + 1, cell + n}) {
    if (c < 0 || c >= count) continue;
    CellMarks_p[static_cast<size_t>(c)] = ZLandscapeMark_Road;
    GroundVertices_v[static_cast<size_t>(c)].y = kRoadHeight;
    MarkedCells_v.push_back(c);
  }
}

void ZLandscapeBuilder::LayEntryRoads() {
  const int half = GridSize / 2;
  const ZLandscapePoint2 centre = {static_cast<float>(half), static_cast<float>(half)};
  if (Respawns_v.empty()) {
    // No gap to enter by: every point is the grid centre and no entry road is laid.
    GapStart = GapEnd = EntryPoint = InnerPoint = centre;
    return;
  }
  float best = -100000.0f;
  const size_t count = Respawns_v.size();
  for (size_t i = 0; i < count; ++i) {
    const ZLandscapeRespawn& a = Respawns_v[i];
    const ZLandscapeRespawn& b = Respawns_v[(i + 1) % count];
    const float gap = Distance({a.x, a.z}, {b.x, b.z});
    if (gap > best) {
      best = gap;
      GapStart = {a.x, a.z};
      GapEnd = {b.x, b.z};
    }
  }
  const ZLandscapePoint2 middle = {(GapStart.x + GapEnd.x) / 2.0f, (GapStart.z + GapEnd.z) / 2.0f};
  ZLandscapePoint2 u;
  Normalize2(u, {middle.x - centre.x, middle.z - centre.z});
  if (u.x == 0.0f && u.z == 0.0f) u = {1.0f, 0.0f}; // a gap around the grid centre gives no direction of its own
  EntryPoint = Add(centre, u, static_cast<float>(half - 5));
  InnerPoint = Add(centre, u, static_cast<float>(half - 20));
  ZRoadCellPainter toStart;
  PaintLine(EntryPoint, GapStart, toStart, this);
  ZRoadCellPainter toEnd;
  PaintLine(EntryPoint, GapEnd, toEnd, this);
}
