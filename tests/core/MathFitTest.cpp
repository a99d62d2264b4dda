#include "core/ZAssert.h"
#include "core/ZCont3D.h"
#include "core/ZDistance.h"
#include "core/ZEigen.h"
#include "core/ZFit.h"
#include "core/ZMathConstants.h"
#include "core/ZMatrix3.h"
#include "core/ZMinimize1D.h"
#include "core/ZMinimizeND.h"

#include "platform/WhMessageBox.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

ZVector3 RandomVector(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  return ZVector3(u(rng), u(rng), u(rng));
}

ZMatrix3 RandomRotation(std::mt19937& rng) {
  std::uniform_real_distribution<float> a(-3.0f, 3.0f);
  return Matrix3FromEulerAngles(a(rng), a(rng), a(rng));
}

struct Counter {
  int Calls = 0;
};

float Parabola(float t, void* data) {
  ++static_cast<Counter*>(data)->Calls;
  return (t - 0.3f) * (t - 0.3f);
}

float Constant(float, void* data) {
  ++static_cast<Counter*>(data)->Calls;
  return 2.0f;
}

float ConstantND(const float*, void* data) {
  ++static_cast<Counter*>(data)->Calls;
  return 2.0f;
}

// (x - 0.7)^2 + 3 (y + 0.2)^2 + 0.5 (z - 1.4)^2 with the minimum at (0.7, -0.2, 1.4).
float Quadratic(const float* x, void*) {
  return (x[0] - 0.7f) * (x[0] - 0.7f) + 3.0f * (x[1] + 0.2f) * (x[1] + 0.2f) + 0.5f * (x[2] - 1.4f) * (x[2] - 1.4f);
}

// (x - 0.5)^2 + (y + 0.25)^2 + (z - 1.5)^2, counting calls; the minimum is exactly representable.
float Bowl(const float* x, void* data) {
  ++static_cast<Counter*>(data)->Calls;
  return (x[0] - 0.5f) * (x[0] - 0.5f) + (x[1] + 0.25f) * (x[1] + 0.25f) + (x[2] - 1.5f) * (x[2] - 1.5f);
}

// A valley along x = y, which the coordinate directions alone cross slowly.
float Valley(const float* x, void*) {
  const float u = x[0] - x[1], v = x[0] + x[1] - 1.0f;
  return 50.0f * u * u + v * v;
}

class BatchBoxes : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
};

} // namespace

TEST(ZEigen, SymmetricMatricesGiveSortedOrthonormalEigenpairs) {
  std::mt19937 rng(201);
  std::uniform_real_distribution<float> u(-5.0f, 5.0f);
  for (int i = 0; i < 300; ++i) {
    float a[3][3];
    for (int r = 0; r < 3; ++r) {
      for (int c = r; c < 3; ++c) a[r][c] = a[c][r] = u(rng);
    }
    if (i % 3 == 0) a[0][2] = a[2][0] = 0.0f; // already tridiagonal
    if (i % 7 == 0) a[1][1] = a[0][0];        // repeated diagonal values
    ZEigen eigen(3);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) eigen.Matrix[r][c] = a[r][c];
    }
    EXPECT_TRUE(eigen.Solve());
    EXPECT_GE(eigen.Diagonal[0], eigen.Diagonal[1]);
    EXPECT_GE(eigen.Diagonal[1], eigen.Diagonal[2]);
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) {
        double av = 0.0;
        for (int c = 0; c < 3; ++c) av += double(a[r][c]) * eigen.Matrix[c][k];
        EXPECT_NEAR(av, double(eigen.Diagonal[k]) * eigen.Matrix[r][k], 2e-4) << i; // A v = lambda v
      }
      for (int l = 0; l < 3; ++l) {
        double dot = 0.0;
        for (int r = 0; r < 3; ++r) dot += double(eigen.Matrix[r][k]) * eigen.Matrix[r][l];
        EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-5) << i;
      }
    }
  }
}

