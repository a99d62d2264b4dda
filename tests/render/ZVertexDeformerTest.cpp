// Vertex deformers and the turbulence on small vertex arrays at chosen game
// times, the stream-source base, and the reference counting every helper shares.
#include "render/ZColorGen.h"
#include "render/ZTCGen.h"
#include "render/ZTCMod.h"
#include "render/ZTCModTurb.h"
#include "render/ZVertex.h"
#include "render/ZVertexDeformerWave_Sin.h"
#include "render/ZVertexStreamSource.h"

#include "core/ZMathConstants.h"
#include "core/ZMatrix4.h"
#include "tests/render/ZMaterialTestEnvironment.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks closed-form expectations by running each deformer over one to three vertices and
// comparing the array it changed in place. The wave moves positions along the supplied normals,
// while the turbulence shifts only the first texture coordinate set. ProcessVertices takes its
// time from the test environment, so a case sets GameTimeMs_ui first; ProcessVerticesAt is handed
// the time and needs no environment. The last tests cover records owned by a stream source and a
// destructor counter shared by four helper families.
ZVertex MakeVertex(float x, float y, float z) {
  ZVertex v{};
  v.PosX = x;
  v.PosY = y;
  v.PosZ = z;
  v.Color = 0x11223344u;
  // The four coordinates differ from one another, so a write to the wrong slot shows up in the
  // checks.
  v.U0 = 0.5f;
  v.V0 = 0.25f;
  v.U1 = 0.75f;
  v.V1 = 1.0f;
  return v;
}

// A terrain-like source: one batch of vertices held outside any ZVertex array.
class ArraySource : public ZVertexStreamSource {
public:
  explicit ArraySource(std::vector<ZVertex> v) : Vertices_v(std::move(v)) {}
  // Only batch 0 holds vertices; the accessors below ignore their batch argument.
  int GetVertexCount(int batch) const override { return batch == 0 ? static_cast<int>(Vertices_v.size()) : 0; }
  // Callers index onward from PosX to reach y and z, so this relies on the three floats being
  // adjacent in ZVertex. The pointer goes stale if Vertices_v reallocates.
  const float* GetPosition(int, int i) const override { return &Vertices_v[i].PosX; }
  const std::uint32_t* GetColor(int, int i) const override { return &Vertices_v[i].Color; }
  // One upward normal is shared by all vertices.
  const float* GetNormal(int, int) const override { return Normal; }
  const float* GetTexCoord0(int, int i) const override { return &Vertices_v[i].U0; }
  const float* GetTexCoord1(int, int i) const override { return &Vertices_v[i].U1; }
  std::vector<ZVertex> Vertices_v;
  float Normal[3] = {0, 1, 0};
};

TEST(WaveSin, EngineTwoPiIsTheStoredConstant) {
  // The bits lie sixteen float steps below 0x40C90FDB, the float nearest to 2 pi, so swapping in a
  // correctly rounded constant fails here.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ZTwoPi), 0x40C90FCBu);
  EXPECT_EQ(ZTwoPi, 6.2831779f);
}

// One row: deformer parameters, game time, a vertex, its normal and where it must end.
struct WaveCase {
  const char* Name;
  // Phase counts in whole turns: 0.75 means three quarters of a wave. The displacement is e =
  // (Base + s) x Amplitude, so the base is scaled by the amplitude too.
  float Base, Amplitude, Phase, Frequency;
  DWORD TimeMs;
  // Expected is Position + Normal x e.
  ZVector3 Position, Normal, Expected;
};

