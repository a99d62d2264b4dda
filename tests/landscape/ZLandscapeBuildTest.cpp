// Whole builds from schema files: the same start state gives the same builder
// state byte for byte, the water layer follows "nowater", and the build refuses
// what it cannot make.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapeBmp.h"
#include "landscape/ZLandscapeTilePixels.h"
#include "platform/WhClock.h"
#include "platform/WhRandom.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

template <typename T>
void Append(std::string& out, const T* data, size_t count) {
  out.append(reinterpret_cast<const char*>(data), sizeof(T) * count);
}

// Everything the build made, as bytes.
std::string Dump(const ZLandscapeBuilder& b) {
  std::string out;
  const size_t cells = static_cast<size_t>(b.GridSize) * b.GridSize;
  Append(out, b.GroundVertices_v.data(), b.GroundVertices_v.size());
  Append(out, b.WaterVertices_v.data(), b.WaterVertices_v.size());
  Append(out, b.GroundTriangles_v.data(), b.GroundTriangles_v.size());
  Append(out, b.WaterTriangles_v.data(), b.WaterTriangles_v.size());
  if (b.CellMarks_p) Append(out, b.CellMarks_p.get(), cells);
  Append(out, b.MarkedCells_v.data(), b.MarkedCells_v.size());
  for (const auto* lists : {&b.GroundAdjacency_v, &b.WaterAdjacency_v})
    for (const std::vector<std::int32_t>& list : *lists) {
      Append(out, list.data(), list.size());
      out += '|';
    }
  for (const ZLandscapeRespawn& r : b.Respawns_v) {
    const float values[] = {r.x, r.z, r.Size, r.Base};
    Append(out, values, 4);
    out += r.Model.c_str();
  }
  for (const ZLandscapePoint2* p : {&b.EntryPoint, &b.InnerPoint, &b.GapStart, &b.GapEnd}) Append(out, p, 1);
  if (b.CellLayers_p) Append(out, b.CellLayers_p.get(), cells);
  for (const ZLandscapeTilePixels* tile : b.TilePixels_v) Append(out, tile->Pixels(), tile->Size());
  Append(out, b.TileAlpha_v.data(), b.TileAlpha_v.size());
  Append(out, b.GroundTriangleTiles_v.data(), b.GroundTriangleTiles_v.size());
  Append(out, b.WaterTriangleTiles_v.data(), b.WaterTriangleTiles_v.size());
  Append(out, b.GroundTexCoords_v.data(), b.GroundTexCoords_v.size());
  Append(out, b.WaterTexCoords_v.data(), b.WaterTexCoords_v.size());
  Append(out, b.GroundQuadVertices_v.data(), b.GroundQuadVertices_v.size());
  Append(out, b.WaterQuadVertices_v.data(), b.WaterQuadVertices_v.size());
  Append(out, b.GroundQuadTriangles_v.data(), b.GroundQuadTriangles_v.size());
  Append(out, b.WaterQuadTriangles_v.data(), b.WaterQuadTriangles_v.size());
  Append(out, b.GroundQuadIndex_v.data(), b.GroundQuadIndex_v.size());
  Append(out, b.WaterQuadIndex_v.data(), b.WaterQuadIndex_v.size());
  for (const ZLandscapePlacedObject& o : b.PlacedObjects_v) {
    Append(out, o.Transform.m, 16);
    out += o.Key.c_str();
    Append(out, &o.Layer, 1);
  }
  return out;
}

class LandscapeBuildTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::vector<unsigned char> hill = WhMakeShapeBmp(8, 8, [](int x, int y) {
      return static_cast<std::uint8_t>(127 + 16 * (4 - std::abs(x - 4)) * (4 - std::abs(y - 4)) / 16);
    });
    HillPath = Folder.Write("hill.bmp", hill);
    GrassPath = Folder.Write("grass.bmp", WhMakeColorBmp(8, 8, [](int x, int y) { return (x + y) % 2 == 0 ? 0x30A030u : 0x208020u; }));
    TemplatePath = Folder.Write("template.py", "Entry = (%.3f, %.3f)\nInner = (%g, %g, %g)\n");
    Folder.Write("models.tt", "box | \"a box\"\r\n");
    WaterPath = Folder.Write("water.bmp", WhMakeColorBmp(8, 8, [](int x, int) { return 0x2040C0u + static_cast<std::uint32_t>(x); }));
  }

  // The layer images of the schemas below.
  std::string Textures() const {
    return "schema { textures { set grass \"" + GrassPath + "\" set water \"" + WaterPath + "\" }\n"
           "  terrainmapping { tex grass 1 1 1 1 -10 10 0 90 }\n"
           "  waterparms { texture water color 0.2 0.4 0.6 1 } }\n";
  }

  std::string Schema(const std::string& mapparms) const {
    return "mapparms { size 48 texturesize 16 smoothpasses 2 minheight -5 maxheight 2 " + mapparms +
           " filtermtx 0 0 0 0 0 0 1 1 1 0 0 1 4 1 0 0 1 1 1 0 0 0 0 0 0 }\n"
           "domaincenter { pos 24 24 size 8 base 0.5 }\n" +
           Textures() +
           "randrespawns { numrespawns 3 mindist 12 maxdist 16 minsize 4 maxsize 6 models 2 hut 1 tower 2 }\n"
           "respawn { pos 45 15 size 5 base 1 }\n"
           "mountain { pos rand sizemin 6 6 sizemax 9 9 depthmin 2 depthmax 4 shape \"" + HillPath + "\" }\n"
           "objects { datapath \"" + Folder.Path() + "\" nametbl models.tt\n"
           "  group { distmin 2 distmax 4 elevation -10 10 set box 1 0.5 1.5 0 1 } }\n"
           "lights { light { type dir dir 0 -1 0 } }\n"
           "gameparms { multcolor 1 1 1 1 templatefile \"" + TemplatePath + "\" kpe1 harbour 1 2 3 }\n";
  }

  // Builds the schema from the start state: the clock at the time, the generator at seed 1, the noise unbuilt;
  // the map's files go into the folder's data/maps and data/materials.
  void Build(ZLandscapeBuilder& builder, const std::string& schema, LONGLONG milliseconds = 5000) {
    struct InFolder {
      explicit InFolder(const std::string& path) : Previous(std::filesystem::current_path()) { std::filesystem::current_path(path); }
      ~InFolder() { std::filesystem::current_path(Previous); }
      std::filesystem::path Previous;
    } inFolder(Folder.Path());
    WhManualClock clock;
    clock.Now = milliseconds * 1000000;
    WhScopedClock use(&clock);
    ZSRand(1);
    ZLandscapeBuilder::NoiseTables().Unbuilt_b = 1;
    const std::string path = Folder.Write("map.pls", WhCrLf(schema));
    builder.SetTexturizerLibrary(WH_TEXTURIZER);
    builder.SetObjectLoader(&Loader);
    builder.LoadSchema(path.c_str(), "map_1", &Files);
  }

  WhTempFolder Folder;
  // Every file under data/, by its path there, with its bytes.
  std::map<std::string, std::string> Written() const {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(Folder.File("data"))) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder.File("data")))
      if (entry.is_regular_file())
        files[std::filesystem::relative(entry.path(), Folder.Path()).string()] = WhTempFolder::Read(entry.path().string());
    return files;
  }

  std::string HillPath, GrassPath, WaterPath, TemplatePath;
  std::vector<ZString> Files;
  WhBoxLoader Loader;
};

