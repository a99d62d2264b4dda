#include "core/ZDistance.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// Reference minimisation in double: golden-section search, exact for the convex functions that
// squared distances between convex sets are along each parameter (and after minimising the others).
double Golden(double lo, double hi, const std::function<double(double)>& f) {
  const double g = 0.6180339887498949;
  double a = lo, b = hi;
  double x1 = b - g * (b - a), x2 = a + g * (b - a);
  double f1 = f(x1), f2 = f(x2);
  for (int i = 0; i < 70; ++i) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = f(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = f(x2);
    }
  }
  return std::min({f1, f2, f(lo), f(hi)});
}

struct D3 {
  double x, y, z;
};
D3 At(const ZVector3& o, const ZVector3& d, double t) { return {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z}; }
double Sqr(const D3& a, const D3& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}
D3 TriPoint(const ZTriangle3& tr, double s, double t) {
  return {tr.Origin.x + s * tr.Edge0.x + t * tr.Edge1.x, tr.Origin.y + s * tr.Edge0.y + t * tr.Edge1.y,
          tr.Origin.z + s * tr.Edge0.z + t * tr.Edge1.z};
}
D3 ToD(const ZVector3& v) { return {v.x, v.y, v.z}; }

double RefPointTriangle(const D3& p, const ZTriangle3& tr) {
  return Golden(0.0, 1.0, [&](double s) { return Golden(0.0, 1.0 - s, [&](double t) { return Sqr(TriPoint(tr, s, t), p); }); });
}

// Far enough along a ray that the nearest point of anything in the test volume lies before it.
double RayReach(const ZVector3& d) { return 100.0 / std::max(1e-3, double(d.Length())); }

double RefRaySegment(const ZRay3& ray, const ZSegment3& seg) {
  return Golden(0.0, 1.0, [&](double t) {
    const D3 q = At(seg.Origin, seg.Direction, t);
    return Golden(0.0, RayReach(ray.Direction), [&](double s) { return Sqr(At(ray.Origin, ray.Direction, s), q); });
  });
}

double RefRayTriangle(const ZRay3& ray, const ZTriangle3& tr) {
  return Golden(0.0, RayReach(ray.Direction), [&](double r) { return RefPointTriangle(At(ray.Origin, ray.Direction, r), tr); });
}

ZVector3 RandomVector(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  return ZVector3(u(rng), u(rng), u(rng));
}

// Absolute tolerance on squared distances for coordinates of magnitude up to 5: float round-off of
// the reduced forms, which subtract terms of order |V|^2 = 100.
constexpr double kSqrTol = 2e-3;
// Tolerance on parameters that must lie in their ranges.
constexpr float kParamTol = 1e-5f;

} // namespace

TEST(ZDistance, PointLineAndPointRayAgainstReference) {
  std::mt19937 rng(101);
  for (int i = 0; i < 300; ++i) {
    const ZVector3 p = RandomVector(rng, -5, 5);
    const ZVector3 o = RandomVector(rng, -5, 5);
    const ZVector3 d = RandomVector(rng, -2, 2);
    float t = -99.0f;
    const double line = ZDistance::SqrPointLine(p, ZLine3(o, d), &t);
    const double refLine = Golden(-RayReach(d), RayReach(d), [&](double u) { return Sqr(At(o, d, u), ToD(p)); });
    EXPECT_NEAR(line, refLine, kSqrTol) << i;
    EXPECT_NEAR(Sqr(At(o, d, t), ToD(p)), line, kSqrTol);

    float tr = -99.0f;
    const double ray = ZDistance::SqrPointRay(p, ZRay3(o, d), &tr);
    const double refRay = Golden(0.0, RayReach(d), [&](double u) { return Sqr(At(o, d, u), ToD(p)); });
    EXPECT_NEAR(ray, refRay, kSqrTol) << i;
    EXPECT_GE(tr, 0.0f);
    EXPECT_NEAR(Sqr(At(o, d, tr), ToD(p)), ray, kSqrTol);
  }
}

