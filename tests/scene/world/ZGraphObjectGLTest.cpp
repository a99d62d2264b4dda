// The tool's cube drawn through the render queue on an offscreen Mesa context
// and read back: a textured face in place, a two-pass material, the shadow
// receiver pass darkening the pixels under it, and the static buffers in GL
// buffer objects drawing as system memory does and following vertex changes,
// clones sharing their buffers drawn together, a placed mesh turning in place,
// and opaque meshes, overlapping or coincident, drawing the picture of their queue order.
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/render/ZRenderGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "core/ZMathConstants.h"
#include "render/ZIndexBuffer_SysMem.h"
#include "render/ZIndexBuffer_VidMem_ARB.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZShadowMapState.h"
#include "render/ZTexture.h"
#include "render/ZVertex.h"
#include "render/ZVertexBuffer_SysMem.h"
#include "render/ZVertexBuffer_VidMem_ARB.h"
#include "render/ZVertexDeformer.h"
#include "scene/base/ZCamera.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

class ZGraphObjectGL : public ZRenderGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderGLTest::SetUp());
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    // The cube's front face (z = 1) nearest, x and y scaled by 0.8: the face covers the
    // middle of the viewport and leaves a border of the clear colour.
    ZMatrix4 projection;
    projection.m[0] = 0.8f;
    projection.m[5] = 0.8f;
    projection.m[10] = -0.1f;
    BackEnd->SetTransform(ZTransform_Projection, projection.m);
    BackEnd->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
    Mesh = LoadCube();
    ASSERT_NE(Mesh, nullptr);
  }
  void TearDown() override {
    if (Mesh != nullptr) Mesh->Release();
    for (ZMaterial* m : Materials) m->Release();
    for (ZTexture* t : Textures) t->Release();
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    ZRenderGLTest::TearDown();
  }
  ZGraphObject* LoadCube() {
    ZChunkFile file(Folder.Write("cube", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    auto* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (mesh == nullptr) return nullptr;
    mesh->SetPriority(10);
    mesh->SetInFrustum(true);
    return mesh;
  }
  void Frame(ZGraphObject* mesh) {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    mesh->AddToRenderQueue();
    FrontEnd->Flush();
  }
  // The meshes queued together in one flush, and the picture they draw one flush
  // each in that order (first), then the picture of the one flush (second).
  std::pair<std::vector<unsigned char>, std::vector<unsigned char>> QueueOrderPictures(const std::vector<ZGraphObject*>& meshes) {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    for (ZGraphObject* mesh : meshes) {
      mesh->AddToRenderQueue();
      FrontEnd->Flush();
    }
    std::vector<unsigned char> alone = Read();
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    for (ZGraphObject* mesh : meshes) mesh->AddToRenderQueue();
    FrontEnd->Flush();
    return {std::move(alone), Read()};
  }
  // Whether the mesh's static buffers are GL buffer objects (else system memory).
  static bool InBufferObjects(ZGraphObject* mesh) {
    const ZGraphObject::RenderData* data = mesh->PeekRenderData();
    if (data == nullptr || data->StaticVB_p == nullptr || data->StaticIB_p == nullptr) return false;
    const bool vb = dynamic_cast<ZVertexBuffer_VidMem_ARB*>(data->StaticVB_p->GetBuffer()) != nullptr;
    const bool ib = dynamic_cast<ZIndexBuffer_VidMem_ARB*>(data->StaticIB_p->GetBuffer()) != nullptr;
    EXPECT_EQ(vb, ib);
    if (!vb) {
      EXPECT_NE(dynamic_cast<ZVertexBuffer_SysMem*>(data->StaticVB_p->GetBuffer()), nullptr);
      EXPECT_NE(dynamic_cast<ZIndexBuffer_SysMem*>(data->StaticIB_p->GetBuffer()), nullptr);
    }
    return vb;
  }
  ZTexture* Texture(int w, int h, const std::vector<unsigned char>& rgba) {
    ZTexture* t = new ZTexture();
    EXPECT_TRUE(t->CreateFromMemory(w, h, 4, rgba.data()));
    Textures.push_back(t);
    return t;
  }
  ZMaterial* NewMaterial(ZTexture* texture) {
    ZMaterial* m = new ZMaterial("test");
    m->AddPass()->AddTextureObject(texture);
    m->RecieveLighting = false; // these meshes show their textures and passes, unlit

    Materials.push_back(m);
    return m;
  }
  void Frame() {
    Mesh->AddToRenderQueue();
    FrontEnd->Flush();
  }
  WhTempFolder Folder;
  ZRenderFrontEnd* FrontEnd = nullptr;
  ZGraphObject* Mesh = nullptr;
  std::vector<ZMaterial*> Materials;
  std::vector<ZTexture*> Textures;
};

TEST_F(ZGraphObjectGL, TheTexturedFaceLandsInPlace) {
  // Texel rows from v = 0: red, green over blue, white.
  ZTexture* t = Texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
  Mesh->SetMeshMaterial(0, NewMaterial(t));
  Frame();
  const std::vector<unsigned char> pixels = Read();
  // At the texel centres (texture coordinates 0.25 and 0.75), where linear filtering gives the texel.
  EXPECT_PIXEL_NEAR(At(pixels, 19, 19), 255, 0, 0, 12);
  EXPECT_PIXEL_NEAR(At(pixels, 44, 19), 0, 255, 0, 12);
  EXPECT_PIXEL_NEAR(At(pixels, 19, 44), 0, 0, 255, 12);
  EXPECT_PIXEL_NEAR(At(pixels, 44, 44), 255, 255, 255, 12);
  EXPECT_PIXEL_NEAR(At(pixels, 2, 2), 0, 0, 0, 4); // outside the face
  EXPECT_PIXEL_NEAR(At(pixels, 61, 32), 0, 0, 0, 4);
}

// A mesh placed away from the origin and turned step by step about its vertical
// axis stays drawn where it stands: the turn applies in its own frame, so the lit
// pixels keep their centre and the position it answers stays the placed one.
TEST_F(ZGraphObjectGL, APlacedMeshTurnsInPlace) {
  Mesh->SetMeshMaterial(0, NewMaterial(Texture(1, 1, {255, 255, 255, 255})));
  Mesh->SetScale(0.25f, 0.25f, 0.25f);
  ZMatrix4 placed = Mesh->GetWorldMatrix();
  placed.SetTranslation(ZVector3(0.5f, 0.0f, 0.0f));
  Mesh->SetWorldMatrix(placed);
  const float expectedX = (0.5f * 0.8f + 1.0f) * 0.5f * static_cast<float>(W) - 0.5f;
  for (int step = 0; step < 8; ++step) {
    SCOPED_TRACE(step);
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    Frame();
    const std::vector<unsigned char> pixels = Read();
    double sumX = 0.0, sumY = 0.0;
    int lit = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (At(pixels, x, y).R > 128) {
          sumX += x;
          sumY += y;
          ++lit;
        }
    ASSERT_GT(lit, 0);
    EXPECT_NEAR(sumX / lit, expectedX, 1.5);
    EXPECT_NEAR(sumY / lit, 0.5 * H - 0.5, 1.5);
    const ZVector3 at = Mesh->GetPosition();
    EXPECT_NEAR(at.x, 0.5f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    Mesh->Rotate(ZPi / 5.0f, 0.0f, 0.0f);
  }
}

// A deformer that moves every vertex half a unit along x.
class ZShiftDeformer : public ZVertexDeformer {
public:
  int GetType() const override { return WAVE_SIN; }
  void ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count, int,
                       ZVertexStreamSource*) const override {
    for (int i = 0; i < count; ++i) vertices[i].PosX += 0.5f;
  }
};

TEST_F(ZGraphObjectGL, ADeformingMaterialDrawsTheScratchBuffer) {
  ZMaterial* m = NewMaterial(Texture(1, 1, {0, 200, 0, 255}));
  m->Deformers_vp.push_back(new ZShiftDeformer()); // the material's reference
  Mesh->SetMeshMaterial(0, m);
  for (int frame = 0; frame < 2; ++frame) { // each frame deforms the mesh's own vertices again, not the last result
    Frame(Mesh);
    const std::vector<unsigned char> pixels = Read();
    // The face (x from 6 to 58 undeformed) moved 13 pixels right: its left strip is empty, the border right of it covered.
    EXPECT_PIXEL_NEAR(At(pixels, 12, H / 2), 0, 0, 0, 4) << frame;
    EXPECT_PIXEL_NEAR(At(pixels, 40, H / 2), 0, 200, 0, 8) << frame;
    EXPECT_PIXEL_NEAR(At(pixels, 61, H / 2), 0, 200, 0, 8) << frame;
  }
}

TEST_F(ZGraphObjectGL, ATwoPassMaterialAddsItsSecondPass) {
  ZMaterial* m = NewMaterial(Texture(1, 1, {200, 0, 0, 255}));
  ZShaderPass* glow = m->AddPass();
  glow->BlendFunc = 1; // GL_ONE, GL_ONE
  glow->SetColorGenSetRGBA(0.0f, 0.0f, 100.0f / 255.0f, 1.0f);
  Mesh->SetMeshMaterial(0, m);
  Frame();
  EXPECT_PIXEL_NEAR(At(Read(), W / 2, H / 2), 200, 0, 100, 8);
}

TEST_F(ZGraphObjectGL, TheReceiverPassDarkensThePixelsUnderTheShadow) {
  Mesh->SetMeshMaterial(0, NewMaterial(Texture(1, 1, {255, 255, 255, 255})));
  Frame();
  EXPECT_PIXEL_NEAR(At(Read(), W / 2, H / 2), 255, 255, 255, 4);

  struct Map : ZShadowMapState {};
  Map map;
  ZMaterial* shadow = NewMaterial(Texture(1, 1, {100, 100, 100, 255}));
  shadow->Passes_vp[0]->SetTCGenShadowMap(nullptr);
  map.ShadowMaterial_p = shadow;
  Mesh->AddShadowMap(&map);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Frame();
  BackEnd->ResetTextureStages();
  const std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(At(pixels, W / 2, H / 2), 100, 100, 100, 8);
  EXPECT_PIXEL_NEAR(At(pixels, 2, 2), 0, 0, 0, 4);
  Mesh->FlushShadows();
}

TEST_F(ZGraphObjectGL, BufferObjectsDrawThePixelsOfSystemMemory) {
  // Mesa's compatibility context offers buffer objects: the static buffers go there.
  ASSERT_TRUE(SUPPORTS_GL_ARB_vertex_buffer_object);
  ZMaterial* m = NewMaterial(Texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}));
  Mesh->SetMeshMaterial(0, m);
  Frame(Mesh);
  EXPECT_TRUE(InBufferObjects(Mesh));
  const std::vector<unsigned char> objects = Read();
  EXPECT_PIXEL_NEAR(At(objects, 44, 19), 0, 255, 0, 12);

  // The same cube, its buffers made while the driver is taken to lack objects.
  SUPPORTS_GL_ARB_vertex_buffer_object = false;
  ZGraphObject* plain = LoadCube();
  ASSERT_NE(plain, nullptr);
  plain->SetMeshMaterial(0, m);
  Frame(plain);
  SUPPORTS_GL_ARB_vertex_buffer_object = true;
  EXPECT_FALSE(InBufferObjects(plain));
  EXPECT_EQ(Read(), objects);

  // Back and forth in one frame: each draw binds what it reads.
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  for (int i = 0; i < 2; ++i) {
    plain->AddToRenderQueue();
    Mesh->AddToRenderQueue();
  }
  FrontEnd->Flush();
  EXPECT_EQ(Read(), objects);
  plain->Release();
}