TEST(ZEigen, DiagonalMatrixKeepsUnitVectorsAndSortsThem) {
  ZEigen eigen(3);
  eigen.Matrix[0] = {1.0f, 0.0f, 0.0f};
  eigen.Matrix[1] = {0.0f, 3.0f, 0.0f};
  eigen.Matrix[2] = {0.0f, 0.0f, 2.0f};
  EXPECT_TRUE(eigen.Solve());
  EXPECT_EQ(eigen.Diagonal, (std::vector<float>{3.0f, 2.0f, 1.0f}));
  // Columns: eigenvector of 3 is the y axis, of 2 the z axis, of 1 the x axis.
  EXPECT_EQ(eigen.Matrix[1][0], 1.0f);
  EXPECT_EQ(eigen.Matrix[2][1], 1.0f);
  EXPECT_EQ(eigen.Matrix[0][2], 1.0f);

  // Equal eigenvalues keep their order (the first one wins the sort).
  ZEigen zero(3);
  EXPECT_TRUE(zero.Solve());
  EXPECT_EQ(zero.Matrix[0][0], 1.0f);
  EXPECT_EQ(zero.Matrix[2][2], 1.0f);
}

TEST_F(BatchBoxes, EigenSizesOtherThanThree) {
  const int before = ZAssertionCount();
  ZEigen small(1);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_NE(WhLastMessageBox().Text.find("iSize >= 2"), std::string::npos);
  EXPECT_FALSE(small.Solve());
  ZEigen four(4);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_FALSE(four.Solve());
}

TEST(CircleFit2D, ExactCirclesAndTheCentrePoint) {
  float x = 0, y = 0, r = 0;
  const float square[] = {0, 1, 1, 0, 0, -1, -1, 0};
  EXPECT_TRUE(CircleFit2D(4, square, x, y, r));
  EXPECT_NEAR(x, 0.0f, 1e-6f);
  EXPECT_NEAR(y, 0.0f, 1e-6f);
  EXPECT_NEAR(r, 1.0f, 1e-6f);

  // A point on the centre is left out of the sums but counts in n.
  const float withCentre[] = {0, 1, 1, 0, 0, -1, -1, 0, 0, 0};
  EXPECT_TRUE(CircleFit2D(5, withCentre, x, y, r));
  EXPECT_NEAR(x, 0.0f, 1e-6f);
  EXPECT_NEAR(y, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(r, 0.8f);

  // Points all around a circle away from the origin, unevenly spaced.
  std::vector<float> arc;
  for (int i = 0; i < 9; ++i) {
    const float a = 0.2f + 0.7f * float(i) + 0.1f * float(i % 2);
    arc.push_back(3.0f + 2.5f * std::cos(a));
    arc.push_back(-1.0f + 2.5f * std::sin(a));
  }
  EXPECT_TRUE(CircleFit2D(9, arc.data(), x, y, r));
  EXPECT_NEAR(x, 3.0f, 1e-4f);
  EXPECT_NEAR(y, -1.0f, 1e-4f);
  EXPECT_NEAR(r, 2.5f, 1e-4f);

  // No points: a defined empty result.
  x = y = r = 7.0f;
  EXPECT_FALSE(CircleFit2D(0, nullptr, x, y, r));
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(r, 0.0f);
}

TEST(CircleFit2D, NoisyPointsBeatAnExhaustiveSearch) {
  std::mt19937 rng(202);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f), angle(0.0f, 6.28f);
  for (int k = 0; k < 10; ++k) {
    std::vector<float> pts;
    for (int i = 0; i < 8; ++i) {
      const float a = angle(rng);
      pts.push_back(1.0f + 2.0f * std::cos(a) + noise(rng));
      pts.push_back(-0.5f + 2.0f * std::sin(a) + noise(rng));
    }
    auto cost = [&pts](double cx, double cy) {
      // The best radius for a centre is the mean distance; the cost is the spread around it.
      std::vector<double> d;
      for (size_t i = 0; i < pts.size(); i += 2) d.push_back(std::hypot(pts[i] - cx, pts[i + 1] - cy));
      double mean = 0.0;
      for (double v : d) mean += v / double(d.size());
      double c = 0.0;
      for (double v : d) c += (v - mean) * (v - mean);
      return c;
    };
    float x = 0, y = 0, r = 0;
    CircleFit2D(8, pts.data(), x, y, r);
    double best = 1e30;
    for (double cx = -0.5; cx <= 2.5; cx += 0.01) {
      for (double cy = -2.0; cy <= 1.0; cy += 0.01) best = std::min(best, cost(cx, cy));
    }
    EXPECT_LE(cost(x, y), best + 1e-4) << k;
  }
}

