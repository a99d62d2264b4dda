// The geometric helpers: an orthonormal basis around a direction and the nine
// bounding planes of a spot-light cone, over many unit directions, including
// those where the cone's first cross vector vanishes.
#include "render/ZDrawHelpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Unit directions spread over the sphere, the axes, and the directions where
// (d.z, -d.x, d.y) is parallel to d.
std::vector<ZVector3> UnitDirections() {
  std::vector<ZVector3> dirs;
  const int n = 3000;
  const float golden = 2.39996323f;
  for (int i = 0; i < n; ++i) {
    const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / n;
    const float r = std::sqrt(1.0f - y * y);
    dirs.emplace_back(r * std::cos(golden * i), y, r * std::sin(golden * i));
  }
  const float s = 1.0f / std::sqrt(3.0f);
  for (const ZVector3 d : {ZVector3(1, 0, 0), ZVector3(0, 1, 0), ZVector3(0, 0, 1), ZVector3(s, s, -s),
                           ZVector3(0.57735f, 0.57735f, -0.57735f), ZVector3(s, s, s), ZVector3(-s, s, s)}) {
    dirs.push_back(d);
    dirs.push_back(-d);
  }
  return dirs;
}

bool Finite(const ZVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST(ZOrthonormalBasis, AxisDirectionsUseTheFastInverseSquareRoot) {
  const float k = 0.99830f;
  ZVector3 u, v, d(0, 0, 1);
  MakeOrthonormalBasis(u, v, d, true);
  EXPECT_NEAR(u.x, -k, 1e-5f);
  EXPECT_EQ(u.y, 0.0f);
  EXPECT_NEAR(u.z, 0.0f, 1e-7f);
  EXPECT_NEAR(v.x, 0.0f, 1e-7f);
  EXPECT_NEAR(v.y, -k, 1e-5f);
  EXPECT_NEAR(v.z, 0.0f, 1e-7f);

  d = ZVector3(0, 1, 0);
  MakeOrthonormalBasis(u, v, d, true);
  EXPECT_EQ(u.x, 0.0f);
  EXPECT_NEAR(u.y, 0.0f, 1e-7f);
  EXPECT_NEAR(u.z, -k, 1e-5f);
  EXPECT_NEAR(v.x, -k, 1e-5f);
  EXPECT_NEAR(v.y, 0.0f, 1e-7f);
  EXPECT_NEAR(v.z, 0.0f, 1e-7f);
}

TEST(ZOrthonormalBasis, NormalisesTheDirectionUnlessToldItIs) {
  ZVector3 u, v, d(0, 0, 5);
  MakeOrthonormalBasis(u, v, d, false);
  EXPECT_FLOAT_EQ(d.z, 1.0f);
  d = ZVector3(0, 0, 5);
  MakeOrthonormalBasis(u, v, d, true);
  EXPECT_FLOAT_EQ(d.z, 5.0f);
}

TEST(ZOrthonormalBasis, OrthonormalForEveryUnitDirection) {
  for (ZVector3 d : UnitDirections()) {
    ZVector3 u, v;
    const ZVector3 given = d;
    MakeOrthonormalBasis(u, v, d, false);
    ASSERT_TRUE(Finite(u) && Finite(v));
    EXPECT_NEAR(u.Dot(given), 0.0f, 1e-5f);
    EXPECT_NEAR(v.Dot(given), 0.0f, 1e-5f);
    EXPECT_NEAR(u.Dot(v), 0.0f, 1e-5f);
    EXPECT_NEAR(u.Length(), 1.0f, 2e-3f); // the fast inverse square root is within 0.2 %
    EXPECT_NEAR(v.Length(), 1.0f, 4e-3f);
  }
}

TEST(ZSpotConePlanes, NinePlanesEncloseTheCone) {
  const ZVector3 apexes[] = {ZVector3(0, 0, 0), ZVector3(12.5f, -3, 40)};
  const float angle = 0.4f;
  const float length = 1.0f; // the pyramid's base lies one unit out
  for (const ZVector3& p : apexes)
    for (const ZVector3& d : UnitDirections()) {
      ZPlane3 planes[SpotConePlaneCount];
      MakeSpotConePlanes(p, d, angle, length, planes);
      for (const ZPlane3& plane : planes) {
        ASSERT_TRUE(Finite(plane.Normal) && std::isfinite(plane.D)) << d.x << " " << d.y << " " << d.z;
        EXPECT_NEAR(plane.Normal.Length(), 1.0f, 1e-4f);
      }
      // The base plane: normal d, through p + d; the side planes through the apex.
      EXPECT_EQ(planes[0].Normal, d);
      EXPECT_NEAR(planes[0].Distance(p + d), 0.0f, 1e-4f);
      for (int k = 1; k < SpotConePlaneCount; ++k)
        EXPECT_NEAR(planes[k].Distance(p), 0.0f, 1e-3f);

      // Points inside the cone are on the negative side of all nine planes.
      const ZVector3 across = MakeConeCrossVector(d);
      const ZVector3 other = d.Cross(across);
      for (float t : {0.1f, 0.5f, 0.9f})
        for (float a : {0.0f, 1.0f, 2.5f, 4.0f}) {
          const float r = 0.85f * std::tan(angle) * t * std::cos(0.3927f); // inside the octagon's inner circle
          const ZVector3 q = p + d * t + (across * std::cos(a) + other * std::sin(a)) * r;
          for (int k = 0; k < SpotConePlaneCount; ++k)
            EXPECT_LT(planes[k].Distance(q), 0.0f) << k;
        }
      // Behind the apex, beyond the base and far to the side are outside one of them.
      for (const ZVector3& q : {p - d * 0.5f, p + d * 1.5f, p + d * 0.5f + across * 2.0f}) {
        bool outside = false;
        for (const ZPlane3& plane : planes)
          outside = outside || plane.Distance(q) > 0.0f;
        EXPECT_TRUE(outside);
      }
    }
}

TEST(ZSpotConePlanes, RimRadiusFollowsTheLength) {
  // The rim lies at tan(angle) x length from the axis, one unit out.
  ZPlane3 planes[SpotConePlaneCount];
  const ZVector3 d(0, 0, 1);
  MakeSpotConePlanes(ZVector3(0, 0, 0), d, 0.5f, 3.0f, planes);
  const float rim = std::tan(0.5f) * 3.0f;
  const ZVector3 across = MakeConeCrossVector(d);
  EXPECT_NEAR(planes[1].Distance(d + across * rim), 0.0f, 1e-4f);
  EXPECT_LT(planes[1].Distance(d + across * (rim * 0.9f)), 0.0f);
}

TEST(ZSpotConePlanes, CrossVectorIsUnitAndPerpendicular) {
  for (const ZVector3& d : UnitDirections()) {
    const ZVector3 w = MakeConeCrossVector(d);
    ASSERT_TRUE(Finite(w));
    EXPECT_NEAR(w.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(w.Dot(d), 0.0f, 1e-5f);
  }
}

} // namespace
