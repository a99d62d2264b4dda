// The terrain's lighting without a display: lighting files read into a
// hand-built tree of two nodes over eight vertices (good files, and files that
// are wrong in one way each), the static buffer they fill, the nodes' dynamic
// light offsets and the three ways of applying them, and the light grid's
// sampling.
#include "core/ZAssert.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhLightingFileWriter.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZLightTestObjects.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t VertexCount = 8;
constexpr std::uint32_t BaseColour = 0x8032C880u; // alpha 0x80, blue 50, green 200, red 128
constexpr std::uint32_t StaticLight = 0x00646464u; // 100 in each channel

std::uint8_t Channel(std::uint32_t packed, int index) { return static_cast<std::uint8_t>(packed >> (8 * index)); }

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

WhLightingFileSpec GoodFile(const char* magic) {
  const float minimum[3] = {1, 1, 1}, maximum[3] = {3, 3, 3};
  WhLightingFileSpec spec = WhLightGridSpec(4, 4, 4, minimum, maximum, [](int, int, int, int) { return 0xC8C8C8u; });
  spec.Magic = magic;
  spec.VertexCount = VertexCount;
  spec.LightColors.assign(VertexCount, StaticLight);
  return spec;
}

// Eight vertices along x, facing up; node a holds 0 to 3 with a material that
// receives lighting, node b holds 4 to 7 with one that does not.
class ZTerrainLightingTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    for (std::uint32_t i = 0; i < VertexCount; ++i) {
      Tree->Vertices_v.push_back(ZVertex{float(i), 0.0f, 0.0f, BaseColour, 0, 0, 0, 0});
      Tree->Normals_v.emplace_back(0.0f, 1.0f, 0.0f);
      Tree->BaseColors_v.push_back(BaseColour);
    }
    Buffer = new ZMemoryVertexBuffer(VertexCount * sizeof(ZVertex));
    Tree->Verts_p = Buffer;
    Root = new ZQuadTreeNode(Tree, Tree);
    Root->Box = ZAxisAlignedBox(ZVector3(-1, -2, -1), ZVector3(9, 4, 1));
    Tree->Root_p = Root;
    A = new ZQuadTreeNode(Root, Tree);
    B = new ZQuadTreeNode(Root, Tree);
    Root->SetChildNode(0, A);
    Root->SetChildNode(1, B);
    ZMaterial* lit = new ZMaterial("lit");
    ZMaterial* unlit = new ZMaterial("unlit");
    unlit->RecieveLighting = false;
    A->AddBatch(0, ZQuadTreeBatch{0, 4, 0, 6, lit, nullptr});
    B->AddBatch(0, ZQuadTreeBatch{4, 4, 6, 6, unlit, nullptr});
  }
  void TearDown() override { Tree->Release(); }

  // A light of the given strength one unit above vertex 0 (reaching only it).
  void Light(ZLight& light, float strength) {
    light.SetType(ZLight::omni);
    light.SetRange(1.0f);
    light.SetColor(strength, strength, strength);
    light.SetLocalPosition(0, 1, 0);
  }

  ZQuadTree* Tree = new ZQuadTree();
  ZMemoryVertexBuffer* Buffer = nullptr;
  ZQuadTreeNode* Root = nullptr;
  ZQuadTreeNode* A = nullptr;
  ZQuadTreeNode* B = nullptr;
  ZConsoleSceneEnvironment Environment;
};

