// Texturing: the layer and tint of each cell, the filter of lone cells, the
// copy of a texturizer library's result (a fake of known bytes), the failures
// that end the build, and our own library on a full-size grid.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapeTilePixels.h"
#include "landscape/ZTexturizerException.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhLibrary.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/landscape/WhFakeTexturizer.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// A builder with an n x n grid of flat cells facing up, white, ready for texturing.
void PrepareTexturing(ZLandscapeBuilder& builder, int n, int textureSize) {
  // Has to come first: it assigns fresh vertices, so normals and colours set earlier would be
  // lost. Calling the helper again on the same builder also starts heights, marks and layers over.
  WhPrepareGrid(builder, n);
  for (ZLandscapeVertex& v : builder.GroundVertices_v) {
    v.ny = 1.0f;
    v.Color = 0xFFFFFFFFu;
  }
  // The trailing parentheses zero the array, so a cell that no step classifies reads as layer 0.
  builder.CellLayers_p.reset(new std::uint8_t[static_cast<size_t>(n) * n]());
  builder.TextureSize = textureSize;
  builder.Water_b = 0;
  builder.Schema.RoadTexture = ZLandscapeSchema::NoTexture;
}

// Slopes are in degrees. The cases below show both ranges as half open: the lower bound is
// accepted, the upper one refused.
ZLandscapeTerrainMapping Mapping(std::int32_t texture, std::array<float, 4> tint, float hmin, float hmax, float slopemin,
                                 float slopemax) {
  ZLandscapeTerrainMapping m;
  m.r = tint[0];
  m.g = tint[1];
  m.b = tint[2];
  m.a = tint[3];
  m.hmin = hmin;
  m.hmax = hmax;
  m.slopemin = slopemin;
  m.slopemax = slopemax;
  m.Texture = texture;
  return m;
}

TEST(LandscapeTexturize, CellClassification) {
  // The two mappings meet at 30 degrees and each halves a different channel, so the expected
  // colour tells which one was used. Red is the low byte: 0.5 * 255 = 127.5 is cut to 0x7F, giving
  // 0xFFFFFF7F for flat and 0xFFFF7FFF for steep.
  const ZLandscapeTerrainMapping flat = Mapping(1, {0.5f, 1, 1, 1}, 0.0f, 2.0f, 0.0f, 30.0f);
  const ZLandscapeTerrainMapping steep = Mapping(2, {1, 0.5f, 1, 1}, -10.0f, 10.0f, 30.0f, 90.0f);
  // The factor turns degrees into radians. The result, about 0.866, is the normal's y on a slope
  // of 30 degrees, where flat ends and steep begins.
  const float cos30 = std::cos(30.0f * 0.017453272f);
  struct Case {
    const char* Name;
    std::vector<ZLandscapeTerrainMapping> Mappings;
    float Height, NormalY;
    bool Road;
    std::uint8_t RoadTexture;
    std::uint8_t Layer;
    std::uint32_t Color;
  };
  // With an empty mapping list even a road cell stays at layer 0 and white. Otherwise a road
  // texture replaces the layer and the road colour alone tints the cell, while a road without
  // texture multiplies both tints: red 0.5 * 0.5 gives 0x3F, green and blue 0x7F. The road tint
  // applies even where no mapping accepts the height. In the last row 2.0 stops at 255, and both
  // the negative and the NaN channel become 0.
  const Case cases[] = {
      {"no mapping", {}, 1.0f, 1.0f, false, 255, 0, 0xFFFFFFFFu},
      {"no mapping, road", {}, 1.0f, 1.0f, true, 3, 0, 0xFFFFFFFFu},
      {"flat ground", {flat, steep}, 1.0f, 1.0f, false, 255, 1, 0xFFFFFF7Fu},
      {"normal at the cosine of the smallest slope", {flat, steep}, 1.0f, cos30, false, 255, 2, 0xFFFF7FFFu},
      {"height at the highest", {flat}, 2.0f, 1.0f, false, 255, 0, 0xFFFFFFFFu},
      {"height at the lowest", {flat}, 0.0f, 1.0f, false, 255, 1, 0xFFFFFF7Fu},
      {"second mapping after a refusal", {flat, steep}, 5.0f, 0.5f, false, 255, 2, 0xFFFF7FFFu},
      {"road texture", {flat, steep}, 1.0f, 1.0f, true, 3, 3, 0xFF7F7F7Fu},
      {"road without texture tinted", {flat, steep}, 1.0f, 1.0f, true, 255, 1, 0xFF7F7F3Fu},
      {"road without texture, no mapping accepts", {flat}, 9.0f, 1.0f, true, 255, 0, 0xFF7F7F7Fu},
      {"tint past a byte stops at 255", {Mapping(1, {2.0f, -1.0f, NAN, 1}, 0, 2, 0, 30)}, 1.0f, 1.0f, false, 255, 1,
       0xFF0000FFu},
  };
  for (const Case& c : cases) {
    ZLandscapeBuilder builder;
    PrepareTexturing(builder, 1, 4);
    builder.Schema.TerrainMappings_v = c.Mappings;
    // Set after PrepareTexturing, which puts NoTexture here; 255 in the table stands for a road
    // without a texture.
    builder.Schema.RoadTexture = c.RoadTexture;
    for (int i = 0; i < 3; ++i) builder.Schema.RoadColor[i] = 0.5f;
    builder.Schema.RoadColor[3] = 1.0f;
    builder.GroundVertices_v[0].y = c.Height;
    builder.GroundVertices_v[0].ny = c.NormalY;
    builder.CellMarks_p[0] = c.Road ? ZLandscapeMark_Road : ZLandscapeMark_Free;
    builder.ClassifyCells();
    EXPECT_EQ(builder.CellLayers_p[0], c.Layer) << c.Name;
    EXPECT_EQ(builder.GroundVertices_v[0].Color, c.Color) << c.Name;
  }
}

