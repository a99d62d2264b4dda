// The tool's cube drawn through the render queue on an offscreen Mesa context
// and read back: a textured face in place, a two-pass material, and the shadow
// receiver pass darkening the pixels under it.
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/render/ZRenderGLFixture.h"

#include "core/ZChunkFile.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZShadowMapState.h"
#include "render/ZTexture.h"
#include "scene/ZGraphObject.h"

namespace {

class ZGraphObjectGL : public ZRenderGLTest {
protected:
  void SetUp() override {
    ZRenderGLTest::SetUp();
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
    ZChunkFile file(Folder.Write("cube", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    Mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    ASSERT_NE(Mesh, nullptr);
    Mesh->SetPriority(10);
    Mesh->SetInFrustum(true);
  }
  void TearDown() override {
    if (Mesh != nullptr) Mesh->Release();
    for (ZMaterial* m : Materials) m->Release();
    for (ZTexture* t : Textures) t->Release();
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    ZRenderGLTest::TearDown();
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

} // namespace
