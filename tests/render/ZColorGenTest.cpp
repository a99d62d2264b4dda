// Colour generators on small vertex arrays, and the texture-coordinate
// generators (environment mapping against a double-precision reference).
#include "render/ZColorGenCopyAlphaToRGB.h"
#include "render/ZColorGenHeightBand.h"
#include "render/ZColorGenIntensityNoise.h"
#include "render/ZColorGenNoise.h"
#include "render/ZColorGenSetRGB.h"
#include "render/ZColorGenSetRGBA.h"
#include "render/ZTCGenEnvironment.h"
#include "render/ZTCGenPlanar.h"
#include "render/ZTCGenShadowMap.h"
#include "render/ZVertex.h"

#include "core/ZAssert.h"
#include "core/ZMatrix4.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "tests/render/ZMaterialTestEnvironment.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Members not named here start at zero. The four texture coordinates are distinct fractions that a
// float holds exactly, so later tests can compare them with EXPECT_EQ and notice a write to any
// one of them.
ZVertex MakeVertex(float x, float y, float z, std::uint32_t color) {
  ZVertex v{};
  v.PosX = x;
  v.PosY = y;
  v.PosZ = z;
  v.Color = color;
  v.U0 = 0.125f;
  v.V0 = 0.25f;
  v.U1 = 0.375f;
  v.V1 = 0.625f;
  return v;
}

// Channel 0 is the lowest byte and channel 3, the alpha, the highest: for 0x80604020, channel 0 is
// 0x20 and channel 3 is 0x80.
std::uint32_t Channel(std::uint32_t color, int channel) { return (color >> (8 * channel)) & 0xFFu; }

// Vertices before and after, with the colour the generator must leave.
struct ColorCase {
  const char* Name;
  // Created with new in the case table and released by the loop after its last use.
  ZColorGen* Gen;
  // The value GetType must return for this generator.
  int Kind;
  std::uint32_t In;
  // Height given to all three vertices of the case; it decides the result only for the height band
  // rows.
  float Y;
  std::uint32_t Expected;
};

TEST(ColorGen, ConstantAndBandGeneratorsGiveHandComputedColours) {
  // Channels are clamped to 0..1, scaled by 255 and truncated, with the first argument in the
  // lowest byte: (1.5, -0.2, 0.5, 1) gives FF, 00, 7F, FF from low to high, since 0.5 x 255 =
  // 127.5 becomes 127. For the height band both edges, 0 and 10, count as inside. Outside it, mode
  // 1 zeroes the colour and keeps the alpha, while the rows for modes 0 and 2 keep the colour and
  // zero the alpha.
  const ColorCase cases[] = {
      {"SetRGBA clamps and truncates", new ZColorGenSetRGBA(1.5f, -0.2f, 0.5f, 1.0f), 3, 0x12345678u, 0.0f,
       0xFF7F00FFu},
      {"SetRGBA NaN is 1", new ZColorGenSetRGBA(std::nanf(""), 0.0f, 0.0f, 0.0f), 3, 0xFFFFFFFFu, 0.0f, 0x000000FFu},
      {"SetRGB keeps alpha", new ZColorGenSetRGB(1.0f, 0.0f, 0.0f), 6, 0x40ABCDEFu, 0.0f, 0x400000FFu},
      {"SetRGB channel order", new ZColorGenSetRGB(0.0f, 0.5f, 1.0f), 6, 0x80000000u, 0.0f, 0x80FF7F00u},
      {"CopyAlphaToRGB", new ZColorGenCopyAlphaToRGB(), 2, 0x80123456u, 0.0f, 0x80808080u},
      {"HeightBand top edge inside", new ZColorGenHeightBand(1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 10.0f, 1), 7, 0u, 10.0f,
       0xFF007FFFu},
      {"HeightBand bottom edge inside", new ZColorGenHeightBand(1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 10.0f, 1), 7, 0u, 0.0f,
       0xFF007FFFu},
      {"HeightBand above, mode 1 black", new ZColorGenHeightBand(1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 10.0f, 1), 7, 0u, 10.5f,
       0xFF000000u},
      {"HeightBand below, mode 1 black", new ZColorGenHeightBand(1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 10.0f, 1), 7, 0u, -0.1f,
       0x7F000000u},
      {"HeightBand above, mode 0 clear", new ZColorGenHeightBand(1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 10.0f, 0), 7, 0u, 10.5f,
       0x00007FFFu},
      {"HeightBand below, mode 2 clear", new ZColorGenHeightBand(1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 10.0f, 2), 7, 0u, -3.0f,
       0x00007FFFu},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Gen->GetType(), c.Kind);
    // X and Z differ between the three vertices while height and input colour are the same, so a
    // result that depended on X or Z would show up as a mismatch.
    ZVertex vertices[3] = {MakeVertex(1, c.Y, 2, c.In), MakeVertex(-1, c.Y, 5, c.In), MakeVertex(0, c.Y, 0, c.In)};
    c.Gen->ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 3);
    for (const ZVertex& v : vertices) {
      EXPECT_EQ(v.Color, c.Expected);
      EXPECT_EQ(v.U0, 0.125f); // nothing but the colour changes
      EXPECT_EQ(v.V1, 0.625f);
    }
    c.Gen->Release();
  }
}

