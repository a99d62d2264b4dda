// What each kind of landscape light adds at a point with a normal.
#include "landscape/ZLandscapeLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Builds one light per table row, lets it add to a colour that already holds something and
// compares each channel with the start value plus the expected share. Omni, Spot and Direct set
// only what a row needs and leave the rest at the struct's defaults, so the rows pin those too: an
// omni five units above the point adds 1 per channel with colour, range and attenuation untouched.
// The last test sets a type that matches no kind and expects the same text both printed and
// thrown.
ZLandscapeLight Omni(float x, float y, float z) {
  ZLandscapeLight light;
  light.type = ZLandscapeLight_Omni;
  light.pos[0] = x;
  light.pos[1] = y;
  light.pos[2] = z;
  return light;
}

ZLandscapeLight Spot(float theta, float phi, float falloff) {
  ZLandscapeLight light = Omni(10, 5, 10);
  light.type = ZLandscapeLight_Spot;
  light.dir[1] = 1.0f; // toward the light from the ground it lights
  light.theta = theta;
  light.phi = phi;
  light.falloff = falloff;
  return light;
}

// Here dir runs the way the light travels, the opposite sense to the spot's: (0, -1, 0) lights an
// upward normal in full. A zero direction is allowed and has to add nothing.
ZLandscapeLight Direct(float x, float y, float z) {
  ZLandscapeLight light;
  light.type = ZLandscapeLight_Direct;
  light.dir[0] = x;
  light.dir[1] = y;
  light.dir[2] = z;
  return light;
}

TEST(LandscapeLights, WhatEachLightAdds) {
  const ZVector3 below(10, 0, 10), up(0, 1, 0), down(0, -1, 0);
  // cos 0.4 is about 0.9211 and cos 0.2 about 0.9801, so on the axis this is 0.0789 / 0.0590,
  // about 1.34. Falloff is the exponent: 2 gives about 1.79.
  const float cone = (1.0f - std::cos(0.4f)) / (std::cos(0.2f) - std::cos(0.4f)); // above 1: inside theta
  struct Case {
    const char* Name;
    std::function<ZLandscapeLight()> Light;
    ZVector3 Point, Normal, Expected;
  };
  // The slanted omni is (3, 4, 0) away from the point, distance 5, so the cosine is 4 / 5 and
  // colour (0.5, 1, 0) gives (0.4, 0.8, 0). Equal cone cosines would make the spot factor's
  // divisor 0, so such a spot must give plain 1 inside and 0 outside.
  const Case cases[] = {
      {"omni straight above", [] { return Omni(10, 5, 10); }, below, up, {1, 1, 1}},
      {"omni attenuated", [] { auto l = Omni(10, 5, 10); l.atten[1] = 0.1f; return l; }, below, up, {1 / 1.5f, 1 / 1.5f, 1 / 1.5f}},
      {"omni out of range", [] { auto l = Omni(10, 5, 10); l.range = 4; return l; }, below, up, {0, 0, 0}},
      {"omni at its range", [] { auto l = Omni(10, 5, 10); l.range = 5; return l; }, below, up, {1, 1, 1}},
      {"omni behind the normal", [] { return Omni(10, 5, 10); }, below, down, {0, 0, 0}},
      {"omni at a slant, coloured", [] { auto l = Omni(13, 4, 10); l.color[0] = 0.5f; l.color[2] = 0; return l; }, below, up,
       {0.4f, 0.8f, 0}},
      {"spot inside theta gets more than full", [] { return Spot(0.2f, 0.4f, 1); }, below, up, {cone, cone, cone}},
      {"spot with falloff 2", [] { return Spot(0.2f, 0.4f, 2); }, below, up, {cone * cone, cone * cone, cone * cone}},
      {"spot outside the cone", [] { return Spot(0.2f, 0.4f, 1); }, ZVector3(20, 0, 10), up, {0, 0, 0}},
      {"spot behind the normal", [] { return Spot(0.2f, 0.4f, 1); }, below, down, {0, 0, 0}},
      {"spot with equal cone cosines, inside", [] { return Spot(0.3f, 0.3f, 1); }, below, up, {1, 1, 1}},
      {"spot with equal cone cosines, outside", [] { return Spot(0.3f, 0.3f, 1); }, ZVector3(13, 0, 10), up, {0, 0, 0}},
      {"spot with the default cone, on its axis", [] { return Spot(0, 0, 1); }, below, up, {1, 1, 1}},
      {"direct onto the ground", [] { return Direct(0, -1, 0); }, below, up, {1, 1, 1}},
      {"direct onto a downward normal", [] { return Direct(0, -1, 0); }, below, down, {0, 0, 0}},
      {"direct at a slant, no attenuation", [] { return Direct(0, -0.6f, -0.8f); }, ZVector3(900, 0, 900), up, {0.6f, 0.6f, 0.6f}},
      {"direct without a direction", [] { return Direct(0, 0, 0); }, below, up, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const ZLandscapeLight light = c.Light();
    ZVector3 color(0.25f, 0.5f, 0.125f); // the light adds to what is there
    light.Illuminate(c.Point, c.Normal, color);
    EXPECT_NEAR(color.x, 0.25f + c.Expected.x, 1e-5) << c.Name;
    EXPECT_NEAR(color.y, 0.5f + c.Expected.y, 1e-5) << c.Name;
    EXPECT_NEAR(color.z, 0.125f + c.Expected.z, 1e-5) << c.Name;
  }
}

TEST(LandscapeLights, AnInvalidTypeStopsTheGeneration) {
  ZLandscapeLight light;
  light.name = "lamp";
  light.type = 7;
  ZVector3 color;
  testing::internal::CaptureStdout();
  try {
    light.Illuminate(ZVector3(0, 0, 0), ZVector3(0, 1, 0), color);
    // Records the failure without leaving the test, so the capture is still closed below.
    ADD_FAILURE();
  } catch (const ZString& e) {
    EXPECT_STREQ(e.c_str(), "invalid light type ('lamp')\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid light type ('lamp')\n");
}

} // namespace
