// Reading schema files into the builder, with the build replaced by a counter:
// the sections and their resets, respawns drawn at random, texture aliases,
// lights, the bounds of the numbers the build truncates, and the failures with
// their codes and boxes.
#include "landscape/ZLandscapeBuilder.h"

#include "core/feParserError.h"
#include "landscape/ZLandscapeLight.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Feeds schema text through the real reader and compares the builder's fields with what the text
// says. Load writes the text to a temporary file, has a ZLandscapeBuilder read it and turns a
// thrown feParserError into its code, so one comparison covers success (-1) or a given failure.
// The build step is replaced by a counter, which shows whether reading got as far as building. The
// message box log lies outside the fixture, so a test that counts boxes after several loads has to
// reset it in between.
constexpr int kNoError = -1;

class LandscapeSchemaTest : public ::testing::Test {
protected:
  void SetUp() override {
    NewBuilder();
    WhResetMessageBoxLog();
  }

  // A builder whose build only counts.
  void NewBuilder() {
    // Assigning here destroys the previous builder, so a reference into it, such as one to its
    // Schema or GameParms, is dead after the next Load; tests go through Builder again from there.
    // Builds is not cleared, so a test that loads several times zeroes it itself.
    Owned = std::make_unique<ZLandscapeBuilder>();
    Builder = Owned.get();
    Builder->SetBuildFunction([this](ZLandscapeBuilder& b) {
      ++Builds;
      // Copied at the moment of the build, which proves that the value read was already in place
      // when the build ran.
      BuiltGridSize = b.GridSize;
    });
  }

  // Reads the text as a schema file (lines ended in CR LF) into a new builder, or into the current one when
  // keep is set; the code of the error thrown, or kNoError.
  int Load(std::string_view text, const char* name = "test.pls", bool keep = false) {
    // With keep set, values a test put into the builder beforehand are still there when reading
    // starts, so it can see which ones a section resets.
    if (!keep) NewBuilder();
    const std::string bytes = WhCrLf(text);
    WhWriteFuzzSeed("landscape_schema", std::to_string(std::hash<std::string_view>()(text)), bytes);
    const std::string path = Folder.Write(name, bytes);
    try {
      // Only feParserError becomes a code; an exception of another type leaves Load and fails the
      // test.
      Builder->LoadSchema(path.c_str(), "test_1", &Files);
    } catch (const feParserError& e) {
      // The exception ends with this handler, so its log is copied out. A successful load leaves
      // the text of an earlier failure in place.
      LastLog = e.Log.c_str();
      return e.Code;
    }
    return kNoError;
  }

  WhTempFolder Folder;
  std::unique_ptr<ZLandscapeBuilder> Owned;
  ZLandscapeBuilder* Builder = nullptr;
  // The builder keeps the address of this vector in ResultFiles_p, not a copy.
  std::vector<ZString> Files;
  int Builds = 0;
  int BuiltGridSize = 0;
  std::string LastLog;
};

// These values differ from the ones an empty mapparms block sets (size 50, height 2, one pass), so
// the test tells the two sets of defaults apart.
TEST_F(LandscapeSchemaTest, WithoutMapParmsTheConstructorsSettingsBuild) {
  ASSERT_EQ(Load("fogparms { }\n"), kNoError);
  EXPECT_EQ(Builds, 1);
  EXPECT_EQ(Builder->GridSize, 100);
  EXPECT_EQ(Builder->MinHeight, 0.0f);
  EXPECT_EQ(Builder->MaxHeight, 3.0f);
  EXPECT_EQ(Builder->SmoothPasses, 3);
  EXPECT_EQ(Builder->Fog.Enabled, 1u); // an empty fogparms block only switches fog on
  EXPECT_EQ(Builder->MapName, "test_1");
  EXPECT_EQ(Builder->ResultFiles_p, &Files);
}