TEST(LandscapeTexturize, ALoneCellTakesItsLeftNeighbour) {
  ZLandscapeBuilder builder;
  PrepareTexturing(builder, 3, 4);
  // Both lambdas go through the builder at each call, so they stay usable after the second
  // PrepareTexturing has replaced the arrays.
  auto layer = [&](int x, int z) -> std::uint8_t& { return builder.CellLayers_p[static_cast<size_t>(x + z * 3)]; };
  auto color = [&](int x, int z) -> std::uint32_t& { return builder.GroundVertices_v[static_cast<size_t>(x + z * 3)].Color; };
  for (int i = 0; i < 9; ++i) builder.CellLayers_p[static_cast<size_t>(i)] = 1;
  layer(1, 1) = 2;
  // The neighbours get different colours so that the source of a copy shows: (1, 1) must end with
  // the colour of (0, 1), not with that of (1, 2), its upper neighbour at z + 1.
  color(0, 1) = 0x11111111u;
  color(1, 2) = 0x22222222u;
  layer(1, 2) = 3; // the upper neighbour differs as well
  builder.FilterLayers();
  EXPECT_EQ(layer(1, 1), 1);
  EXPECT_EQ(color(1, 1), 0x11111111u);
  // (1, 2) has the left neighbour (0, 2) with layer 1 and no upper one: it takes layer 1 too.
  EXPECT_EQ(layer(1, 2), 1);
  EXPECT_EQ(color(1, 2), 0xFFFFFFFFu);

  // A cell with no neighbour to ask (x 0, z n - 1) keeps its layer; (0, 0) follows its upper neighbour.
  PrepareTexturing(builder, 3, 4);
  layer(0, 2) = 5;
  // (0, 0) has nothing to its left, and (0, 1) above it holds layer 0, so its 4 gives way to 0.
  layer(0, 0) = 4;
  builder.FilterLayers();
  EXPECT_EQ(layer(0, 2), 5);
  EXPECT_EQ(layer(0, 0), 0);
}