TEST(WaveSin, TableOfHandComputedMoves) {
  const WaveCase cases[] = {
      // Amplitude 0: no motion whatever the base.
      {"amplitude 0", 5.0f, 0.0f, 0.3f, 2.0f, 1234, {1, 2, 3}, {0, 1, 0}, {1, 2, 3}},
      // sin term 0 (coordinate sum 0, time 0, phase 0): e = (1 + 0) x 2 = 2.
      {"base 1 amplitude 2", 1.0f, 2.0f, 0.0f, 0.0f, 0, {1, -2, 1}, {0, 1, 0}, {1, 0, 1}},
      {"along a slanted normal", 1.0f, 2.0f, 0.0f, 0.0f, 0, {0, 0, 0}, {0.6f, 0, 0.8f}, {1.2f, 0, 1.6f}},
      // Coordinate sum 1.25: (1.25 x 0.2) x 2 pi = pi / 2, s = 1, e = (0 + 2) x 2 = 4.
      {"coordinates give a quarter wave", 0.0f, 2.0f, 0.0f, 0.0f, 0, {1.25f, 0, 0}, {0, 0, 1}, {1.25f, 0, 4}},
      // Time 0.25 s at frequency 1: a quarter wave again; e = (0.5 + 1) x 1 = 1.5.
      {"time gives a quarter wave", 0.5f, 1.0f, 0.0f, 1.0f, 250, {0, 0, 0}, {1, 0, 0}, {1.5f, 0, 0}},
      // Phase 0.75: three quarters, s = -1, e = (0 - 3) x 3 = -9.
      {"phase gives three quarters", 0.0f, 3.0f, 0.75f, 0.0f, 0, {0, 0, 0}, {0, 1, 0}, {0, -9, 0}},
      // Frequency 0: time has no effect.
      {"zero frequency ignores time", 1.0f, 2.0f, 0.0f, 0.0f, 987654, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}},
  };
  ZMaterialTestEnvironment env;
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    env.GameTimeMs_ui = c.TimeMs;
    ZVertexDeformerWave_Sin wave(c.Base, c.Amplitude, c.Phase, c.Frequency, nullptr);
    // Two identical vertices with identical normals must end in the same place, which shows that
    // the loop advances through both arrays.
    ZVertex v[2] = {MakeVertex(c.Position.x, c.Position.y, c.Position.z),
                    MakeVertex(c.Position.x, c.Position.y, c.Position.z)};
    const float normals[6] = {c.Normal.x, c.Normal.y, c.Normal.z, c.Normal.x, c.Normal.y, c.Normal.z};
    ZMatrix4 world; // not read
    // The large translation would push the results far outside the tolerance if the matrix were
    // ever applied.
    world.SetTranslation(ZVector3(100, 100, 100));
    wave.ProcessVertices(world, v, normals, 2, 0, nullptr);
    for (const ZVertex& out : v) {
      EXPECT_NEAR(out.PosX, c.Expected.x, 1e-4f);
      EXPECT_NEAR(out.PosY, c.Expected.y, 1e-4f);
      EXPECT_NEAR(out.PosZ, c.Expected.z, 1e-4f);
      EXPECT_EQ(out.U0, 0.5f);
      EXPECT_EQ(out.Color, 0x11223344u);
    }
    // A fresh vertex is needed because the first call changed v in place. With the same time
    // passed explicitly, the result must match exactly, not just within a tolerance.
    ZVertex again = MakeVertex(c.Position.x, c.Position.y, c.Position.z);
    wave.ProcessVerticesAt(&again, normals, 1, c.TimeMs);
    EXPECT_EQ(again.PosX, v[0].PosX);
    EXPECT_EQ(again.PosY, v[0].PosY);
    EXPECT_EQ(again.PosZ, v[0].PosZ);
  }
}

TEST(WaveSin, EachVertexUsesItsOwnNormalAndNothingWithoutNormals) {
  ZMaterialTestEnvironment env;
  ZVertexDeformerWave_Sin wave(1.0f, 1.0f, 0.0f, 0.0f, nullptr); // e = 1 at coordinate sum 0
  ZVertex v[2] = {MakeVertex(0, 0, 0), MakeVertex(0, 0, 0)};
  // Normals are packed three floats per vertex. The second vertex must go to z = -1 with x still
  // 0; reusing the first normal would give x = 1.
  const float normals[6] = {1, 0, 0, 0, 0, -1};
  wave.ProcessVertices(ZMatrix4::Identity, v, normals, 2, 0, nullptr);
  EXPECT_NEAR(v[0].PosX, 1.0f, 1e-6f);
  EXPECT_NEAR(v[1].PosZ, -1.0f, 1e-6f);
  EXPECT_EQ(v[1].PosX, 0.0f);

  ZVertex w = MakeVertex(1, 2, 3);
  // With a normal this vertex would move: its coordinate sum 6 gives 1.2 turns, s is about 0.95
  // and e about 1.95.
  wave.ProcessVertices(ZMatrix4::Identity, &w, nullptr, 1, 0, nullptr);
  // A null vertex array has no result to check; the call just has to return without touching it.
  wave.ProcessVertices(ZMatrix4::Identity, nullptr, normals, 1, 0, nullptr);
  EXPECT_EQ(w.PosX, 1.0f);
  EXPECT_EQ(w.PosY, 2.0f);
}