TEST(ColorGen, OnlyTheGivenCountIsWritten) {
  ZColorGenSetRGBA gen(1, 1, 1, 1);
  ZVertex vertices[3] = {MakeVertex(0, 0, 0, 1u), MakeVertex(0, 0, 0, 2u), MakeVertex(0, 0, 0, 3u)};
  // The array holds three vertices but the count is 2, so the third must keep its colour 3.
  gen.ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 2);
  EXPECT_EQ(vertices[1].Color, 0xFFFFFFFFu);
  EXPECT_EQ(vertices[2].Color, 3u);
  gen.ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 0);
  gen.ProcessVertices(ZMatrix4::Identity, nullptr, nullptr, 5); // no vertices: nothing to do
}

// The factor is 255 and the fraction is dropped toward zero, so -0.5 gives -127 and not -128.
// There is no clamp to a byte: 2.0 gives 510. NaN and values beyond 32 bits need explicit
// handling, because a plain C++ cast of them to int is undefined.
TEST(ColorGen, AmplitudeConversionTruncatesAndSaturates) {
  EXPECT_EQ(ZColorGen::Amplitude(0.5f), 127);
  EXPECT_EQ(ZColorGen::Amplitude(-0.5f), -127);
  EXPECT_EQ(ZColorGen::Amplitude(2.0f), 510);
  EXPECT_EQ(ZColorGen::Amplitude(std::nanf("")), 0);
  EXPECT_EQ(ZColorGen::Amplitude(1e30f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(ZColorGen::Amplitude(-1e30f), std::numeric_limits<std::int32_t>::min());
  ZColorGenNoise noise(0.5f, 1.0f, -0.5f, 0.0f);
  EXPECT_EQ(noise.GetAmplitude(0), 127);
  EXPECT_EQ(noise.GetAmplitude(1), 255);
  EXPECT_EQ(noise.GetAmplitude(2), -127);
  EXPECT_EQ(noise.GetAmplitude(3), 0);
}

TEST(ColorGen, NoiseChannelFormula) {
  // b + (q x A x 2) / 256 - A, division toward zero, clamped.
  EXPECT_EQ(ZColorGen::NoiseChannel(100, 0, 200), 100);
  // The arguments are b, A and q. With q = 0 the middle term vanishes and the result is b - A, the
  // lowest value for a positive A.
  EXPECT_EQ(ZColorGen::NoiseChannel(100, 100, 0), 0);
  EXPECT_EQ(ZColorGen::NoiseChannel(100, 100, 128), 100); // 25600 / 256 - 100
  EXPECT_EQ(ZColorGen::NoiseChannel(100, 100, 254), 198); // 50800 / 256 = 198.4 -> 198
  EXPECT_EQ(ZColorGen::NoiseChannel(100, -100, 1), 200);  // -200 / 256 -> 0 (toward zero), then - (-100)
  EXPECT_EQ(ZColorGen::NoiseChannel(100, -100, 254), 2);  // -50800 / 256 = -198.4 -> -198, then + 100
  // 250 + 198 - 100 = 348, which has to be cut to 255 before it is packed into a byte.
  EXPECT_EQ(ZColorGen::NoiseChannel(250, 100, 254), 255); // clamped high
  // The product 2147483647 x 254 x 2 does not fit in 32 bits, so the formula needs a wider
  // intermediate to reach the large positive sum that clamps to 255.
  EXPECT_EQ(ZColorGen::NoiseChannel(0, std::numeric_limits<std::int32_t>::max(), 254), 255); // no overflow
  EXPECT_EQ(ZColorGen::NoiseChannel(0, std::numeric_limits<std::int32_t>::max(), 0), 0);
}

TEST(ColorGen, NoiseDrawsFourNumbersAndWritesOneColour) {
  // Draws the generator's numbers in advance from the same seed. The fifth value, kept in after,
  // is a marker: if ZRand returns it right after ProcessVertices, the call has taken exactly four
  // numbers.
  ZSRand(1234);
  int q[4];
  for (int& value : q)
    value = ZRand() % 255;
  const int after = ZRand();

  ZSRand(1234);
  ZColorGenNoise gen(1.0f, 0.5f, 0.25f, 0.0f);
  // Each channel has a different value, so a swapped channel or draw shows up in the comparison.
  const std::uint32_t first = 0x80604020u;
  ZVertex vertices[4] = {MakeVertex(0, 0, 0, first), MakeVertex(0, 0, 0, 0u), MakeVertex(0, 0, 0, 0xFFFFFFFFu),
                         MakeVertex(0, 0, 0, 7u)};
  gen.ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 4);
  EXPECT_EQ(ZRand(), after);
  // The constructor arguments times 255, truncated: 0.25 x 255 = 63.75 gives 63.
  const int amplitude[4] = {255, 127, 63, 0};
  for (int channel = 0; channel < 4; ++channel) {
    int expected =
        static_cast<int>(Channel(first, channel)) + (q[channel] * amplitude[channel] * 2) / 256 - amplitude[channel];
    expected = expected < 0 ? 0 : (expected > 255 ? 255 : expected);
    EXPECT_EQ(Channel(vertices[0].Color, channel), static_cast<std::uint32_t>(expected)) << "channel " << channel;
  }
  // The noise is applied once, to the first vertex's colour, and the result is written to all
  // vertices; their own colours are ignored.
  for (const ZVertex& v : vertices)
    EXPECT_EQ(v.Color, vertices[0].Color);
  EXPECT_EQ(Channel(vertices[0].Color, 3), 0x80u); // alpha amplitude 0
}

// No seed is needed, since with A = 0 the formula returns b whatever is drawn. For the same reason
// repeated calls on the same array cannot drift.
TEST(ColorGen, NoiseWithZeroAmplitudesCopiesTheFirstColour) {
  ZColorGenNoise gen(0, 0, 0, 0);
  std::vector<ZVertex> vertices = {MakeVertex(0, 0, 0, 0x11223344u), MakeVertex(0, 0, 0, 0u), MakeVertex(0, 0, 0, 5u)};
  for (int call = 0; call < 5; ++call) {
    gen.ProcessVertices(ZMatrix4::Identity, vertices.data(), nullptr, 3);
    for (const ZVertex& v : vertices)
      EXPECT_EQ(v.Color, 0x11223344u);
  }
}

TEST(ColorGen, IntensityNoiseGivesOneGreyAndAlpha) {
  ZSRand(99);
  const int q1 = ZRand() % 255;
  const int q2 = ZRand() % 255;
  ZSRand(99);
  ZColorGenIntensityNoise gen(0.5f, 0.25f); // 127 and 63
  // The lowest byte is 0x80, the next two are 0x00 and 0xFF. The expected grey starts from 0x80,
  // so it comes from channel 0 alone, not from an average or maximum of the three. The first draw
  // drives the grey, the second the alpha.
  ZVertex vertices[3] = {MakeVertex(0, 0, 0, 0x40FF0080u), MakeVertex(0, 0, 0, 0u), MakeVertex(0, 0, 0, 0u)};
  gen.ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 3);
  auto clamp = [](int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); };
  const std::uint32_t grey = static_cast<std::uint32_t>(clamp(0x80 + (q1 * 127 * 2) / 256 - 127));
  const std::uint32_t alpha = static_cast<std::uint32_t>(clamp(0x40 + (q2 * 63 * 2) / 256 - 63));
  for (const ZVertex& v : vertices)
    EXPECT_EQ(v.Color, grey | (grey << 8) | (grey << 16) | (alpha << 24));
  EXPECT_EQ(gen.GetType(), 5);
}