// Clones share their source's buffers, and draws of one buffer after another
// give GL the arrays only once: a frame of clones with a mesh of its own buffers
// between them, under one material, draws what each of them draws alone.
TEST_F(ZGraphObjectGL, ClonesSharingTheirBuffersDrawAsEachDrawsAlone) {
  ASSERT_TRUE(SUPPORTS_GL_ARB_vertex_buffer_object);
  Mesh->SetMeshMaterial(0, NewMaterial(Texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255})));
  const auto place = [](ZGraphObject* mesh, float x, float y) {
    mesh->SetInFrustum(true);
    mesh->SetScale(0.3f, 0.3f, 0.3f);
    ZMatrix4 placed = mesh->GetWorldMatrix();
    placed.SetTranslation(ZVector3(x, y, 0.0f));
    mesh->SetWorldMatrix(placed);
  };
  auto* left = static_cast<ZGraphObject*>(Mesh->Clone());
  auto* right = static_cast<ZGraphObject*>(Mesh->Clone());
  // Its own buffers: the right half folded onto its middle.
  auto* folded = static_cast<ZGraphObject*>(Mesh->Clone());
  for (int i = 0; i < folded->GetNumbefOfVerts(); ++i) {
    ZVector3 p = folded->GetVertexPosition(i);
    if (p.x > 0.0f) folded->SetVertexPosition(i, ZVector3(0.0f, p.y, p.z));
  }
  place(left, -0.65f, -0.65f);
  place(folded, 0.0f, 0.0f);
  place(right, 0.65f, 0.65f);
  ZGraphObject* meshes[] = {left, folded, right};

  std::vector<unsigned char> alone(static_cast<std::size_t>(W * H * 4), 0);
  for (ZGraphObject* mesh : meshes) {
    Frame(mesh);
    const std::vector<unsigned char> pixels = Read();
    for (std::size_t i = 0; i < pixels.size(); ++i) alone[i] = std::max(alone[i], pixels[i]);
  }
  ASSERT_TRUE(InBufferObjects(left));
  ASSERT_TRUE(InBufferObjects(folded));
  EXPECT_EQ(left->PeekRenderData(), right->PeekRenderData());
  EXPECT_NE(left->PeekRenderData(), folded->PeekRenderData());
  const ZPixel folding = At(alone, W / 2 - 3, H / 2); // the folded one's left half is drawn, its right is not
  EXPECT_GT(folding.R + folding.G + folding.B, 150);
  EXPECT_PIXEL_NEAR(At(alone, W / 2 + 3, H / 2), 0, 0, 0, 4);

  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  for (ZGraphObject* mesh : meshes) mesh->AddToRenderQueue();
  FrontEnd->Flush();
  EXPECT_EQ(Read(), alone);
  for (ZGraphObject* mesh : meshes) mesh->Release();
}