TEST(FitLine3D, CollinearAndScatteredPoints) {
  const ZVector3 dir = ZVector3(1.0f, 2.0f, -2.0f) / 3.0f;
  std::vector<ZVector3> line;
  for (int i = 0; i < 7; ++i) line.push_back(ZVector3(1, 1, 1) + dir * (float(i) - 2.5f));
  ZVector3 o, d;
  FitLine3D(7, line.data(), o, d);
  EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(d.Dot(dir)), 1.0f, 1e-5f);
  for (const ZVector3& p : line) EXPECT_NEAR(ZDistance::SqrPointLine(p, ZLine3(o, d)), 0.0f, 1e-8f);

  // Scattered points: no direction through the mean on a fine sphere grid does better.
  std::mt19937 rng(203);
  for (int k = 0; k < 10; ++k) {
    std::vector<ZVector3> pts;
    const ZVector3 axis = RandomVector(rng, -1, 1).GetNormalized();
    std::uniform_real_distribution<float> along(-3.0f, 3.0f);
    for (int i = 0; i < 12; ++i) pts.push_back(axis * along(rng) + RandomVector(rng, -0.5f, 0.5f));
    FitLine3D(12, pts.data(), o, d);
    auto cost = [&](const ZVector3& w) {
      double c = 0.0;
      for (const ZVector3& p : pts) c += ZDistance::SqrPointLine(p, ZLine3(o, w));
      return c;
    };
    double best = 1e30;
    for (int a = 0; a < 200; ++a) {
      for (int b = 0; b < 100; ++b) {
        const float th = ZTwoPi * float(a) / 200.0f, ph = ZPi * float(b) / 100.0f;
        best = std::min(best, cost(ZVector3(std::sin(ph) * std::cos(th), std::sin(ph) * std::sin(th), std::cos(ph))));
      }
    }
    EXPECT_LE(cost(d), best + 1e-4) << k;
  }

  // Degenerate sets.
  FitLine3D(0, nullptr, o, d);
  EXPECT_EQ(o, ZVector3());
  EXPECT_EQ(d, ZVector3(0, 0, 1));
  const ZVector3 same[3] = {{2, 3, 4}, {2, 3, 4}, {2, 3, 4}};
  FitLine3D(3, same, o, d);
  EXPECT_EQ(o, ZVector3(2, 3, 4));
  EXPECT_EQ(d, ZVector3(0, 0, 1));
}

TEST(ZCont3D, CylinderHoldsEveryPoint) {
  std::mt19937 rng(204);
  for (int k = 0; k < 30; ++k) {
    std::vector<ZVector3> pts;
    const ZMatrix3 rot = RandomRotation(rng);
    for (int i = 0; i < 25; ++i) {
      ZVector3 p = RandomVector(rng, -1, 1);
      p.z *= 4.0f;
      pts.push_back(ZMatrix3::TransformVector(p, rot) + ZVector3(5, -2, 1));
    }
    ZCylinder3 cyl;
    cyl.Solid_b = true;
    ZCont3D::Cylinder(cyl, 25, pts.data());
    EXPECT_TRUE(cyl.Solid_b); // left to the caller
    EXPECT_NEAR(cyl.Axis.Length(), 1.0f, 1e-5f);
    for (const ZVector3& p : pts) EXPECT_TRUE(cyl.ContainsPoint(p, 1e-4f)) << k;
    // Tight along the axis: the two extreme points touch the caps.
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const ZVector3& p : pts) {
      lo = std::min(lo, (p - cyl.Center).Dot(cyl.Axis));
      hi = std::max(hi, (p - cyl.Center).Dot(cyl.Axis));
    }
    EXPECT_NEAR(hi - lo, cyl.Height, 1e-4f);
    EXPECT_NEAR(hi, cyl.Height / 2.0f, 1e-4f);
  }

  // Points on a segment: radius 0, height the segment's length.
  const ZVector3 seg[4] = {{0, 0, 0}, {3, 4, 0}, {1.5f, 2, 0}, {0.6f, 0.8f, 0}};
  ZCylinder3 cyl;
  ZCont3D::Cylinder(cyl, 4, seg);
  EXPECT_NEAR(cyl.Radius, 0.0f, 1e-3f);
  EXPECT_NEAR(cyl.Height, 5.0f, 1e-5f);
  EXPECT_NEAR((cyl.Center - ZVector3(1.5f, 2, 0)).Length(), 0.0f, 1e-5f);

  ZCylinder3 none;
  ZCont3D::Cylinder(none, 0, nullptr);
  EXPECT_EQ(none.Center, ZVector3());
  EXPECT_EQ(none.Height, 0.0f);
  EXPECT_EQ(none.Radius, 0.0f);
}