TEST_F(LandscapeBuildTest, TheSameStartGivesTheSameBuilderState) {
  ZLandscapeBuilder first, second, later;
  Build(first, Schema(""));
  const std::map<std::string, std::string> files = Written();
  const std::vector<ZString> listed = Files;
  Files.clear();
  Build(second, Schema(""));
  EXPECT_EQ(Written(), files); // the same bytes in the same files
  EXPECT_EQ(Files, listed);
  Files.clear();
  Build(later, Schema(""), 6000);
  const std::string dump = Dump(first);
  EXPECT_EQ(dump, Dump(second));
  EXPECT_NE(dump, Dump(later)); // the clock seeds the heights
  EXPECT_NE(Written().at("data/maps/map_1.map"), files.at("data/maps/map_1.map"));

  // The map script, two scripts per tile, the map and its lighting file; nothing else is left behind.
  const size_t tiles = first.TilePixels_v.size();
  EXPECT_EQ(files.size(), 3 + 2 * tiles);
  EXPECT_EQ(files.at("data/maps/map_1.py").rfind("Entry = (", 0), 0u);
  ASSERT_EQ(listed.size(), 2 * tiles);
  for (const ZString& name : listed) EXPECT_EQ(files.count(name.c_str()), 1u) << name.c_str();
  EXPECT_EQ(files.at("data/maps/map_1.lt").substr(0, 3), "LT3");

  ASSERT_EQ(first.GroundVertices_v.size(), 4u * 47u * 47u); // split into quad corners
  ASSERT_EQ(first.WaterVertices_v.size(), 4u * 47u * 47u);
  EXPECT_EQ(first.GroundTriangles_v.size(), 2u * 47u * 47u);
  EXPECT_EQ(first.GroundAdjacency_v.size(), first.GroundTriangles_v.size());
  EXPECT_EQ(first.WaterAdjacency_v.size(), first.WaterTriangles_v.size());
  EXPECT_EQ(first.Respawns_v.size(), 4u);
  EXPECT_EQ(first.Lights_vp.size(), 1u);
  EXPECT_GT(first.PlacedObjects_v.size(), first.Respawns_v.size()); // the respawns' models and the decoration
  EXPECT_GT(first.FirstWaterTile, 0);
  EXPECT_EQ(first.TilePixels_v.size(), static_cast<size_t>(first.FirstWaterTile) + 1);
  EXPECT_FALSE(first.GroundQuadTriangles_v.empty());
  EXPECT_FALSE(first.WaterQuadTriangles_v.empty());
  EXPECT_LT(first.GroundQuadTriangles_v.size(), first.GroundTriangles_v.size()); // the rim is dropped
  int roads = 0, discs = 0;
  for (int i = 0; i < 48 * 48; ++i) {
    roads += first.CellMarks_p[static_cast<size_t>(i)] == ZLandscapeMark_Road ? 1 : 0;
    discs += first.CellMarks_p[static_cast<size_t>(i)] == ZLandscapeMark_Respawn ? 1 : 0;
  }
  EXPECT_GT(roads, 0);
  EXPECT_GT(discs, 0);
  // Normals come after smoothing: every ground normal is a unit vector facing up.
  for (const ZLandscapeVertex& v : first.GroundQuadVertices_v) {
    EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0f, 1e-4);
    EXPECT_GT(v.ny, 0.0f);
  }
}

TEST_F(LandscapeBuildTest, NoWaterMeansNoWaterLayer) {
  ZLandscapeBuilder builder;
  Build(builder, Schema("nowater"));
  EXPECT_FALSE(builder.GroundVertices_v.empty());
  EXPECT_TRUE(builder.WaterVertices_v.empty());
  EXPECT_TRUE(builder.WaterTriangles_v.empty());
  EXPECT_TRUE(builder.WaterAdjacency_v.empty());
  EXPECT_EQ(builder.FirstWaterTile, 1000);
  EXPECT_TRUE(builder.WaterQuadTriangles_v.empty());
  EXPECT_FALSE(builder.GroundQuadTriangles_v.empty());
}

TEST_F(LandscapeBuildTest, TheSmallestGridBuilds) {
  ZLandscapeBuilder builder;
  // All of it lies beyond the rim: the scene has no extent and the build ends, leaving no file behind.
  try {
    Build(builder, "mapparms { size 2 texturesize 1 }\n" + Textures() + "gameparms { templatefile \"" + TemplatePath + "\" }\n");
    ADD_FAILURE() << "no failure";
  } catch (const ZString& e) {
    EXPECT_NE(std::string(e.c_str()).find("scene dimensions is 0"), std::string::npos) << e.c_str();
  }
  EXPECT_TRUE(Written().empty());
  EXPECT_TRUE(Files.empty());
  EXPECT_EQ(builder.GroundVertices_v.size(), 4u);
  EXPECT_EQ(builder.TilePixels_v.size(), 2u);
  EXPECT_TRUE(builder.GroundQuadTriangles_v.empty()); // all of it lies beyond the rim
  EXPECT_EQ(builder.GroundTriangles_v.size(), 2u);
}