TEST(ColorGen, NoiseWithHugeAmplitudesStaysInRange) {
  ZColorGenNoise gen(1e30f, -1e30f, std::nanf(""), 1e9f);
  ZVertex vertices[2] = {MakeVertex(0, 0, 0, 0x80808080u), MakeVertex(0, 0, 0, 0u)};
  for (int call = 0; call < 20; ++call) {
    // The previous call replaced the first vertex's colour, which is also the input of the next
    // call, so it is restored each time.
    vertices[0].Color = 0x80808080u;
    gen.ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 2);
    // Its neighbours run with saturated amplitudes, so a value packed without clamping could also
    // spill into this channel.
    EXPECT_EQ(Channel(vertices[0].Color, 2), 0x80u); // NaN amplitude is 0
    EXPECT_EQ(vertices[1].Color, vertices[0].Color);
  }
  ZColorGenNoise none(1, 1, 1, 1);
  none.ProcessVertices(ZMatrix4::Identity, vertices, nullptr, 0); // no first vertex to read
  none.ProcessVertices(ZMatrix4::Identity, nullptr, nullptr, 3);
}

TEST(TCGen, KindsAndParameters) {
  ZTCGenEnvironment environment;
  ZTCGenPlanar planar(1.0f, 2.0f, 3.0f, 4.0f);
  ZShadowMap* shadow = reinterpret_cast<ZShadowMap*>(&planar); // any address: the generator only keeps it
  ZTCGenShadowMap shadowGen(shadow);
  EXPECT_EQ(environment.GetType(), 1);
  EXPECT_EQ(planar.GetType(), ZTCGen::PLANAR);
  EXPECT_EQ(ZTCGen::PLANAR, 2);
  EXPECT_EQ(shadowGen.GetType(), 3);
  EXPECT_EQ(planar.GetValue(0), 1.0f);
  EXPECT_EQ(planar.GetValue(3), 4.0f);
  // Valid indices are 0 to 3; the one past the end reads as 0.
  EXPECT_EQ(planar.GetValue(4), 0.0f);
  EXPECT_EQ(shadowGen.GetShadowMap(), shadow);

  ZVertex v = MakeVertex(1, 2, 3, 0x01020304u);
  const float normal[3] = {0, 1, 0};
  // Unlike the environment generator, these two leave the first texture coordinate pair as it was.
  planar.ProcessVertices(ZMatrix4::Identity, &v, normal, 1);
  shadowGen.ProcessVertices(ZMatrix4::Identity, &v, normal, 1);
  EXPECT_EQ(v.U0, 0.125f);
  EXPECT_EQ(v.V0, 0.25f);
}

