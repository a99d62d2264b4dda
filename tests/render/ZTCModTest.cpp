// Texture-matrix modifiers as functions of game time and texture coordinate,
// applied in list order; the flip-book frame on the system clock.
#include "render/ZTCModRotate.h"
#include "render/ZTCModRotateOnce.h"
#include "render/ZTCModScale.h"
#include "render/ZTCModScroll.h"
#include "render/ZTCModShift.h"

#include "core/ZMathConstants.h"
#include "core/ZMatrix4.h"
#include "platform/WhClock.h"
#include "tests/render/ZMaterialTestEnvironment.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Exercises the texture-matrix modifiers and the flip-book frame against values worked out by
// hand. A modifier test sets the game time on a ZMaterialTestEnvironment, lets the modifiers
// change one matrix in turn, and sends a coordinate through it with Transform. The flip-book tests
// that read the time themselves install a WhManualClock through a WhScopedClock, because the frame
// follows system time. The two times are set apart from each other, so a test can hold one still
// and move the other.
struct UV {
  float U, V;
};

// The coordinate is a row vector, so the translation sits in m[12] and m[13]. Its third component
// is 0, so m[8] and m[9] drop out.
UV Transform(const ZMatrix4& M, UV p) { // (u, v, 0, 1) x M
  return UV{p.U * M.m[0] + p.V * M.m[4] + M.m[12], p.U * M.m[1] + p.V * M.m[5] + M.m[13]};
}

// One row: the modifiers in list order, the game time, a coordinate and where it must land.
struct ModCase {
  const char* Name;
  // Made with new in the table and released once at the end of the row, so a row can run only
  // once.
  std::vector<ZTCMod*> Mods;
  DWORD TimeMs;
  UV In;
  UV Expected;
};

TEST(TCMod, TableOfModifiersAgainstHandComputedCoordinates) {
  const float quarterTurnPerSecond = 90.0f * ZDegreesToRadians;
  // Scrolls keep the remainder: 0.5 x 5 s = 2.5 gives 0.5, and -0.75 x 2 s = -1.5 gives -0.5, not
  // 0.5. Order matters too: shift then scale takes u to (0.75 - 0.5) x 2 + 0.5 = 1, while scale
  // then shift leaves the centre where it is and ends at 0.75.
  std::vector<ModCase> cases = {
      {"shift", {new ZTCModShift(0.25f, -0.5f)}, 0, {0.0f, 0.0f}, {0.25f, -0.5f}},
      {"scroll 3 s", {new ZTCModScroll(0.5f, 0.0f)}, 3000, {0.0f, 0.0f}, {0.5f, 0.0f}},
      {"scroll 5 s keeps the fraction", {new ZTCModScroll(0.5f, 0.0f)}, 5000, {0.0f, 0.0f}, {0.5f, 0.0f}},
      {"scroll at time 0", {new ZTCModScroll(0.5f, 0.75f)}, 0, {0.2f, 0.3f}, {0.2f, 0.3f}},
      {"scroll backwards truncates toward zero", {new ZTCModScroll(-0.75f, 0.0f)}, 2000, {0.0f, 0.0f}, {-0.5f, 0.0f}},
      {"scroll v", {new ZTCModScroll(0.0f, 0.25f)}, 1000, {0.0f, 0.0f}, {0.0f, 0.25f}},
      {"rotate once 90 degrees", {new ZTCModRotateOnce(90.0f * ZDegreesToRadians)}, 0, {1.0f, 0.5f}, {0.5f, 1.0f}},
      {"rotate once keeps the centre", {new ZTCModRotateOnce(1.234f)}, 0, {0.5f, 0.5f}, {0.5f, 0.5f}},
      {"rotate 1 s at 90 degrees per second",
       {new ZTCModRotate(quarterTurnPerSecond)},
       1000,
       {1.0f, 0.5f},
       {0.5f, 1.0f}},
      {"rotate 2 s", {new ZTCModRotate(quarterTurnPerSecond)}, 2000, {1.0f, 0.5f}, {0.0f, 0.5f}},
      {"rotate at time 0", {new ZTCModRotate(quarterTurnPerSecond)}, 0, {1.0f, 0.5f}, {1.0f, 0.5f}},
      {"scale about the centre", {new ZTCModScale(2.0f, 2.0f)}, 0, {0.75f, 0.75f}, {1.0f, 1.0f}},
      {"scale keeps the centre", {new ZTCModScale(2.0f, 2.0f)}, 0, {0.5f, 0.5f}, {0.5f, 0.5f}},
      {"scale u and v apart", {new ZTCModScale(0.5f, 3.0f)}, 0, {1.0f, 0.0f}, {0.75f, -1.0f}},
      {"scale without factors is the identity", {new ZTCModScale()}, 0, {0.3f, 0.9f}, {0.3f, 0.9f}},
      {"shift then scale", {new ZTCModShift(0.25f, 0.0f), new ZTCModScale(2.0f, 2.0f)}, 0, {0.5f, 0.5f}, {1.0f, 0.5f}},
      {"scale then shift", {new ZTCModScale(2.0f, 2.0f), new ZTCModShift(0.25f, 0.0f)}, 0, {0.5f, 0.5f}, {0.75f, 0.5f}},
      {"rotate once then scroll",
       {new ZTCModRotateOnce(90.0f * ZDegreesToRadians), new ZTCModScroll(0.5f, 0.0f)},
       3000,
       {1.0f, 0.5f},
       {1.0f, 1.0f}},
      {"zero speeds and rates change nothing",
       {new ZTCModScroll(0.0f, 0.0f), new ZTCModRotate(0.0f), new ZTCModRotateOnce(0.0f)},
       123456,
       {0.3f, 0.7f},
       {0.3f, 0.7f}},
  };
  ZMaterialTestEnvironment env;
  for (ModCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set before Apply, which takes no time argument and reads the game time from the environment.
    env.GameTimeMs_ui = c.TimeMs;
    ZMatrix4 M;
    for (ZTCMod* mod : c.Mods)
      mod->Apply(&M);
    const UV out = Transform(M, c.In);
    EXPECT_NEAR(out.U, c.Expected.U, 1e-5f);
    EXPECT_NEAR(out.V, c.Expected.V, 1e-5f);
    // The checks above are EXPECTs, so a failing row still gets here and gives its references
    // back.
    for (ZTCMod* mod : c.Mods)
      mod->Release();
  }
}