TEST(ZDistance, PointTriangleAgainstReference) {
  std::mt19937 rng(102);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    const ZTriangle3 tri(RandomVector(rng, -3, 3), RandomVector(rng, -3, 3), RandomVector(rng, -3, 3));
    // Half the points lie near the triangle's plane, where the regions meet.
    ZVector3 p = RandomVector(rng, -5, 5);
    if (i % 2 == 0) p = tri.GetPoint(3.0f * u(rng) - 1.0f, 3.0f * u(rng) - 1.0f) + RandomVector(rng, -0.1f, 0.1f);
    float s = -9, t = -9;
    const double got = ZDistance::SqrPointTriangle(p, tri, &s, &t);
    EXPECT_NEAR(got, RefPointTriangle(ToD(p), tri), kSqrTol) << i;
    EXPECT_GE(s, -kParamTol);
    EXPECT_GE(t, -kParamTol);
    EXPECT_LE(s + t, 1.0f + kParamTol);
    EXPECT_NEAR(Sqr(TriPoint(tri, s, t), ToD(p)), got, kSqrTol) << i;
  }
}

TEST(ZDistance, RaySegmentAgainstReference) {
  std::mt19937 rng(103);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    const ZRay3 ray(RandomVector(rng, -5, 5), RandomVector(rng, -2, 2));
    ZSegment3 seg(RandomVector(rng, -5, 5), RandomVector(rng, -4, 4));
    if (i % 5 == 0) seg.Direction = ray.Direction * (3.0f * u(rng));                       // parallel
    if (i % 5 == 1) seg.Direction = ray.Direction * (3.0f * u(rng)) + RandomVector(rng, -1e-3f, 1e-3f); // nearly
    float s = -9, t = -9;
    const double got = ZDistance::SqrRaySegment(ray, seg, &s, &t);
    const double ref = RefRaySegment(ray, seg);
    // Directions within the 0.00001 threshold count as parallel and end at a segment end; for the
    // directions perturbed by up to 1e-3 that end drifts sideways by up to about 0.002, which moves
    // the squared distance by up to 2 x 0.002 x the distance. The result is never below the minimum.
    const double tol = i % 5 == 1 ? kSqrTol + 0.004 * std::sqrt(ref) : kSqrTol;
    EXPECT_NEAR(got, ref, tol) << i;
    EXPECT_GE(got, ref - kSqrTol) << i;
    EXPECT_GE(s, 0.0f);
    EXPECT_GE(t, 0.0f);
    EXPECT_LE(t, 1.0f);
    EXPECT_NEAR(Sqr(At(ray.Origin, ray.Direction, s), At(seg.Origin, seg.Direction, t)), got, kSqrTol) << i;
  }
}

TEST(ZDistance, RayTriangleAgainstReference) {
  std::mt19937 rng(104);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 120; ++i) {
    const ZTriangle3 tri(RandomVector(rng, -3, 3), RandomVector(rng, -3, 3), RandomVector(rng, -3, 3));
    ZRay3 ray(RandomVector(rng, -5, 5), RandomVector(rng, -2, 2));
    if (i % 4 == 0) { // aimed at a point near the triangle
      const ZVector3 target = tri.GetPoint(2.0f * u(rng) - 0.5f, 2.0f * u(rng) - 0.5f);
      ray.Direction = (target - ray.Origin) * (0.2f + u(rng));
    }
    if (i % 4 == 1) ray.Direction = tri.Edge0 * (u(rng) - 0.5f) + tri.Edge1 * (u(rng) - 0.5f); // parallel to the plane
    float r = -9, s = -9, t = -9;
    const double got = ZDistance::SqrRayTriangle(ray, tri, &r, &s, &t);
    EXPECT_NEAR(got, RefRayTriangle(ray, tri), kSqrTol) << i;
    EXPECT_GE(s, -kParamTol);
    EXPECT_GE(t, -kParamTol);
    EXPECT_LE(s + t, 1.0f + kParamTol);
    // (s, t) is a triangle point at the reported distance from the ray.
    const D3 q = TriPoint(tri, s, t);
    const double fromRay =
        Golden(0.0, RayReach(ray.Direction), [&](double v) { return Sqr(At(ray.Origin, ray.Direction, v), q); });
    EXPECT_NEAR(fromRay, got, kSqrTol) << i;
  }
}