// A mapparms block first puts its settings and the domain centre back to defaults, then reads its
// own words. Whatever has to survive must therefore come after it in the schema.
TEST_F(LandscapeSchemaTest, MapParmsResetsAndDomainCenterFollowsOrder) {
  // The presets for water, fading and the filter are the opposite of the section's defaults, so an
  // omitted reset would show; the texture size is the one that must stay.
  Builder->TextureSize = 64;
  Builder->Water_b = 0;
  Builder->NoFadeWater_b = 1;
  Builder->FilterMatrix[12] = 7;
  // Without keep, Load would make a new builder and the presets above would be lost.
  ASSERT_EQ(Load("mapparms { }\n", "test.pls", true), kNoError);
  EXPECT_EQ(Builder->GridSize, 50);
  EXPECT_EQ(Builder->MaxHeight, 2.0f);
  EXPECT_EQ(Builder->SmoothPasses, 1);
  // Half of the default size of 50.
  EXPECT_EQ(Builder->DomainCenter.x, 25.0f);
  EXPECT_EQ(Builder->DomainCenter.z, 25.0f);
  EXPECT_EQ(Builder->DomainCenter.Size, 10.0f);
  EXPECT_EQ(Builder->Water_b, 1);
  EXPECT_EQ(Builder->NoFadeWater_b, 0);
  EXPECT_EQ(Builder->FilterMatrix[12], 0);
  EXPECT_EQ(Builder->TextureSize, 64); // not reset

  ASSERT_EQ(Load("mapparms { }\ndomaincenter { pos 40 40 size 12 base 1.5 }\n"), kNoError);
  EXPECT_EQ(Builder->DomainCenter.x, 40.0f);
  EXPECT_EQ(Builder->DomainCenter.Size, 12.0f);
  EXPECT_EQ(Builder->DomainCenter.Base, 1.5f);
  // The second mapparms block discards the position 40 and puts the centre back to 25.
  ASSERT_EQ(Load("mapparms { }\ndomaincenter { pos 40 40 }\nmapparms { }\n"), kNoError);
  EXPECT_EQ(Builder->DomainCenter.x, 25.0f);

  // The words nowater and nofadewater take no value, so the next token is read as a new word. The
  // 25 filter numbers are stored in reading order: the seventh, a 1, lands at index 6 and the 8 at
  // index 12, the middle.
  ASSERT_EQ(Load("mapparms { name x size 64 minheight -1 maxheight 4 smoothpasses 0 lights 3 texturesize 32 nowater\n"
                 "  ambientcolor 0.1 0.2 0.3 nofadewater\n"
                 "  filtermtx 0 0 0 0 0 0 1 1 1 0 0 1 8 1 0 0 1 1 1 0 0 0 0 0 0 }\n"),
            kNoError);
  EXPECT_EQ(Builder->GridSize, 64);
  EXPECT_EQ(Builder->MinHeight, -1.0f);
  EXPECT_EQ(Builder->SmoothPasses, 0);
  EXPECT_EQ(Builder->TextureSize, 32);
  EXPECT_EQ(Builder->Water_b, 0);
  EXPECT_EQ(Builder->NoFadeWater_b, 1);
  EXPECT_FLOAT_EQ(Builder->AmbientColor[2], 0.3f);
  EXPECT_EQ(Builder->FilterMatrix[12], 8);
  EXPECT_EQ(Builder->FilterMatrix[6], 1);
}

TEST_F(LandscapeSchemaTest, EndOfDataInsideASectionStillBuildsWhatWasRead) {
  // The closing brace is left out on purpose: the end of the data closes the section without an
  // error.
  ASSERT_EQ(Load("mapparms {\nsize 40\n"), kNoError);
  EXPECT_EQ(Builds, 1);
  EXPECT_EQ(BuiltGridSize, 40);
}

TEST_F(LandscapeSchemaTest, CommentsAndASemicolonAfterAWord) {
  // A semicolon starts a comment even directly after a value, so "size 30" is dropped and 40
  // stays. The closing brace has to stand on the next line, or it would be part of that comment.
  // The size 10 in the block comment must not count either.
  ASSERT_EQ(Load("// line comment\n# hash\n; semicolon\n/* block\n mapparms { size 10 } */\n"
                 "mapparms { size 40;size 30\n}\n"),
            kNoError);
  EXPECT_EQ(Builder->GridSize, 40);
}

TEST_F(LandscapeSchemaTest, RespawnPositionIsAnAngleAndDistanceFromTheGridCentre) {
  // The angle is in degrees and z falls as it grows: 90 degrees at distance 10 gives x = 25 + 10
  // cos 90 = 25 and z = 25 - 10 sin 90 = 15. The cosine is not exactly 0 in floating point, hence
  // the tolerance.
  ASSERT_EQ(Load("mapparms { size 51 }\nrespawn { pos 90 10 size 8 base 1.5 model hut }\nrespawn { }\n"), kNoError);
  ASSERT_EQ(Builder->Respawns_v.size(), 2u);
  const ZLandscapeRespawn& r = Builder->Respawns_v[0];
  EXPECT_NEAR(r.x, 25.0f, 1e-4); // the integer half of 51
  EXPECT_NEAR(r.z, 15.0f, 1e-4);
  EXPECT_EQ(r.Size, 8.0f);
  EXPECT_EQ(r.Base, 1.5f);
  EXPECT_EQ(r.Model, "hut");
  EXPECT_TRUE(Builder->Respawns_v[1].Model.empty());
}