// The fake library of known results, opened by the test so that its mode holds for the builder's loads.
class LandscapeFakeTexturizerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The builder loads and unloads the same library itself. This handle keeps it in memory in
    // between, so State stays valid and the recorded calls can be read after Texturize returns.
    Library = LoadLibraryA(WH_FAKE_TEXTURIZER);
    ASSERT_NE(Library, nullptr);
    auto state = reinterpret_cast<WhFakeTexturizerStateFunction>(GetProcAddress(Library, WhFakeTexturizerStateName));
    ASSERT_NE(state, nullptr);
    State = state();
    *State = WhFakeTexturizerState();
    WhResetMessageBoxLog();
    // The files are written under lower-case names, while Prepare asks for the first one as
    // /DATA/A.bmp, so the name only matches after the path has been resolved.
    Folder.Write("data/a.bmp", "x");
    Folder.Write("data/b.bmp", "x");
  }
  void TearDown() override { FreeLibrary(Library); }

  void Prepare(ZLandscapeBuilder& builder, bool water) {
    PrepareTexturing(builder, 4, 2);
    builder.SetTexturizerLibrary(WH_FAKE_TEXTURIZER);
    builder.Schema.TextureFiles_v = {(Folder.Path() + "/DATA/A.bmp").c_str(), (Folder.Path() + "/data/b.bmp").c_str()};
    // Only heights from 0.5 up get layer 1. The rows z 0 and 1 stay at height 0, where no mapping
    // accepts them, and keep layer 0.
    builder.Schema.TerrainMappings_v = {Mapping(1, {1, 1, 1, 1}, 0.5f, 10.0f, 0.0f, 90.0f)};
    builder.Water_b = water ? 1 : 0;
    // Set in the dry case too: Water_b alone decides whether the water call is made.
    builder.Schema.WaterTexture = 3;
    for (int x = 0; x < 4; ++x) WhHeightAt(builder, x, 2) = WhHeightAt(builder, x, 3) = 1.0f; // two rows of layer 1
  }

  WhTempFolder Folder;
  HMODULE Library = nullptr;
  WhFakeTexturizerState* State = nullptr;
};

TEST_F(LandscapeFakeTexturizerTest, TheResultIsCopiedFaithfully) {
  ZLandscapeBuilder builder;
  Prepare(builder, true);
  WhDebugCapture debug;
  builder.Texturize();
  // Comparing the whole text also proves that a good run prints nothing else and unloads once.
  EXPECT_EQ(debug.Text(), "texturizer lib unloaded\n");
  EXPECT_EQ(WhMessageBoxCount(), 0);

  ASSERT_EQ(State->Calls.size(), 2u);
  // Both results went back to the library, so the tiles checked below must be the builder's own
  // copies.
  EXPECT_EQ(State->Destroyed, 2);
  const std::vector<std::string> names = {Folder.Path() + "/data/a.bmp", Folder.Path() + "/data/b.bmp"};
  for (const WhFakeTexturizerCall& call : State->Calls) {
    EXPECT_EQ(call.TextureSize, 2);
    EXPECT_EQ(call.N, 4);
    EXPECT_EQ(call.Names, names); // resolved through the path helper
  }
  // The first call is the ground with the classified layers, the second the water with
  // WaterTexture in all 16 cells. Index 2 * 4 + 1 is cell (1, 2), in a raised row.
  EXPECT_EQ(State->Calls[0].Layers, std::vector<std::uint8_t>(builder.CellLayers_p.get(), builder.CellLayers_p.get() + 16));
  EXPECT_EQ(State->Calls[0].Layers[2 * 4 + 1], 1);
  EXPECT_EQ(State->Calls[1].Layers, std::vector<std::uint8_t>(16, 3));

  // Two tiles per call, the second with alpha; the water tiles come after the ground ones.
  EXPECT_EQ(builder.FirstWaterTile, 2);
  EXPECT_EQ(builder.TileAlpha_v, (std::vector<std::uint8_t>{0, 1, 0, 1}));
  ASSERT_EQ(builder.TilePixels_v.size(), 4u);
  for (int t = 0; t < 4; ++t) {
    const ZLandscapeTilePixels* tile = builder.TilePixels_v[static_cast<size_t>(t)];
    // A tile of 2 x 2 texels takes 12 bytes with three channels and 16 with alpha.
    ASSERT_EQ(tile->Size(), t % 2 == 0 ? 12u : 16u);
    EXPECT_EQ(tile->GetUseCount(), 1);
    for (size_t i = 0; i < tile->Size(); ++i) ASSERT_EQ(tile->Pixels()[i], WhFakeTilePixel(t % 2, i)) << t;
  }
  // A grid of 4 x 4 vertices has 3 x 3 quads of two triangles each, hence 18 entries.
  ASSERT_EQ(builder.GroundTriangleTiles_v.size(), 18u);
  ASSERT_EQ(builder.WaterTriangleTiles_v.size(), 18u);
  // The fake gives its tiles 0 and 1 to the quads in turn, and both triangles of a quad share one.
  // Water numbers are moved up by FirstWaterTile, so its tiles 0 and 1 become 2 and 3.
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(builder.GroundTriangleTiles_v[2 * k], k % 2);
    EXPECT_EQ(builder.GroundTriangleTiles_v[2 * k + 1], k % 2);
    EXPECT_EQ(builder.WaterTriangleTiles_v[2 * k], k % 2 + 2);
    EXPECT_EQ(builder.WaterTriangleTiles_v[2 * k + 1], k % 2 + 2);
  }
  for (const std::vector<float>* coords : {&builder.GroundTexCoords_v, &builder.WaterTexCoords_v}) {
    // Each of the 16 vertices has a record of eight floats.
    ASSERT_EQ(coords->size(), 16u * 8u);
    for (size_t i = 0; i < coords->size(); ++i) EXPECT_EQ((*coords)[i], WhFakeTexCoord(i / 8, static_cast<int>(i % 8)));
  }

  // Without water the library is called once and the water tile is 1000.
  ZLandscapeBuilder dry;
  Prepare(dry, false);
  dry.Texturize();
  // The fake's record keeps growing over both builders: two calls from the first and one from this
  // one.
  EXPECT_EQ(State->Calls.size(), 3u);
  EXPECT_EQ(dry.FirstWaterTile, 1000);
  EXPECT_EQ(dry.TilePixels_v.size(), 2u);
  EXPECT_TRUE(dry.WaterTriangleTiles_v.empty());
}

