// The overlap and ray tests between bounding volumes, the collision of two scene
// objects and the pick ray, as tables of the edge cases, with the box-box test
// checked against point sampling.
#include "scene/base/ZIntersection.h"
#include "scene/base/ZIntr3DLinCyln.h"

#include "core/ZMatrix3.h"
#include "platform/WhMessageBox.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

ZBox3 Box(const ZVector3& centre, float ex, float ey, float ez) {
  ZBox3 b;
  b.Center = centre;
  b.Extent[0] = ex;
  b.Extent[1] = ey;
  b.Extent[2] = ez;
  return b;
}

ZBox3 TurnedBox(const ZVector3& centre, float ex, float ey, float ez, float a, float b, float c) {
  ZBox3 box = Box(centre, ex, ey, ez);
  const ZMatrix3 r = Matrix3FromEulerAngles(a, b, c);
  for (int i = 0; i < 3; ++i) box.Axis[i] = r.GetRow(i);
  return box;
}

ZCylinder3 Cylinder(const ZVector3& centre, const ZVector3& axis, float height, float radius, bool solid = true) {
  ZCylinder3 c;
  c.Center = centre;
  c.Axis = axis.GetNormalized();
  c.Height = height;
  c.Radius = radius;
  c.Solid_b = solid;
  return c;
}

void ExpectNear(const ZVector3& a, const ZVector3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(ZIntersectionTest, BoxBoxTouchingMeetsAndAnyGapSeparates) {
  const ZBox3 a = Box({0, 0, 0}, 1, 1, 1);
  EXPECT_TRUE(IntersectBoxBox(a, Box({2, 0, 0}, 1, 1, 1)));         // faces touch
  EXPECT_FALSE(IntersectBoxBox(a, Box({2.001f, 0, 0}, 1, 1, 1)));
  EXPECT_FALSE(IntersectBoxBox(a, Box({0, 0, -2.001f}, 1, 1, 1)));
  EXPECT_TRUE(IntersectBoxBox(a, TurnedBox({2.3f, 0, 0}, 1, 1, 1, 0, 0.7853982f, 0))); // corner reaches in
  EXPECT_FALSE(IntersectBoxBox(a, TurnedBox({2.5f, 0, 0}, 1, 1, 1, 0, 0.7853982f, 0)));
  // Separated only along an edge-edge axis: two boxes turned 45 degrees about different axes.
  EXPECT_FALSE(IntersectBoxBox(TurnedBox({0, 0, 0}, 1, 1, 1, 0.7853982f, 0, 0),
                               TurnedBox({0, 2.2f, 2.2f}, 1, 1, 1, 0, 0.7853982f, 0)));
}

TEST(ZIntersectionTest, BoxBoxAgreesWithPointSampling) {
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> position(-3.0f, 3.0f), extent(1.0f, 2.0f), angle(0.0f, 3.1415926f);
  auto randomBox = [&](float grow) {
    return TurnedBox({position(random), position(random), position(random)}, extent(random) * grow,
                     extent(random) * grow, extent(random) * grow, angle(random), angle(random), angle(random));
  };
  // Points of a grid over box a that lie in box b.
  auto sampledOverlap = [](const ZBox3& a, const ZBox3& b) {
    constexpr int n = 16;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          const float u = -1.0f + 2.0f * i / (n - 1), v = -1.0f + 2.0f * j / (n - 1), w = -1.0f + 2.0f * k / (n - 1);
          const ZVector3 p = a.Center + a.Axis[0] * (u * a.Extent[0]) + a.Axis[1] * (v * a.Extent[1]) +
                             a.Axis[2] * (w * a.Extent[2]);
          if (b.ContainsPoint(p)) return true;
        }
    return false;
  };
  auto grown = [](ZBox3 box, float f) {
    for (float& e : box.Extent) e *= f;
    return box;
  };
  int overlapping = 0, separated = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const ZBox3 a = randomBox(1.0f), b = randomBox(1.0f);
    const bool sat = IntersectBoxBox(a, b);
    if (sampledOverlap(a, b)) {
      EXPECT_TRUE(sat) << "trial " << trial; // a common point: no separating axis
    }
    // Overlapping boxes grown a little share a region thick enough to be sampled.
    if (sat) {
      EXPECT_TRUE(sampledOverlap(grown(a, 1.15f), grown(b, 1.15f))) << "trial " << trial;
    }
    (sat ? overlapping : separated)++;
  }
  EXPECT_GT(overlapping, 30);
  EXPECT_GT(separated, 30);
}

