// A mesh's per-vertex lighting on the tool's meshes: the combining arithmetic
// with real lights placed one unit above a vertex, what each relight writes and
// clears, sub-object children left unlit, the light grid of a small lighting
// file giving filed meshes their cell lighting, and a lit container that goes
// away leaving no pointer behind in the light.
#include "tests/fixtures/WhLightingFileWriter.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

std::uint32_t Packed(int r, int g, int b, int a = 255) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
         static_cast<std::uint32_t>(a) << 24;
}

// Channel values x 127 truncated: 64.5 / 127 gives 64, -10.5 / 127 gives -10.
const float C64 = 64.5f / 127.0f, C100 = 100.5f / 127.0f, CMinus10 = -10.5f / 127.0f;

class ZGraphObjectLightingTest : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
  void TearDown() override {
    for (ZGraphObject* mesh : Meshes) mesh->Release();
    for (ZMaterial* m : Materials) m->Release();
  }
  // The tool's mesh; its sub-meshes get materials of their own that receive lighting.
  ZGraphObject* Mesh(const char* name) {
    ZChunkFile file(Folder.Write(name, WhToolMesh(name)).c_str(), ZChunkFile_Read, false);
    ZGraphObject* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    EXPECT_NE(mesh, nullptr) << name;
    if (mesh == nullptr) return nullptr;
    for (int i = 0; i < static_cast<int>(mesh->GetSubMeshes().size()); ++i) mesh->SetMeshMaterial(i, NewMaterial(true));
    Meshes.push_back(mesh);
    return mesh;
  }
  ZMaterial* NewMaterial(bool receives) {
    ZMaterial* m = new ZMaterial("lit");
    m->AddPass();
    m->RecieveLighting = receives;
    Materials.push_back(m);
    return m;
  }
  // The first vertex of the mesh whose normal points up.
  static int UpVertex(ZGraphObject* mesh) {
    const ZGraphObject::RenderData* data = mesh->PeekRenderData();
    for (std::size_t v = 0; v < data->Normals_v.size(); ++v)
      if (data->Normals_v[v].y > 0.99f) return static_cast<int>(v);
    return -1;
  }
  // An omni light one unit above vertex v reaching nothing farther: with the
  // vertex's normal pointing at it, each channel gives colour x 127.
  std::unique_ptr<ZLight> LightAbove(ZGraphObject* mesh, int v, float r, float g, float b) {
    auto light = std::make_unique<ZLight>();
    const ZVector3 p = mesh->GetVertexPosition(v);
    light->SetType(ZLight::omni);
    light->SetLocalPosition(p.x, p.y + 1.0f, p.z);
    light->SetRange(1.0f);
    light->SetColor(r, g, b);
    return light;
  }
  static std::uint32_t Colour(ZGraphObject* mesh, int v) {
    return mesh->PeekRenderData()->Vertices_v[static_cast<std::size_t>(v)].Color;
  }

  WhTempFolder Folder;
  std::vector<ZGraphObject*> Meshes;
  std::vector<ZMaterial*> Materials;
};