TEST_F(ZTerrainLightingTest, GoodFilesFillTheStaticBufferAndTheGrid) {
  for (const char* magic : {"LT2", "LT3"}) {
    const std::string file = WhWriteLightingFile(GoodFile(magic));
    WhWriteFuzzSeed("lighting", std::string("good-") + magic, file);
    ASSERT_TRUE(Tree->LoadLightingData(Bytes(file))) << magic;
    EXPECT_EQ(Tree->LightColors_v, std::vector<std::uint32_t>(VertexCount, StaticLight));
    // An LT2 file's grid spans the root node's box; an LT3 file gives its own.
    const bool two = std::string(magic) == "LT2";
    EXPECT_EQ(Tree->LightGridMin, two ? Root->Box.Min : ZVector3(1, 1, 1)) << magic;
    EXPECT_EQ(Tree->LightGridMax, two ? Root->Box.Max : ZVector3(3, 3, 3)) << magic;
    EXPECT_EQ(Tree->LightGridDims[0], 4u);
    EXPECT_FLOAT_EQ(Tree->LightGridScale[0], two ? 0.2f : 1.0f);
    EXPECT_FLOAT_EQ(Tree->LightGridScale[1], two ? 2.0f / 6.0f : 1.0f);
    // Additive: base + static light, each limited to 255; the vertex's alpha kept.
    for (std::uint32_t v = 0; v < VertexCount; ++v) {
      const std::uint32_t c = Buffer->Vertex(v).Color;
      EXPECT_EQ(Channel(c, 0), 228);
      EXPECT_EQ(Channel(c, 1), 255);
      EXPECT_EQ(Channel(c, 2), 150);
      EXPECT_EQ(Channel(c, 3), 0x80);
      EXPECT_EQ(Buffer->Vertex(v).PosX, float(v));
    }
  }
}

TEST_F(ZTerrainLightingTest, BadFilesChangeNothing) {
  ASSERT_TRUE(Tree->LoadLightingData(Bytes(WhWriteLightingFile(GoodFile("LT3")))));
  const std::vector<std::uint32_t> colours = Tree->LightColors_v;
  const ZLightGridCell cell = Tree->LightGridCells_p[5];

  struct Case {
    std::string Name;
    std::string File;
    bool MessageBox;
  };
  std::vector<Case> cases;
  WhLightingFileSpec spec = GoodFile("LT4");
  cases.push_back({"bad-magic", WhWriteLightingFile(spec), false});
  spec = GoodFile("LT3");
  spec.VertexCount = VertexCount + 1;
  spec.LightColors.push_back(0);
  cases.push_back({"wrong-count", WhWriteLightingFile(spec), true});
  for (std::uint32_t huge : {0xFFFFFFFFu, 65536u}) {
    spec = GoodFile("LT3");
    spec.Dims[0] = spec.Dims[1] = spec.Dims[2] = huge;
    cases.push_back({"huge-" + std::to_string(huge), WhWriteLightingFile(spec), false});
  }
  spec = GoodFile("LT3");
  const std::string good = WhWriteLightingFile(spec);
  for (std::size_t offset : WhLightingFieldOffsets(spec)) {
    cases.push_back({"cut-at-" + std::to_string(offset), good.substr(0, offset), false});
    cases.push_back({"cut-into-" + std::to_string(offset), good.substr(0, offset + 1), false});
  }
  cases.push_back({"cut-before-end", good.substr(0, good.size() - 1), false});

  for (const Case& c : cases) {
    WhWriteFuzzSeed("lighting", c.Name, c.File);
    Environment.Lines.clear();
    const int boxes = WhMessageBoxCount();
    EXPECT_FALSE(Tree->LoadLightingData(Bytes(c.File))) << c.Name;
    if (c.MessageBox) {
      EXPECT_EQ(WhMessageBoxCount(), boxes + 1) << c.Name;
      EXPECT_EQ(WhLastMessageBox().Text, "vertex count mismatch.");
      EXPECT_TRUE(Environment.Lines.empty());
    } else {
      EXPECT_EQ(WhMessageBoxCount(), boxes) << c.Name;
      EXPECT_EQ(Environment.Lines, std::vector<std::string>{"invalid .lt file format."}) << c.Name;
    }
    EXPECT_EQ(Tree->LightColors_v, colours) << c.Name;
    EXPECT_EQ(Tree->LightGridDims[2], 4u) << c.Name;
    EXPECT_EQ(Tree->LightGridCells_p[5].Point, cell.Point) << c.Name;
  }
}

