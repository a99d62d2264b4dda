// Footprints of shadow maps on receivers, without a display: the rectangle the
// receiver pass draws a map over (found from the corners of the map's prism
// where that is safe) holds the exact clipped footprint in every kind of view,
// box and map, reaches nothing only where the exact one reaches nothing, and is
// the exact one where the prism lies inside the box and the view.
#include "core/ZBox3.h"
#include "core/ZMatrix4.h"
#include "render/ZShadowMapState.h"
#include "render/ZShadowReceiverPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using ZRect = ZShadowReceiverPass::ZScreenRect;

struct ZTestMap : public ZShadowMapState {};

ZVector3 Unit(const ZVector3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return ZVector3(v.x / length, v.y / length, v.z / length);
}

ZVector3 Cross(const ZVector3& a, const ZVector3& b) {
  return ZVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const ZVector3& a, const ZVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Row vectors into a frame of the given unit axes at origin (the rows' dot products).
ZMatrix4 IntoFrame(const ZVector3& x, const ZVector3& y, const ZVector3& z, const ZVector3& origin) {
  ZMatrix4 M;
  const ZVector3 axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    M.m[c] = axes[c].x;
    M.m[4 + c] = axes[c].y;
    M.m[8 + c] = axes[c].z;
    M.m[12 + c] = -Dot(axes[c], origin);
  }
  return M;
}

// The eye looking down -z at target, y up as far as it can.
ZMatrix4 View(const ZVector3& eye, const ZVector3& target) {
  const ZVector3 back = Unit(eye - target);
  const ZVector3 right = Unit(Cross(std::fabs(back.y) > 0.99f ? ZVector3(0, 0, 1) : ZVector3(0, 1, 0), back));
  return IntoFrame(right, Cross(back, right), back, eye);
}

// A map of an owner of radius r at centre under a sun along direction.
ZTestMap Map(const ZVector3& direction, const ZVector3& centre, float r, float size) {
  ZTestMap map;
  const ZVector3 z = Unit(direction);
  const ZVector3 x = Unit(Cross(std::fabs(z.y) > 0.99f ? ZVector3(1, 0, 0) : ZVector3(0, 1, 0), z));
  map.LightMatrix = IntoFrame(x, Cross(z, x), z, ZVector3());
  map.Scale = size * 0.5f / (1.1f * r);
  map.TextureSize = size;
  const ZVector3 light = ZMatrix4::TransformPoint(centre, map.LightMatrix);
  map.OffsetX = -light.x;
  map.OffsetY = -light.y;
  map.InsideTexture_b = true;
  return map;
}

bool Holds(const ZRect& outer, const ZRect& inner) {
  return outer.X0 <= inner.X0 && outer.Y0 <= inner.Y0 && outer.X1 >= inner.X1 && outer.Y1 >= inner.Y1;
}

TEST(ZShadowReceiverPassTest, TheQuickFootprintHoldsTheExactOneInEveryView) {
  std::mt19937 random(76);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const auto chance = [&](float p) { return uniform(0.0f, 1.0f) < p; };
  int reached = 0, quickOnly = 0, missed = 0;
  for (int n = 0; n < 4000; ++n) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    // Views from high above to inside the receiver, some with a far plane far away.
    const ZVector3 target(uniform(-20, 20), uniform(-2, 2), uniform(-20, 20));
    const float reach = chance(0.3f) ? 4.0f : 30.0f; // near: the receiver's box reaches behind the eye
    const ZVector3 eye =
        target + ZVector3(uniform(-reach, reach), uniform(chance(0.2f) ? -3.0f : 0.5f, reach), uniform(-reach, reach));
    ZMatrix4 projection;
    projection.MakePerspective(uniform(0.6f, 1.4f), 4.0f / 3.0f, uniform(0.1f, 2.0f), chance(0.2f) ? 100000.0f : 300.0f);
    const float viewport[4] = {chance(0.5f) ? 0.0f : 12.0f, chance(0.5f) ? 0.0f : 7.0f, 320.0f, 240.0f};
    // Receivers placed by identity (terrain) or by a turned, scaled, moved matrix (meshes).
    ZMatrix4 receiver;
    if (chance(0.3f)) {
      receiver.SetRotationAxis(ZVector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(0, 6.3f));
      const float scale = uniform(0.5f, 2.0f);
      for (int i = 0; i < 12; ++i) receiver.m[i] *= scale;
      receiver.SetTranslation(ZVector3(uniform(-5, 5), uniform(-1, 1), uniform(-5, 5)));
    }
    const ZMatrix4 toClip = receiver * View(eye, target) * projection;
    // A flat or tall box, straight or turned, or none.
    ZBox3 box;
    box.Center = ZVector3(uniform(-20, 20), uniform(-2, 2), uniform(-20, 20));
    box.Extent[0] = uniform(0.5f, 20);
    box.Extent[1] = chance(0.5f) ? 0.0f : uniform(0.1f, 6);
    box.Extent[2] = uniform(0.5f, 20);
    if (chance(0.3f)) {
      ZMatrix4 turn;
      turn.SetRotationAxis(ZVector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(0, 6.3f));
      for (ZVector3& axis : box.Axis) axis = ZMatrix4::TransformVector(axis, turn);
    }
    const bool boxed = chance(0.75f);
    // Suns from overhead to low, owners near the box, inked parts of every size.
    const ZVector3 sun(uniform(-1.5f, 1.5f), -1.0f, uniform(-1.5f, 1.5f));
    const ZVector3 owner = box.Center + ZVector3(uniform(-25, 25), uniform(0, 4), uniform(-25, 25));
    ZTestMap map = Map(sun, owner, uniform(0.3f, 5), chance(0.5f) ? 64.0f : 128.0f);
    const float u0 = uniform(0, 0.6f), v0 = uniform(0, 0.6f);
    const float ink[4] = {u0, v0, u0 + uniform(0, 0.5f), v0 + uniform(0, 0.5f)};
    std::copy(ink, ink + 4, map.Ink);
    if (chance(0.1f)) map.InsideTexture_b = false; // nothing bounds it but the box

    ZRect exact, quick;
    const bool exactReaches = ZShadowReceiverPass::FindFootprint(map, receiver.m, boxed ? &box : nullptr, toClip, viewport, exact);
    const bool quickReaches =
        ZShadowReceiverPass::FindFootprintQuickly(map, receiver.m, boxed ? &box : nullptr, toClip, viewport, quick);
    if (exactReaches) {
      ASSERT_TRUE(quickReaches);
      ASSERT_TRUE(Holds(quick, exact)) << "exact " << exact.X0 << " " << exact.Y0 << " " << exact.X1 << " " << exact.Y1
                                       << ", quick " << quick.X0 << " " << quick.Y0 << " " << quick.X1 << " "
                                       << quick.Y1;
      ++reached;
    } else {
      missed += quickReaches ? 0 : 1;
      quickOnly += quickReaches ? 1 : 0;
    }
  }
  // Every kind of answer was met.
  EXPECT_GT(reached, 1000);
  EXPECT_GT(missed, 200);
  EXPECT_GT(quickOnly, 0);
}

