/*
 * Exercises the vector, matrix, plane, frustum, box, cylinder and bounding-box code on values
 * worked out by hand and on seeded random input checked against a second way of getting the same
 * result. Points are row vectors: p x M, with the translation in m[12] to m[14] and w formed from
 * m[3], m[7], m[11] and m[15], so in a * b the left matrix acts first. Round-off is allowed for
 * with tolerances, while degenerate input (zero length, zero w, singular matrix, short record) is
 * held to exact fallback values that callers can test for. The random affine matrices built by the
 * helpers feed both the matrix and the box tests.
 */
#include "core/ZAxisAlignedBox.h"
#include "core/ZBox3.h"
#include "core/ZCont3D.h"
#include "core/ZCylinder3.h"
#include "core/ZFrustum.h"
#include "core/ZMathConstants.h"
#include "core/ZMatrix3.h"
#include "core/ZMatrix4.h"
#include "core/ZPlane3.h"
#include "core/ZVector3.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr float kTol = 1e-5f; // single-precision round-off on values of order 1

// The tolerance is absolute and applies per component. Passing 0.0f demands equal values, and a
// NaN component fails whatever the tolerance.
void ExpectNear(const ZVector3& a, const ZVector3& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const ZMatrix4& a, const ZMatrix4& b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

ZVector3 RandomVector(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  // The order in which the three arguments draw from rng is unspecified, so the same seed can give
  // swapped components on another compiler. Tests must hold for such inputs too, not for one
  // particular sequence.
  return ZVector3(u(rng), u(rng), u(rng));
}

// A random rotation, non-uniform positive scale and translation, composed for row vectors.
ZMatrix4 RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
  std::uniform_real_distribution<float> scale(0.3f, 3.0f);
  ZMatrix4 rot;
  rot.SetRotationAxis(RandomVector(rng, -1.0f, 1.0f) + ZVector3(0.01f, 0.0f, 0.0f), angle(rng));
  // Relies on a default-constructed matrix being the identity: just the diagonal is set here.
  // Factors from 0.3 to 3 keep the determinant between 0.027 and 27, so the result can be inverted
  // and never mirrors.
  ZMatrix4 s;
  s.m[0] = scale(rng);
  s.m[5] = scale(rng);
  s.m[10] = scale(rng);
  ZMatrix4 t;
  t.SetTranslation(RandomVector(rng, -10.0f, 10.0f));
  // Scaling has to come before the rotation. The rows of the upper 3x3 are then scaled rows of a
  // rotation and stay perpendicular, so a box with world axes stays a box. The other order would
  // shear it, and the corner comparison in the ZBox3 test could not hold.
  return s * rot * t;
}

// Reference product (p, 1) x M in double without the division.
void ReferenceTransform(const ZVector3& p, const ZMatrix4& M, double out[4]) {
  // Column c of the row-major matrix gives out[c], so out[3] is w. The caller divides by it after
  // checking that it is not close to 0.
  for (int c = 0; c < 4; ++c) {
    out[c] = double(p.x) * M.m[c] + double(p.y) * M.m[4 + c] + double(p.z) * M.m[8 + c] + M.m[12 + c];
  }
}

} // namespace

TEST(MathConstants, EngineValuesHaveTheirBitPatterns) {
  // The nearest float to pi is 0x40490FDB; this value is 16 steps lower, about 3.8e-6. Swapping in
  // a standard pi constant would therefore fail here.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ZPi), 0x40490FCBu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ZDegreesToRadians), 0x3C8EFA2Au);
  // Halving and doubling change just the exponent of a float, so exact comparison is right.
  EXPECT_EQ(ZHalfPi, ZPi / 2.0f);
  EXPECT_EQ(ZTwoPi, ZPi * 2.0f);
}