// Overlapping opaque meshes of one material queued farthest first: the picture
// is the one they draw one flush each in queue order.
TEST_F(ZGraphObjectGL, OpaqueMeshesQueuedFarthestFirstDrawTheirQueueOrdersPicture) {
  Mesh->SetMeshMaterial(0, NewMaterial(Texture(1, 1, {255, 255, 255, 255})));
  const struct {
    float Z;
    std::uint32_t Colour;
  } cubes[] = {{-4.0f, 0xFF0000FFu}, {0.0f, 0xFF00FF00u}, {4.0f, 0xFFFF0000u}}; // red farthest, blue nearest
  std::vector<ZGraphObject*> meshes;
  for (auto [z, colour] : cubes) {
    auto* mesh = static_cast<ZGraphObject*>(Mesh->Clone());
    mesh->SetInFrustum(true);
    mesh->SetScale(0.4f, 0.4f, 0.4f);
    for (int i = 0; i < mesh->GetNumbefOfVerts(); ++i) mesh->SetVertexColorPacked(i, colour);
    ZMatrix4 placed = mesh->GetWorldMatrix();
    placed.SetTranslation(ZVector3(0.075f * z, 0.075f * z, z)); // each covers the middle and a corner of its own
    mesh->SetWorldMatrix(placed);
    meshes.push_back(mesh);
  }

  const auto [inQueueOrder, pixels] = QueueOrderPictures(meshes);
  EXPECT_EQ(pixels, inQueueOrder);

  EXPECT_PIXEL_NEAR(At(pixels, W / 2, H / 2), 0, 0, 255, 4); // the nearest where all three overlap
  int red = 0, green = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const ZPixel p = At(pixels, x, y);
      red += p.R > 200 && p.G < 50 ? 1 : 0;
      green += p.G > 200 && p.R < 50 ? 1 : 0;
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(green, 20);

  for (ZGraphObject* mesh : meshes) mesh->Release();
}