TEST(TCMod, KindsAndNullMatrix) {
  ZTCModShift shift(1, 1);
  ZTCModScale scale(1, 1);
  ZTCModScroll scroll(1, 1);
  ZTCModRotate rotate(1);
  ZTCModRotateOnce once(1);
  EXPECT_EQ(shift.GetType(), 1);
  EXPECT_EQ(scale.GetType(), 1);
  EXPECT_EQ(scroll.GetType(), 3);
  EXPECT_EQ(rotate.GetType(), 4);
  EXPECT_EQ(once.GetType(), 6);
  for (const ZTCMod* mod : std::vector<const ZTCMod*>{&shift, &scale, &scroll, &rotate, &once})
    mod->Apply(nullptr);
}

TEST(TCMod, CentreRotationElements) {
  const float a = 0.3f;
  const ZMatrix4 R = ZTCMod::MakeCentreRotation(a);
  const float c = std::cos(a), s = std::sin(a);
  // The last row keeps the centre in place: 0.5c + 0.5s - 0.5(c + s - 1) = 0.5 for u, and likewise
  // for v.
  const ZMatrix4 expected(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, -0.5f * (c + s - 1), -0.5f * (c - s - 1), 0, 1);
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(R.m[i], expected.m[i]) << i;
}

TEST(TCMod, ScaleIsAppliedAfterWhatTheMatrixDoes) {
  // M already carries a shift of 0.1 in u and a w column that must stay.
  ZMatrix4 M;
  M.m[12] = 0.1f;
  ZTCModScale scale(3.0f, 1.0f);
  scale.Apply(&M);
  // The shift brings u to 0.5, the centre, where a scale has no effect. Scaling first would give
  // 0.5 + 3 x (0.4 - 0.5) + 0.1 = 0.3.
  EXPECT_NEAR(Transform(M, UV{0.4f, 0.2f}).U, 0.5f + 3.0f * (0.5f - 0.5f), 1e-6f);
  EXPECT_NEAR(Transform(M, UV{0.4f, 0.2f}).V, 0.2f, 1e-6f);
  EXPECT_EQ(M.m[15], 1.0f);
  EXPECT_EQ(M.m[10], 1.0f);
}

TEST(TCMod, ScrollFractionStaysBelowOneOverLongGames) {
  EXPECT_FLOAT_EQ(ZTCModScroll::FractionalShift(0.5f, 3000), 0.5f);
  EXPECT_FLOAT_EQ(ZTCModScroll::FractionalShift(0.5f, 5000), 0.5f);
  EXPECT_FLOAT_EQ(ZTCModScroll::FractionalShift(2.0f, 5000), 0.0f);
  // The largest clock reading: 0.001 x 4294967295 ms = 4294967.295 units.
  EXPECT_NEAR(ZTCModScroll::FractionalShift(1.0f, 0xFFFFFFFFu), 0.295f, 1e-5f);
  // The sign follows the speed. A float near 4294967 moves in steps of 0.5, so the product needs
  // more precision than that to keep 0.295.
  EXPECT_NEAR(ZTCModScroll::FractionalShift(-1.0f, 0xFFFFFFFFu), -0.295f, 1e-5f);
  for (DWORD t : {0u, 999u, 1000u, 86400000u, 0xFFFFFFFFu}) {
    const float f = ZTCModScroll::FractionalShift(12.345f, t);
    EXPECT_GT(f, -1.0f);
    EXPECT_LT(f, 1.0f);
  }
}