TEST(ZVector3, DivisionNormalisationAndItsDegenerateCases) {
  // Division by zero fills every component with FLT_MAX and drops the sign: -2 / 0 gives +FLT_MAX.
  // The collapsed axes in the box and cylinder tests show the same value.
  EXPECT_EQ(ZVector3(1.0f, -2.0f, 3.0f) / 0.0f, ZVector3(FLT_MAX, FLT_MAX, FLT_MAX));
  ExpectNear(ZVector3(2.0f, 4.0f, -6.0f) / 2.0f, ZVector3(1.0f, 2.0f, -3.0f), 0.0f);

  ZVector3 tiny(1e-7f, 0.0f, 0.0f);
  // A vector no longer than the limit is left as it was and 0 is returned; otherwise the return
  // value is the length before normalising, here sqrt(9 + 16) = 5.
  EXPECT_EQ(tiny.NormalizeIfLonger(1e-6f), 0.0f);
  EXPECT_EQ(tiny, ZVector3(1e-7f, 0.0f, 0.0f));
  ZVector3 v(3.0f, 0.0f, 4.0f);
  EXPECT_FLOAT_EQ(v.NormalizeIfLonger(1e-6f), 5.0f);
  ExpectNear(v, ZVector3(0.6f, 0.0f, 0.8f), kTol);

  // The zero vector never turns into NaN.
  ZVector3 zero;
  zero.Normalize();
  EXPECT_EQ(zero, ZVector3());
  EXPECT_EQ(ZVector3().GetNormalized(), ZVector3());
  zero.NormalizeFast();
  EXPECT_EQ(zero, ZVector3());

  EXPECT_EQ(ZVector3(1, 0, 0).Cross(ZVector3(0, 1, 0)), ZVector3(0, 0, 1));
  EXPECT_FLOAT_EQ(ZVector3(1, 2, 3).Dot(ZVector3(4, -5, 6)), 12.0f);
}

TEST(ZVector3, NormalizeFastStaysWithinItsErrorBound) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
  for (int i = 0; i < 2000; ++i) {
    // Lengths are spread over about forty powers of two, because the error of a fast inverse
    // square root has to stay bounded for any exponent, not just near 1.
    ZVector3 v = RandomVector(rng, -1.0f, 1.0f) * std::exp2(exponent(rng));
    if (v.LengthSqr() == 0.0f) continue;
    v.NormalizeFast();
    // One Newton step after the magic constant leaves a relative error below 0.18%.
    EXPECT_NEAR(v.Length(), 1.0f, 0.0018f);
  }
}

TEST(ZMatrix4, RotationSensesOfAxisRotationAndEulerMatrices) {
  ZMatrix4 r;
  r.SetRotationAxis(ZVector3(0.0f, 0.0f, 1.0f), ZHalfPi);
  // A positive angle about +z takes x to -y here, whereas the Euler matrices below take x to +y.
  // Code that mixes the two builders has to negate the angle.
  ExpectNear(ZMatrix4::TransformVector(ZVector3(1, 0, 0), r), ZVector3(0, -1, 0), kTol);
  EXPECT_EQ(r.m[3], 0.0f);
  EXPECT_EQ(r.m[15], 1.0f);
  EXPECT_EQ(r.GetTranslation(), ZVector3());

  const ZMatrix3 rz = Matrix3FromEulerAngles(0.0f, 0.0f, ZHalfPi);
  ExpectNear(ZMatrix3::TransformVector(ZVector3(1, 0, 0), rz), ZVector3(0, 1, 0), kTol);
  const ZMatrix3 rx = Matrix3FromEulerAngles(ZHalfPi, 0.0f, 0.0f);
  ExpectNear(ZMatrix3::TransformVector(ZVector3(0, 1, 0), rx), ZVector3(0, 0, 1), kTol);
  const ZMatrix3 ry = Matrix3FromEulerAngles(0.0f, ZHalfPi, 0.0f);
  ExpectNear(ZMatrix3::TransformVector(ZVector3(0, 0, 1), ry), ZVector3(1, 0, 0), kTol);

  // Euler angles apply Rx first, then Ry, then Rz.
  const ZMatrix3 all = Matrix3FromEulerAngles(0.3f, -1.1f, 2.0f);
  const ZVector3 p(0.2f, -0.7f, 1.3f);
  ExpectNear(ZMatrix3::TransformVector(p, all),
             ZMatrix3::TransformVector(
                 ZMatrix3::TransformVector(ZMatrix3::TransformVector(p, Matrix3FromEulerAngles(0.3f, 0, 0)),
                                           Matrix3FromEulerAngles(0, -1.1f, 0)),
                 Matrix3FromEulerAngles(0, 0, 2.0f)),
             kTol);

  // The axis is normalised first; the 3x3 builder takes it as given.
  ZMatrix4 scaledAxis;
  scaledAxis.SetRotationAxis(ZVector3(0.0f, 0.0f, 5.0f), ZHalfPi);
  ExpectNear(scaledAxis, r, kTol);
  const ZMatrix3 r3 = Matrix3FromAxisAngle(ZVector3(0, 0, 1), ZHalfPi);
  // Row 0 is the image of the x axis, so for a turn about z it also settles the sense:
  // Matrix3FromAxisAngle turns the same way as SetRotationAxis, not as the Euler builder.
  ExpectNear(scaledAxis.GetUpper3x3().GetRow(0), r3.GetRow(0), kTol);

  ZMatrix4 zeroAxis;
  zeroAxis.SetRotationAxis(ZVector3(), 1.0f);
  EXPECT_EQ(zeroAxis, ZMatrix4::Identity);
}