TEST_F(LandscapeFakeTexturizerTest, AFailureShowsItsBoxAndEndsTheBuild) {
  struct Case {
    const char* Name;
    int Mode;
    const char* Library; // null: the fake
    const char* Text;
    size_t Calls;
    size_t TilesKept;
  };
  // Tile numbers run from 0, so tile 2 of 2 is already out of range. In the case of too many tiles
  // the ground call's 200 are accepted and kept, then the water call's 200 would make 400, so only
  // the second result is refused. The libm row needs a library that loads but does not export
  // TexturizeIt.
  const Case cases[] = {
      {"library error", WhFakeTexturizer_Error, nullptr, "cannot read layer image '", 1, 0},
      {"no result, no text", WhFakeTexturizer_Silent, nullptr, "TexturizeIt made no result", 1, 0},
      {"tile past the count", WhFakeTexturizer_TilePastCount, nullptr, "quad (0, 0) has tile 2 of 2", 1, 0},
      {"over 256 tiles", WhFakeTexturizer_TooManyTiles, nullptr, "200 tiles made after 200, past the 256 tile numbers", 2, 200},
      {"no pixels", WhFakeTexturizer_NoPixels, nullptr, "tile 1 has no pixels", 1, 0},
      {"no library", WhFakeTexturizer_Good, "NoSuchTexturer.dll", "cannot load the texturizer library 'NoSuchTexturer.dll'", 0, 0},
      {"no entry point", WhFakeTexturizer_Good, "libm.so.6", "the texturizer library 'libm.so.6' has no entry point 'TexturizeIt'", 0, 0},
  };
  for (const Case& c : cases) {
    *State = WhFakeTexturizerState();
    // The mode is set after the reset above, which would otherwise overwrite it. The reset also
    // empties the call record, so the counts below belong to one case.
    State->Mode = c.Mode;
    WhResetMessageBoxLog();
    ZLandscapeBuilder builder;
    Prepare(builder, true);
    // Replaces the fake that Prepare has just set.
    if (c.Library != nullptr) builder.SetTexturizerLibrary(c.Library);
    WhDebugCapture debug;
    try {
      builder.Texturize();
      ADD_FAILURE() << c.Name;
    } catch (const ZTexturizerException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << c.Name << ": " << e.what();
    }
    // Fatal on a mismatch, because the lines below read the last recorded box.
    ASSERT_EQ(WhMessageBoxCount(), 1) << c.Name;
    const WhMessageBoxRecord box = WhLastMessageBox();
    EXPECT_EQ(box.Caption, "TexturizeIt error") << c.Name;
    EXPECT_EQ(box.Text.rfind("ZTexturizerException '", 0), 0u) << c.Name;
    EXPECT_NE(box.Text.find(c.Text), std::string::npos) << c.Name;
    EXPECT_EQ(box.Style, MB_OK | MB_ICONHAND) << c.Name;
    const std::string unloaded = "texturizer lib unloaded\n"; // after the box
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap around
    // and substr would throw.
    ASSERT_GE(debug.Text().size(), unloaded.size()) << c.Name;
    EXPECT_EQ(debug.Text().substr(debug.Text().size() - unloaded.size()), unloaded) << c.Name;
    // The first occurrence is also the one at the very end, so the line was printed exactly once,
    // even where no library could be loaded.
    EXPECT_EQ(debug.Text().find(unloaded), debug.Text().size() - unloaded.size()) << c.Name;
    EXPECT_EQ(State->Calls.size(), c.Calls) << c.Name;
    // An error or a silent failure makes no result, so there is nothing to destroy. A result that
    // was made is destroyed even when the builder refuses it.
    EXPECT_EQ(static_cast<size_t>(State->Destroyed), c.Mode == WhFakeTexturizer_Error || c.Mode == WhFakeTexturizer_Silent ? 0 : c.Calls)
        << c.Name;
    EXPECT_EQ(builder.TilePixels_v.size(), c.TilesKept) << c.Name; // nothing of a refused result is kept
  }
}