// Two meshes of one material and the very same geometry in one place: which
// one shows is the queue's pick (drawing them one flush each in queue order),
// in either order, whatever bounding spheres they carry.
TEST_F(ZGraphObjectGL, CoincidentMeshesShowTheQueuesPickWhateverTheirSpheres) {
  Mesh->SetMeshMaterial(0, NewMaterial(Texture(1, 1, {255, 255, 255, 255})));
  const auto make = [&](std::uint32_t colour, float sphereZ) {
    auto* mesh = static_cast<ZGraphObject*>(Mesh->Clone());
    mesh->SetInFrustum(true);
    for (int i = 0; i < mesh->GetNumbefOfVerts(); ++i) mesh->SetVertexColorPacked(i, colour);
    mesh->SetSphere(ZVector3(0.0f, 0.0f, sphereZ), 0.1f); // nearer the camera, or farther, than the cube
    return mesh;
  };
  ZGraphObject* red = make(0xFF0000FFu, 3.0f);
  ZGraphObject* green = make(0xFF00FF00u, -3.0f);
  for (const auto& order : {std::vector<ZGraphObject*>{red, green}, std::vector<ZGraphObject*>{green, red}}) {
    const auto [picked, pixels] = QueueOrderPictures(order);
    EXPECT_EQ(pixels, picked) << (order[0] == red ? "red queued first" : "green queued first");
    const ZPixel centre = At(pixels, W / 2, H / 2);
    EXPECT_TRUE((centre.R > 200 && centre.G < 50) || (centre.G > 200 && centre.R < 50)); // the cube, in one colour
  }
  red->Release();
  green->Release();
}