TEST(ZMatrix4, TransformsComposeAndInvert) {
  std::mt19937 rng(4);
  for (int i = 0; i < 200; ++i) {
    const ZMatrix4 a = RandomAffine(rng);
    const ZMatrix4 b = RandomAffine(rng);
    const ZVector3 p = RandomVector(rng, -5.0f, 5.0f);

    // a x b applies a first, then b; the result may alias either operand.
    const ZMatrix4 ab = a * b;
    // The allowance grows with the point because round-off does: p = (1, 2, -3) gives 1e-4 * 7 *
    // 100 = 0.07.
    const float scale = 1e-4f * (1.0f + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z)) * 100.0f;
    ExpectNear(ZMatrix4::TransformPoint(p, ab), ZMatrix4::TransformPoint(ZMatrix4::TransformPoint(p, a), b), scale);
    ZMatrix4 alias = a;
    // The output is first the left operand, then the right one. Writing elements straight into it
    // would spoil values still to be read, and the exact comparison would show that.
    alias.Multiply(b, alias);
    EXPECT_EQ(alias, ab);
    ZMatrix4 alias2 = b;
    a.Multiply(alias2, alias2);
    EXPECT_EQ(alias2, ab);

    const ZMatrix4 inv = ZMatrix4::GetAffineInverse(ab);
    ExpectNear(ab * inv, ZMatrix4::Identity, 2e-3f);
    ExpectNear(ZMatrix4::TransformPoint(ZMatrix4::TransformPoint(p, ab), inv), p, 2e-3f);
    // The w column must be exact, without round-off, so that the inverse is itself an affine
    // matrix.
    EXPECT_EQ(inv.m[3], 0.0f);
    EXPECT_EQ(inv.m[7], 0.0f);
    EXPECT_EQ(inv.m[11], 0.0f);
    EXPECT_EQ(inv.m[15], 1.0f);

    // Vectors ignore the translation.
    const ZVector3 v = ZMatrix4::TransformVector(p, ab);
    // A vector is the difference of two points, so subtracting the image of the origin cancels the
    // translation.
    const ZVector3 expected = ZMatrix4::TransformPoint(p, ab) - ZMatrix4::TransformPoint(ZVector3(), ab);
    ExpectNear(v, expected, 1e-3f);
    EXPECT_EQ(ab.Transpose().Transpose(), ab);
    // Transposing twice would also succeed if Transpose returned its input unchanged; this line
    // rules that out.
    EXPECT_EQ(ab.Transpose().m[3], ab.m[12]);
  }
}

TEST(ZMatrix4, TransformPointDividesByW) {
  std::mt19937 rng(5);
  ZMatrix4 proj;
  proj.MakePerspective(1.0471962f, 4.0f / 3.0f, 0.1f, 400.0f);
  for (int i = 0; i < 100; ++i) {
    const ZVector3 p = RandomVector(rng, -50.0f, 50.0f);
    double ref[4];
    ReferenceTransform(p, proj, ref);
    // Here w is -z, and close to 0 the quotient magnifies round-off without limit, so such samples
    // are not compared.
    if (std::fabs(ref[3]) < 1e-3) continue;
    const ZVector3 q = ZMatrix4::TransformPoint(p, proj);
    EXPECT_NEAR(q.x, ref[0] / ref[3], 1e-4 * (1.0 + std::fabs(ref[0] / ref[3])));
    EXPECT_NEAR(q.z, ref[2] / ref[3], 1e-4 * (1.0 + std::fabs(ref[2] / ref[3])));
  }
  // w = -z is exactly 0 for points in the camera plane.
  EXPECT_EQ(ZMatrix4::TransformPoint(ZVector3(3.0f, -2.0f, 0.0f), proj), ZVector3(0.0f, 0.0f, 0.0f));
}