TEST(ZCont3D, MinimumBoxHoldsEveryPointAndBeatsTheAxisAlignedBox) {
  std::mt19937 rng(205);
  for (int k = 0; k < 20; ++k) {
    std::vector<ZVector3> pts;
    const ZMatrix3 rot = RandomRotation(rng);
    for (int i = 0; i < 30; ++i) {
      ZVector3 p = RandomVector(rng, -1, 1);
      p.x *= 3.0f;
      p.y *= 0.5f;
      pts.push_back(ZMatrix3::TransformVector(p, rot) + ZVector3(-4, 2, 7));
    }
    ZBox3 box;
    ZCont3D::MinimumBox(box, 30, pts.data());
    for (const ZVector3& p : pts) EXPECT_TRUE(box.ContainsPoint(p, 1e-4f)) << k;
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(box.Axis[a].Length(), 1.0f, 1e-5f);
      EXPECT_NEAR(box.Axis[a].Dot(box.Axis[(a + 1) % 3]), 0.0f, 1e-5f);
    }
    const ZAxisAlignedBox aabb = ZCont3D::AxisAlignedBoxOfPoints(30, pts.data());
    const ZVector3 size = aabb.GetSize();
    EXPECT_LE(box.GetVolume(), size.x * size.y * size.z * (1.0f + 1e-5f)) << k;
    // The objective reports the volume of the box built from the same angles.
    const float angles[3] = {0.4f, 1.1f, 2.0f};
    ZCont3D::PointSet set{30, pts.data()};
    EXPECT_NEAR(ZCont3D::BoxVolumeObjective(angles, &set), ZCont3D::BoxFromAngles(angles, 30, pts.data()).GetVolume(),
                1e-3f);
  }
}

// Reference volume of the points in the frame of the angles, in double.
double ReferenceVolume(double theta, double phi, double psi, const ZVector3* pts, int n) {
  const double kx = std::sin(phi) * std::cos(theta), ky = std::sin(phi) * std::sin(theta), kz = std::cos(phi);
  const double c = std::cos(psi), s = std::sin(psi), k = 1.0 - c;
  const double R[3][3] = {{c + k * kx * kx, k * kx * ky - s * kz, k * kx * kz + s * ky},
                          {k * kx * ky + s * kz, c + k * ky * ky, k * ky * kz - s * kx},
                          {k * kx * kz - s * ky, k * ky * kz + s * kx, c + k * kz * kz}};
  double mn[3] = {1e30, 1e30, 1e30}, mx[3] = {-1e30, -1e30, -1e30};
  for (int i = 0; i < n; ++i) {
    for (int col = 0; col < 3; ++col) {
      const double q = pts[i].x * R[0][col] + pts[i].y * R[1][col] + pts[i].z * R[2][col];
      mn[col] = std::min(mn[col], q);
      mx[col] = std::max(mx[col], q);
    }
  }
  return (mx[0] - mn[0]) * (mx[1] - mn[1]) * (mx[2] - mn[2]);
}