TEST(WaveSin, DirectionIsNormalised) {
  // The length is 5, so the stored direction becomes 3/5 and 4/5. A zero vector has no length to
  // divide by and must give the same default vector as a null pointer.
  const float slanted[3] = {3, 0, 4};
  const float zero[3] = {0, 0, 0};
  ZVertexDeformerWave_Sin a(0, 1, 0, 1, slanted), b(0, 1, 0, 1, zero), c(0, 1, 0, 1, nullptr);
  EXPECT_NEAR(a.GetDirection().x, 0.6f, 1e-6f);
  EXPECT_NEAR(a.GetDirection().z, 0.8f, 1e-6f);
  EXPECT_EQ(b.GetDirection(), ZVector3());
  EXPECT_EQ(c.GetDirection(), ZVector3());
  EXPECT_EQ(a.GetType(), ZVertexDeformer::WAVE_SIN);
  // Pins the numeric value as well as the name, so reordering the enumeration fails.
  EXPECT_EQ(a.GetType(), 1);
}

TEST(Turbulence, TableOfHandComputedShifts) {
  struct TurbCase {
    const char* Name;
    float Base, Amplitude, Phase, Frequency;
    DWORD TimeMs;
    ZVector3 Position;
    // Expected shifts, added to the starting U0 = 0.5 and V0 = 0.25. The first row shows the
    // rules: sin(pi / 2) x 2 / 2 = 1, so half the amplitude is applied, the base 7 adds nothing,
    // and frequency 0 cancels the position. Phase is in radians here, unlike the wave's.
    float DU, DV;
  };
  const double halfPi = 1.5707963267948966;
  const TurbCase cases[] = {
      {"phase a quarter turn", 7.0f, 2.0f, static_cast<float>(halfPi), 0.0f, 0, {3, 4, 5}, 1.0f, 1.0f},
      {"x plus z drives u, y drives v",
       0.0f,
       2.0f,
       0.0f,
       10.0f,
       0,
       {0.5f, 0.0f, static_cast<float>(halfPi) - 0.5f},
       1.0f,
       0.0f},
      {"y drives v", 0.0f, 4.0f, 0.0f, 10.0f, 0, {0, static_cast<float>(halfPi), 0}, 0.0f, 2.0f},
      {"time one second",
       0.0f,
       2.0f,
       0.0f,
       5.0f,
       1000,
       {0, 0, 0},
       static_cast<float>(std::sin(1.0)),
       static_cast<float>(std::sin(1.0))},
      {"amplitude 0", 1.0f, 0.0f, 1.0f, 3.0f, 5000, {1, 2, 3}, 0.0f, 0.0f},
  };
  ZMaterialTestEnvironment env;
  for (const TurbCase& c : cases) {
    SCOPED_TRACE(c.Name);
    env.GameTimeMs_ui = c.TimeMs;
    ZTCModTurb turb(c.Base, c.Amplitude, c.Phase, c.Frequency);
    EXPECT_EQ(turb.GetType(), ZVertexDeformer::TURB);
    ZVertex v = MakeVertex(c.Position.x, c.Position.y, c.Position.z);
    turb.ProcessVertices(ZMatrix4::Identity, &v, nullptr, 1, 0, nullptr);
    EXPECT_NEAR(v.U0, 0.5f + c.DU, 1e-5f);
    EXPECT_NEAR(v.V0, 0.25f + c.DV, 1e-5f);
    EXPECT_EQ(v.U1, 0.75f);
    EXPECT_EQ(v.PosX, c.Position.x);
  }
}

TEST(Turbulence, SameTimeSameResultAndCountRespected) {
  ZTCModTurb turb(0.0f, 1.0f, 0.2f, 3.0f);
  ZVertex a[3] = {MakeVertex(1, 2, 3), MakeVertex(-1, 0, 2), MakeVertex(9, 9, 9)};
  // Copied before the first call, because the shift accumulates in U0 and V0.
  ZVertex b[3] = {a[0], a[1], a[2]};
  turb.ProcessVerticesAt(a, 2, 4321);
  turb.ProcessVerticesAt(b, 2, 4321);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(a[i].U0, b[i].U0);
  // The count is 2, so the third vertex keeps its starting value.
  EXPECT_EQ(a[2].U0, 0.5f);
  turb.ProcessVerticesAt(nullptr, 3, 0);
}