TEST_F(ZTerrainLightingTest, WithoutAFileTheBufferHoldsTheLoadedVertices) {
  WhTempFolder folder;
  ASSERT_TRUE(Tree->LoadLightingData(Bytes(WhWriteLightingFile(GoodFile("LT3")))));
  EXPECT_TRUE(Tree->LoadLightingFile(folder.File("none.lt")));
  EXPECT_TRUE(Tree->LightColors_v.empty());
  EXPECT_EQ(Tree->LightGridDims[0], 4u); // the grid stays as it was
  for (std::uint32_t v = 0; v < VertexCount; ++v) EXPECT_EQ(Buffer->Vertex(v).Color, BaseColour);
}

TEST_F(ZTerrainLightingTest, AFailedFirstLoadStillFillsTheBuffer) {
  WhLightingFileSpec spec = GoodFile("LT3");
  spec.Magic = "XYZ";
  EXPECT_FALSE(Tree->LoadLightingData(Bytes(WhWriteLightingFile(spec))));
  EXPECT_EQ(Buffer->Locks, 1);
  for (std::uint32_t v = 0; v < VertexCount; ++v) EXPECT_EQ(Buffer->Vertex(v).Color, BaseColour);
  // Later failures leave the buffer alone.
  EXPECT_FALSE(Tree->LoadLightingData(Bytes(WhWriteLightingFile(spec))));
  EXPECT_EQ(Buffer->Locks, 1);
}

TEST_F(ZTerrainLightingTest, LoadLightingReadsTheScenesFileFromTheMapsFolder) {
  WhTempFolder folder;
  folder.Write("data/maps/isle.lt", WhWriteLightingFile(GoodFile("LT3")));
  ZScene scene;
  scene.SetName("isle");
  Tree->SetScene(&scene);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const bool loaded = Tree->LoadLighting();
  std::filesystem::current_path(previous);
  Tree->SetScene(nullptr);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(Tree->LightColors_v.size(), VertexCount);
}

TEST_F(ZTerrainLightingTest, NodesMultiplyTheirBaseByStaticAndDynamicLight) {
  ASSERT_TRUE(Tree->LoadLightingData(Bytes(WhWriteLightingFile(GoodFile("LT3")))));
  ZLight bright, dark;
  Light(bright, 10.5f / 127.0f); // +10 at vertex 0
  Light(dark, -1.0f);            // -127
  A->ClearFlags(ZQuadTreeNode::LightingBits);
  A->AddLight(&bright);
  EXPECT_EQ(A->GetAllFlags() & ZQuadTreeNode::LightingBits, ZQuadTreeNode::LightingBits);
  ASSERT_NE(A->GetLightArray(&bright), nullptr);
  EXPECT_EQ(A->GetLightArray(&bright)->at(0), 0xFF0A0A0Au);
  A->ApplyLightsToVertices();
  // base x (static + 2 x offsets) / 255: 128 x 120 / 255 = 60 at the lit vertex, 128 x 100 / 255 = 50 elsewhere.
  const std::uint32_t lit = Tree->Vertices_v[0].Color, plain = Tree->Vertices_v[1].Color;
  EXPECT_EQ(lit, 0x80175E3Cu);   // 60, 94, 23
  EXPECT_EQ(plain, 0x80134E32u); // 50, 78, 19
  EXPECT_EQ(Tree->Vertices_v[4].Color, BaseColour); // node b's material receives no lighting
  B->AddLight(&bright);
  B->ApplyLightsToVertices();
  EXPECT_EQ(Tree->Vertices_v[4].Color, BaseColour);

  // A darkening light larger than the static light clamps to 0.
  A->AddLight(&dark);
  A->ApplyLightsToVertices();
  EXPECT_EQ(Tree->Vertices_v[0].Color, 0x80000000u);

  // Removing a light frees its offsets and marks the lighting stale.
  A->ClearFlags(ZQuadTreeNode::LightingBits);
  A->RemoveLight(&dark);
  EXPECT_EQ(A->GetLightArray(&dark), nullptr);
  EXPECT_EQ(A->GetAllFlags() & ZQuadTreeNode::LightingBits, ZQuadTreeNode::LightingBits);
  A->ApplyLightsToVertices();
  EXPECT_EQ(Tree->Vertices_v[0].Color, lit);
  A->RemoveLight(&bright);
  B->RemoveLight(&bright);
}