TEST_F(ZGraphObjectLightingTest, TheSumOfTheLightsTimesTwiceTheBaseColour) {
  struct Light {
    float R, G, B;
  };
  const struct Case {
    const char* Name;
    std::uint32_t Base;
    std::vector<Light> Lights;
    bool Receives;
    std::uint32_t Expected;
  } cases[] = {
      // 64 x 200 x 2 / 255 = 100, 127 x 100 x 2 / 255 = 99, -10 x 50 x 2 / 255 = -3 limited to 0.
      {"one light", Packed(200, 100, 50, 0x80), {{C64, 1.0f, CMinus10}}, true, Packed(100, 99, 0, 0x80)},
      {"two lights over the top", Packed(255, 10, 0), {{C100, 0, 0}, {C100, 0, 0}}, true, Packed(255, 0, 0)},
      {"a light and a darker one", Packed(255, 255, 255), {{C100, C100, C100}, {CMinus10, 0, -1.0f}}, true,
       Packed(180, 200, 0)},
      {"no lights: black", Packed(200, 100, 50, 0x40), {}, true, Packed(0, 0, 0, 0x40)},
      {"a material without lighting", Packed(200, 100, 50), {{C64, 1.0f, CMinus10}}, false, Packed(200, 100, 50)},
  };
  for (const Case& c : cases) {
    ZGraphObject* mesh = Mesh("cube");
    ASSERT_NE(mesh, nullptr);
    const int v = UpVertex(mesh);
    ASSERT_GE(v, 0);
    mesh->SetMeshMaterial(0, NewMaterial(c.Receives));
    mesh->SetVertexColorPacked(v, c.Base);
    std::vector<std::unique_ptr<ZLight>> lights;
    for (const Light& l : c.Lights) {
      lights.push_back(LightAbove(mesh, v, l.R, l.G, l.B));
      mesh->AddLight(lights.back().get());
    }
    EXPECT_EQ(mesh->GetLightMap().size(), c.Lights.size()) << c.Name;
    mesh->RelightVertices();
    EXPECT_EQ(Colour(mesh, v), c.Expected) << c.Name;
    EXPECT_EQ(mesh->GetVertexColor(v), c.Base) << c.Name; // the base colour stays for the next relight
    for (auto& light : lights) mesh->RemoveLight(light.get());
    EXPECT_TRUE(mesh->GetLightMap().empty()) << c.Name;
  }
}

TEST_F(ZGraphObjectLightingTest, EachRelightWritesItsArrayAndClearsOnlyItsFlag) {
  ZGraphObject* mesh = Mesh("cube");
  ASSERT_NE(mesh, nullptr);
  const int v = UpVertex(mesh);
  mesh->SetVertexColorPacked(v, Packed(255, 255, 255));
  ZVertex* scratch = mesh->GetScratchBuffer();
  ASSERT_NE(scratch, nullptr);
  std::unique_ptr<ZLight> light = LightAbove(mesh, v, C64, C64, C64);
  mesh->ClearFlags(GO_INVALID_VERTEX_LIGHTING);
  mesh->AddLight(light.get());
  EXPECT_EQ(mesh->GetAllFlags() & GO_INVALID_VERTEX_LIGHTING, GO_INVALID_VERTEX_LIGHTING);

  const std::uint32_t lit = Packed(128, 128, 128);
  mesh->RelightScratch();
  EXPECT_EQ(mesh->GetAllFlags() & GO_INVALID_VERTEX_LIGHTING, 0x5000u);
  EXPECT_EQ(scratch[v].Color, lit);
  EXPECT_EQ(Colour(mesh, v), Packed(255, 255, 255)); // the vertex array waits for its own relight
  mesh->RelightVertices();
  EXPECT_EQ(mesh->GetAllFlags() & GO_INVALID_VERTEX_LIGHTING, 0x4000u);
  EXPECT_EQ(Colour(mesh, v), lit);
  mesh->RelightStaticBuffer(); // no static buffer yet: only the flag
  EXPECT_EQ(mesh->GetAllFlags() & GO_INVALID_VERTEX_LIGHTING, 0u);

  // Removing the light puts all three out of date again; the cell-lighting flag is not touched.
  mesh->ClearFlags(GO_INVALID_CELL_LIGHTING);
  mesh->RemoveLight(light.get());
  EXPECT_EQ(mesh->GetAllFlags() & (GO_INVALID_VERTEX_LIGHTING | GO_INVALID_CELL_LIGHTING), GO_INVALID_VERTEX_LIGHTING);
}