TEST(StreamSource, DeformersTakeTheSourceAndTheBaseFreesItsRecords) {
  std::vector<ZVertex> batch = {MakeVertex(0, 0, 0), MakeVertex(1, -1, 0)};
  ArraySource* source = new ArraySource(batch);
  std::uint8_t* buffer = source->AddRecord(7, 16);
  // Stops the test on null, since the next line writes through the pointer.
  ASSERT_NE(buffer, nullptr);
  buffer[15] = 0xAB;
  // A size of zero yields no buffer, yet the record is still added, hence the count of 2 below.
  EXPECT_EQ(source->AddRecord(8, 0), nullptr);
  EXPECT_EQ(source->GetRecordCount(), 2);
  EXPECT_EQ(source->GetRecord(0)->Value, 7);
  EXPECT_EQ(source->GetRecord(0)->Buffer_v[15], 0xAB);
  // Index 2 is one past the last record; both ends of the range give null.
  EXPECT_EQ(source->GetRecord(2), nullptr);
  EXPECT_EQ(source->GetRecord(-1), nullptr);
  EXPECT_EQ(source->GetVertexCount(0), 2);
  EXPECT_EQ(source->GetPosition(0, 1)[0], 1.0f);
  EXPECT_EQ(*source->GetColor(0, 1), 0x11223344u);

  ZMaterialTestEnvironment env;
  ZVertexDeformerWave_Sin wave(1.0f, 1.0f, 0.0f, 0.0f, nullptr);
  std::vector<ZVertex> copy = batch;
  const float normals[6] = {0, 1, 0, 0, 1, 0};
  const ZVertexDeformer& deformer = wave;
  // Batch 3 is empty in this source, yet the vertices still move: the wave works on the array it
  // is given. Both coordinate sums are 0, so e = 1.
  deformer.ProcessVertices(ZMatrix4::Identity, copy.data(), normals, 2, 3, source);
  EXPECT_NEAR(copy[0].PosY, 1.0f, 1e-6f);
  EXPECT_EQ(source->GetPosition(0, 0)[1], 0.0f); // the source's own data stays
  delete source;                                 // the records go with the base (checked by the leak detector)
}

// Every family counts references the same way: 1 for the creator, the last Release deletes.
int g_Destroyed = 0;
class CountingTCMod : public ZTCMod {
public:
  int GetType() const override { return 99; }
  void Apply(ZMatrix4*) const override {}
  // Runs only if deletion through the base pointer reaches the derived class, which is what the
  // counter proves.
  ~CountingTCMod() override { ++g_Destroyed; }
};
class CountingTCGen : public ZTCGen {
public:
  int GetType() const override { return 99; }
  void ProcessVertices(const ZMatrix4&, ZVertex*, const float*, int) const override {}
  ~CountingTCGen() override { ++g_Destroyed; }
};
class CountingColorGen : public ZColorGen {
public:
  int GetType() const override { return 99; }
  void ProcessVertices(const ZMatrix4&, ZVertex*, const float*, int) const override {}
  ~CountingColorGen() override { ++g_Destroyed; }
};
class CountingDeformer : public ZVertexDeformer {
public:
  int GetType() const override { return 99; }
  void ProcessVertices(const ZMatrix4&, ZVertex*, const float*, int, int, ZVertexStreamSource*) const override {}
  ~CountingDeformer() override { ++g_Destroyed; }
};

TEST(RefCount, CreatorOwnsOneAndTheLastReleaseDeletes) {
  std::vector<ZRefCounted*> objects = {new CountingTCMod(), new CountingTCGen(), new CountingColorGen(),
                                       new CountingDeformer()};
  // The counter is global, so a repeated run in the same process would otherwise start from 4.
  g_Destroyed = 0;
  for (ZRefCounted* object : objects) {
    EXPECT_EQ(object->GetRefCount(), 1);
    object->AddRef(); // a copied pass shares it
    object->AddRef();
    EXPECT_EQ(object->GetRefCount(), 3);
    object->Release();
    object->Release();
    EXPECT_EQ(object->GetRefCount(), 1);
  }
  // Dropping from 3 to 1 must not delete anything.
  EXPECT_EQ(g_Destroyed, 0);
  for (ZRefCounted* object : objects)
    object->Release();
  // One destructor per family; the pointers left in the vector are dangling from here on.
  EXPECT_EQ(g_Destroyed, 4);
}

} // namespace