TEST(TCMod, TimeComesFromTheGameClockAndStandsStillWhenPaused) {
  ZMaterialTestEnvironment env;
  ZTCModScroll scroll(0.25f, 0.0f);
  ZTCModRotate rotate(1.0f);
  env.GameTimeMs_ui = 1000;
  ZMatrix4 a, b, c;
  scroll.Apply(&a);
  rotate.Apply(&a);
  // Paused: the game time does not move while the system clock does.
  WhManualClock clock;
  WhScopedClock scoped(&clock);
  clock.AdvanceMilliseconds(5000);
  scroll.Apply(&b);
  rotate.Apply(&b);
  // Exact equality: had rotate followed the system clock, 5 s at rate 1 would have turned b
  // further.
  EXPECT_EQ(a, b);
  env.GameTimeMs_ui = 2000;
  scroll.Apply(&c);
  EXPECT_NEAR(c.m[12], 0.5f, 1e-6f);
  {
    ZMatrix4 explicitTime;
    // The environment now says 2000, so matching a, made at 1000, shows that ApplyAt uses its
    // argument.
    scroll.ApplyAt(&explicitTime, 1000);
    rotate.ApplyAt(&explicitTime, 1000);
    EXPECT_EQ(explicitTime, a);
  }
}

TEST(TCMod, WithoutEnvironmentTheGameTimeIsZero) {
  // An environment left over from another test would supply its own time, so stop here if there is
  // one.
  ASSERT_EQ(ZMaterialEnvironment::Get(), nullptr);
  EXPECT_EQ(ZMaterialEnvironment::GameTimeMs(), 0u);
  ZTCModScroll scroll(0.5f, 0.5f);
  ZMatrix4 M;
  scroll.Apply(&M);
  EXPECT_EQ(M, ZMatrix4::Identity);
}

TEST(TCMod, SharedScaleChangesEveryHolder) {
  ZTCModScale* scale = new ZTCModScale(2.0f, 2.0f);
  std::vector<ZTCMod*> firstPass = {scale};
  // One reference for each list: new gives the first, this the second.
  scale->AddRef();
  std::vector<ZTCMod*> secondPass = {new ZTCModShift(0.0f, 0.0f), scale};
  scale->Set(1.0f, 1.0f);
  for (const std::vector<ZTCMod*>* pass : {&firstPass, &secondPass}) {
    ZMatrix4 M;
    for (ZTCMod* mod : *pass)
      mod->Apply(&M);
    EXPECT_NEAR(Transform(M, UV{0.75f, 0.75f}).U, 0.75f, 1e-6f);
  }
  EXPECT_EQ(scale->GetRefCount(), 2);
  for (ZTCMod* mod : firstPass)
    mod->Release();
  EXPECT_EQ(scale->GetRefCount(), 1);
  // This drops the last reference, so scale must not be used afterwards.
  for (ZTCMod* mod : secondPass)
    mod->Release();
}

TEST(FlipBook, FrameFollowsTheSystemClock) {
  // 15 frames per second over 4 slots: the slot changes every 1/15 s and repeats every 4/15 s.
  struct Row {
    DWORD TimeMs;
    int Frame;
  };
  // Pairs such as 66 and 67 straddle a step: 66 ms x 15 / 1000 = 0.99 is frame 0, 67 ms gives
  // 1.005, frame 1, and 267 ms gives 4.005, frame 4, back to slot 0.
  const Row rows[] = {{0, 0}, {66, 0}, {67, 1}, {133, 1}, {134, 2}, {200, 3}, {266, 3}, {267, 0}, {334, 1}, {1000, 3}};
  WhManualClock clock;
  WhScopedClock scoped(&clock);
  for (const Row& row : rows) {
    clock.Now = static_cast<LONGLONG>(row.TimeMs) * 1000000;
    EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(15.0f, 4), row.Frame) << row.TimeMs;
    EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(15.0f, 4, row.TimeMs), row.Frame) << row.TimeMs;
  }
}

TEST(FlipBook, RunsWhileTheGameIsPaused) {
  ZMaterialTestEnvironment env;
  env.GameTimeMs_ui = 500; // paused: stays
  WhManualClock clock;
  WhScopedClock scoped(&clock);
  clock.Now = 100 * 1000000LL;
  const int first = ZMaterialEnvironment::GetFlipBookFrame(10.0f, 8);
  clock.AdvanceMilliseconds(100);
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(10.0f, 8), (first + 1) % 8);
  EXPECT_EQ(ZMaterialEnvironment::SystemTimeMs(), 200u);
}

TEST(FlipBook, DegenerateRatesAndCounts) {
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(15.0f, 0, 1000), 0);
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(15.0f, -3, 1000), 0);
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(15.0f, 1, 123456), 0);
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(0.0f, 4, 123456), 0);
  // -15 x 0.067 s = -1.005 is cut toward zero to -1, and -1 + 4 = 3; rounding down would give -2
  // and slot 2.
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(-15.0f, 4, 67), 3); // frame -1 folded into range
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(std::nanf(""), 4, 1000), 0);
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(INFINITY, 4, 1000), 0);
  const int huge = ZMaterialEnvironment::GetFlipBookFrame(3e38f, 7, 0xFFFFFFFFu);
  EXPECT_GE(huge, 0);
  EXPECT_LT(huge, 7);
  EXPECT_EQ(ZMaterialEnvironment::GetFlipBookFrame(1.0f, 3, 0xFFFFFFFFu), 4294967 % 3);
}

} // namespace