TEST_F(ZGraphObjectLightingTest, SubObjectChildrenStayUnlitAndTheContainerOnlyPassesTheLightOn) {
  ZGraphObject* mesh = Mesh("subobject");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetNumberOfChildren(), 3);
  auto* child = static_cast<ZGraphObject*>(mesh->GetChild(0));
  std::vector<std::uint32_t> before;
  for (const ZVertex& vertex : child->PeekRenderData()->Vertices_v) before.push_back(vertex.Color);
  ZLight light;
  light.SetType(ZLight::omni);
  light.SetColor(1, 1, 1);
  light.SetLocalPosition(0, 2, 0);
  mesh->AddLight(&light);
  // The children have the light (they are told when it goes) but nothing of theirs is lit.
  EXPECT_EQ(child->GetLightMap().count(&light), 1u);
  child->RelightVertices();
  std::vector<std::uint32_t> after;
  for (const ZVertex& vertex : child->PeekRenderData()->Vertices_v) after.push_back(vertex.Color);
  EXPECT_EQ(after, before);
  mesh->RemoveLight(&light);
  EXPECT_EQ(child->GetLightMap().count(&light), 0u);
}

TEST_F(ZGraphObjectLightingTest, AChildDetachedFromALitParentOutlivesTheLight) {
  ZGraphObject* mesh = Mesh("subobject");
  ASSERT_NE(mesh, nullptr);
  auto* child = static_cast<ZGraphObject*>(mesh->GetChild(0));
  auto* light = new ZLight();
  light->SetType(ZLight::omni);
  mesh->AddLight(light);
  ASSERT_EQ(child->GetLightMap().count(light), 1u);
  child->AddRef();
  mesh->RemoveChild(child); // the light does not list the child, so it cannot tell it
  light->Release();         // the light goes first
  child->Release();         // the child's end must not reach the freed light (ASan)
}

// A scene whose landscape holds no terrain, only the objects filed in it.
class ZCellLightingTest : public ZGraphObjectLightingTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZGraphObjectLightingTest::SetUp());
    Tree = Scene.MakeLandscape();
  }
  // A 4 x 4 x 4 grid over (-2, -2, -2) to (2, 2, 2) for no terrain vertices, every colour the same.
  bool LoadGrid(std::uint32_t colour) {
    const float low[3] = {-2, -2, -2}, high[3] = {2, 2, 2};
    const std::string file = WhWriteLightingFile(WhLightGridSpec(4, 4, 4, low, high, [&](int, int, int, int) { return colour; }));
    return Tree->LoadLightingData(std::vector<unsigned char>(file.begin(), file.end()));
  }
  ZGraphObject* Filed(const char* name) {
    ZGraphObject* mesh = Mesh(name);
    if (mesh != nullptr) Scene.InsertGraphObject(mesh, 0);
    return mesh;
  }
  ZScene Scene;
  ZQuadTree* Tree = nullptr;
};