TEST_F(LandscapeSchemaTest, RandomRespawnsStepTheAngleEvenly) {
  ZSRand(7);
  ASSERT_EQ(Load("mapparms { size 50 }\nrandrespawns { numrespawns 4 models 1 tower 1 }\n"), kNoError);
  ASSERT_EQ(Builder->Respawns_v.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const ZLandscapeRespawn& r = Builder->Respawns_v[static_cast<size_t>(i)];
    const float dx = r.x - 25.0f;
    // Subtracted the other way round than x, because a growing angle lowers z; atan2 then gives
    // back the schema's angle.
    const float dz = 25.0f - r.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // The schema gives no distances, so 30 to 40 is the section's default range.
    EXPECT_GE(distance, 30.0f - 1e-3f) << i;
    EXPECT_LE(distance, 40.0f + 1e-3f) << i;
    const float degrees = std::atan2(dz, dx) * 57.29578f;
    // atan2 answers between -180 and 180, while the expected angle runs up to 270. For respawn 3
    // the difference is -90 - 270 = -360, which remainder turns into 0.
    EXPECT_NEAR(std::remainder(degrees - 90.0f * static_cast<float>(i), 360.0f), 0.0f, 1e-2) << i;
    EXPECT_EQ(r.Size, 20.0f);
    EXPECT_EQ(r.Base, 2.0f);
    EXPECT_EQ(r.Model, "tower");
  }
}

TEST_F(LandscapeSchemaTest, RandomRespawnModelsByRunningWeight) {
  const unsigned seed = 12345;
  ZSRand(seed);
  ASSERT_EQ(Load("randrespawns { numrespawns 24 models 2 a 1 b 3 }\n"), kNoError);
  ASSERT_EQ(Builder->Respawns_v.size(), 24u);
  // Five draws per respawn; the fifth modulo the weight sum 4: 0 and 1 choose a, 2 and 3 choose b.
  ZSRand(seed);
  int chosenA = 0;
  for (const ZLandscapeRespawn& r : Builder->Respawns_v) {
    // Ties the test to the number and order of draws in the reader: one draw more or less per
    // respawn shifts every later choice.
    for (int i = 0; i < 4; ++i) ZRand();
    const int choice = ZRand() % 4;
    // The weights 1 and 3 give the running sums 1 and 4, and a remainder equal to a sum still
    // belongs to it, so 1 chooses a.
    EXPECT_EQ(r.Model, choice <= 1 ? "a" : "b");
    chosenA += choice <= 1 ? 1 : 0;
  }
  // Makes sure that this seed reaches both branches' first model at least once; otherwise the loop
  // could pass with b alone.
  EXPECT_GT(chosenA, 0);

  // No respawns below one asked for; weights summing to 0 give no model.
  ASSERT_EQ(Load("randrespawns { numrespawns 0 }\nrandrespawns { numrespawns -3 }\n"
                 "randrespawns { numrespawns 2 models 2 a 0 b 0 minsize 4 maxsize 4 }\n"),
            kNoError);
  // Both come from the third section, since 0 and -3 add none. Equal minsize and maxsize fix the
  // size at 4 whatever is drawn.
  ASSERT_EQ(Builder->Respawns_v.size(), 2u);
  EXPECT_TRUE(Builder->Respawns_v[0].Model.empty());
  EXPECT_EQ(Builder->Respawns_v[0].Size, 4.0f);
}