TEST(ZCont3D, MinimumBoxOfRotatedBoxCornersAgainstSearches) {
  // The corners of a box of sides 2, 4, 6 in a random orientation: the best box is that box
  // (volume 48). The result holds the corners, is never below 48, and is never worse than the best
  // orientation of the coarse 4 x 4 x 4 grid it starts from.
  std::mt19937 rng(206);
  for (int k = 0; k < 20; ++k) {
    const ZMatrix3 rot = RandomRotation(rng);
    ZVector3 corners[8];
    for (int i = 0; i < 8; ++i) {
      const ZVector3 p((i & 1) ? 1.0f : -1.0f, (i & 2) ? 2.0f : -2.0f, (i & 4) ? 3.0f : -3.0f);
      corners[i] = ZMatrix3::TransformVector(p, rot) + ZVector3(1, 2, 3);
    }
    ZBox3 box;
    ZCont3D::MinimumBox(box, 8, corners);
    for (const ZVector3& p : corners) EXPECT_TRUE(box.ContainsPoint(p, 1e-4f));
    EXPECT_GE(box.GetVolume(), 48.0f * (1.0f - 1e-4f));
    double grid = 1e30;
    for (int a = 0; a <= 3; ++a) {
      for (int b = 0; b <= 3; ++b) {
        for (int c = 0; c <= 3; ++c) {
          grid = std::min(grid, ReferenceVolume(ZPi * a / 3.0, ZHalfPi * b / 3.0, ZPi * c / 3.0, corners, 8));
        }
      }
    }
    EXPECT_LE(box.GetVolume(), grid * (1.0 + 1e-4)) << k;
  }

  // An axis-aligned cube is found exactly.
  ZVector3 cube[8];
  for (int i = 0; i < 8; ++i) cube[i] = ZVector3((i & 1) ? 2.0f : 0.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? 2.0f : 0.0f);
  ZBox3 box;
  ZCont3D::MinimumBox(box, 8, cube);
  EXPECT_NEAR(box.GetVolume(), 8.0f, 1e-4f);
  for (float e : box.Extent) EXPECT_NEAR(e, 1.0f, 1e-5f);
  EXPECT_NEAR((box.Center - ZVector3(1, 1, 1)).Length(), 0.0f, 1e-5f);

  // One point: a box of extents 0 at the point; no points: the default box.
  const ZVector3 one(3, -1, 2);
  ZCont3D::MinimumBox(box, 1, &one);
  EXPECT_NEAR((box.Center - one).Length(), 0.0f, 1e-5f);
  for (float e : box.Extent) EXPECT_EQ(e, 0.0f);
  ZCont3D::MinimumBox(box, 0, nullptr);
  EXPECT_EQ(box.Center, ZVector3());
  for (float e : box.Extent) EXPECT_EQ(e, 0.0f);
}

TEST_F(BatchBoxes, Minimize1DFindsMinimaAndKeepsTheFirstOfEqualValues) {
  Counter counter;
  Minimize1D m(&Parabola, 8, 8, &counter);
  float t = 0, f = 0;
  m.GetMinimum(0.0f, 1.0f, 0.5f, t, f);
  EXPECT_NEAR(t, 0.3f, 1e-3f);
  EXPECT_NEAR(f, 0.0f, 1e-6f);
  EXPECT_EQ(m.TMin, t);

  Minimize1D flat(&Constant, 8, 8, &counter);
  flat.GetMinimum(-2.0f, 5.0f, 1.0f, t, f);
  EXPECT_EQ(t, -2.0f);
  EXPECT_EQ(f, 2.0f);

  // A start outside the interval asserts and the search goes on.
  const int before = ZAssertionCount();
  m.GetMinimum(0.0f, 1.0f, 1.5f, t, f);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_NE(WhLastMessageBox().Text.find("fT0 <= fTInitial && fTInitial <= fT1"), std::string::npos);
  EXPECT_GE(t, 0.0f);
  EXPECT_LE(f, (0.0f - 0.3f) * (0.0f - 0.3f));

  // Without a function: an assertion at construction, and a defined result.
  Minimize1D none(nullptr, 8, 8, nullptr);
  EXPECT_EQ(ZAssertionCount(), before + 2);
  none.GetMinimum(0.0f, 1.0f, 0.25f, t, f);
  EXPECT_EQ(t, 0.25f);
  EXPECT_EQ(f, FLT_MAX);
}