TEST_F(LandscapeBuildTest, TheBuildRefusesWhatItCannotMake) {
  struct Case {
    const char* Schema;
    const char* Text;
  };
  const Case cases[] = {
      {"mapparms { size 20 }\n", "Build error: no texture size set"},
      {"mapparms { size 20 texturesize 8 }\nrespawn { pos 0 4000 }\n", "Build error: respawn 0 at ("},
  };
  for (const Case& c : cases) {
    ZLandscapeBuilder builder;
    try {
      Build(builder, c.Schema);
      ADD_FAILURE() << c.Schema;
    } catch (const ZString& e) {
      EXPECT_EQ(std::string(e.c_str()).rfind(c.Text, 0), 0u) << e.c_str();
    }
  }
}

// The schema with one piece of its text replaced.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The templates are opened as the schema names them; only the name tables are looked up in the data path.
TEST_F(LandscapeBuildTest, TemplatesAreOpenedAsNamed) {
  Folder.Write("data/plscripts/tpl.py", "Entry = (%.1f, %.1f)\n");
  Folder.Write("data/plscripts/water_tpl", "# water over %s\n");
  Folder.Write("data/plscripts/models.tt", "box | \"a box\"\r\n");
  std::string schema = Replaced(Schema(""), "datapath \"" + Folder.Path() + "\"", "datapath data/plscripts");
  schema = Replaced(schema, "templatefile \"" + TemplatePath + "\"", "templatefile data/plscripts/tpl.py");
  schema = Replaced(schema, "waterparms { texture water", "waterparms { mtl data/plscripts/water_tpl texture water");
  ZLandscapeBuilder builder;
  try {
    Build(builder, schema);
  } catch (const ZString& e) {
    FAIL() << e.c_str();
  }
  const std::map<std::string, std::string> files = Written();
  EXPECT_EQ(files.at("data/maps/map_1.py").rfind("Entry = (", 0), 0u);
  const std::string water = std::to_string(builder.FirstWaterTile);
  for (const char* variant : {"opaque", "alpha"})
    EXPECT_EQ(files.at("data/materials/map_1_mtl_" + water + "_" + variant + ".py"), "# water over map_1_" + water + ".tex\n");
  EXPECT_EQ(files.at("data/materials/map_1_mtl_0_opaque.py").rfind("import globalscript\n", 0), 0u);
}

// What a schema names is read up to a size: a shape or layer image up to the largest bitmap, a template up to
// 1 MiB; a longer file ends the build with a line that says so. The long files are sparse.
TEST_F(LandscapeBuildTest, WhatTheSchemaNamesIsReadUpToItsLimit) {
  auto longFile = [this](const char* name, std::uintmax_t size) {
    const std::string path = Folder.Write(name, "");
    std::filesystem::resize_file(path, size);
    return path;
  };
  const std::string shape = longFile("endless.bmp", ZLandscapeBmp::MaxFileBytes + 1);
  int width = 0, height = 0, bytesPerPixel = 0;
  std::vector<std::uint8_t> pixels;
  try {
    ZLandscapeBuilder::LoadBmp(shape.c_str(), width, height, bytesPerPixel, pixels);
    ADD_FAILURE() << "no failure";
  } catch (const ZString& e) {
    EXPECT_EQ(std::string(e.c_str()), "Build error: the shape '" + shape + "' is larger than the largest bitmap (8192 x 8192)\n");
  }
  EXPECT_TRUE(pixels.empty());
  // A folder of a shape's name is a shape that cannot be read, not a long one.
  std::filesystem::create_directories(Folder.File("folder.bmp"));
  EXPECT_EQ(ZLandscapeBuilder::LoadBmp(Folder.File("folder.bmp").c_str(), width, height, bytesPerPixel, pixels), -1);

  const std::string longTemplate = longFile("long_tpl", ZLandscapeBuilder::MaxTemplateBytes + 1);
  const std::string fits = longFile("fits_tpl", ZLandscapeBuilder::MaxTemplateBytes);
  const std::string small = Folder.Write("small_tpl", "# water over %s\n");
  struct Case {
    std::string Schema;
    std::string Text; // the start of the failure, or empty for a build that succeeds
  };
  const std::string tpl = "templatefile \"" + TemplatePath + "\"";
  const std::string water = "waterparms { texture water";
  const Case cases[] = {
      {Replaced(Schema(""), tpl, "templatefile \"" + longTemplate + "\""),
       "Build error: the template '" + longTemplate + "' is larger than 1048576 bytes\n"},
      {Replaced(Schema(""), water, water + " mtl \"" + longTemplate + "\""),
       "Build error: the template '" + longTemplate + "' is larger than 1048576 bytes\n"},
      {Replaced(Schema(""), water, water + " mtl \"" + small + "\""), ""},
      // A template of exactly 1 MiB is still read.
      {Replaced(Schema(""), tpl, "templatefile \"" + fits + "\""), ""},
  };
  for (const Case& c : cases) {
    ZLandscapeBuilder builder;
    try {
      Build(builder, c.Schema);
      EXPECT_TRUE(c.Text.empty()) << "no failure: " << c.Text;
    } catch (const ZString& e) {
      EXPECT_EQ(std::string(e.c_str()), c.Text);
    }
  }
}

} // namespace