TEST(ZIntersectionTest, SphereAndCylinderAgainstBoxFaces) {
  const ZBox3 box = Box({0, 0, 0}, 1, 1, 1);
  EXPECT_FALSE(IntersectSphereBox(ZSphere3({2, 0, 0}, 1), box)); // touching from outside
  EXPECT_TRUE(IntersectSphereBox(ZSphere3({1.999f, 0, 0}, 1), box));
  EXPECT_TRUE(IntersectSphereBox(ZSphere3({0, 0, 0}, 0.1f), box));
  EXPECT_TRUE(IntersectSphereBox(ZSphere3({1.6f, 1.6f, 0}, 0.7f), box)); // outside the edge, inside every plane
  EXPECT_FALSE(IntersectSphereBox(ZSphere3({0, -3, 0}, 1.5f), box));

  const ZVector3 up(0, 1, 0);
  EXPECT_FALSE(IntersectCylinderBox(Cylinder({1.5f, 0, 0}, up, 2, 0.5f), box)); // touching the +x face
  EXPECT_TRUE(IntersectCylinderBox(Cylinder({1.4f, 0, 0}, up, 2, 0.5f), box));
  EXPECT_FALSE(IntersectCylinderBox(Cylinder({0, 2.5f, 0}, up, 1, 5), box));    // above the top face
  EXPECT_TRUE(IntersectCylinderBox(Cylinder({0, 1.4f, 0}, up, 1, 5), box));
  EXPECT_TRUE(IntersectCylinderBox(Cylinder({2.0f, 0, 0}, ZVector3(1, 0, 0), 2.2f, 0.3f), box)); // lying along x
  EXPECT_FALSE(IntersectCylinderBox(Cylinder({2.2f, 0, 0}, ZVector3(1, 0, 0), 2.2f, 0.3f), box));
}