TEST(ZMatrix4, AffineInverseRefusals) {
  ZMatrix4 proj;
  proj.MakePerspective(1.0f, 1.5f, 1.0f, 100.0f);
  // A refusal shows solely as an identity result, which looks the same as the inverse of the
  // identity. This projection is refused because its m[11] is -1 and its m[15] is 0.
  EXPECT_EQ(ZMatrix4::GetAffineInverse(proj), ZMatrix4::Identity);

  struct Case {
    const char* name;
    int element;
    float value;
  };
  const Case cases[] = {{"w column m3", 3, 0.002f}, {"w column m7", 7, -0.002f}, {"w column m11", 11, 0.5f},
                        {"m15 off 1", 15, 1.002f},  {"singular block", 0, 0.0f}};
  // The first four cases miss their affine value by more than 0.001, one of them on the negative
  // side, so the check has to use the absolute difference. Element 0 serves as a marker for
  // clearing the whole first row.
  for (const Case& c : cases) {
    ZMatrix4 m;
    m.SetTranslation(ZVector3(1.0f, 2.0f, 3.0f));
    if (c.element == 0) {
      m.m[0] = m.m[1] = m.m[2] = 0.0f; // a zero first row
    } else {
      m.m[c.element] = c.value;
    }
    EXPECT_EQ(ZMatrix4::GetAffineInverse(m), ZMatrix4::Identity) << c.name;
  }
  // Within the 0.001 tolerance the matrix still counts as affine.
  ZMatrix4 nearly;
  nearly.m[3] = 0.0005f;
  nearly.SetTranslation(ZVector3(1.0f, 0.0f, 0.0f));
  // Undoing a shift of +1 gives -1, while a refusal would give 0, so this value tells the two
  // apart.
  EXPECT_FLOAT_EQ(ZMatrix4::GetAffineInverse(nearly).m[12], -1.0f);
}

TEST(ZMatrix4, PerspectiveMatchesTheFrustumMatrix) {
  const float fov = 1.0471962f, aspect = 4.0f / 3.0f, n = 0.1f, r = 400.0f;
  ZMatrix4 p;
  p.MakePerspective(fov, aspect, n, r);
  // The angle is the full vertical one: h is half the height of the near plane, 0.1 * tan(30
  // degrees) = 0.0577, and m[5] = n / h = 1.732. The aspect then widens it, giving m[0] = 1.299.
  const double h = double(n) * std::tan(double(fov) / 2.0);
  const double w = h * aspect;
  EXPECT_NEAR(p.m[0], n / w, 1e-5 * (n / w));
  EXPECT_NEAR(p.m[5], n / h, 1e-5 * (n / h));
  EXPECT_NEAR(p.m[10], -(double(r) + n) / (double(r) - n), 1e-6);
  EXPECT_NEAR(p.m[14], -2.0 * r * n / (double(r) - n), 1e-6);
  // This element copies -z into w, which makes TransformPoint divide by the depth in front of the
  // camera.
  EXPECT_EQ(p.m[11], -1.0f);
  EXPECT_EQ(p.m[15], 0.0f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) EXPECT_EQ(p.m[i], 0.0f) << i;

  // Camera-space depth -n .. -r maps to -1 .. 1.
  EXPECT_NEAR(ZMatrix4::TransformPoint(ZVector3(0, 0, -n), p).z, -1.0f, 1e-4f);
  EXPECT_NEAR(ZMatrix4::TransformPoint(ZVector3(0, 0, -r), p).z, 1.0f, 1e-4f);

  // Degenerate parameters give the identity rather than infinities.
  const float degenerate[4][4] = {{0.0f, 1.0f, 1.0f, 10.0f}, {1.0f, 0.0f, 1.0f, 10.0f}, {1.0f, 1.0f, 5.0f, 5.0f},
                                  {1.0f, 1.0f, 0.0f, 10.0f}};
  // The rows hold angle, aspect, near and far. In turn they have a zero angle, a zero aspect, near
  // equal to far, and near at 0.
  for (const float* args : degenerate) {
    ZMatrix4 d;
    d.MakePerspective(args[0], args[1], args[2], args[3]);
    EXPECT_EQ(d, ZMatrix4::Identity);
  }
}