TEST_F(BatchBoxes, MinimizeNDInsideOnTheBoundaryAndOnFlatFunctions) {
  const float lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
  const float start[3] = {-1.5f, 1.0f, 0.0f};
  float x[3], v = 0;
  MinimizeND quad(3, &Quadratic, 8, 8, 32, nullptr);
  quad.GetMinimum(lo, hi, start, x, v);
  EXPECT_NEAR(x[0], 0.7f, 2e-3f);
  EXPECT_NEAR(x[1], -0.2f, 2e-3f);
  EXPECT_NEAR(x[2], 1.4f, 2e-3f);
  EXPECT_NEAR(v, 0.0f, 1e-5f);

  // The minimum at z = 1.4 lies outside a box that ends at z = 1: the result sits on that face.
  const float hiLow[3] = {2, 2, 1};
  quad.GetMinimum(lo, hiLow, start, x, v);
  EXPECT_NEAR(x[2], 1.0f, 1e-5f);
  EXPECT_LE(x[2], 1.0f);
  EXPECT_NEAR(x[0], 0.7f, 2e-3f);

  // The conjugate directions cross a narrow diagonal valley.
  MinimizeND valley(2, &Valley, 8, 8, 32, nullptr);
  const float vlo[2] = {-3, -3}, vhi[2] = {3, 3}, vstart[2] = {-2.0f, 2.5f};
  valley.GetMinimum(vlo, vhi, vstart, x, v);
  EXPECT_NEAR(x[0], 0.5f, 5e-3f);
  EXPECT_NEAR(x[1], 0.5f, 5e-3f);

  // Started at the exact minimum, every line search stays at t = 0 (later equal values never replace
  // the first), so the conjugate direction is zero and the search stops after the first pass: a run
  // allowed 32 iterations costs as many evaluations as one allowed a single iteration.
  Counter calls32, calls1;
  const float minimum[3] = {0.5f, -0.25f, 1.5f};
  MinimizeND long32(3, &Bowl, 8, 8, 32, &calls32);
  long32.GetMinimum(lo, hi, minimum, x, v);
  EXPECT_EQ(x[0], 0.5f);
  EXPECT_EQ(x[1], -0.25f);
  EXPECT_EQ(x[2], 1.5f);
  EXPECT_EQ(v, 0.0f);
  MinimizeND short1(3, &Bowl, 8, 8, 1, &calls1);
  short1.GetMinimum(lo, hi, minimum, x, v);
  EXPECT_EQ(calls32.Calls, calls1.Calls);
  // Elsewhere on a constant function the first point of each line (its low end) is kept, so the
  // point wanders to the box's boundary but never leaves the box.
  Counter flatCalls;
  MinimizeND flat(3, &ConstantND, 8, 8, 32, &flatCalls);
  flat.GetMinimum(lo, hi, start, x, v);
  EXPECT_EQ(v, 2.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(x[i], lo[i]);
    EXPECT_LE(x[i], hi[i]);
  }

  // A start on the boundary moves only inwards (each line interval still holds t = 0, which may be
  // its end) and never ends worse than it started.
  const float edge[3] = {2.0f, -2.0f, 2.0f};
  quad.GetMinimum(lo, hi, edge, x, v);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(x[i], lo[i]);
    EXPECT_LE(x[i], hi[i]);
  }
  EXPECT_LE(v, Quadratic(edge, nullptr));
  EXPECT_EQ(v, Quadratic(x, nullptr));

  // Bad construction asserts and gives a defined result.
  const int before = ZAssertionCount();
  MinimizeND none(0, &ConstantND, 8, 8, 32, &flatCalls);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  v = 0.0f;
  none.GetMinimum(lo, hi, start, x, v);
  EXPECT_EQ(v, FLT_MAX);
}
