// The distance routines and the minimum-volume box beside plain textbook
// versions on the same seeded inputs. Compare each pair's times for the ratio.
#include "core/ZCont3D.h"
#include "core/ZDistance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The first four vectors are filled in step, 1024 entries each, and the benchmarks pair them by
// index: point i with triangle i, ray i with segment i or triangle i.
struct Inputs {
  std::vector<ZVector3> Points;
  std::vector<ZRay3> Rays;
  std::vector<ZSegment3> Segments;
  std::vector<ZTriangle3> Triangles;
  std::vector<ZVector3> Cloud; // for the boxes
};

// Built on the first call and shared after that. Each benchmark calls it ahead of its timing loop,
// so the building is not timed.
const Inputs& GetInputs() {
  static const Inputs in = [] {
    Inputs r;
    // The fixed seed gives a routine and its reference the same inputs. One more draw anywhere
    // below shifts every value drawn after it.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    auto v = [&] { return ZVector3(u(rng), u(rng), u(rng)); };
    // The count must match the & 1023 mask in the benchmarks; with fewer entries they would read
    // past the end.
    for (int i = 0; i < 1024; ++i) {
      r.Points.push_back(v());
      r.Rays.emplace_back(v(), v());
      r.Segments.emplace_back(v(), v());
      r.Triangles.emplace_back(v(), v(), v());
    }
    // A long flat slab: x within 30 of zero, y within 10, z within 3, so its axis-aligned box
    // holds at most 60 * 20 * 6 = 7200.
    for (int i = 0; i < 200; ++i) r.Cloud.push_back(ZVector3(u(rng) * 3.0f, u(rng), u(rng) * 0.3f));
    return r;
  }();
  return in;
}

// Closest point on a triangle by Voronoi regions, in the textbook form.
float ReferencePointTriangle(const ZVector3& p, const ZTriangle3& tri) {
  const ZVector3 a = tri.Origin, b = tri.Origin + tri.Edge0, c = tri.Origin + tri.Edge1;
  const ZVector3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = ab.Dot(ap), d2 = ac.Dot(ap);
  // Behind a along both edges, so corner a is nearest. The tests run from region to region, and
  // the final formula holds only once all of them have failed.
  if (d1 <= 0.0f && d2 <= 0.0f) return ap.LengthSqr();
  const ZVector3 bp = p - b;
  const float d3 = ab.Dot(bp), d4 = ac.Dot(bp);
  if (d3 >= 0.0f && d4 <= d3) return bp.LengthSqr();
  const float vc = d1 * d4 - d3 * d2;
  // vc is the unscaled weight of c; at or below zero, p is outside edge ab, and the signs of d1
  // and d3 put its foot between the ends. With a at zero, ab (4,0,0), ac (0,4,0) and p (1,-2,0):
  // d1 = 4, d3 = -12, vc = -128, the foot is at 4/16 of ab, and the result is 4.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return (p - (a + ab * (d1 / (d1 - d3)))).LengthSqr();
  const ZVector3 cp = p - c;
  const float d5 = ab.Dot(cp), d6 = ac.Dot(cp);
  if (d6 >= 0.0f && d5 <= d6) return cp.LengthSqr();
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return (p - (a + ac * (d2 / (d2 - d6)))).LengthSqr();
  const float va = d3 * d6 - d5 * d4;
  // The same for edge bc: d4 - d3 and d5 - d6 are the distances from b and from c along it, scaled
  // by its length, and add up to its squared length.
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    return (p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))))).LengthSqr();
  // The three weights add up to the squared length of ab x ac, which is above zero for a triangle
  // with area.
  const float denom = 1.0f / (va + vb + vc);
  return (p - (a + ab * (vb * denom) + ac * (vc * denom))).LengthSqr();
}

// Ray against segment by clamping the unconstrained solution, then re-projecting.
float ReferenceRaySegment(const ZRay3& ray, const ZSegment3& seg) {
  const ZVector3 d0 = ray.Direction, d1 = seg.Direction, r = ray.Origin - seg.Origin;
  const float a = d0.Dot(d0), e = d1.Dot(d1), f = d1.Dot(r), c = d0.Dot(r), b = d0.Dot(d1);
  const float denom = a * e - b * b;
  // For near-parallel lines denom is close to zero, so s starts at the ray's origin and the next
  // two steps settle the pair.
  float s = denom > 1e-12f ? std::max(0.0f, (b * f - c * e) / denom) : 0.0f;
  float t = e > 0.0f ? std::clamp((b * s + f) / e, 0.0f, 1.0f) : 0.0f;
  // Clamping t moves the segment's point, so s is solved again for it. Ray from zero along
  // (1,0,0), segment from (5,3,0) along (1,-1,0): s = 8, t = 3 clamped to 1, then s = 6 and the
  // result is 4; keeping s = 8 would give 8.
  s = a > 0.0f ? std::max(0.0f, (b * t - c) / a) : 0.0f;
  return ((ray.Origin + d0 * s) - (seg.Origin + d1 * t)).LengthSqr();
}