TEST_F(ZGraphObjectGL, VertexChangesAfterTheFirstDrawReachTheScreen) {
  Mesh->SetMeshMaterial(0, NewMaterial(Texture(1, 1, {255, 255, 255, 255})));
  Frame(Mesh);
  ASSERT_TRUE(InBufferObjects(Mesh));
  EXPECT_PIXEL_NEAR(At(Read(), 50, 32), 255, 255, 255, 4);

  // A clone shares the drawn buffers; folding its right half onto x = 0 gives it
  // its own, and leaves the source's as they were.
  auto* clone = static_cast<ZGraphObject*>(Mesh->Clone());
  clone->SetInFrustum(true);
  for (int i = 0; i < clone->GetNumbefOfVerts(); ++i) {
    ZVector3 p = clone->GetVertexPosition(i);
    if (p.x > 0.0f) clone->SetVertexPosition(i, ZVector3(0.0f, p.y, p.z));
  }
  Frame(clone);
  std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(At(pixels, 14, 32), 255, 255, 255, 4);
  EXPECT_PIXEL_NEAR(At(pixels, 50, 32), 0, 0, 0, 4);
  EXPECT_TRUE(InBufferObjects(clone));
  Frame(Mesh);
  EXPECT_PIXEL_NEAR(At(Read(), 50, 32), 255, 255, 255, 4);

  // A colour change frees the static buffer; the next draw shows the new colour.
  for (int i = 0; i < Mesh->GetNumbefOfVerts(); ++i)
    Mesh->SetVertexColorPacked(i, 0xFF0000FFu);
  Frame(Mesh);
  EXPECT_PIXEL_NEAR(At(Read(), W / 2, H / 2), 255, 0, 0, 4);
  clone->Release();
}

// Occlusion culling: a cube hidden behind a nearer one is held back from the
// frame after one that found it hidden, and drawn in the frame it peeks out;
// each frame shows exactly what it shows without culling. A cube that blends
// is never held back. Under a parallel projection and under a perspective one
// (whose eye sees other faces of each box).
struct ZCullingView {
  const char* Name;
  bool Perspective;
  float Peek; // how far the hidden cube moves along x and y to show a corner
};