TEST_F(ZTerrainLightingTest, WithoutAFileLightsAddToTheLoadedColours) {
  ZLight light;
  Light(light, 10.5f / 127.0f);
  A->AddLight(&light);
  A->ApplyLightsToVertices();
  // The static term is full light: 128 x (255 + 20) / 255 = 138; unlit vertices keep their colour.
  EXPECT_EQ(Channel(Tree->Vertices_v[0].Color, 0), 138);
  EXPECT_EQ(Tree->Vertices_v[1].Color, BaseColour);
  A->RemoveLight(&light);
}

TEST_F(ZTerrainLightingTest, EachApplicationWritesItsArrayAndClearsOnlyItsBit) {
  ASSERT_TRUE(Tree->LoadLightingData(Bytes(WhWriteLightingFile(GoodFile("LT3")))));
  ZQuadTreeBatch& batch = A->BatchLayers[0][0];
  batch.Vertices_p = ZQuadTreeBatch::AllocateCopy(batch.VertexCount);
  for (std::uint32_t i = 0; i < batch.VertexCount; ++i) batch.Vertices_p[i] = Tree->Vertices_v[i];
  const std::uint32_t expected = 0x80134E32u; // 50, 78, 19

  A->SetFlags(ZQuadTreeNode::LightingBits);
  A->ApplyLightsToBuffer();
  EXPECT_EQ(Buffer->Vertex(1).Color, expected);
  EXPECT_EQ(Buffer->Locks, Buffer->Unlocks);
  EXPECT_EQ(A->GetAllFlags() & ZQuadTreeNode::LightingBits, 0x3000u);
  A->ApplyLightsToBatchCopies();
  EXPECT_EQ(batch.Vertices_p[1].Color, expected);
  EXPECT_EQ(A->GetAllFlags() & ZQuadTreeNode::LightingBits, 0x3000u);
  EXPECT_EQ(Tree->Vertices_v[1].Color, BaseColour);
  A->ApplyLightsToVertices();
  EXPECT_EQ(Tree->Vertices_v[1].Color, expected);
  EXPECT_EQ(A->GetAllFlags() & ZQuadTreeNode::LightingBits, 0x2000u);
}

TEST_F(ZTerrainLightingTest, ArraysSpanBatchesOutOfOrder) {
  ZQuadTreeNode* node = new ZQuadTreeNode(Root, Tree);
  Root->SetChildNode(2, node);
  node->AddBatch(0, ZQuadTreeBatch{6, 2, 0, 3, new ZMaterial("late"), nullptr});
  node->AddBatch(1, ZQuadTreeBatch{1, 3, 0, 3, new ZMaterial("early"), nullptr});
  EXPECT_EQ(node->FirstVertex, 1u);
  EXPECT_EQ(node->VertexCount, 7u);
  ZLight light;
  light.SetType(ZLight::omni);
  light.SetColor(1, 1, 1);
  light.SetLocalPosition(7, 1, 0);
  light.SetRange(1);
  node->AddLight(&light);
  EXPECT_EQ(node->GetLightArray(&light)->at(7 - 1), 0xFF7F7F7Fu);
  node->ApplyLightsToVertices();
  EXPECT_EQ(Channel(Tree->Vertices_v[7].Color, 0), 255);
  EXPECT_EQ(Tree->Vertices_v[0].Color, BaseColour); // outside every batch
  node->RemoveLight(&light);
}

TEST_F(ZTerrainLightingTest, ANodeThatGoesLeavesTheLightsThatReachIt) {
  ZLight light;
  Light(light, 1.0f);
  light.LitObjects = {A, B};
  A->AddLight(&light);
  B->AddLight(&light);
  Root->SetChildNode(0, nullptr); // deletes node a
  A = nullptr;
  EXPECT_EQ(light.LitObjects, (std::vector<ZGraphObjectBase*>{B}));
  B->RemoveLight(&light);
  light.LitObjects.clear();
}