TEST(ZIntersectionTest, CylinderBehindPlaneMeetsTheParallelCaseAndTilts) {
  const ZPlane3 floor(ZVector3(0, 1, 0), 0); // y >= 0 in front
  struct Case {
    ZCylinder3 C;
    bool Behind;
  };
  const Case cases[] = {
      {Cylinder({0, -1, 0}, {1, 0, 0}, 10, 1), true},    // lying flat, touching from below
      {Cylinder({0, -0.99f, 0}, {1, 0, 0}, 10, 1), false},
      {Cylinder({0, -2, 0}, {0, 1, 0}, 4, 3), true},     // upright: half height below
      {Cylinder({0, -1.9f, 0}, {0, 1, 0}, 4, 3), false},
      // Tilted 45 degrees: reach = r sin + h/2 cos = (1 + 2) x 0.7071.
      {Cylinder({0, -2.1214f - 0.001f, 0}, {1, 1, 0}, 4, 1), true},
      {Cylinder({0, -2.1214f + 0.01f, 0}, {1, 1, 0}, 4, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCylinderBehindPlane(floor, c.C, true), c.Behind) << c.C.Center.y;
  // Nearly parallel axes reach almost exactly the radius, as the parallel rule says.
  EXPECT_TRUE(IsCylinderBehindPlane(floor, Cylinder({0, -1.0001f, 0}, {1, 0.00001f, 0}, 10, 1), true));
  // A plane given with a longer normal is normalised first.
  EXPECT_TRUE(IsCylinderBehindPlane(ZPlane3(ZVector3(0, 4, 0), 0), Cylinder({0, -1, 0}, {1, 0, 0}, 10, 1), false));
  EXPECT_TRUE(IsSphereBehindPlane(ZPlane3(ZVector3(0, 4, 0), 4), ZSphere3({0, -2, 0}, 1), false)); // y + 1 <= -1
  EXPECT_FALSE(IsSphereBehindPlane(ZPlane3(ZVector3(0, 4, 0), 4), ZSphere3({0, -1.9f, 0}, 1), false));
  EXPECT_TRUE(IsBoxBehindPlane(floor, Box({0, -1, 0}, 5, 1, 5)));
  EXPECT_FALSE(IsBoxBehindPlane(floor, TurnedBox({0, -1, 0}, 1, 1, 1, 0, 0, 0.7853982f)));
}

TEST(ZIntersectionTest, UprightCylindersIgnoreHeightAndSphereCylinderUsesBothCaps) {
  const ZVector3 up(0, 1, 0);
  EXPECT_TRUE(IntersectUprightCylinders(Cylinder({0, 0, 0}, up, 1, 1), Cylinder({0, 500, 0}, up, 1, 1)));
  EXPECT_TRUE(IntersectUprightCylinders(Cylinder({0, 0, 0}, up, 1, 1), Cylinder({1.2f, 0, 1.6f}, up, 1, 1)));
  EXPECT_FALSE(IntersectUprightCylinders(Cylinder({0, 0, 0}, up, 1, 1), Cylinder({1.3f, 0, 1.6f}, up, 1, 1)));

  const ZCylinder3 c = Cylinder({0, 0, 0}, up, 4, 1);
  struct Case {
    ZSphere3 S;
    bool Meets;
  };
  const Case cases[] = {
      {ZSphere3({0, 0, 0}, 0.2f), true},   // inside, at the centre
      {ZSphere3({0, 1.5f, 0}, 0.2f), true},
      {ZSphere3({0, 3.0f, 0}, 1.1f), true}, // reaching over the top cap
      {ZSphere3({0, 3.0f, 0}, 0.9f), false},
      {ZSphere3({0, -3.0f, 0}, 0.9f), false},
      {ZSphere3({1.9f, 0, 0}, 1.0f), true}, // beside, within rc + rs of the axis
      {ZSphere3({2.1f, 0, 0}, 1.0f), false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(IntersectSphereCylinder(k.S, c), k.Meets) << k.S.Center.x << ", " << k.S.Center.y << " r " << k.S.Radius;
}

TEST(ZIntersectionTest, RaysAgainstBoxSphereAndTriangle) {
  const ZBox3 box = Box({0, 0, 0}, 1, 1, 1);
  EXPECT_TRUE(IntersectRayBox(ZRay3({-5, 0, 0}, {1, 0, 0}), box));
  EXPECT_FALSE(IntersectRayBox(ZRay3({-5, 0, 0}, {-1, 0, 0}), box)); // pointing away
  EXPECT_TRUE(IntersectRayBox(ZRay3({0, 0, 0}, {0, 0, 1}), box));    // from inside
  EXPECT_FALSE(IntersectRayBox(ZRay3({-5, 1.5f, 0}, {1, 0, 0}), box));
  EXPECT_TRUE(IntersectRayBox(ZRay3({-5, -5, 0}, {1, 1, 0}), box));  // diagonal through the middle

  EXPECT_TRUE(IntersectRaySphere(ZRay3({0, 0, -5}, {0, 0, 1}), ZSphere3({0, 1, 0}, 1)));  // grazing
  EXPECT_FALSE(IntersectRaySphere(ZRay3({0, 0, -5}, {0, 0, 1}), ZSphere3({0, 1.01f, 0}, 1)));
  EXPECT_FALSE(IntersectRaySphere(ZRay3({0, 0, 5}, {0, 0, 1}), ZSphere3({0, 0, 0}, 1)));  // behind the origin

  const ZTriangle3 tri = ZTriangle3::FromPoints({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  ZVector3 hit;
  EXPECT_TRUE(IntersectRayTriangle(ZRay3({0.5f, 0.5f, 5}, {0, 0, -1}), tri, &hit));
  ExpectNear(hit, {0.5f, 0.5f, 0});
  EXPECT_TRUE(IntersectRayTriangle(ZRay3({1, 0, 5}, {0, 0, -1}), tri, &hit)); // through the edge
  ExpectNear(hit, {1, 0, 0});
  EXPECT_FALSE(IntersectRayTriangle(ZRay3({0.5f, 0.5f, -5}, {0, 0, -1}), tri, &hit)); // far side, pointing away
  EXPECT_FALSE(IntersectRayTriangle(ZRay3({3, 3, 5}, {0, 0, -1}), tri, &hit));
}

TEST(ZIntersectionTest, RaysAgainstCylinders) {
  const ZVector3 up(0, 1, 0);
  ZVector3 points[2];
  int count = -1;
  // Through the side: both points, nearest first.
  EXPECT_TRUE(IntersectRayCylinder(ZRay3({-5, 0, 0}, {1, 0, 0}), Cylinder({0, 0, 0}, up, 4, 1), &count, points));
  ASSERT_EQ(count, 2);
  ExpectNear(points[0], {-1, 0, 0}, 2e-3f); // the frame's fast normalisation is a hair off unit
  ExpectNear(points[1], {1, 0, 0}, 2e-3f);
  // From inside a solid cylinder: only the exit.
  EXPECT_TRUE(IntersectRayCylinder(ZRay3({0, 0, 0}, {1, 0, 0}), Cylinder({0, 0, 0}, up, 4, 1), &count, points));
  EXPECT_EQ(count, 1);
  ExpectNear(points[0], {1, 0, 0}, 2e-3f);
  // Along the axis inside: a solid one is left through its cap, a hollow one is never met.
  EXPECT_TRUE(IntersectRayCylinder(ZRay3({0, 0, 0}, up), Cylinder({0, 0, 0}, up, 4, 1), &count, points));
  EXPECT_EQ(count, 1);
  ExpectNear(points[0], {0, 2, 0});
  EXPECT_FALSE(IntersectRayCylinder(ZRay3({0, 0, 0}, up), Cylinder({0, 0, 0}, up, 4, 1, false), &count, points));
  EXPECT_EQ(count, 0);
  // Slanted through both caps of a solid cylinder: the cap at +h/2 along the axis is recorded first.
  EXPECT_TRUE(IntersectRayCylinder(ZRay3({-0.5f, -5, 0}, {0.1f, 1, 0}), Cylinder({0, 0, 0}, up, 4, 1), &count, points));
  ASSERT_EQ(count, 2);
  ExpectNear(points[0], {0.2f, 2, 0}, 2e-3f);
  ExpectNear(points[1], {-0.2f, -2, 0}, 2e-3f);
  // Parameters are those of the given direction, whatever its length.
  float t[2];
  ASSERT_EQ(ZIntr3DLinCyln::FindSide({-5, 0, 0}, {4, 0, 0}, Cylinder({0, 0, 0}, up, 4, 1), t), 2);
  EXPECT_NEAR(t[0], 1.0f, 1e-3f);
  EXPECT_NEAR(t[1], 1.5f, 1e-3f);
  // Across the axis above the cylinder: nothing.
  EXPECT_EQ(ZIntr3DLinCyln::Find({-5, 3, 0}, {1, 0, 0}, Cylinder({0, 0, 0}, up, 4, 1), t), 0);
}

TEST(ZIntersectionTest, RayFaceTakesBothWindingsAndNotThePlanes) {
  const ZVector3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  EXPECT_TRUE(IntersectRayFace({0.5f, 0.5f, 5}, {0, 0, -1}, a, b, c));
  EXPECT_TRUE(IntersectRayFace({0.5f, 0.5f, 5}, {0, 0, -1}, a, c, b));
  EXPECT_TRUE(IntersectRayFace({0.5f, 0.5f, 5}, {0, 0, 1}, a, b, c)); // the line, not the direction
  EXPECT_FALSE(IntersectRayFace({3, 3, 5}, {0, 0, -1}, a, b, c));
}

// A 2 x 2 grid of quads, each cut on a diagonal (alternating), in the plane z = 0:
// a line through a shared edge or a shared corner, from either side and at a
// slant, meets exactly one of its faces, whatever the faces' windings.
TEST(ZIntersectionTest, RayFaceGivesASharedEdgeOrCornerToExactlyOneFace) {
  struct Face {
    ZVector3 A, B, C;
  };
  std::vector<Face> faces;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const float x = static_cast<float>(i), y = static_cast<float>(j);
      const ZVector3 p00(x, y, 0), p10(x + 1, y, 0), p01(x, y + 1, 0), p11(x + 1, y + 1, 0);
      if ((i + j) % 2 == 0) {
        faces.push_back({p00, p10, p11});
        faces.push_back({p00, p11, p01});
      } else {
        faces.push_back({p10, p11, p01});
        faces.push_back({p10, p01, p00});
      }
    }
  const std::vector<std::pair<float, float>> points = {{1, 1},     {1, 0.5f},  {0.5f, 1},    {1.5f, 1},  {1, 1.5f},
                                                       {0.5f, 0.5f}, {1.5f, 0.5f}, {0.25f, 0.75f}, {1.3f, 1.6f}};
  const std::vector<ZVector3> directions = {{0, 0, -1}, {0, 0, 1}, {0.5f, 0.25f, -1}, {-0.25f, 0.5f, 1}};
  for (int winding = 0; winding < 3; ++winding) // all one way, all the other, alternating
    for (const ZVector3& d : directions)
      for (const auto& [x, y] : points) {
        const ZVector3 origin = ZVector3(x, y, 0) - d * 4.0f;
        int hits = 0;
        for (std::size_t f = 0; f < faces.size(); ++f) {
          const bool flip = winding == 1 || (winding == 2 && f % 2 == 1);
          const Face& t = faces[f];
          hits += IntersectRayFace(origin, d, t.A, flip ? t.C : t.B, flip ? t.B : t.C) ? 1 : 0;
        }
        EXPECT_EQ(hits, 1) << "through " << x << ", " << y << " along " << d.x << ", " << d.y << ", " << d.z
                           << " winding " << winding;
      }
  // Seen edge-on, a face is met by no line in its plane.
  EXPECT_FALSE(IntersectRayFace({-1, 0.5f, 0}, {1, 0, 0}, faces[0].A, faces[0].B, faces[0].C));
}

TEST(ZIntersectionTest, GraphObjectsCollideByTheirVolumeTypes) {
  WhSetMessageBoxBatch(true);
  ZTestGraphObject* a = new ZTestGraphObject("a");
  ZTestGraphObject* b = new ZTestGraphObject("b");
  for (ZTestGraphObject* o : {a, b}) {
    o->RefAxisAlignedBox = ZAxisAlignedBox(ZVector3(-1, 0, -1), ZVector3(1, 2, 1)); // upright cylinder radius 1
    o->SetSphere(ZVector3(0, 1, 0), 1);
    ZVector3 corners[8];
    Box({0, 1, 0}, 1, 1, 1).GetCorners(corners);
    o->SetOrientedBoxFromPoints(corners);
  }
  b->SetLocalPosition(1.9f, 0, 0);
  struct Case {
    int A, B;
    bool Collide;
  };
  const Case near[] = {{3, 3, true}, {3, 2, true}, {3, 0, true}, {0, 0, true}, {0, 3, true},
                       {2, 3, false}, {2, 2, false}, {2, 0, false}, {0, 2, false}};
  for (const Case& c : near) {
    a->SetCollidingVolumeType(c.A);
    b->SetCollidingVolumeType(c.B);
    EXPECT_EQ(IntersectGraphObjects(a, b), c.Collide) << c.A << " with " << c.B;
  }
  b->SetLocalPosition(2.1f, 0, 0);
  for (const Case& c : near) {
    a->SetCollidingVolumeType(c.A);
    b->SetCollidingVolumeType(c.B);
    EXPECT_FALSE(IntersectGraphObjects(a, b)) << c.A << " with " << c.B << " apart";
  }
  a->Release();
  b->Release();
}

TEST(ZIntersectionTest, PickRayThroughTheVirtualScreen) {
  // A camera at (1, 2, 3) turned 90 degrees about y: its rows are its axes in world space.
  const ZMatrix4 camera(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1);
  ZRay3 ray;
  MakePickRay(ray, 512, 384, 0.1f, 1.0471963f, camera);
  ExpectNear(ray.Origin, {1, 2, 3});
  ExpectNear(ray.Direction, {-1, 0, 0}); // minus the third row: forward
  MakePickRay(ray, 1024, 384, 0.1f, 1.0471963f, camera);
  // The right edge: 512/768 of the vertical half-extent tan(30) x 2 across, towards camera +x (world -z).
  const float across = std::tan(0.5235981f) * 2.0f * 512.0f / 768.0f;
  ExpectNear(ray.Direction, ZVector3(-1, 0, -across).GetNormalized());
  MakePickRay(ray, 512, 0, 0.1f, 1.0471963f, camera); // the top edge: up the camera's y
  ExpectNear(ray.Direction, ZVector3(-1, std::tan(0.5235981f) * 2.0f * 0.5f, 0).GetNormalized());
  // Screen points at the ends of the int range (a script's) give a ray, not an overflow.
  // Far to the left and far to the right lean the ray the same ways as the edges do.
  MakePickRay(ray, INT_MIN, 384, 0.1f, 1.0471963f, camera);
  EXPECT_TRUE(std::isfinite(ray.Direction.x) && std::isfinite(ray.Direction.y) && std::isfinite(ray.Direction.z));
  EXPECT_GT(ray.Direction.z, 0.99f) << ray.Direction.x << " " << ray.Direction.y << " " << ray.Direction.z;
  MakePickRay(ray, INT_MAX, INT_MIN, 0.1f, 1.0471963f, camera);
  EXPECT_TRUE(std::isfinite(ray.Direction.x) && std::isfinite(ray.Direction.y) && std::isfinite(ray.Direction.z));
  EXPECT_LT(ray.Direction.z, -0.5f) << ray.Direction.x << " " << ray.Direction.y << " " << ray.Direction.z;
}

} // namespace