// Our library on the largest grid the demo uses: few enough tiles, quads several texels wide, and the
// layer images' colours in the tiles.
TEST(LandscapeTexturizer, OurLibraryAtSizeOneHundred) {
  WhTempFolder folder;
  const std::uint32_t colors[3] = {0x20A040u, 0xC0B080u, 0x3060C0u};
  std::vector<ZString> files;
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t base = colors[k];
    // A checker of the colour and a slightly darker one, so sampling has something to blend.
    const std::vector<unsigned char> image = WhMakeColorBmp(16, 16, [base](int x, int y) {
      // Squares of 4 x 4 pixels, so each colour covers half of the image. The mask drops the bits
      // that the shift moves from one channel into the next.
      return (x / 4 + y / 4) % 2 == 0 ? base : (base >> 1 & 0x7F7F7Fu) + 0x404040u;
    });
    files.push_back(folder.Write("layer" + std::to_string(k) + ".bmp", image).c_str());
  }
  const int n = 100;
  const int size = 64;
  ZLandscapeBuilder builder;
  PrepareTexturing(builder, n, size);
  builder.SetTexturizerLibrary(WH_TEXTURIZER);
  builder.Schema.TextureFiles_v = files;
  // The heights set below stay between -2 and 2, so one of the two mappings accepts each cell:
  // texture 1 from height 1.0 up, texture 0 below it.
  builder.Schema.TerrainMappings_v = {Mapping(1, {1, 1, 1, 1}, 1.0f, 10.0f, 0.0f, 90.0f),
                                      Mapping(0, {1, 1, 1, 1}, -10.0f, 1.0f, 0.0f, 90.0f)};
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) WhHeightAt(builder, x, z) = std::sin(x * 0.15f) + std::cos(z * 0.1f);
  builder.Water_b = 1;
  builder.Schema.WaterTexture = 2;
  builder.Texturize();

  // Water tiles follow the ground tiles, so the first water number is also the count of ground
  // tiles.
  const int groundTiles = builder.FirstWaterTile;
  EXPECT_GT(groundTiles, 2);
  EXPECT_LE(groundTiles, 128);
  ASSERT_EQ(builder.TilePixels_v.size(), static_cast<size_t>(groundTiles) + 1); // the water is one layer: one tile
  for (size_t t = 0; t < builder.TilePixels_v.size(); ++t) {
    EXPECT_EQ(builder.TilePixels_v[t]->Size(), static_cast<size_t>(size * size * 3));
    EXPECT_EQ(builder.TileAlpha_v[t], 0);
  }
  // Every quad spans more than a texel of its tile in u and in v.
  const float texel = 1.0f / size;
  for (const std::vector<float>* coords : {&builder.GroundTexCoords_v, &builder.WaterTexCoords_v}) {
    // A vertex record holds four u values, then four v values, one pair for each quad that can
    // meet at the vertex. The slot depends on which corner of the quad the vertex is: 0 for (x,
    // z), 1 for (x + 1, z) and 3 for (x, z + 1).
    auto record = [&](int x, int z) { return coords->data() + static_cast<size_t>(x + z * n) * 8; };
    for (int z = 0; z < n - 1; ++z) {
      for (int x = 0; x < n - 1; ++x) {
        const float u0 = record(x, z)[0], u1 = record(x + 1, z)[1];         // corners (x, z) and (x + 1, z) in quad (x, z)
        const float v0 = record(x, z)[4], v1 = record(x, z + 1)[7];         // corners (x, z) and (x, z + 1)
        // The signed differences also fix the direction: u must grow with x and v with z, so a
        // mirrored quad fails as well.
        ASSERT_GT(u1 - u0, texel) << x << " " << z;
        ASSERT_GT(v1 - v0, texel) << x << " " << z;
        ASSERT_GE(u0, 0.0f);
        ASSERT_LE(u1, 1.0f);
        ASSERT_GE(v0, 0.0f);
        ASSERT_LE(v1, 1.0f);
      }
    }
  }
  for (size_t k = 0; k < builder.GroundTriangleTiles_v.size(); ++k) ASSERT_LT(builder.GroundTriangleTiles_v[k], groundTiles);
  for (const std::uint8_t tile : builder.WaterTriangleTiles_v) ASSERT_EQ(tile, groundTiles);

  // The water tile is the water image: its mean colour is the mean of the checker's two colours.
  const ZLandscapeTilePixels* water = builder.TilePixels_v.back();
  double mean[3] = {0, 0, 0};
  for (size_t i = 0; i < water->Size(); ++i) mean[i % 3] += water->Pixels()[i];
  // Must stay the same formula as in the image above. For 0x3060C0 it gives 0x5870A0.
  const std::uint32_t dark = (colors[2] >> 1 & 0x7F7F7Fu) + 0x404040u;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c; // red, green, blue
    const double expected = (((colors[2] >> shift) & 0xFF) + ((dark >> shift) & 0xFF)) / 2.0;
    // The sums are divided by the 64 * 64 texels. The expected means are 68, 104 and 176, far
    // enough apart that swapped channels would fail despite the tolerance of 12.
    EXPECT_NEAR(mean[c] / (size * size), expected, 12.0) << c;
  }
}

