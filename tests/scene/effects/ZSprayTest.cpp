// Particle sprays without drawing: parameters and bounds, the time stepping,
// the three emitters, colours over the modulation levels, the modifiers and
// the spray's share of a ray query.
#include "tests/scene/ZTestMaterialTable.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/effects/ZSpray.h"
#include "scene/effects/ZSprayMod.h"
#include "scene/effects/ZSprayModDeflector.h"
#include "scene/effects/ZSprayModGravity.h"
#include "scene/effects/ZSprayModRotate.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// A modifier that only counts the steps it is applied in.
class ZCountingMod : public ZSprayMod {
public:
  // Keeps a running count and the last step length, and leaves the spray untouched, so a test can
  // read how a frame was cut into steps without disturbing the particles.
  void Apply(ZSpray&, float dt) override {
    ++Steps;
    LastDt = dt;
  }
  int Steps = 0;
  // Negative until the first call, so a step of length 0 can be told from no step at all.
  float LastDt = -1.0f;
};

// How many values the shared generator gave since it was seeded with the
// seed: found where its next values come again in the seeded sequence; -1
// when that is further than the limit.
int DrawsSinceSeed(unsigned seed, int limit) {
  // Four values in a row are compared because a single one could turn up by chance earlier in the
  // sequence. Reading them and reseeding moves the shared generator on, so take the count after
  // the last step whose random values matter.
  int next[4];
  for (int& v : next) v = ZRand();
  ZSRand(seed);
  std::vector<int> sequence;
  // The extra four values let a match at the limit itself be compared in full: with a limit of
  // 100, position 100 needs values 100 to 103.
  for (int n = 0; n < limit + 4; ++n) sequence.push_back(ZRand());
  for (int n = 0; n <= limit; ++n)
    if (std::equal(next, next + 4, sequence.begin() + n)) return n;
  return -1;
}

// Fixture that owns what NewSpray and NewMod create and drives the sprays through Frame. Tests
// release just the extra references they take themselves; the one from creation is dropped in
// TearDown, while Environment still exists.
class ZSprayTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    // A fixed seed gives the same random births in every run. Tests that count draws seed again
    // right before the step they measure.
    ZSRand(7);
  }
  void TearDown() override {
    // Drops the reference that came with creation. A modifier that a spray also holds lives on
    // until that spray lets go of it, so the order of release does not matter.
    for (ZResource* r : Owned) r->Release();
  }
  ZSpray* NewSpray() {
    ZSpray* s = new ZSpray();
    Owned.push_back(s);
    return s;
  }
  template <class M> M* NewMod() {
    M* m = new M();
    Owned.push_back(m);
    return m;
  }
  // A point spray emitting at the rate with a long life and no speed.
  ZSpray* PointSpray(std::uint32_t rate, int amount, float ttl = 100.0f, float speed = 0.0f) {
    // The rate is in births per second and the amount is the limit on living particles. With the
    // default speed of 0 a particle stays where it was born, so its position shows the emission
    // point.
    ZSpray* s = NewSpray();
    s->SetEmitterType(ZSprayEmitter_Point);
    s->SetBirthRate(rate);
    s->SetAmount(amount);
    s->SetMaxTTL(ttl);
    s->SetStartSpeed(speed);
    return s;
  }
  void Frame(ZSpray* s, std::uint32_t ms) {
    // The step length must be in place before Update, which takes the frame's time from it. One
    // call stands for one frame of that many milliseconds.
    Environment.StepMs = ms;
    s->Update();
  }
  static ZSprayParticle Particle(float ttl, float remaining) {
    ZSprayParticle p{};
    p.TTL = ttl;
    p.Remaining = remaining;
    // A value no step produces: if it is still there afterwards, the particle was not stepped. The
    // other fields start at zero.
    p.Age = -1.0f;
    return p;
  }
  static std::vector<float> Ages(const ZSpray* s) {
    std::vector<float> ages;
    for (const ZSprayParticle& p : s->Particles_v) ages.push_back(p.TTL - p.Remaining);
    // Sorting over reverse iterators puts the oldest first, so expectations can be written as a
    // falling series whatever the order in the spray's list.
    std::sort(ages.rbegin(), ages.rend());
    return ages;
  }

  ZTestSceneEnvironment Environment;
  std::vector<ZResource*> Owned;
};

// ---------------------------------------------------------------------------
// Parameters and bounds

TEST_F(ZSprayTest, SettersKeepTheirLimits) {
  ZSpray* s = NewSpray();
  struct Case {
    int Amount;
    std::uint32_t Expected;
  };
  // The input is signed and the stored amount unsigned: values over 3000 are cut to 3000, and
  // negative ones become 0 instead of wrapping round to a huge count.
  for (const Case c : {Case{5000, 3000}, Case{3000, 3000}, Case{-1, 0}, Case{-2147483647, 0}, Case{10, 10}}) {
    s->SetAmount(c.Amount);
    EXPECT_EQ(s->Amount, c.Expected) << c.Amount;
  }
  s->SetTypesCount(4);
  s->SetNumFrames(2);
  EXPECT_EQ(s->NumFrames, 2);
  // The frame count has a floor of 1, and a negative types count afterwards does not push it below
  // that.
  s->SetNumFrames(0);
  EXPECT_EQ(s->NumFrames, 1);
  s->SetTypesCount(-3);
  EXPECT_EQ(s->NumFrames, 1);
  s->SetRotationAngle(90.0f);
  // Degrees go in and radians are stored. The conversion lands slightly under a quarter turn,
  // 1.570794 against 1.5707963, and both checks hold it to that value.
  EXPECT_FLOAT_EQ(s->RotationAngle, 1.570794f);
  EXPECT_LT(s->RotationAngle, 1.5707963f);
  // The range setters take a lowest and a highest value but store the width between them: 5 - 2 =
  // 3 here and 1.5 - 1 = 0.5 for the lifetime.
  s->SetStartSpeedRange(2.0f, 5.0f);
  s->SetMaxTTLRange(1.0f, 1.5f);
  EXPECT_EQ(s->StartSpeedRange, 3.0f);
  EXPECT_EQ(s->MaxTTLRange, 0.5f);
}