class ZOcclusionCullingGL : public ZGraphObjectGL, public testing::WithParamInterface<ZCullingView> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZGraphObjectGL::SetUp());
    if (!FrontEnd->TakesOccludables()) GTEST_SKIP() << "the GL offers no occlusion queries";
    std::memcpy(Projection, BackEnd->GetTransform(ZTransform_Projection), sizeof Projection);
    std::memcpy(View, ZMatrix4::Identity.m, sizeof View);
    if (GetParam().Perspective) {
      // 60 degrees, near 1, far 50, the eye at z = 6 looking down -z (row vectors).
      const float f = 1.7320508f, n = 1.0f, fa = 50.0f;
      std::memset(Projection, 0, sizeof Projection);
      Projection[0] = f;
      Projection[5] = f;
      Projection[10] = (fa + n) / (n - fa);
      Projection[11] = -1.0f;
      Projection[14] = 2.0f * fa * n / (n - fa);
      View[14] = -6.0f;
    }
    Mesh->SetMeshMaterial(0, NewMaterial(Texture(1, 1, {255, 255, 255, 255})));
    Front = Placed(0xFF00FF00u, 0.8f, 0.0f, 2.0f);
    Back = Placed(0xFF0000FFu, 0.3f, 0.0f, -2.0f);
  }
  void TearDown() override {
    for (ZGraphObject* mesh : {Front, Back})
      if (mesh != nullptr) mesh->Release();
    ZGraphObjectGL::TearDown();
  }
  ZGraphObject* Placed(std::uint32_t colour, float scale, float x, float z) {
    auto* mesh = static_cast<ZGraphObject*>(Mesh->Clone());
    mesh->SetInFrustum(true);
    for (int i = 0; i < mesh->GetNumbefOfVerts(); ++i) mesh->SetVertexColorPacked(i, colour);
    Move(mesh, scale, x, z);
    return mesh;
  }
  static void Move(ZGraphObject* mesh, float scale, float x, float z) {
    mesh->SetScale(scale, scale, scale);
    ZMatrix4 placed = mesh->GetWorldMatrix();
    placed.SetTranslation(ZVector3(x, x, z));
    mesh->SetWorldMatrix(placed);
    mesh->ClearFlags(GO_INVALID_CELL_LIGHTING); // no scene, so no light grid to sample
  }
  std::vector<unsigned char> Drawn(bool culls) {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    BackEnd->SetTransform(ZTransform_View, View);
    BackEnd->SetTransform(ZTransform_Projection, Projection);
    Front->AddToRenderQueue();
    Back->AddToRenderQueue();
    if (culls) FrontEnd->SetOcclusionView(1, View, Projection);
    FrontEnd->ResetStats();
    FrontEnd->Flush();
    return Read();
  }
  static int RedPixels(const std::vector<unsigned char>& pixels) {
    int red = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) red += At(pixels, x, y).R > 200 && At(pixels, x, y).G < 50 ? 1 : 0;
    return red;
  }
  float Projection[16];
  float View[16];
  ZGraphObject* Front = nullptr;
  ZGraphObject* Back = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Views, ZOcclusionCullingGL,
                         testing::Values(ZCullingView{"Parallel", false, 0.7f}, ZCullingView{"Perspective", true, 2.6f}),
                         [](const testing::TestParamInfo<ZCullingView>& info) { return std::string(info.param.Name); });

TEST_P(ZOcclusionCullingGL, AHiddenMeshIsSkippedAndDrawnInTheFrameItComesIntoView) {
  const std::vector<unsigned char> hidden = Drawn(false);
  EXPECT_EQ(RedPixels(hidden), 0);
  EXPECT_EQ(Drawn(true), hidden); // the first test finds it hidden
  EXPECT_EQ(FrontEnd->GetCulledCount(), 0);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(Drawn(true), hidden);
    EXPECT_EQ(FrontEnd->GetCulledCount(), 1) << "frame " << frame;
  }

  // It peeks out at a corner: that very frame draws it.
  Move(Back, 0.3f, GetParam().Peek, -2.0f);
  const std::vector<unsigned char> peeking = Drawn(false);
  ASSERT_GT(RedPixels(peeking), 10);
  EXPECT_EQ(Drawn(true), peeking);
  EXPECT_EQ(FrontEnd->GetCulledCount(), 0);

  // Hidden again: a cube that showed is drawn untested for a few frames, then held again.
  Move(Back, 0.3f, 0.0f, -2.0f);
  for (int frame = 0; frame <= ZRenderFrontEnd::RetestFrames; ++frame) {
    EXPECT_EQ(Drawn(true), hidden);
    EXPECT_EQ(FrontEnd->GetCulledCount(), frame == ZRenderFrontEnd::RetestFrames ? 1 : 0) << "frame " << frame;
  }
  // The nearer cube moves off: the whole cube shows.
  Move(Front, 0.2f, -0.75f, 2.0f);
  const std::vector<unsigned char> uncovered = Drawn(false);
  ASSERT_GT(RedPixels(uncovered), 10);
  EXPECT_EQ(Drawn(true), uncovered);
}

TEST_P(ZOcclusionCullingGL, AMeshThatBlendsIsNeverHeldBack) {
  ZMaterial* blended = NewMaterial(Texture(1, 1, {255, 255, 255, 255}));
  blended->Passes_vp[0]->BlendFunc = 6;
  Back->SetMeshMaterial(0, blended);
  const std::vector<unsigned char> hidden = Drawn(false);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Drawn(true), hidden);
    EXPECT_EQ(FrontEnd->GetCulledCount(), 0);
  }
}

} // namespace