TEST_F(ZCellLightingTest, TheGridLightsFiledMeshesAndWithoutOneTheyAreDark) {
  ZGraphObject* mesh = Filed("twomat");
  ASSERT_NE(mesh, nullptr);
  mesh->SetMeshMaterial(1, NewMaterial(false)); // the pyramid keeps its colours
  const ZGraphObject::SubMesh& plate = mesh->GetSubMeshes()[0];
  const ZGraphObject::SubMesh& pyramid = mesh->GetSubMeshes()[1];
  for (int v = 0; v < mesh->GetNumbefOfVerts(); ++v) mesh->SetVertexColorPacked(v, Packed(255, 200, 100, 0x90));

  // No lighting file: no cell lighting and nothing said.
  const int asserts = ZAssertionCount();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(mesh->UpdateCellLighting(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ZAssertionCount(), asserts);
  mesh->RelightVertices();
  EXPECT_EQ(Colour(mesh, plate.FirstVertex), Packed(0, 0, 0, 0x90));

  // A constant grid samples about half its colour: 0x80 gives 64, and 64 x 2 x base / 255 is about half the base.
  ASSERT_TRUE(LoadGrid(0x00808080u));
  mesh->InvalidateWorldMatrix();
  EXPECT_TRUE(mesh->GetFlags(GO_INVALID_CELL_LIGHTING));
  EXPECT_TRUE(mesh->UpdateCellLighting(nullptr));
  ASSERT_EQ(mesh->GetLightMap().count(nullptr), 1u);
  mesh->RelightVertices();
  // The sample at each vertex (close to 64 per channel, less where the sampling's sum truncates) times 2 x base / 255.
  auto cell = [&](int v) {
    const ZVector3 n = mesh->PeekRenderData()->Normals_v[static_cast<std::size_t>(v)];
    const int c = static_cast<int>(Tree->SampleLightGrid(mesh->GetVertexPosition(v), n) & 0xFFu);
    EXPECT_NEAR(c, 64, 3);
    return c;
  };
  for (int v = plate.FirstVertex; v < plate.FirstVertex + plate.VertexCount; ++v) {
    const int c = cell(v);
    EXPECT_EQ(Colour(mesh, v), Packed(c * 2, c * 200 * 2 / 255, c * 100 * 2 / 255, 0x90)) << v;
  }
  for (int v = pyramid.FirstVertex; v < pyramid.FirstVertex + pyramid.VertexCount; ++v)
    EXPECT_EQ(Colour(mesh, v), Packed(255, 200, 100, 0x90)) << v;

  // A light adds to the cell lighting and is taken away again.
  const int up = plate.FirstVertex;
  std::unique_ptr<ZLight> light = LightAbove(mesh, up, 32.5f / 127.0f, 0, -1.0f);
  mesh->AddLight(light.get());
  mesh->RelightVertices();
  const int c = cell(up);
  EXPECT_EQ(Colour(mesh, up), Packed((c + 32) * 2, c * 200 * 2 / 255, 0, 0x90)); // blue: c - 127 is below 0
  mesh->RemoveLight(light.get());
  mesh->RelightVertices();
  EXPECT_EQ(Colour(mesh, up), Packed(c * 2, c * 200 * 2 / 255, c * 100 * 2 / 255, 0x90));
}

TEST_F(ZCellLightingTest, APointOrNormalThatIsNotFiniteSaysSoAndFails) {
  ZGraphObject* mesh = Filed("cube");
  ASSERT_NE(mesh, nullptr);
  mesh->SetName("box");
  ASSERT_TRUE(LoadGrid(0x00808080u));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  mesh->SetVertexPosition(0, ZVector3(nan, 0, 0));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mesh->UpdateCellLighting(nullptr));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("UpdateCellLighting crash, pt:", 0), 0u) << out;
  EXPECT_NE(out.find("\nnm:"), std::string::npos) << out;
  EXPECT_NE(out.find("\nname:box\n"), std::string::npos) << out;

  // Outside a scene the update reports the missing scene and does nothing.
  ZGraphObject* loose = Mesh("cube");
  ASSERT_NE(loose, nullptr);
  const int asserts = ZAssertionCount();
  EXPECT_FALSE(loose->UpdateCellLighting(nullptr));
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  EXPECT_TRUE(loose->GetLightMap().empty());
}

TEST_F(ZCellLightingTest, ALitContainerThatGoesLeavesTheLight) {
  ZGraphObject* mesh = Filed("subobject");
  ASSERT_NE(mesh, nullptr);
  ZLight* light = new ZLight();
  light->SetType(ZLight::omni);
  light->SetRange(50.0f);
  Scene.AddGraphObjectBase(light);
  light->Update();
  // The terrain's spanning root is reached too.
  ASSERT_EQ(light->GetLitObjects(), (std::vector<ZGraphObjectBase*>{Tree->Root_p, mesh}));
  mesh->AddRef();
  mesh->DetachFromParent();
  Meshes.clear();
  mesh->Release();
  mesh->Release(); // the last reference: the mesh goes and tells the light
  EXPECT_EQ(light->GetLitObjects(), std::vector<ZGraphObjectBase*>{Tree->Root_p}); // only the terrain is left
  light->Release();
}

} // namespace