TEST_F(LandscapeSchemaTest, SchemaSectionAliasesAndLooks) {
  // An alias gets the next index in reading order. The unknown word "junk" is passed over without
  // using one up, and setgs adds an alias as set does, so rock becomes 1.
  ASSERT_EQ(Load("schema {\n"
                 " textures { set grass grass.bmp junk setgs rock rock.bmp }\n"
                 " terrainmapping { tex rock 1 0.5 0.25 1 0 10 5 45 tex sand 1 1 1 1 0 1 0 90 }\n"
                 " waterparms { texture grass color 0.2 0.4 0.6 0.8 mtl water_tpl texture lava }\n"
                 " roadparms { color 0.5 0.5 0.5 1 }\n"
                 "}\n"),
            kNoError);
  const ZLandscapeSchema& s = Builder->Schema;
  EXPECT_EQ(s.TextureAliases.at("grass"), 0);
  EXPECT_EQ(s.TextureAliases.at("rock"), 1);
  ASSERT_EQ(s.TextureFiles_v.size(), 2u);
  EXPECT_EQ(s.TextureFiles_v[1], "rock.bmp");
  ASSERT_EQ(s.TerrainMappings_v.size(), 2u);
  EXPECT_EQ(s.TerrainMappings_v[0].Texture, 1);
  EXPECT_EQ(s.TerrainMappings_v[0].slopemax, 45.0f);
  EXPECT_EQ(s.TerrainMappings_v[1].Texture, 0); // an unknown alias: box, record kept with index 0
  EXPECT_EQ(s.WaterTexture, 0);                 // "lava" is unknown: it stays
  EXPECT_FLOAT_EQ(s.WaterColor[3], 0.8f);
  EXPECT_EQ(s.WaterMaterial, "water_tpl");
  // A roadparms block with only a colour leaves the texture unset.
  EXPECT_EQ(s.RoadTexture, ZLandscapeSchema::NoTexture);
  EXPECT_EQ(s.RoadColor[0], 0.5f);
  // One box for "sand" and one for "lava". Only the last can be read back, so the count is what
  // covers the first. An unknown alias does not end the load.
  ASSERT_EQ(WhMessageBoxCount(), 2);
  EXPECT_EQ(WhLastMessageBox().Text, "invalid water texture: lava");
  EXPECT_EQ(WhLastMessageBox().Caption, "schema error");

  WhResetMessageBoxLog();
  ASSERT_EQ(Load("schema { terrainmapping { tex nowhere 1 1 1 1 0 1 0 90 } roadparms { texture none } }\n"), kNoError);
  ASSERT_EQ(WhMessageBoxCount(), 2);
  EXPECT_EQ(WhLastMessageBox().Text, "invalid road texture: none");
  EXPECT_EQ(Builder->Schema.RoadColor[0], 1.0f); // the section starts with a white road
}

TEST_F(LandscapeSchemaTest, LightBlocks) {
  // In "type dir dir 0 0 2" the first dir is the light's type and the second starts the direction,
  // which may also be spelled "direction". Directions are stored with length 1, so 0 0 2 becomes 0
  // 0 1.
  ASSERT_EQ(Load("lights {\n"
                 " light { name sun type dir dir 0 0 2 range infinite castshadows multiplier 3 color 1 0.5 0 }\n"
                 " light { type spot direction 0 3 0 range 7 atten 1 0.1 0 theta 0.2 phi 0.4 falloff 2 position 1 2 3 }\n"
                 " light { dir 0 0 0 type omni }\n"
                 "}\n"),
            kNoError);
  ASSERT_EQ(Builder->Lights_vp.size(), 3u);
  const ZLandscapeLight& sun = *Builder->Lights_vp[0];
  EXPECT_EQ(sun.name, "sun");
  EXPECT_EQ(sun.type, ZLandscapeLight_Direct);
  EXPECT_EQ(sun.dir[2], 1.0f);
  // The word "infinite" stands in for a number and is stored as this finite range.
  EXPECT_EQ(sun.range, 100000.0f);
  EXPECT_EQ(sun.color[1], 0.5f);
  EXPECT_EQ(sun.atten[0], 1.0f); // defaults stay
  const ZLandscapeLight& spot = *Builder->Lights_vp[1];
  EXPECT_EQ(spot.type, ZLandscapeLight_Spot);
  EXPECT_EQ(spot.dir[1], 1.0f);
  EXPECT_EQ(spot.range, 7.0f);
  EXPECT_FLOAT_EQ(spot.atten[1], 0.1f);
  EXPECT_EQ(spot.falloff, 2.0f);
  EXPECT_EQ(spot.pos[2], 3.0f);
  const ZLandscapeLight& zero = *Builder->Lights_vp[2];
  EXPECT_EQ(zero.type, ZLandscapeLight_Omni);
  EXPECT_EQ(zero.dir[0], 0.0f); // a zero direction stays zero
  // Dividing a zero vector by its length would be 0 / 0, which is NaN, so the reader has to leave
  // it alone.
  EXPECT_FALSE(std::isnan(zero.dir[0]));
  EXPECT_EQ(zero.falloff, 1.0f);
}