namespace {

// The demo's schema with the inputs its generator writes: every section is read and the map builds.
TEST(LandscapeDemoSchema, CoastReadsEverySectionAndBuilds) {
  WhTempFolder folder;
  std::filesystem::create_directories(folder.File("data/plscripts"));
  const char* source = std::getenv("WH_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::filesystem::copy_file(std::string(source) + "/demo/data/plscripts/coast.pls", folder.File("data/plscripts/coast.pls"));
  const std::string command = std::string(WH_LANDSCAPE_GENERATOR) + " " + folder.File("data");
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  ZLandscapeBuilder builder;
  builder.SetTexturizerLibrary(WH_TEXTURIZER);
  WhBoxLoader loader;
  builder.SetObjectLoader(&loader);
  std::vector<ZString> files;
  {
    // The builder seeds its heights from the clock: a fixed time makes one coast
    // every run, and this one has water (some times make a coast without any).
    WhManualClock clock;
    clock.Now = 5000LL * 1000000;
    WhScopedClock use(&clock);
    ZSRand(1);
    ZLandscapeBuilder::NoiseTables().Unbuilt_b = 1;
    EXPECT_NO_THROW(builder.LoadSchema("data/plscripts/coast.pls", "coast_1", &files));
  }
  std::filesystem::current_path(previous);

  EXPECT_EQ(builder.GridSize, 96);
  EXPECT_EQ(builder.Schema.TextureFiles_v.size(), 5u);
  EXPECT_EQ(builder.Schema.TerrainMappings_v.size(), 3u);
  EXPECT_EQ(builder.Respawns_v.size(), 5u);
  EXPECT_EQ(builder.HeightShapes_v.size(), 3u);
  EXPECT_EQ(builder.NameTable.size(), 4u);
  EXPECT_EQ(builder.Groups_v.size(), 3u);
  EXPECT_EQ(builder.Lights_vp.size(), 3u);
  EXPECT_EQ(builder.GameParms.DynLightRadius, 12);
  EXPECT_EQ(builder.Fog.Enabled, 1u);
  ASSERT_EQ(builder.GroundVertices_v.size(), 4u * 95u * 95u);
  EXPECT_GT(builder.FirstWaterTile, 1);                 // the layer images were found
  EXPECT_LE(builder.FirstWaterTile, 128);
  EXPECT_EQ(builder.TilePixels_v.size(), static_cast<size_t>(builder.FirstWaterTile) + 1);
  EXPECT_FALSE(builder.GroundQuadTriangles_v.empty());
  EXPECT_FALSE(builder.WaterQuadTriangles_v.empty());
  int shapes = 0;
  for (int i = 0; i < 96 * 96; ++i) shapes += builder.CellMarks_p[static_cast<size_t>(i)] == ZLandscapeMark_Shape ? 1 : 0;
  EXPECT_GT(shapes, 0); // the bitmaps were found and stamped
  // The respawns' models and the groups' sets from the name table; the reeds stand on the water.
  std::map<std::string, int> placed;
  for (const ZLandscapePlacedObject& o : builder.PlacedObjects_v) {
    ++placed[o.Key.c_str()];
    EXPECT_EQ(o.Layer, std::string(o.Key.c_str()) == "reed01" ? 1 : 0) << o.Key.c_str();
  }
  EXPECT_GT(placed["pine01"], 10);
  EXPECT_GT(placed["rock01"], 0);
  for (const auto& [key, count] : placed) EXPECT_EQ(builder.NameTable.count(key.c_str()), 1u) << key;
}

} // namespace