TEST(ZMatrix4, FrustumPlanes) {
  ZFrustum f;
  f.Mask = 5;
  // With the identity matrix the view volume is the cube from -1 to 1. Normals point inwards, so a
  // point is inside a plane when Normal . p + D >= 0: the right plane gives -x + 1 >= 0.
  ZMatrix4::ExtractFrustumPlanes(ZMatrix4::Identity, f);
  EXPECT_EQ(f.Mask, 5); // left as it was
  struct Expected {
    ZVector3 normal;
    float d;
  };
  // right x <= 1, left x >= -1, bottom y >= -1, top y <= 1, far z <= 1, near z >= -1
  const Expected expected[6] = {{{-1, 0, 0}, 1}, {{1, 0, 0}, 1}, {{0, 1, 0}, 1},
                                {{0, -1, 0}, 1}, {{0, 0, -1}, 1}, {{0, 0, 1}, 1}};
  for (int i = 0; i < 6; ++i) {
    ExpectNear(f.Planes[i].Normal, expected[i].normal, 0.0f);
    EXPECT_EQ(f.Planes[i].D, expected[i].d) << i;
  }

  // With a camera: points inside the view volume are inside all six planes, others are not.
  ZMatrix4 view;
  view.SetRotationAxis(ZVector3(0.3f, 1.0f, 0.1f), 0.7f);
  view.SetTranslation(ZVector3(2.0f, -1.0f, -3.0f));
  ZMatrix4 proj;
  proj.MakePerspective(1.0f, 1.25f, 0.5f, 50.0f);
  const ZMatrix4 combined = view * proj;
  ZFrustum frustum;
  ZMatrix4::ExtractFrustumPlanes(combined, frustum);
  std::mt19937 rng(6);
  // The view matrix takes world to eye space, so its inverse places the eye-space samples in the
  // world.
  const ZMatrix4 camera = ZMatrix4::GetAffineInverse(view);
  int inside = 0;
  for (int i = 0; i < 500; ++i) {
    // Eye-space samples around the view volume (x and y up to twice the depth).
    std::uniform_real_distribution<float> depth(-55.0f, 5.0f), side(-2.0f, 2.0f);
    const float z = depth(rng);
    const ZVector3 world =
        ZMatrix4::TransformPoint(ZVector3(side(rng) * std::fabs(z), side(rng) * std::fabs(z), z), camera);
    const ZVector3 ndc = ZMatrix4::TransformPoint(world, combined);
    const ZVector3 eye = ZMatrix4::TransformPoint(world, view);
    // The depth test is needed beside the ndc tests: a point with w = 0 transforms to the zero
    // vector, which would look like the middle of the volume. Samples between 0.999 and 1.001 meet
    // neither condition, since round-off may put them on either side.
    const bool expectedInside = eye.z < 0.0f && std::fabs(ndc.x) < 0.999f && std::fabs(ndc.y) < 0.999f &&
                                std::fabs(ndc.z) < 0.999f;
    const bool clearlyOutside = eye.z > 0.0f || std::fabs(ndc.x) > 1.001f || std::fabs(ndc.y) > 1.001f ||
                                std::fabs(ndc.z) > 1.001f;
    for (const ZPlane3& pl : frustum.Planes) EXPECT_NEAR(pl.Normal.Length(), 1.0f, kTol);
    if (expectedInside) {
      EXPECT_TRUE(frustum.IsPointInside(world)) << i;
      ++inside;
    } else if (clearlyOutside) {
      EXPECT_FALSE(frustum.IsPointInside(world)) << i;
    }
  }
  // Guards against the inside branch hardly running. With tan(0.5) = 0.546 against sides up to 2,
  // about 0.27 * 0.34 * 0.83 of the 500 samples, some 38, should fall inside.
  EXPECT_GT(inside, 25);
  // Mask selects the planes that are tested; with no bit set, even a far-off point counts as
  // inside.
  frustum.Mask = 0;
  EXPECT_TRUE(frustum.IsPointInside(ZVector3(1e6f, 0, 0)));
}