TEST_F(LandscapeSchemaTest, GameParmsAndFog) {
  ASSERT_EQ(Load("gameparms { templatefile tpl.py kpe1 k 1 2 3 ope 4 5 6 magic m1 m2 sundirection 0 0 2\n"
                 " shadowcolor 0.1 0.2 0.3 ambientmusicname sea ambientvolume 0.5 dynlightradius 12 noshadows\n"
                 " shieldcolor 0.5 0.5 0.5 0.5 shieldtex1 t1 shieldtex2 t2 solidgolemmtltexture sg\n"
                 " liquidgolemmtltexture lg liquidgolemmtlcolor 0 0 0 0 }\n"
                 "fogparms { mode exp2 start 10 end 90 density 0.25 color 0.1 0.2 0.3 1 }\n"),
            kNoError);
  const ZLandscapeGameParms& g = Builder->GameParms;
  EXPECT_EQ(g.TemplateFile, "tpl.py");
  EXPECT_EQ(g.Kpe1Name, "k");
  EXPECT_EQ(g.Kpe1[2], 3.0f);
  EXPECT_EQ(g.Ope[0], 4.0f);
  EXPECT_EQ(g.Magic[1], "m2");
  EXPECT_EQ(g.SunDirection, ZVector3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(g.AmbientMusicName, "sea");
  EXPECT_EQ(g.DynLightRadius, 12);
  EXPECT_EQ(g.NoShadows_b, 1);
  EXPECT_EQ(g.ShieldColor[0], 0.5f);
  EXPECT_EQ(g.MultColor[0], 1.0f); // the section starts with white colours
  // Only the texture of the solid golem is given, so its colour keeps the default; the liquid one
  // is overwritten with zeros.
  EXPECT_EQ(g.SolidGolemMtlColor[3], 1.0f);
  EXPECT_EQ(g.LiquidGolemMtlColor[3], 0.0f);
  EXPECT_EQ(g.LiquidGolemMtlTexture, "lg");
  EXPECT_EQ(Builder->Fog.Enabled, 1u);
  EXPECT_EQ(Builder->Fog.Mode, 2u);
  EXPECT_EQ(Builder->Fog.End, 90.0f);
  EXPECT_EQ(Builder->Fog.Color[2], 0.3f);
  // A mode after nofog does not switch the fog on again. This load also replaces the builder that
  // g refers to, so the checks below read from Builder.
  ASSERT_EQ(Load("fogparms { nofog mode linear }\ngameparms { sundirection 0 0 0 }\n"), kNoError);
  EXPECT_EQ(Builder->Fog.Enabled, 0u);
  EXPECT_EQ(Builder->Fog.Mode, 0u);
  EXPECT_EQ(Builder->GameParms.SunDirection, ZVector3(0.0f, 0.0f, 0.0f));
}

TEST_F(LandscapeSchemaTest, ShapesAndGroups) {
  // The three kinds of shape share one list, in schema order. Sizes are given as x, then z, and
  // "pos rand" takes the place of the two coordinates.
  ASSERT_EQ(Load("mountain { pos rand sizemin 4 5 sizemax 6 7 depthmin 1 depthmax 3 shape hill.bmp }\n"
                 "lake { pos 10 12 }\nheightmap { }\n"
                 "objects { group { distmin 2 distmax 4 elevation -1 5 slope 30 10 layer -1\n"
                 "  set tree 3 0.5 1.5 9 1 set rock 1 1 1 0 0 } group { } }\n"),
            kNoError);
  ASSERT_EQ(Builder->HeightShapes_v.size(), 3u);
  const ZLandscapeHeightShape& hill = Builder->HeightShapes_v[0];
  EXPECT_EQ(hill.Random_b, 1);
  EXPECT_EQ(hill.MinSizeZ, 5.0f);
  EXPECT_EQ(hill.MaxSizeX, 6.0f);
  EXPECT_EQ(hill.MaxDepth, 3.0f);
  EXPECT_EQ(hill.Shape, "hill.bmp");
  EXPECT_EQ(Builder->HeightShapes_v[1].Random_b, 0);
  EXPECT_EQ(Builder->HeightShapes_v[1].z, 12.0f);
  ASSERT_EQ(Builder->Groups_v.size(), 2u);
  const ZLandscapeObjectGroup& g = Builder->Groups_v[0];
  EXPECT_EQ(g.DistMin, 2.0f);
  EXPECT_EQ(g.ElevationLow, -1.0f);
  // The two slopes are kept in the order written, 30 before 10, and are not sorted.
  EXPECT_EQ(g.SlopeFirst, 30.0f);
  EXPECT_EQ(g.Layer, -1);
  ASSERT_EQ(g.Sets_v.size(), 2u);
  EXPECT_EQ(g.Sets_v[0].Model, "tree");
  EXPECT_EQ(g.Sets_v[0].Weight, 3);
  EXPECT_EQ(g.Sets_v[0].ScaleB, 1.5f);
  EXPECT_EQ(g.Sets_v[0].Tilt_b, 1);
  EXPECT_EQ(g.Sets_v[1].Tilt_b, 0);
  // An empty group still counts, and shows the defaults.
  const ZLandscapeObjectGroup& d = Builder->Groups_v[1];
  EXPECT_EQ(d.DistMin, 5.0f);
  EXPECT_EQ(d.DistMax, 10.0f);
  EXPECT_EQ(d.ElevationHigh, 100.0f);
  EXPECT_EQ(d.SlopeSecond, 90.0f);
}

struct FailureCase {
  const char* Text;
  int Code;
};

TEST_F(LandscapeSchemaTest, FailuresThrowTheirCodeResetAndBuildNothing) {
  // A missing opening brace gives the Expected code. An unknown word, a value out of bounds, a
  // number that is not finite or an alias set twice gives the Expression code. Section names are
  // case-sensitive, as the first entry shows.
  const FailureCase cases[] = {
      {"MAPPARMS { }\n", feParserError_Expression},
      {"mapparms size 4\n", feParserError_Expected},
      {"mapparms { depth 3 }\n", feParserError_Expression},
      {"mapparms { size 1 }\n", feParserError_Expression},
      {"mapparms { size 1025 }\n", feParserError_Expression},
      {"mapparms { texturesize 0 }\n", feParserError_Expression},
      {"mapparms { texturesize 2048 }\n", feParserError_Expression},
      {"domaincenter { pos 100001 5 }\n", feParserError_Expression},
      {"domaincenter { size nan }\n", feParserError_Expression},
      {"domaincenter { size inf }\n", feParserError_Expression},
      {"respawn { pos 0 1e30 }\n", feParserError_Expression},
      {"respawn { size -200000 }\n", feParserError_Expression},
      {"mountain { sizemax 1e6 1 }\n", feParserError_Expression},
      {"lake { depthmin -1e9 }\n", feParserError_Expression},
      {"randrespawns { maxdist 3e5 }\n", feParserError_Expression},
      {"randrespawns { numrespawns 100000 }\n", feParserError_Expression},
      {"objects { group { distmin 0 } }\n", feParserError_Expression},
      {"objects { group { distmin -2 } }\n", feParserError_Expression},
      {"objects { shelf 3 }\n", feParserError_Expression},
      {"fogparms { mode fast }\n", feParserError_Expression},
      {"gameparms { sunset 1 }\n", feParserError_Expression},
      {"schema { textures { set a a.bmp set b b.bmp set a c.bmp } }\n", feParserError_Expression},
      {"schema { pictures { } }\n", feParserError_Expression},
      {"schema { waterparms { depth 3 } }\n", feParserError_Expression},
      {"schema { terrainmapping { map a 1 1 1 1 0 1 0 1 } }\n", feParserError_Expression},
      {"lights { lamp { } }\n", feParserError_Expression},
      {"lights { light { type laser } }\n", feParserError_Expression},
      {"lights { light { glow 3 } }\n", feParserError_Expression},
      {"lights { light type omni }\n", feParserError_Expected},
  };
  for (const FailureCase& c : cases) {
    Builds = 0;
    // The valid respawn and light come first so that the lists hold something when the failure
    // strikes; finding them empty afterwards proves a reset.
    const std::string text = std::string("respawn { pos 0 5 }\nlights { light { } }\n") + c.Text;
    EXPECT_EQ(Load(text), c.Code) << c.Text;
    EXPECT_EQ(Builds, 0) << c.Text;
    EXPECT_TRUE(Builder->Respawns_v.empty()) << c.Text;
    EXPECT_TRUE(Builder->Lights_vp.empty()) << c.Text;
  }
  // The log names the file and line of the rejected token.
  EXPECT_EQ(Load("fogparms {\n mode fast\n}\n", "fog.pls"), feParserError_Expression);
  EXPECT_NE(LastLog.find("[error in expression] file '" + Folder.File("fog.pls") + "', line 2, expression 'fast'"),
            std::string::npos)
      << LastLog;
}

// A group's smallest distance has a floor: below it a sector's spots would grow without end.
TEST_F(LandscapeSchemaTest, ADistMinBelowTheFloorIsAnErrorWithTheSchemaBox) {
  // 0.0499 lies just under the floor. A NaN compares false with everything, so a plain "less than"
  // test alone would let it through.
  for (const char* value : {"1e-20", "0.001", "0.0499", "nan"}) {
    Builds = 0;
    WhResetMessageBoxLog();
    EXPECT_EQ(Load(std::string("respawn { pos 0 5 }\nobjects { group { distmin ") + value + " distmax 4 } }\n"),
              feParserError_Expression)
        << value;
    EXPECT_EQ(Builds, 0) << value;
    EXPECT_TRUE(Builder->Groups_v.empty()) << value;
    ASSERT_EQ(WhMessageBoxCount(), 1) << value;
    // The box quotes the token as it was written, so 1e-20 is not reformatted.
    EXPECT_EQ(WhLastMessageBox().Text, std::string("distmin ") + value + " is below 0.05");
    EXPECT_EQ(WhLastMessageBox().Caption, "schema error");
  }
  WhResetMessageBoxLog();
  // The floor itself is allowed.
  ASSERT_EQ(Load("objects { group { distmin 0.05 } }\n"), kNoError);
  ASSERT_EQ(Builder->Groups_v.size(), 1u);
  EXPECT_EQ(Builder->Groups_v[0].DistMin, 0.05f);
  EXPECT_EQ(WhMessageBoxCount(), 0);
}

TEST_F(LandscapeSchemaTest, ATokenTooLargeIsCodeTwo) {
  // The oversized token is refused with a code of its own, not shortened.
  EXPECT_EQ(Load("objects { datapath " + std::string(1024, 'x') + " }\n"), feParserError_TokenTooLarge);
  EXPECT_EQ(Builds, 0);
}

TEST_F(LandscapeSchemaTest, EndOfDataInsideTheSchemaSectionOrALightIsReported) {
  for (const char* text : {"schema { textures { set a a.bmp\n", "lights { light { type spot\n"}) {
    // Made anew for each text, so the message from the first cannot satisfy the check for the
    // second.
    WhDebugCapture debug;
    Builds = 0;
    ASSERT_EQ(Load(text), kNoError) << text;
    EXPECT_EQ(Builds, 1) << text;
    EXPECT_NE(debug.Text().find("[unexpected end of file]: file '"), std::string::npos) << text;
  }
  EXPECT_TRUE(Builder->Lights_vp.empty()); // a light cut short is not kept
}

TEST_F(LandscapeSchemaTest, AMissingSchemaBuildsNothingAndThrowsNothing) {
  // Gives the reset something to clear, since a new builder's list could be empty anyway.
  Builder->Respawns_v.push_back(ZLandscapeRespawn());
  testing::internal::CaptureStdout();
  // Called directly because Load would turn an feParserError into a return value; here a throw
  // fails the test.
  Builder->LoadSchema(Folder.File("missing.pls").c_str(), "m_1", &Files);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "script file not found '" + Folder.File("missing.pls") + "'\n");
  EXPECT_EQ(Builds, 0);
  EXPECT_TRUE(Builder->Respawns_v.empty()); // reset
}

TEST_F(LandscapeSchemaTest, IncludedFilesAreRead) {
  // Written to the same folder as the schema, because the include names it without a path. It must
  // exist before Load runs. Reading then goes on after the include line, so the respawn is found
  // too.
  Folder.Write("common.inc", WhCrLf("mapparms { size 33 }\n"));
  ASSERT_EQ(Load("$include common.inc\nrespawn { pos 0 4 }\n"), kNoError);
  EXPECT_EQ(Builder->GridSize, 33);
  EXPECT_EQ(Builder->Respawns_v.size(), 1u);
}

} // namespace