// Ray against triangle: the crossing if there is one, else the nearest of the
// three edges and the ray origin's projection.
float ReferenceRayTriangle(const ZRay3& ray, const ZTriangle3& tri) {
  const ZVector3 n = tri.Edge0.Cross(tri.Edge1);
  const float dn = ray.Direction.Dot(n);
  // A ray parallel to the plane has no single crossing and goes straight to the edge and origin
  // distances.
  if (std::fabs(dn) > 1e-8f) {
    const float r = (tri.Origin - ray.Origin).Dot(n) / dn;
    if (r >= 0.0f) {
      const ZVector3 q = ray.Origin + ray.Direction * r - tri.Origin;
      // n is not unit length, hence the division by its square. s and t are the shares of Edge0
      // and Edge1 in q: for edges (2,0,0) and (0,2,0) and q (1,0.5,0) they are 0.5 and 0.25, a
      // hit.
      const float s = q.Cross(tri.Edge1).Dot(n) / n.LengthSqr();
      const float t = tri.Edge0.Cross(q).Dot(n) / n.LengthSqr();
      if (s >= 0.0f && t >= 0.0f && s + t <= 1.0f) return 0.0f;
    }
  }
  // Without a crossing, the triangle's interior can be nearest only to the ray's origin; other
  // closest pairs lie on an edge.
  float best = ReferencePointTriangle(ray.Origin, tri);
  const ZSegment3 edges[3] = {ZSegment3(tri.Origin, tri.Edge0), ZSegment3(tri.Origin, tri.Edge1),
                              ZSegment3(tri.Origin + tri.Edge0, tri.Edge1 - tri.Edge0)};
  for (const ZSegment3& e : edges) best = std::min(best, ReferenceRaySegment(ray, e));
  return best;
}

// Minimum-volume box by a plain grid over the three rotation angles.
float ReferenceMinimumBoxVolume(const std::vector<ZVector3>& pts) {
  // Steps of 15 degrees from 0 to 165, 1728 orientations in all. The result is the best of these,
  // so the true minimum may be smaller.
  constexpr int N = 12;
  float best = INFINITY;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < N; ++k) {
        const float ax = 3.14159265f * i / N, ay = 3.14159265f * j / N, az = 3.14159265f * k / N;
        const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                    sz = std::sin(az);
        const ZVector3 u(cy * cz, cy * sz, -sy);
        const ZVector3 v(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy);
        // u, v and w are perpendicular unit vectors, so the product of the three widths is the
        // volume.
        const ZVector3 w = u.Cross(v);
        // Starting from the infinities lets the first point set both bounds; the cloud must not be
        // empty.
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (const ZVector3& p : pts) {
          const float d[3] = {p.Dot(u), p.Dot(v), p.Dot(w)};
          for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], d[a]);
            hi[a] = std::max(hi[a], d[a]);
          }
        }
        best = std::min(best, (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]));
      }
  return best;
}

void BM_PointTriangle(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index after 1023, and DoNotOptimize keeps the compiler from dropping the
    // unused result.
    benchmark::DoNotOptimize(ZDistance::SqrPointTriangle(in.Points[i & 1023], in.Triangles[i & 1023]));
    ++i;
  }
}
void BM_PointTriangleReference(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReferencePointTriangle(in.Points[i & 1023], in.Triangles[i & 1023]));
    ++i;
  }
}
void BM_RaySegment(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZDistance::SqrRaySegment(in.Rays[i & 1023], in.Segments[i & 1023]));
    ++i;
  }
}
void BM_RaySegmentReference(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReferenceRaySegment(in.Rays[i & 1023], in.Segments[i & 1023]));
    ++i;
  }
}
void BM_RayTriangle(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZDistance::SqrRayTriangle(in.Rays[i & 1023], in.Triangles[i & 1023]));
    ++i;
  }
}
void BM_RayTriangleReference(benchmark::State& state) {
  const Inputs& in = GetInputs();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReferenceRayTriangle(in.Rays[i & 1023], in.Triangles[i & 1023]));
    ++i;
  }
}
void BM_MinimumBox(benchmark::State& state) {
  const Inputs& in = GetInputs();
  for (auto _ : state) {
    ZBox3 box;
    ZCont3D::MinimumBox(box, static_cast<int>(in.Cloud.size()), in.Cloud.data());
    benchmark::DoNotOptimize(box.Extent[0]);
  }
  // Worked out once more after the loop, so the volume counter adds nothing to the time. Set it
  // beside the reference's counter to compare the fit as well as the speed.
  ZBox3 box;
  ZCont3D::MinimumBox(box, static_cast<int>(in.Cloud.size()), in.Cloud.data());
  state.counters["volume"] = box.GetVolume();
}
void BM_MinimumBoxReference(benchmark::State& state) {
  const Inputs& in = GetInputs();
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceMinimumBoxVolume(in.Cloud));
  state.counters["volume"] = ReferenceMinimumBoxVolume(in.Cloud);
}

} // namespace

BENCHMARK(BM_PointTriangle);
BENCHMARK(BM_PointTriangleReference);
BENCHMARK(BM_RaySegment);
BENCHMARK(BM_RaySegmentReference);
BENCHMARK(BM_RayTriangle);
BENCHMARK(BM_RayTriangleReference);
BENCHMARK(BM_MinimumBox)->Unit(benchmark::kMillisecond);
// One pass projects 200 points on three axes for 1728 orientations, about a million dot products,
// hence milliseconds.
BENCHMARK(BM_MinimumBoxReference)->Unit(benchmark::kMillisecond);