TEST(ZShadowReceiverPassTest, TheQuickFootprintIsTheExactOneWhereThePrismLiesInsideTheBoxAndTheView) {
  // Ground boxes far wider than the shadows, seen from above at a slant: the cut
  // prism is the whole clipped body, so the two rectangles differ by rounding
  // at most. A texture all white reaches nothing either way.
  std::mt19937 random(1076);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const float viewport[4] = {0.0f, 0.0f, 640.0f, 480.0f};
  ZMatrix4 projection;
  projection.MakePerspective(1.0f, 4.0f / 3.0f, 0.5f, 500.0f);
  for (int n = 0; n < 500; ++n) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    ZBox3 ground;
    ground.Center = ZVector3(uniform(-5, 5), uniform(-1, 1), uniform(-5, 5));
    ground.Extent[0] = ground.Extent[2] = 60.0f;
    ground.Extent[1] = uniform(0.0f, 1.5f);
    const ZVector3 spot = ground.Center + ZVector3(uniform(-8, 8), 0, uniform(-8, 8));
    const ZVector3 eye = spot + ZVector3(uniform(-15, 15), uniform(15, 40), uniform(-15, 15));
    const ZMatrix4 toClip = View(eye, spot) * projection;
    ZTestMap map = Map(ZVector3(uniform(-0.6f, 0.6f), -1.0f, uniform(-0.6f, 0.6f)), spot + ZVector3(0, 2, 0),
                       uniform(0.5f, 2.5f), 64.0f);
    ZRect exact, quick;
    ASSERT_TRUE(ZShadowReceiverPass::FindFootprint(map, ZMatrix4::Identity.m, &ground, toClip, viewport, exact));
    ASSERT_TRUE(ZShadowReceiverPass::FindFootprintQuickly(map, ZMatrix4::Identity.m, &ground, toClip, viewport, quick));
    EXPECT_LE(std::abs(quick.X0 - exact.X0), 1);
    EXPECT_LE(std::abs(quick.Y0 - exact.Y0), 1);
    EXPECT_LE(std::abs(quick.X1 - exact.X1), 1);
    EXPECT_LE(std::abs(quick.Y1 - exact.Y1), 1);
    map.Ink[0] = map.Ink[1] = 1.0f;
    map.Ink[2] = map.Ink[3] = 0.0f;
    EXPECT_FALSE(ZShadowReceiverPass::FindFootprintQuickly(map, ZMatrix4::Identity.m, &ground, toClip, viewport, quick));
  }
}

} // namespace