TEST_F(ZSprayTest, LoweringTheAmountKeepsTheLivingAndStopsBirths) {
  ZSpray* s = PointSpray(100, 3000);
  // The particles go straight into the list, past the emitter. The one-second frame then owes 100
  // births, yet the count stays at 50: being over the lowered limit blocks births and removes
  // nobody.
  for (int i = 0; i < 50; ++i) s->Particles_v.push_back(Particle(100.0f, 100.0f));
  s->SetAmount(10);
  Frame(s, 1000);
  EXPECT_EQ(s->GetNumberOfParticles(), 50);
}

TEST_F(ZSprayTest, PlateEdgesFollowTheDirectionAndKeepTheirLengths) {
  ZSpray* s = NewSpray();
  s->SetPlateDirection(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(s->PlateEdge0, ZVector3(0.0f, 0.0f, 1.0f));
  // The second edge equals the first crossed with the direction: (0, 0, 1) x (0, 1, 0) = (-1, 0,
  // 0). A change of order in that product would mirror the plate.
  EXPECT_EQ(s->PlateEdge1, ZVector3(-1.0f, 0.0f, 0.0f));

  s->SetPlateLength0(2.0f);
  s->SetPlateLength1(3.0f);
  // This direction has length 1 (0.36 + 0.64), so the lengths of 2 and 3 set above must survive
  // the turn, with both edges still perpendicular to it.
  s->SetPlateDirection(0.6f, 0.8f, 0.0f);
  EXPECT_NEAR(s->PlateEdge0.Length(), 2.0f, 1e-5f);
  EXPECT_NEAR(s->PlateEdge1.Length(), 3.0f, 1e-5f);
  EXPECT_NEAR(s->PlateEdge0.Dot(s->PlateDirection), 0.0f, 1e-5f);
  EXPECT_NEAR(s->PlateEdge1.Dot(s->PlateDirection), 0.0f, 1e-5f);
  s->SetPlateDirection(0.0f, 3.0f, 0.0f);
  EXPECT_EQ(s->PlateDirection, ZVector3(0.0f, 3.0f, 0.0f)); // stored as given

  // A zero direction, and a unit one whose first edge vanishes, keep the edges.
  s->SetPlateDirection(0.0f, 1.0f, 0.0f);
  // Copied after the return to a unit direction, since the two calls below must leave exactly
  // these edges in place.
  const ZVector3 e0 = s->PlateEdge0, e1 = s->PlateEdge1;
  s->SetPlateDirection(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(s->PlateEdge0, e0);
  EXPECT_EQ(s->PlateEdge1, e1);
  s->SetPlateDirection(0.5773503f, 0.5773503f, -0.5773503f);
  EXPECT_EQ(s->PlateEdge0, e0);
  EXPECT_EQ(s->PlateEdge1, e1);
}

TEST_F(ZSprayTest, PointBoundsComeFromTheReachAtTheNextUpdate) {
  ZSpray* s = PointSpray(0, 0, 3.0f, 2.0f);
  s->SetLocalPosition(10.0f, 0.0f, 5.0f);
  Frame(s, 0);
  EXPECT_EQ(s->GetSphere().Center, ZVector3(10.0f, 0.0f, 5.0f));
  // The reach is lifetime times speed, 3 x 2 = 6, and the cylinder is as high as the sphere is
  // wide, 12.
  EXPECT_EQ(s->GetSphere().Radius, 6.0f);
  EXPECT_EQ(s->GetCylinder().Height, 12.0f);
  EXPECT_EQ(s->GetCylinder().Radius, 6.0f);

  s->SetRandomStartSpeed(true);
  // With a random start speed the fastest particle sets the bounds: 4 units a second over 3
  // seconds gives 12.
  s->SetStartSpeedRange(1.0f, 4.0f);
  s->InvalidateBounds();
  Frame(s, 0);
  EXPECT_EQ(s->GetSphere().Radius, 12.0f);

  // The plate's sphere is moved by the spray, not turned.
  s->SetEmitterType(ZSprayEmitter_Plate);
  s->InvalidateBounds();
  Frame(s, 0);
  // The spray's position (10, 0, 5) shifted by (-0.5, 0, 0.5), the base from which plate births
  // start as well.
  EXPECT_EQ(s->GetSphere().Center, ZVector3(9.5f, 0.0f, 5.5f));
}

TEST_F(ZSprayTest, WorldSphereOfAStaleSprayKeepsItsLastValue) {
  ZSpray* s = PointSpray(0, 0, 3.0f, 2.0f);
  s->SetLocalPosition(10.0f, 0.0f, 5.0f);
  // Asked for before the first Update, the sphere still has its initial radius of 0, although the
  // reach is 3 x 2 = 6. The query also uses up the stale mark, so the order of query and Update
  // decides what is seen later.
  const ZSphere3 first = s->GetWorldSphere();
  EXPECT_EQ(first.Radius, 0.0f);
  Frame(s, 0);
  EXPECT_EQ(s->GetWorldSphere().Radius, 0.0f); // the flag was cleared without recomputing
}

TEST_F(ZSprayTest, MeshSphereIsTheEmittersAndCloneSharesTheSpray) {
  ZSpray* s = NewSpray();
  s->SetEmitterType(ZSprayEmitter_Mesh);
  // The assertion count is a running total, so tests compare it with a value taken just before the
  // call.
  const int before = ZAssertionCount();
  s->Update();
  EXPECT_EQ(ZAssertionCount(), before + 1); // no emitter
  ZCountingBoundsObject* emitter = new ZCountingBoundsObject();
  s->SetEmitter(emitter);
  emitter->Release();
  // The spray took its own reference in SetEmitter, so after the test's release it is the sole
  // owner and the pointer stays usable.
  EXPECT_EQ(emitter->GetRefCount(), 1);
  s->InvalidateBounds();
  s->Update();
  EXPECT_EQ(s->GetSphere().Radius, 1.0f);

  const int refs = s->GetRefCount();
  // Clone hands back the same object with one more reference, which the caller must release; the
  // Release below balances it ahead of TearDown.
  EXPECT_EQ(s->Clone(), s);
  EXPECT_EQ(s->GetRefCount(), refs + 1);
  s->Release();
  EXPECT_EQ(s->GetClassId(), ZGraphObjClassId_Spray);
}

// ---------------------------------------------------------------------------
// Time stepping

TEST_F(ZSprayTest, StepsWithModifiersAreFixedAndCapped) {
  struct Case {
    const char* Name;
    std::vector<std::uint32_t> FramesMs;
    int Steps;
    // Bounds rather than one exact value, as the remainder comes from sums of fractions that
    // binary numbers cannot hold exactly.
    double AccumulatorMin, AccumulatorMax;
  };
  // A step is 0.05 s. 30 ms is too short and stays in the accumulator; two such frames make 0.06,
  // one step with 0.01 left. The 3 s frame is cut to about one second: 19 steps use 0.95 and just
  // under a full step remains.
  const Case cases[] = {
      {"one short frame", {30}, 0, 0.0299, 0.0301},
      {"two short frames", {30, 30}, 1, 0.0099, 0.0101},
      {"a 3 s frame", {3000}, 19, 0.0499, 0.05},
      {"paused", {0, 0}, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh spray, because time left in the accumulator would count towards the
    // next one.
    ZSpray* s = NewSpray();
    ZCountingMod* m = NewMod<ZCountingMod>();
    s->AddModifier(m);
    for (const std::uint32_t ms : c.FramesMs) Frame(s, ms);
    EXPECT_EQ(m->Steps, c.Steps) << c.Name;
    if (c.Steps > 0) {
      EXPECT_EQ(m->LastDt, 0.05f) << c.Name;
    }
    EXPECT_GE(s->StepAccumulator, c.AccumulatorMin) << c.Name;
    EXPECT_LE(s->StepAccumulator, c.AccumulatorMax) << c.Name;
  }
}

TEST_F(ZSprayTest, WithoutModifiersAPausedFrameStillStepsByZero) {
  ZSpray* s = NewSpray();
  s->Particles_v.push_back(Particle(2.0f, 1.0f));
  Frame(s, 0);
  ASSERT_EQ(s->GetNumberOfParticles(), 1);
  EXPECT_EQ(s->Particles_v[0].Remaining, 1.0f);
  // Half of the two-second life is used, (2 - 1) / 2 = 0.5, which replaces the -1 the particle was
  // created with.
  EXPECT_EQ(s->Particles_v[0].Age, 0.5f); // the step ran
  // A particle at exactly 0 left lives through one more step.
  s->Particles_v[0].Remaining = 0.25f;
  Frame(s, 250);
  EXPECT_EQ(s->GetNumberOfParticles(), 1);
  Frame(s, 1);
  EXPECT_EQ(s->GetNumberOfParticles(), 0);
}

// ---------------------------------------------------------------------------
// Emission

TEST_F(ZSprayTest, PointBirthsOfOneStepSpreadTheirAges) {
  ZSpray* s = PointSpray(10, 100, 5.0f, 2.0f);
  Frame(s, 1000);
  const std::vector<float> ages = Ages(s);
  ASSERT_EQ(ages.size(), 10u);
  // Ten births in one second come 0.1 s apart, the first at 0.1 s and the last at the very end, so
  // the ages run 0.9, 0.8 and so on down to 0.
  for (std::size_t k = 0; k < ages.size(); ++k) EXPECT_NEAR(ages[k], 0.9f - 0.1f * static_cast<float>(k), 1e-5f);
  for (const ZSprayParticle& p : s->Particles_v) {
    // Each has flown from the spray's position at the emission speed for its age.
    EXPECT_NEAR(p.Position.Length(), 2.0f * (p.TTL - p.Remaining), 1e-4f);
    EXPECT_NEAR(p.Velocity.Length(), 2.0f, 1e-4f);
    // A newborn has no travelled path behind it yet. The deflector tests the segment between these
    // two points, so a gap here would look like movement.
    EXPECT_EQ(p.PrevPosition, p.Position);
    EXPECT_GE(p.Frame, 0);
  }
}

// Spin rates from a script: far or lost angles are wrapped at once (a step
// that subtracted one turn at a time from 1e30 would never end).
TEST_F(ZSprayTest, SpinAnglesStayWithinOneTurnWhateverTheRate) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both directions, values near the largest float, and values that are no usable number at all;
  // each must still leave a finite angle.
  for (const float rate : {90.0f, -7200.0f, 1e30f, -1e30f, 3.4e38f, inf, -inf, nan}) {
    SCOPED_TRACE(rate);
    ZSpray* s = PointSpray(10, 100, 5.0f, 2.0f);
    s->SetRotationAngle(rate);
    // Stepping directly keeps the step at exactly one second, independent of the frame time.
    for (int step = 0; step < 3; ++step) s->StepParticles(1.0f);
    // Without particles the loop below would pass without checking anything.
    ASSERT_FALSE(s->Particles_v.empty());
    for (const ZSprayParticle& p : s->Particles_v) {
      EXPECT_TRUE(std::isfinite(p.Rotation));
      EXPECT_LE(std::fabs(p.Rotation), ZSpray::SpinWrap);
    }
  }
}

TEST_F(ZSprayTest, InvertedParticlesFlyBackToTheirBirthPoint) {
  ZSpray* s = PointSpray(10, 100, 1.0f, 2.0f);
  s->SetInverted(true);
  Frame(s, 1000);
  // With a life of 1 s the oldest has 0.1 s left and is still 0.2 units from home, so no position
  // is zero and the strict test on the heading below is meaningful.
  ASSERT_EQ(s->GetNumberOfParticles(), 10);
  for (const ZSprayParticle& p : s->Particles_v) {
    EXPECT_NEAR(p.Position.Length(), 2.0f * p.Remaining, 1e-4f);
    EXPECT_LT(p.Velocity.Dot(p.Position), 0.0f); // heading home
  }
}

TEST_F(ZSprayTest, AMovingEmitterSpreadsItsBirthsAlongThePath) {
  ZSpray* s = PointSpray(10, 100);
  Frame(s, 500);
  ASSERT_EQ(s->GetNumberOfParticles(), 5);
  s->SetLocalPosition(10.0f, 0.0f, 0.0f);
  Frame(s, 500);
  ASSERT_EQ(s->GetNumberOfParticles(), 10);
  // New particles are appended, so the second frame's births start at index 5. The k-th of five is
  // placed k fifths of the way from x = 0 to x = 10: 0, 2, 4, 6, 8.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(s->Particles_v[static_cast<std::size_t>(5 + k)].Position.x, 2.0f * k, 1e-4f);
}

TEST_F(ZSprayTest, BacklogAtTheLimitIsDroppedAfterTwentySeconds) {
  ZSpray* s = PointSpray(10, 1);
  // One long-lived particle fills the limit of 1, so each further second adds ten births that
  // cannot take place.
  for (int i = 0; i < 25; ++i) Frame(s, 1000);
  EXPECT_EQ(s->GetNumberOfParticles(), 1);
  // Raising the limit lets the backlog still held come out at once, which makes its size
  // countable: 5 seconds at 10 a second.
  s->SetAmount(1000);
  Frame(s, 1000);
  // From the 21st second, when the backlog passed 20 s, to the 26th.
  EXPECT_EQ(s->GetNumberOfParticles(), 1 + 50);

  ZSpray* late = PointSpray(10, 1000);
  Frame(late, 30000); // one step longer than the limit emits only from its end on
  EXPECT_EQ(late->GetNumberOfParticles(), 0);
  // Ten births for this second alone: the long frame before it left nothing to catch up on.
  Frame(late, 1000);
  EXPECT_EQ(late->GetNumberOfParticles(), 10);
}

TEST_F(ZSprayTest, BirthsOlderThanTheLifetimeAreNotAttempted) {
  // A million births a second held at ten particles: when the ten die, ten
  // seconds of backlog lie behind. Only the last lifetime of it can give a
  // living particle, and only that part is emitted: a handful of attempts,
  // three draws each, where every interval used to be tried (three million).
  ZSpray* s = PointSpray(1000000, 10, 10.0f);
  Frame(s, 1000);
  Frame(s, 5000);
  ASSERT_EQ(s->GetNumberOfParticles(), 10);
  // Seeded right before the measured frame, in which the first ten die at an age of about 11 s and
  // their places are refilled.
  ZSRand(11);
  Frame(s, 5000);
  const int draws = DrawsSinceSeed(11, 1000);
  EXPECT_GE(draws, 3 * 10);
  // The lower bound is ten births at three draws each. The upper one, 49, leaves room for a fourth
  // draw per birth and three attempts beyond the ten.
  EXPECT_LE(draws, 4 * 10 + 3 * 3);
  ASSERT_EQ(s->GetNumberOfParticles(), 10);
  // They are the oldest of the backlog that still live, a microsecond apart.
  const std::vector<float> ages = Ages(s);
  EXPECT_LT(ages.front(), 10.0f);
  // Twenty intervals of a microsecond: all ten ages must lie in this narrow band just under the
  // ten-second life.
  EXPECT_GT(ages.back(), 10.0f - 20e-6f);
}

TEST_F(ZSprayTest, SwitchingEmissionBackOnGivesNoBurst) {
  ZSpray* s = PointSpray(10, 1000);
  Frame(s, 1000);
  s->SetAllowRebirth(false);
  // Five seconds without emission would owe 50 births if the clock stood still. The count of 20 at
  // the end, not 70, shows that this time is written off.
  for (int i = 0; i < 5; ++i) Frame(s, 1000);
  EXPECT_EQ(s->GetNumberOfParticles(), 10);
  s->SetAllowRebirth(true);
  Frame(s, 1000);
  EXPECT_EQ(s->GetNumberOfParticles(), 20);
}

TEST_F(ZSprayTest, PlateBirthsLieOnThePlateAndFlyAlongItsDirection) {
  ZSpray* s = NewSpray();
  s->SetEmitterType(ZSprayEmitter_Plate);
  s->SetBirthRate(20);
  s->SetAmount(100);
  s->SetMaxTTL(10.0f);
  s->SetStartSpeed(1.0f);
  s->SetPlateDirection(0.0f, 2.0f, 0.0f); // not normalised: twice the speed
  s->SetLocalPosition(0.0f, 3.0f, 0.0f);
  Frame(s, 1000);
  ASSERT_EQ(s->GetNumberOfParticles(), 20);
  for (const ZSprayParticle& p : s->Particles_v) {
    EXPECT_EQ(p.Velocity, ZVector3(0.0f, 2.0f, 0.0f));
    const float age = p.TTL - p.Remaining;
    // Both plate edges are flat in y, so the height comes from the spray's own 3 plus two units
    // for each second of age.
    EXPECT_NEAR(p.Position.y, 3.0f + 2.0f * age, 1e-4f);
    // Direction (0, 2, 0) gives the edges (0, 0, 1) and (-2, 0, 0): the second is crossed with the
    // unnormalised direction. Both start at the base (-0.5, 0, 0.5).
    EXPECT_GE(p.Position.x, -2.5f - 1e-5f);
    EXPECT_LE(p.Position.x, -0.5f + 1e-5f);
    EXPECT_GE(p.Position.z, 0.5f - 1e-5f);
    EXPECT_LE(p.Position.z, 1.5f + 1e-5f);
  }
}

class ZSprayMeshTest : public ZSprayTest {
protected:
  // Writes a small mesh file and reads it back through the chunk loader. The caller owns the
  // result and must release it; nullptr means that the file could not be opened.
  ZGraphObject* LoadTwoMaterialMesh() {
    const std::string path = Folder.Write("twomat.msh", WhToolMesh("twomat"));
    ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
    if (!file.IsReady()) return nullptr;
    return static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
  }
  // The spray keeps its own reference to the mesh, so a test may release the mesh while TearDown
  // still has the spray to free.
  ZSpray* MeshSpray(ZGraphObject* mesh) {
    ZSpray* s = NewSpray();
    s->SetEmitterType(ZSprayEmitter_Mesh);
    s->SetEmitter(mesh);
    s->SetBirthRate(10);
    s->SetAmount(100);
    s->SetMaxTTL(1.0f);
    return s;
  }
  MaterialTable Materials;
  WhTempFolder Folder;
};

TEST_F(ZSprayMeshTest, MeshBirthsStartOneIntervalEarlierAndSkipPasslessFaces) {
  ZGraphObject* mesh = LoadTwoMaterialMesh();
  ASSERT_NE(mesh, nullptr);
  ZSpray* s = MeshSpray(mesh);
  Frame(s, 1000);
  std::vector<float> ages = Ages(s);
  ASSERT_EQ(ages.size(), 9u); // the first, born a full second ago with a one-second life, is gone
  // The ages end at 0.1 here, while a point spray's end at 0: the same spacing, moved one interval
  // back.
  for (std::size_t k = 0; k < ages.size(); ++k) EXPECT_NEAR(ages[k], 0.9f - 0.1f * static_cast<float>(k), 1e-5f);

  // The pyramid's faces draw nothing: only the flat quad emits, the skipped faces use up their time.
  ZMaterial* passless = new ZMaterial("passless");
  mesh->SetMeshMaterial(1, passless);
  passless->Release();
  ZSpray* q = MeshSpray(mesh);
  // A life longer than the frame, so a missing particle can be put down to a skipped face and not
  // to its death.
  q->SetMaxTTL(5.0f);
  Frame(q, 1000);
  ASSERT_GT(q->GetNumberOfParticles(), 0);
  // Ten faces are picked in the second. Those that fall on the pyramid give no particle, so some
  // births must be missing, but not all.
  EXPECT_LT(q->GetNumberOfParticles(), 10);
  for (const ZSprayParticle& p : q->Particles_v) {
    EXPECT_NEAR(p.Position.y, 0.0f, 1e-5f); // speed 0: still on the quad's plane
    const float age = p.TTL - p.Remaining;
    // Ages are whole tenths of a second, since a skipped face uses up a full interval instead of
    // moving the later births forward.
    EXPECT_NEAR(age * 10.0f, std::round(age * 10.0f), 1e-4f);
  }
  mesh->Release();
}

TEST_F(ZSprayMeshTest, FacesPassedOverInOneStepAreAtMostTheAmount) {
  ZGraphObject* mesh = LoadTwoMaterialMesh();
  ASSERT_NE(mesh, nullptr);
  ZMaterial* passless = new ZMaterial("passless");
  // With every part of the mesh passless no attempt can succeed, so the limit on living particles
  // is never reached and cannot be what ends the loop.
  for (int i = 0; i < mesh->GetNumberOfSubs(); ++i) mesh->SetMeshMaterial(i, passless);
  passless->Release();
  ZSpray* s = MeshSpray(mesh);
  s->SetBirthRate(1000);
  // One second at this rate owes 1000 births. The amount also limits the faces passed over in a
  // step, which keeps a mesh that draws nothing from costing 1000 attempts.
  s->SetAmount(10);
  ZSRand(5);
  Frame(s, 1000);
  EXPECT_EQ(s->GetNumberOfParticles(), 0);
  // Ten faces drawn and passed over, ten intervals of the emission clock used.
  EXPECT_NEAR(s->LastEmissionTime, 10 * 0.001, 1e-6);
  // A face that is passed over costs one draw, the choice of the face; the values for a particle
  // are not drawn.
  EXPECT_EQ(DrawsSinceSeed(5, 100), 10);
  mesh->Release();
}

TEST_F(ZSprayMeshTest, AMeshEmitterWithoutFacesBornsNothing) {
  ZSpray* s = NewSpray();
  s->SetEmitterType(ZSprayEmitter_Mesh);
  s->SetBirthRate(10);
  s->SetAmount(100);
  s->SetMaxTTL(1.0f);
  ZTestGraphObject* faceless = new ZTestGraphObject();
  s->SetEmitter(faceless);
  faceless->Release();
  const int before = ZAssertionCount();
  s->StepParticles(1.0f);
  // Ten births are due in this step but there is one assertion: the missing faces are reported per
  // step, not per birth.
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(s->GetNumberOfParticles(), 0);
}

// ---------------------------------------------------------------------------
// Colours

TEST_F(ZSprayTest, ColourFollowsTheLevels) {
  ZSpray* s = NewSpray();
  s->SetEndColor(0.0f, 0.0f, 0.0f, 1.0f);
  s->Particles_v.push_back(Particle(2.0f, 1.0f));
  // A step of length 0 works out the colour again without ageing the particle.
  s->StepParticles(0.0f);
  // Halfway from white to black: 0.5 x 255 = 127.5, cut down to 127 or 7F, with full alpha in the
  // top byte.
  EXPECT_EQ(s->Particles_v[0].Color, 0xFF7F7F7Fu);

  const std::uint32_t c = ZSpray::PackColor(0.5f, 0.25f, 1.0f, 1.0f);
  // Red sits in the lowest byte, then green, blue and alpha. Fractions are cut off, not rounded:
  // 0.25 x 255 = 63.75 gives 3F.
  EXPECT_EQ(c, 0xFFFF3F7Fu);
  s->SetStartColor(0.5f, 0.25f, 1.0f, 1.0f);
  // Equal colours at both ends must give the packed colour itself, so blending may not lose a unit
  // on the way.
  s->SetEndColor(0.5f, 0.25f, 1.0f, 1.0f);
  s->StepParticles(0.0f);
  EXPECT_EQ(s->Particles_v[0].Color, c);

  // A later level without length takes its colour at once.
  s->ResetModulationLevel();
  s->SetModulationLevel(1, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  s->StepParticles(0.0f);
  EXPECT_EQ(s->Particles_v[0].Color, 0xFF000000u);
}

TEST_F(ZSprayTest, LevelOperations) {
  ZSpray* s = NewSpray();
  s->AddModulationLevel(1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_EQ(s->ModulationLevels_v.size(), 3u);
  // A new spray has two levels, the second ending at 1, so an added level of length 1 runs from 1
  // to 2.
  EXPECT_EQ(s->ModulationLevels_v[2].Start, 1.0f);
  EXPECT_EQ(s->ModulationLevels_v[2].End, 2.0f);
  // Scales the times so that the last level ends at 1: the total of 2 halves each of them.
  s->CorrectModulationLevelTimes();
  EXPECT_EQ(s->ModulationLevels_v[1].End, 0.5f);
  EXPECT_EQ(s->ModulationLevels_v[2].Start, 0.5f);
  EXPECT_EQ(s->ModulationLevels_v[2].End, 1.0f);

  // Level 1 lengthened: the later one moves along.
  s->SetModulationLevel(1, 1.0f, 1.0f, 1.0f, 1.0f, 0.25f);
  // The later level keeps its length of 0.5 and is moved to start where level 1 now ends, running
  // from 0.25 to 0.75.
  EXPECT_EQ(s->ModulationLevels_v[2].Start, 0.25f);
  EXPECT_EQ(s->ModulationLevels_v[2].End, 0.75f);
  // Level 0 takes only the colour.
  s->SetModulationLevel(0, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f);
  EXPECT_EQ(s->ModulationLevels_v[0].Duration, 0.0f);
  EXPECT_EQ(s->ModulationLevels_v[0].Color, 0u);

  // A copy of the list, to show that calls with a bad index assert and change nothing. Index 3 is
  // the first one past the end.
  const std::vector<ZSprayModulationLevel> before = s->ModulationLevels_v;
  const int asserts = ZAssertionCount();
  s->SetModulationLevel(3, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  s->SetModulationLevel(-1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(ZAssertionCount(), asserts + 2);
  ASSERT_EQ(s->ModulationLevels_v.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(s->ModulationLevels_v[i].End, before[i].End);
    EXPECT_EQ(s->ModulationLevels_v[i].Color, before[i].Color);
  }

  // Every duration 0: nothing to scale.
  ZSpray* flat = NewSpray();
  flat->SetModulationLevel(1, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
  flat->CorrectModulationLevelTimes();
  EXPECT_EQ(flat->ModulationLevels_v[1].End, 0.0f);
  // Dividing by a total length of 0 would give NaN, which would then spread into every colour
  // worked out from these times.
  EXPECT_FALSE(std::isnan(flat->ModulationLevels_v[1].Start));
}

// ---------------------------------------------------------------------------
// Modifiers

struct DeflectCase {
  const char* Name;
  int Shape; // ZDeflectorShape_
  // The path travelled in the step and the velocity at its end, set as the particle's state before
  // the modifier runs.
  ZVector3 From, To, Velocity;
  float Atten, Sliding;
  bool Hit;
  // The state expected after Apply. For a path that is not deflected it is simply To and Velocity
  // again.
  ZVector3 Position, NewVelocity;
};

TEST_F(ZSprayTest, DeflectorShapes) {
  const ZVector3 o(0.0f, 0.0f, 0.0f);
  // A hit puts the particle 0.05 from the contact point along its new direction; sliding 2 adds 2
  // x 0.05 = 0.1 along the surface. Crossing with the normal is no hit. A path ending on the plane
  // does not count but one starting there does, so a particle that lands exactly on it is turned
  // once, in the following step.
  const DeflectCase cases[] = {
      {"plane bounce", ZDeflectorShape_Plane, {0, 0.05f, 0}, {0, -0.05f, 0}, {0, -2, 0}, 0.5f, 0.0f, true, {0, 0.05f, 0}, {0, 1, 0}},
      {"upward pass", ZDeflectorShape_Plane, {0, -0.05f, 0}, {0, 0.05f, 0}, {0, 2, 0}, 0.5f, 0.0f, false, {0, 0.05f, 0}, {0, 2, 0}},
      {"ends on the plane", ZDeflectorShape_Plane, {0, 0.05f, 0}, {0, 0, 0}, {0, -1, 0}, 1.0f, 0.0f, false, {0, 0, 0}, {0, -1, 0}},
      {"starts on the plane", ZDeflectorShape_Plane, {0, 0, 0}, {0, -0.05f, 0}, {0, -1, 0}, 1.0f, 0.0f, true, {0, 0.05f, 0}, {0, 1, 0}},
      {"triangle inside", ZDeflectorShape_Triangle, {0.2f, 0.05f, 0.2f}, {0.2f, -0.05f, 0.2f}, {0, -1, 0}, 1.0f, 0.0f, true, {0.2f, 0.05f, 0.2f}, {0, 1, 0}},
      {"triangle outside", ZDeflectorShape_Triangle, {2, 0.05f, 2}, {2, -0.05f, 2}, {0, -1, 0}, 1.0f, 0.0f, false, {2, -0.05f, 2}, {0, -1, 0}},
      {"quad inside", ZDeflectorShape_Quad, {0.5f, 0.05f, 0.5f}, {0.5f, -0.05f, 0.5f}, {0, -1, 0}, 1.0f, 0.0f, true, {0.5f, 0.05f, 0.5f}, {0, 1, 0}},
      {"quad outside", ZDeflectorShape_Quad, {1.5f, 0.05f, 0.5f}, {1.5f, -0.05f, 0.5f}, {0, -1, 0}, 1.0f, 0.0f, false, {1.5f, -0.05f, 0.5f}, {0, -1, 0}},
      {"stopped dead", ZDeflectorShape_Plane, {0, 0.05f, 0}, {0, -0.05f, 0}, {0, -2, 0}, 0.0f, 0.0f, true, {0, 0, 0}, {0, 0, 0}},
      {"head-on with sliding", ZDeflectorShape_Plane, {0, 0.05f, 0}, {0, -0.05f, 0}, {0, -2, 0}, 1.0f, 2.0f, true, {0, 0.05f, 0}, {0, 2, 0}},
      {"oblique slide", ZDeflectorShape_Plane, {0, 0.05f, 0}, {0, -0.05f, 0}, {1, -1, 0}, 1.0f, 2.0f, true,
       {0.1f + 0.05f * 0.70710677f, 0.05f * 0.70710677f, 0}, {1, 1, 0}},
  };
  for (const DeflectCase& c : cases) {
    ZSpray* s = NewSpray();
    ZSprayModDeflector* d = NewMod<ZSprayModDeflector>();
    int index = 0;
    if (c.Shape == ZDeflectorShape_Plane) index = d->AddPlane(o, {0, 0, 1}, {1, 0, 0});
    if (c.Shape == ZDeflectorShape_Triangle) index = d->AddTriangle(o, {0, 0, 1}, {1, 0, 0});
    // The order of the corners decides which way the normal points. All three shapes are wound to
    // face up, so that downward paths hit them.
    if (c.Shape == ZDeflectorShape_Quad) index = d->AddQuad(o, {0, 0, 1}, {1, 0, 1}, {1, 0, 0});
    ASSERT_EQ(index, 0);
    EXPECT_EQ(d->GetShape(0).Plane.Normal, ZVector3(0.0f, 1.0f, 0.0f)) << c.Name;
    EXPECT_TRUE(d->SetAtten(0, c.Atten));
    EXPECT_TRUE(d->SetSliding(0, c.Sliding));
    ZSprayParticle p = Particle(10.0f, 10.0f);
    p.PrevPosition = c.From;
    p.Position = c.To;
    p.Velocity = c.Velocity;
    s->Particles_v.push_back(p);
    // Called directly, not through Frame, so the particle is not moved first and the path tested
    // is the one from the table.
    d->Apply(*s, 0.05f);
    const ZSprayParticle& q = s->Particles_v[0];
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(q.Position[i], c.Position[i], 1e-5f) << c.Name << " position " << i;
      EXPECT_NEAR(q.Velocity[i], c.NewVelocity[i], 1e-5f) << c.Name << " velocity " << i;
    }
    EXPECT_EQ(q.PrevPosition, c.From) << c.Name;
  }
}

TEST_F(ZSprayTest, DeflectorShapesLiveInTheSpraysSpace) {
  ZSpray* s = NewSpray();
  s->SetLocalPosition(0.0f, 10.0f, 0.0f);
  ZSprayModDeflector* d = NewMod<ZSprayModDeflector>();
  d->AddPlane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  // The second plane lies at 15 in the world, clear of the path below, so one deflection at 10 is
  // expected.
  EXPECT_EQ(d->AddPlane({0, 5, 0}, {0, 5, 1}, {1, 5, 0}), 1);
  // With two shapes, index 2 is one past the end. A bad index is answered with false.
  EXPECT_FALSE(d->SetAtten(2, 0.0f));
  EXPECT_FALSE(d->SetSliding(-1, 0.0f));
  ZSprayParticle p = Particle(10.0f, 10.0f);
  // Particle positions are in world space. This path crosses y = 10, where the spray's position
  // puts the plane given at local height 0.
  p.PrevPosition = {0, 10.05f, 0};
  p.Position = {0, 9.95f, 0};
  p.Velocity = {0, -2, 0};
  s->Particles_v.push_back(p);
  d->Apply(*s, 0.05f);
  EXPECT_NEAR(s->Particles_v[0].Position.y, 10.05f, 1e-5f);
  EXPECT_NEAR(s->Particles_v[0].Velocity.y, 2.0f, 1e-5f);
}

TEST_F(ZSprayTest, GravityAndRotate) {
  ZSpray* s = NewSpray();
  s->SetLocalPosition(5.0f, 0.0f, 5.0f);
  ZSprayModGravity* g = NewMod<ZSprayModGravity>();
  g->SetGravityVector(0.0f, -9.8f, 0.0f);
  EXPECT_EQ(s->AddModifier(g), 0);
  ZSprayParticle p = Particle(100.0f, 100.0f);
  p.PrevPosition = p.Position = {5.0f, 1.0f, 5.0f};
  s->Particles_v.push_back(p);
  // 50 ms is exactly one step, so each frame adds -9.8 x 0.05 = -0.49 to the velocity.
  Frame(s, 50);
  EXPECT_NEAR(s->Particles_v[0].Velocity.y, -0.49f, 1e-6f);
  Frame(s, 50);
  EXPECT_NEAR(s->Particles_v[0].Velocity.y, -0.98f, 1e-6f);
  EXPECT_TRUE(s->RemoveModifier(0));

  ZSprayModRotate* r = NewMod<ZSprayModRotate>();
  s->AddModifier(r);
  s->Particles_v[0] = Particle(100.0f, 100.0f);
  // One unit along x from the spray's vertical axis, so the offset's x afterwards is the cosine of
  // the angle turned, and its length must stay 1.
  s->Particles_v[0].PrevPosition = s->Particles_v[0].Position = {6.0f, 2.0f, 5.0f};
  s->Particles_v[0].Velocity = {0.0f, 0.0f, 0.0f};
  s->Particles_v[0].Velocity = {0.0f, 0.0f, 3.0f};
  r->Apply(*s, 0.05f);
  const ZVector3 moved = s->Particles_v[0].Position - ZVector3(5.0f, 2.0f, 5.0f);
  EXPECT_NEAR(moved.y, 0.0f, 1e-6f);
  EXPECT_NEAR(moved.Length(), 1.0f, 1e-5f);
  // A step of 0.05 s turns the particle by 0.05 radians at the modifier's default rate.
  EXPECT_NEAR(std::acos(moved.x), 0.05f, 1e-4f);
  // Only the position is turned; the velocity keeps its direction.
  EXPECT_EQ(s->Particles_v[0].Velocity, ZVector3(0.0f, 0.0f, 3.0f));
}

TEST_F(ZSprayTest, ModifierListSharingAndRemoval) {
  ZSpray* a = NewSpray();
  ZSpray* b = NewSpray();
  ZSprayModGravity* g = NewMod<ZSprayModGravity>();
  g->SetGravityVector(0.0f, -1.0f, 0.0f);
  ZCountingMod* counter = NewMod<ZCountingMod>();
  EXPECT_EQ(a->AddModifier(g), 0);
  EXPECT_EQ(a->AddModifier(counter), 1);
  EXPECT_EQ(b->AddModifier(g), 0);
  // One reference from its creation and one for each spray that lists it.
  EXPECT_EQ(g->GetRefCount(), 3);
  a->Particles_v.push_back(Particle(100.0f, 100.0f));
  b->Particles_v.push_back(Particle(100.0f, 100.0f));

  EXPECT_TRUE(a->RemoveModifier(0));
  EXPECT_EQ(a->GetModifier(0), counter); // the former second moved down
  EXPECT_EQ(a->GetNumberOfModifiers(), 1);
  EXPECT_EQ(g->GetRefCount(), 2);
  EXPECT_FALSE(a->RemoveModifier(1));
  EXPECT_EQ(a->GetModifier(1), nullptr);
  EXPECT_EQ(a->GetModifier(-1), nullptr);
  // After the removal the spray no longer feels the gravity, while the other one sharing the same
  // modifier still gains -1 x 0.05 in this step.
  Frame(a, 50);
  Frame(b, 50);
  EXPECT_EQ(a->Particles_v[0].Velocity.y, 0.0f);
  EXPECT_NEAR(b->Particles_v[0].Velocity.y, -0.05f, 1e-6f);
  EXPECT_EQ(counter->Steps, 1);
  EXPECT_EQ(g->Clone(), nullptr);
  EXPECT_EQ(g->GetClassId(), ZGraphObjClassId_SprayMod);
}

// ---------------------------------------------------------------------------
// Ray queries

TEST_F(ZSprayTest, ARayMeetsTheCylinderWithTheSpraysMaterial) {
  ZSpray* s = PointSpray(0, 0, 3.0f, 2.0f);
  s->SetLocalPosition(10.0f, 0.0f, 5.0f);
  ZSprayRayHit hits[2];
  const ZRay3 ray({10.0f, 0.0f, -20.0f}, {0.0f, 0.0f, 1.0f});
  EXPECT_EQ(s->IntersectRay(ray, hits), 0); // the cylinder is out of date until the first Update
  ZMaterial* material = new ZMaterial("spark");
  s->SetMaterial(material);
  // The spray holds its own reference, so the pointer can still be compared with the one in the
  // hits.
  material->Release();
  Frame(s, 0);
  ASSERT_EQ(s->IntersectRay(ray, hits), 2);
  // The two hits may come in either order, so the distances are sorted before the near and the far
  // side are checked.
  std::vector<float> d = {hits[0].DistanceSqr, hits[1].DistanceSqr};
  std::sort(d.begin(), d.end());
  // The axis is 25 units from the ray's start and the radius is 6, so the ray enters at 19 and
  // leaves at 31.
  EXPECT_NEAR(std::sqrt(d[0]), 19.0f, 0.02f);
  EXPECT_NEAR(std::sqrt(d[1]), 31.0f, 0.02f);
  EXPECT_EQ(hits[0].Material_p, material);
  EXPECT_NEAR(hits[0].Point.x, 10.0f, 1e-4f);
  // A parallel ray 20 units beside the axis, well outside the radius of 6.
  EXPECT_EQ(s->IntersectRay(ZRay3({30.0f, 0.0f, -20.0f}, {0.0f, 0.0f, 1.0f}), hits), 0);
}

} // namespace