// A 4 x 4 x 4 grid from (1, 1, 1) to (3, 3, 3): cell (i, j, k) stands at (i, j, k).
class ZLightGridTest : public testing::Test {
protected:
  void Load(const std::function<std::uint32_t(int, int, int, int)>& colour) {
    const float minimum[3] = {1, 1, 1}, maximum[3] = {3, 3, 3};
    const std::string file = WhWriteLightingFile(WhLightGridSpec(4, 4, 4, minimum, maximum, colour));
    WhWriteFuzzSeed("lighting", "grid", file);
    ASSERT_TRUE(Tree.LoadLightingData(Bytes(file)));
  }
  ZQuadTree Tree; // an empty holder: no vertices, no static buffer
};

TEST_F(ZLightGridTest, TheNormalPicksTheDirectionEntry) {
  Load([](int, int, int, int entry) { return static_cast<std::uint32_t>(entry * 8); });
  struct {
    ZVector3 Normal;
    int Entry;
  } cases[] = {{{0, 1, 0}, 16}, {{1, 0, 0}, 14}, {{0, 0, -1}, 4}, {{-1, -1, 0}, 9}, {{0.2f, 0.9f, -0.2f}, 16},
               {{1, 1, 1}, 26}, {{0, 0, 0}, 13}};
  for (const auto& c : cases)
    EXPECT_EQ(Tree.SampleLightGrid({1.5f, 1.5f, 1.5f}, c.Normal), static_cast<std::uint32_t>(c.Entry * 4))
        << c.Entry;
}

TEST_F(ZLightGridTest, AConstantGridGivesHalfItsColourInsideAndOutside) {
  Load([](int, int, int, int) { return 0x00C86828u; }); // 40, 104, 200: eighths without remainder
  const ZVector3 points[] = {{1.5f, 1.5f, 1.5f}, {2.5f, 1.5f, 2.5f}, {-50, 100, 7}, {1e30f, -1e30f, 2}};
  for (const ZVector3& p : points) EXPECT_EQ(Tree.SampleLightGrid(p, {0, 1, 0}), 0x00643414u) << p.x;
  // Points that are not finite stay inside the grid too.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::uint32_t odd = Tree.SampleLightGrid({nan, std::numeric_limits<float>::infinity(), 2}, {nan, 1, 0});
  EXPECT_EQ(odd >> 24, 0u);
}

TEST_F(ZLightGridTest, NearerCellsWeighLessThanFartherOnes) {
  // Red 200 in the cells at x = 1, 0 elsewhere: a point at x = 1.25 weighs cells 1 and 2.
  Load([](int i, int, int, int) { return i == 1 ? 200u : 0u; });
  const std::uint32_t red = Tree.SampleLightGrid({1.25f, 1.5f, 1.5f}, {0, 1, 0}) & 0xFFu;
  // The squared distances weigh cell 1 (0.25 away) 0.5625 and cell 2 (0.75 away)
  // 1.0625, four times each of 6.5: 4 x 17.3 truncated as it adds up is 68, halved 34.
  EXPECT_EQ(red, 34u);
}

TEST_F(ZLightGridTest, NoGridGivesAllBits) {
  EXPECT_EQ(Tree.SampleLightGrid({0, 0, 0}, {0, 1, 0}), 0xFFFFFFFFu);
  // A grid of fewer than two cells on an axis has nothing to sample either.
  const float minimum[3] = {0, 0, 0}, maximum[3] = {1, 1, 1};
  WhLightingFileSpec spec = WhLightGridSpec(1, 4, 4, minimum, maximum, [](int, int, int, int) { return 0xFFu; });
  ASSERT_TRUE(Tree.LoadLightingData(Bytes(WhWriteLightingFile(spec))));
  EXPECT_EQ(Tree.SampleLightGrid({0.5f, 0.5f, 0.5f}, {0, 1, 0}), 0xFFFFFFFFu);
}

} // namespace