TEST(ZPlane3, FromPointsDistanceAndSegmentCrossing) {
  ZPlane3 pl;
  pl.SetFromPoints(ZVector3(0, 1, 0), ZVector3(1, 1, 0), ZVector3(1, 1, 1));
  // (p1 - p0) x (p2 - p1) = (1, 0, 0) x (0, 0, 1) = (0, -1, 0)
  ExpectNear(pl.Normal, ZVector3(0, -1, 0), 0.0f);
  // D is -(Normal . p0) = -(-1 * 1) = 1, so the distance is positive below y = 1 and negative
  // above: at y = 3 it is -3 + 1 = -2.
  EXPECT_EQ(pl.D, 1.0f);
  EXPECT_EQ(pl.Distance(ZVector3(5, 0, 5)), 1.0f);
  EXPECT_EQ(pl.Distance(ZVector3(5, 3, 5)), -2.0f);
  // The end distances are 1 and -3, so the crossing lies at 1 / (1 + 3) = 0.25 of the segment, y =
  // 1. When both are 0 that quotient has no value, and the first end point is returned.
  ExpectNear(pl.IntersectSegment(ZVector3(0, 0, 0), ZVector3(0, 4, 0)), ZVector3(0, 1, 0), kTol);
  EXPECT_EQ(pl.IntersectSegment(ZVector3(2, 1, 0), ZVector3(3, 1, 0)), ZVector3(2, 1, 0)); // both in the plane

  ZPlane3 collinear;
  collinear.SetFromPoints(ZVector3(0, 0, 0), ZVector3(1, 1, 1), ZVector3(2, 2, 2));
  EXPECT_EQ(collinear.Normal, ZVector3());
  EXPECT_EQ(collinear.D, 0.0f);
}