TEST(LandscapeTexturizer, OurLibraryRefusesWhatItCannotRead) {
  WhTempFolder folder;
  const std::string good = folder.Write("good.bmp", WhMakeColorBmp(4, 4, [](int, int) { return 0x808080u; }));
  // Begins with the two letters of a bitmap file but has no valid header after them.
  const std::string bad = folder.Write("bad.bmp", "BM not a bitmap");
  const std::string endless = folder.Write("endless.bmp", ""); // sparse, one byte longer than the largest bitmap read
  // resize_file needs an existing file, which is why an empty one is written first.
  std::filesystem::resize_file(endless, ZLandscapeBmp::MaxFileBytes + 1);
  struct Case {
    const char* Name;
    std::vector<ZString> Files;
    std::uint8_t WaterTexture;
    const char* Text;
  };
  // No terrain mapping is set, so all ground cells have layer 0. In the first row the ground call
  // can therefore use good.bmp, and it is the water call with layer 255 that is refused. Without
  // any names the ground call already fails on layer 0.
  const Case cases[] = {
      {"a layer past the names", {good.c_str()}, 255, "cell (0, 0) has layer 255, but 1 layer images are named"},
      {"no names", {}, 0, "cell (0, 0) has layer 0, but 0 layer images are named"},
      {"an unreadable image", {good.c_str(), bad.c_str()}, 1, "cannot read layer image '"},
      {"a missing image", {good.c_str(), folder.File("missing.bmp").c_str()}, 1, "cannot read layer image '"},
      {"an image longer than the largest bitmap", {good.c_str(), endless.c_str()}, 1,
       "is larger than the largest bitmap (8192 x 8192)"},
  };
  for (const Case& c : cases) {
    ZLandscapeBuilder builder;
    PrepareTexturing(builder, 8, 8);
    builder.SetTexturizerLibrary(WH_TEXTURIZER);
    builder.Schema.TextureFiles_v = c.Files;
    builder.Water_b = 1;
    builder.Schema.WaterTexture = c.WaterTexture;
    try {
      builder.Texturize();
      ADD_FAILURE() << c.Name;
    } catch (const ZTexturizerException& e) {
      // Only a part of the message is compared, since the image errors also contain the path of
      // the temporary folder.
      EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << c.Name << ": " << e.what();
    }
  }
}

} // namespace