TEST(TCGen, FastInverseSquareRootIsWithinTwoThousandths) {
  // The tolerance is relative, 0.2 percent of the exact value, because the results range from 10
  // for 0.01 down to 0.001 for 1e6.
  for (float d : {0.01f, 0.5f, 1.0f, 4.0f, 54.0f, 1e6f}) {
    const double exact = 1.0 / std::sqrt(static_cast<double>(d));
    EXPECT_NEAR(ZTCGenEnvironment::FastInverseSqrt(d), exact, exact * 0.002) << d;
  }
  // The exact result for 0 would be infinite; the approximation must stay finite.
  EXPECT_TRUE(std::isfinite(ZTCGenEnvironment::FastInverseSqrt(0.0f)));
}

// Reference in double precision: u = N.x + D.x / |D|, v = N.z + D.z / |D|.
void ReferenceEnvironment(const ZMatrix4& M, const ZVector3& camera, const ZVertex& vertex, const float* n, double& u,
                          double& v) {
  const double p[3] = {vertex.PosX, vertex.PosY, vertex.PosZ};
  double w[3], nn[3];
  for (int c = 0; c < 3; ++c) {
    // Row vector times matrix, with the translation in elements 12 to 14. The normal below uses
    // the same axes without the translation and is not normalised again, so a scale in M also
    // scales its share of u and v.
    w[c] = p[0] * M.m[c] + p[1] * M.m[4 + c] + p[2] * M.m[8 + c] + M.m[12 + c];
    nn[c] = n[0] * M.m[c] + n[1] * M.m[4 + c] + n[2] * M.m[8 + c];
  }
  const double d[3] = {w[0] - camera.x, w[1] - camera.y, w[2] - camera.z};
  // Must not be zero: callers have to keep the transformed vertices away from the camera position.
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  u = nn[0] + d[0] / len;
  v = nn[2] + d[2] / len;
}