TEST(ZBox3, TransformCornersAndContainment) {
  ZBox3 box;
  box.Center = ZVector3(1, 2, 3);
  box.Extent[0] = 1.0f;
  box.Extent[1] = 2.0f;
  box.Extent[2] = 3.0f;

  ZVector3 c[8];
  box.GetCorners(c);
  // Corners go round the face at minus the third extent, then round the opposite face in the same
  // order, so k and k + 4 differ along the third axis alone. Corner 0 is the centre minus the
  // extents.
  const ZVector3 expected[8] = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0}, {0, 0, 6}, {2, 0, 6}, {2, 4, 6}, {0, 4, 6}};
  for (int i = 0; i < 8; ++i) ExpectNear(c[i], expected[i], 0.0f);

  ZBox3 scaled = box;
  ZMatrix4 s2;
  s2.m[0] = s2.m[5] = s2.m[10] = 2.0f;
  scaled.Transform(s2);
  ExpectNear(scaled.Center, ZVector3(2, 4, 6), 0.0f);
  // Scale moves into the extents and the axes stay unit length; code that reads the box may rely
  // on that split.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scaled.Extent[i], 2.0f * box.Extent[i]);
    EXPECT_EQ(scaled.Axis[i].Length(), 1.0f);
  }

  // Corners of a transformed box are the transformed corners, for rigid and scaled matrices.
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    const ZMatrix4 m = RandomAffine(rng);
    ZBox3 b = box;
    b.Transform(m);
    ZVector3 tc[8];
    b.GetCorners(tc);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.Axis[k].Length(), 1.0f, kTol);
    for (int k = 0; k < 8; ++k) {
      ExpectNear(tc[k], ZMatrix4::TransformPoint(c[k], m), 1e-3f * (1.0f + ZMatrix4::TransformPoint(c[k], m).Length()));
    }
  }

  ZMatrix4 flatten;
  flatten.m[5] = 0.0f; // y axis collapses
  ZBox3 flat = box;
  flat.Transform(flatten);
  // The squashed axis has zero length, and normalising it gives the FLT_MAX vector. The extent of
  // 0 marks the case and has to be looked at before the axis is used as a direction.
  EXPECT_EQ(flat.Axis[1], ZVector3(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(flat.Extent[1], 0.0f);
  EXPECT_EQ(flat.Extent[0], 1.0f);

  EXPECT_TRUE(box.ContainsPoint(ZVector3(0.5f, 0.5f, 5.5f)));
  EXPECT_FALSE(box.ContainsPoint(ZVector3(2.5f, 0.5f, 5.5f)));
  // Extents are half sizes, so the volume is 2 * 4 * 6 = 48.
  EXPECT_FLOAT_EQ(box.GetVolume(), 48.0f);
}

TEST(ZBox3, RecordIsFifteenLittleEndianFloats) {
  ZBox3 box;
  box.Center = ZVector3(1.0f, -2.0f, 0.5f);
  box.Axis[0] = ZVector3(0, 0, 1);
  box.Axis[1] = ZVector3(0, 1, 0);
  box.Axis[2] = ZVector3(-1, 0, 0);
  box.Extent[0] = 4.0f;
  box.Extent[1] = 5.0f;
  box.Extent[2] = 6.0f;
  std::uint8_t bytes[ZBox3::RecordSize];
  box.WriteRecord(bytes);
  // 1.0f = 0x3F800000 at offset 0, extent 6.0f = 0x40C00000 at offset 56.
  EXPECT_EQ(bytes[0], 0x00);
  // The lowest byte comes first, so 0x3F800000 is stored as 00 00 80 3F.
  EXPECT_EQ(bytes[3], 0x3F);
  EXPECT_EQ(bytes[2], 0x80);
  EXPECT_EQ(bytes[59], 0x40);
  EXPECT_EQ(bytes[58], 0xC0);

  ZBox3 back;
  ASSERT_TRUE(back.ReadRecord(bytes, sizeof(bytes)));
  // Comparing memory is stricter than ==, as it tells -0 from 0, but it works just as long as the
  // struct has no padding.
  EXPECT_EQ(std::memcmp(&back, &box, sizeof(ZBox3)), 0);
  ZBox3 untouched;
  EXPECT_FALSE(untouched.ReadRecord(bytes, 59));
  EXPECT_EQ(untouched.Center, ZVector3());
  EXPECT_FALSE(untouched.ReadRecord(nullptr, 60));
}

TEST(ZCylinder3, TransformAndRecordLayout) {
  ZCylinder3 cyl;
  cyl.Center = ZVector3(1, 0, 0);
  cyl.Axis = ZVector3(0, 1, 0);
  cyl.Height = 2.0f;
  cyl.Radius = 0.5f;
  cyl.Solid_b = true;
  cyl.Reserved[1] = ZVector3(7, 8, 9);

  ZCylinder3 moved = cyl;
  ZMatrix4 m;
  m.SetRotationAxis(ZVector3(0, 0, 1), ZHalfPi);
  // m[2] and m[6] can be left out because a turn about z has zeros there.
  m.m[0] *= 3.0f; m.m[1] *= 3.0f; m.m[4] *= 3.0f; m.m[5] *= 3.0f; m.m[8] *= 3.0f; m.m[9] *= 3.0f; m.m[10] *= 3.0f;
  // Setting the translation afterwards must leave the rotation and scale in place; the axis,
  // height and radius expected below depend on it.
  m.SetTranslation(ZVector3(0, 0, 10));
  moved.Transform(m);
  ExpectNear(moved.Axis, ZVector3(1, 0, 0), kTol); // (0, 1, 0) turned by -pi/2 about z
  EXPECT_NEAR(moved.Height, 6.0f, 1e-4f);
  EXPECT_NEAR(moved.Radius, 1.5f, 1e-4f);
  // (1, 0, 0) turns to (0, -1, 0), grows to (0, -3, 0) and then moves by 10 along z.
  ExpectNear(moved.Center, ZVector3(0, -3, 10), 1e-4f);
  EXPECT_TRUE(moved.Solid_b);

  ZCylinder3 collapsed = cyl;
  ZMatrix4 zero;
  zero.m[5] = 0.0f;
  collapsed.Transform(zero);
  EXPECT_EQ(collapsed.Axis, ZVector3(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(collapsed.Height, 0.0f);
  // The radius takes the same factor as the axis, so squashing y alone brings it to 0 although x
  // and z keep their size.
  EXPECT_EQ(collapsed.Radius, 0.0f);

  std::uint8_t bytes[ZCylinder3::RecordSize];
  // The filler shows up any byte that WriteRecord leaves unset, such as the three after the flag,
  // which have to be 0.
  std::memset(bytes, 0xAA, sizeof(bytes));
  cyl.WriteRecord(bytes);
  auto floatAt = [&bytes](int offset) {
    // Putting the value together from bytes makes the check independent of the host's byte order
    // and of alignment.
    const std::uint32_t u = std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
                            std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
    return std::bit_cast<float>(u);
  };
  EXPECT_EQ(floatAt(0), 1.0f);
  EXPECT_EQ(floatAt(16), 1.0f); // axis y
  EXPECT_EQ(floatAt(40), 8.0f); // second reserved vector, y
  EXPECT_EQ(floatAt(48), 2.0f); // height
  EXPECT_EQ(floatAt(52), 0.5f); // radius
  EXPECT_EQ(bytes[56], 1);
  EXPECT_EQ(bytes[57], 0);
  EXPECT_EQ(bytes[59], 0);

  ZCylinder3 back;
  ASSERT_TRUE(back.ReadRecord(bytes, sizeof(bytes)));
  EXPECT_EQ(back.Center, cyl.Center);
  EXPECT_EQ(back.Axis, cyl.Axis);
  EXPECT_EQ(back.Height, 2.0f);
  EXPECT_EQ(back.Radius, 0.5f);
  EXPECT_TRUE(back.Solid_b);

  // Short records and flag bytes other than 0 and 1 are refused and change nothing.
  ZCylinder3 untouched;
  EXPECT_FALSE(untouched.ReadRecord(bytes, 59));
  bytes[56] = 2;
  EXPECT_FALSE(untouched.ReadRecord(bytes, sizeof(bytes)));
  EXPECT_EQ(untouched.Height, 0.0f);
  bytes[56] = 0;
  // back still holds true from the earlier read, so a false here proves that the flag was read.
  ASSERT_TRUE(back.ReadRecord(bytes, sizeof(bytes)));
  EXPECT_FALSE(back.Solid_b);
}

TEST(ZAxisAlignedBox, EmptyPointsAndVertices) {
  const ZAxisAlignedBox empty;
  // The bounds start inverted, so the first point replaces both of them without a special case, as
  // the single-point box below shows.
  EXPECT_EQ(empty.Min, ZVector3(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(empty.Max, ZVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
  EXPECT_TRUE(empty.IsEmpty());
  const ZAxisAlignedBox none = ZCont3D::AxisAlignedBoxOfPoints(0, nullptr);
  EXPECT_EQ(none.Min, empty.Min);
  EXPECT_EQ(none.Max, empty.Max);

  ZAxisAlignedBox one;
  one.AddPoint(ZVector3(1, 2, 3));
  EXPECT_EQ(one.Min, ZVector3(1, 2, 3));
  EXPECT_EQ(one.Max, ZVector3(1, 2, 3));

  std::mt19937 rng(8);
  ZVector3 pts[40];
  for (ZVector3& p : pts) p = RandomVector(rng, -3.0f, 3.0f);
  const ZAxisAlignedBox box = ZCont3D::AxisAlignedBoxOfPoints(40, pts);
  for (int c = 0; c < 3; ++c) {
    float mn = FLT_MAX, mx = -FLT_MAX;
    for (const ZVector3& p : pts) {
      mn = std::fmin(mn, p[c]);
      mx = std::fmax(mx, p[c]);
    }
    // A minimum or maximum is one of the inputs, with no arithmetic on it, so equality is exact.
    EXPECT_EQ(box.Min[c], mn);
    EXPECT_EQ(box.Max[c], mx);
  }
  // The points that set Min and Max lie on the faces, so containment has to include the bounds.
  for (const ZVector3& p : pts) EXPECT_TRUE(box.ContainsPoint(p));

  // 32-byte vertex records: position first, the rest (colour, texture pairs) ignored.
  std::uint8_t vertices[40 * 32];
  std::memset(vertices, 0x7F, sizeof(vertices)); // huge floats in the other fields
  // Copies 12 bytes, which takes ZVector3 to be three packed floats. A wrong stride or offset in
  // the reader would pick up the filler and blow up the box.
  for (int i = 0; i < 40; ++i) std::memcpy(vertices + 32 * i, &pts[i], 12);
  const ZAxisAlignedBox vbox = ZCont3D::AxisAlignedBoxOfVertices(40, vertices);
  EXPECT_EQ(vbox.Min, box.Min);
  EXPECT_EQ(vbox.Max, box.Max);
  EXPECT_TRUE(ZCont3D::AxisAlignedBoxOfVertices(0, vertices).IsEmpty());
}