TEST(ZDistance, TieRulesAndNamedCases) {
  // A point behind the ray's origin: distance to the origin, t = 0.
  float t = -1.0f;
  EXPECT_FLOAT_EQ(ZDistance::SqrPointRay(ZVector3(-3, 4, 0), ZRay3(ZVector3(), ZVector3(2, 0, 0)), &t), 25.0f);
  EXPECT_EQ(t, 0.0f);

  const ZTriangle3 tri(ZVector3(0, 0, 0), ZVector3(1, 0, 0), ZVector3(0, 1, 0));
  float r = -1, s = -1;
  // Through the interior: 0 with the crossing's parameter.
  EXPECT_EQ(ZDistance::SqrRayTriangle(ZRay3(ZVector3(0.25f, 0.25f, 2), ZVector3(0, 0, -0.5f)), tri, &r, &s, &t), 0.0f);
  EXPECT_FLOAT_EQ(r, 4.0f);
  EXPECT_FLOAT_EQ(s, 0.25f);
  EXPECT_FLOAT_EQ(t, 0.25f);

  // In the plane, crossing edge1 and edge2: edge1 comes first and keeps the tie.
  EXPECT_EQ(ZDistance::SqrRayTriangle(ZRay3(ZVector3(-1, 0.25f, 0), ZVector3(1, 0, 0)), tri, &r, &s, &t), 0.0f);
  EXPECT_FLOAT_EQ(r, 1.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(t, 0.25f);

  // Crossing the plane ahead, outside the triangle: (s, t) from the nearest edge, r from the plane crossing.
  const float d = ZDistance::SqrRayTriangle(ZRay3(ZVector3(2, 2, 1), ZVector3(1, 1, -1)), tri, &r, &s, &t);
  EXPECT_FLOAT_EQ(d, 5.5f);
  EXPECT_FLOAT_EQ(r, 1.0f);
  EXPECT_FLOAT_EQ(s, 0.5f);
  EXPECT_FLOAT_EQ(t, 0.5f);

  // A ray pointing away from a segment: s = 0 and the segment point nearest to the ray's origin.
  const ZSegment3 seg(ZVector3(1, -1, 0), ZVector3(0, 4, 0));
  EXPECT_FLOAT_EQ(ZDistance::SqrRaySegment(ZRay3(ZVector3(0, 0, 0), ZVector3(-1, 0.2f, 0)), seg, &s, &t), 1.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_FLOAT_EQ(t, 0.25f);

  // Parallel (a c - b^2 below 0.00001) with b exactly 0 takes the t = 1 branch.
  const float par = ZDistance::SqrRaySegment(ZRay3(ZVector3(0, 0, 0), ZVector3(0.001f, 0, 0)),
                                             ZSegment3(ZVector3(1, 0, 0), ZVector3(0, 0.001f, 0)), &s, &t);
  EXPECT_EQ(t, 1.0f);
  EXPECT_NEAR(s, 1000.0f, 0.1f);
  EXPECT_NEAR(par, 1e-6f, 1e-7f);
  // Parallel and opposite (b > 0) takes t = 0.
  ZDistance::SqrRaySegment(ZRay3(ZVector3(0, 1, 0), ZVector3(1, 0, 0)), ZSegment3(ZVector3(2, 0, 0), ZVector3(-1, 0, 0)), &s, &t);
  EXPECT_EQ(t, 0.0f);
  EXPECT_FLOAT_EQ(s, 2.0f);
}

TEST(ZDistance, NullOutputsAreNeverWritten) {
  const ZTriangle3 tri(ZVector3(0, 0, 0), ZVector3(2, 0, 0), ZVector3(0, 2, 1));
  const ZRay3 ray(ZVector3(3, 3, 3), ZVector3(-1, -0.5f, -2));
  const ZSegment3 seg(ZVector3(-1, 2, 0), ZVector3(2, 0, 1));
  const ZVector3 p(0.5f, 4, -1);
  float r = 0, s = 0, t = 0;
  EXPECT_EQ(ZDistance::SqrPointLine(p, ZLine3(ray.Origin, ray.Direction)), ZDistance::SqrPointLine(p, ZLine3(ray.Origin, ray.Direction), &t));
  EXPECT_EQ(ZDistance::SqrPointRay(p, ray), ZDistance::SqrPointRay(p, ray, &t));
  EXPECT_EQ(ZDistance::SqrPointTriangle(p, tri), ZDistance::SqrPointTriangle(p, tri, &s, &t));
  EXPECT_EQ(ZDistance::SqrPointTriangle(p, tri, nullptr, &t), ZDistance::SqrPointTriangle(p, tri, &s, nullptr));
  EXPECT_EQ(ZDistance::SqrRaySegment(ray, seg), ZDistance::SqrRaySegment(ray, seg, &s, &t));
  EXPECT_EQ(ZDistance::SqrRayTriangle(ray, tri), ZDistance::SqrRayTriangle(ray, tri, &r, &s, &t));
  EXPECT_EQ(ZDistance::SqrRayTriangle(ray, tri, nullptr, &s, nullptr), ZDistance::SqrRayTriangle(ray, tri, &r, nullptr, &t));
}

TEST(ZDistance, DegenerateInputsGiveFiniteDefinedResults) {
  const ZVector3 p(1, 2, 2);
  float r = -1, s = -1, t = -1;

  // Zero directions: the distance to the origin with parameter 0.
  EXPECT_EQ(ZDistance::SqrPointLine(p, ZLine3(ZVector3(), ZVector3()), &t), 9.0f);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(ZDistance::SqrPointRay(p, ZRay3(ZVector3(), ZVector3()), &t), 9.0f);
  EXPECT_EQ(t, 0.0f);

  // Zero ray direction against a segment: from the origin to the segment.
  EXPECT_FLOAT_EQ(ZDistance::SqrRaySegment(ZRay3(ZVector3(0, 1, 0), ZVector3()), ZSegment3(ZVector3(-1, 0, 0), ZVector3(2, 0, 0)), &s, &t), 1.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_TRUE(std::isfinite(t));
  // Zero-length segment: the ray against a point.
  EXPECT_FLOAT_EQ(ZDistance::SqrRaySegment(ZRay3(ZVector3(0, 1, 0), ZVector3(1, 0, 0)), ZSegment3(ZVector3(3, 0, 0), ZVector3()), &s, &t), 1.0f);
  EXPECT_FLOAT_EQ(s, 3.0f);

  struct Case {
    const char* name;
    ZTriangle3 tri;
  };
  const Case cases[] = {
      {"collinear edges", ZTriangle3(ZVector3(0, 0, 0), ZVector3(1, 1, 0), ZVector3(3, 3, 0))},
      {"edge0 zero", ZTriangle3(ZVector3(0, 0, 0), ZVector3(), ZVector3(0, 4, 0))},
      {"both edges zero", ZTriangle3(ZVector3(0, 1, 0), ZVector3(), ZVector3())},
  };
  for (const Case& c : cases) {
    const double ref = RefPointTriangle(ToD(p), c.tri);
    const float got = ZDistance::SqrPointTriangle(p, c.tri, &s, &t);
    EXPECT_NEAR(got, ref, kSqrTol) << c.name;
    EXPECT_TRUE(std::isfinite(s) && std::isfinite(t)) << c.name;
    EXPECT_NEAR(Sqr(TriPoint(c.tri, s, t), ToD(p)), got, kSqrTol) << c.name;

    const ZRay3 ray(ZVector3(-2, 5, 1), ZVector3(1, -1, 0));
    const float rayGot = ZDistance::SqrRayTriangle(ray, c.tri, &r, &s, &t);
    EXPECT_NEAR(rayGot, RefRayTriangle(ray, c.tri), kSqrTol) << c.name;
    EXPECT_TRUE(std::isfinite(r) && std::isfinite(s) && std::isfinite(t)) << c.name;
  }
  // A zero ray direction against a triangle is the point test of its origin.
  const ZTriangle3 tri(ZVector3(0, 0, 0), ZVector3(1, 0, 0), ZVector3(0, 1, 0));
  EXPECT_FLOAT_EQ(ZDistance::SqrRayTriangle(ZRay3(ZVector3(0.2f, 0.2f, 3), ZVector3()), tri, &r, &s, &t), 9.0f);
  EXPECT_EQ(r, 0.0f);
}