TEST(TCGen, EnvironmentFollowsNormalAndCameraDirection) {
  // ProcessVertices has no camera argument; the generator gets the camera through this object, so
  // it has to be set up before the calls.
  ZMaterialTestEnvironment env;
  env.Camera = ZVector3(0, 0, 10);

  ZMatrix4 translated;
  translated.SetTranslation(ZVector3(1, 2, 3));
  ZMatrix4 scaledRotated;
  scaledRotated.SetRotationAxis(ZVector3(0, 1, 0), 0.7f);
  // Elements 0 to 11 hold the three axes, so this doubles the scale without touching the
  // translation. The scale makes a generator that normalised the transformed normal fail.
  for (int i = 0; i < 12; ++i)
    scaledRotated.m[i] *= 2.0f;
  scaledRotated.SetTranslation(ZVector3(-4, 0.5f, 2));

  std::vector<ZVertex> vertices = {MakeVertex(0, 0, 0, 0xAABBCCDDu), MakeVertex(3, -1, 2, 0u),
                                   MakeVertex(-5, 4, 8, 0u)};
  // The second normal, (1, 0, 1), is deliberately not of unit length; the other two are.
  const float normals[9] = {0, 1, 0, 1, 0, 1, 0.6f, 0, -0.8f};
  for (const ZMatrix4* M : std::vector<const ZMatrix4*>{&ZMatrix4::Identity, &translated, &scaledRotated}) {
    std::vector<ZVertex> work = vertices;
    ZTCGenEnvironment gen;
    gen.ProcessVertices(*M, work.data(), normals, 3);
    for (int i = 0; i < 3; ++i) {
      double u, v;
      ReferenceEnvironment(*M, env.Camera, vertices[i], normals + 3 * i, u, v);
      // The direction part is at most 1 in size and carries the 0.002 relative error of the fast
      // root. Adding 1 keeps the tolerance from shrinking to nothing when u is near 0.
      EXPECT_NEAR(work[i].U0, u, 0.002 * (std::fabs(u) + 1.0)) << i;
      EXPECT_NEAR(work[i].V0, v, 0.002 * (std::fabs(v) + 1.0)) << i;
      EXPECT_EQ(work[i].U1, vertices[i].U1);
      EXPECT_EQ(work[i].V1, vertices[i].V1);
      EXPECT_EQ(work[i].PosX, vertices[i].PosX);
      EXPECT_EQ(work[i].Color, vertices[i].Color);
    }
  }

  // Hand-computed: W = (1, 2, 3), D = (1, 2, -7), |D| = sqrt(54), N = (0, 1, 0).
  ZVertex one = vertices[0];
  ZTCGenEnvironment gen;
  gen.ProcessVertices(translated, &one, normals, 1);
  // About 0.136 and -0.953. An error of 0.2 percent is about 0.0003 and 0.0019, which just fits
  // the two tolerances.
  EXPECT_NEAR(one.U0, 1.0 / std::sqrt(54.0), 0.0005);
  EXPECT_NEAR(one.V0, -7.0 / std::sqrt(54.0), 0.002);
}

TEST(TCGen, EnvironmentWithoutCameraUsesTheOrigin) {
  ZMaterialTestEnvironment env;
  env.HasCamera_b = false;
  env.Camera = ZVector3(100, 100, 100); // not reported
  ZVertex v = MakeVertex(3, 0, 4, 0u);
  // A zero normal leaves only the direction. From the origin D = (3, 0, 4) and |D| = 5, giving 0.6
  // and 0.8; the unreported camera at 100 would make both negative.
  const float normal[3] = {0, 0, 0};
  ZTCGenEnvironment gen;
  gen.ProcessVertices(ZMatrix4::Identity, &v, normal, 1);
  EXPECT_NEAR(v.U0, 0.6f, 0.002f);
  EXPECT_NEAR(v.V0, 0.8f, 0.002f);
}

TEST(TCGen, EnvironmentAssertsAndTouchesNothingWithoutInput) {
  WhSetMessageBoxBatch(true);
  ZTCGenEnvironment gen;
  ZVertex v = MakeVertex(1, 2, 3, 0u);
  const float normal[3] = {0, 1, 0};
  struct Case {
    ZVertex* Vertices;
    const float* Normals;
    int Count;
    const char* Expression;
  };
  // Each case spoils exactly one input, so exactly one assertion is expected, and its text must
  // contain the expression named here as well as the method name.
  const Case cases[] = {{&v, normal, 0, "numVerts"}, {nullptr, normal, 1, "vx"}, {&v, nullptr, 1, "normals"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expression);
    // The counter runs on across cases, so only the difference is checked.
    const int before = ZAssertionCount();
    gen.ProcessVertices(ZMatrix4::Identity, c.Vertices, c.Normals, c.Count);
    EXPECT_EQ(ZAssertionCount(), before + 1);
    EXPECT_NE(WhLastMessageBox().Text.find(c.Expression), std::string::npos);
    EXPECT_NE(WhLastMessageBox().Text.find("ZTCGenEnvironment::ProcessVertices"), std::string::npos);
    EXPECT_EQ(v.U0, 0.125f);
    EXPECT_EQ(v.V0, 0.25f);
  }
}

} // namespace
