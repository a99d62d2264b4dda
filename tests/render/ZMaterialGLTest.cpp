// Multi-pass materials drawn through the render queue on an offscreen Mesa
// context and read back: a textured pass under an additive pass without
// textures, and fog, which additive passes fade towards black.
#include "tests/render/ZRenderGLFixture.h"

#include "platform/WhClock.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderable.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"

namespace {

// A quad over the middle of the viewport that draws every pass it is called back for.
class Quad : public ZRenderable {
public:
  Quad(float z, std::uint32_t colour) {
    const float c[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i)
      Vertices[i] = ZVertex{c[i][0], c[i][1], z, colour, c[i][0] + 0.5f, c[i][1] + 0.5f, 0.0f, 0.0f};
  }
  void Render(int, int pass) override {
    ZMaterial* m = RenderFrontEnd_p->CurrentMaterial_p;
    RenderBackEnd_p->SetIndexBuffer(RenderFrontEnd_p->GetQuadIndexBuffer());
    m->RenderPass(pass, this, ZPrim_TriangleList, Vertices, nullptr, 4, 0, 2);
  }
  const ZMatrix4& GetWorldMatrix() override { return ZMatrix4::Identity; }
  ZVertex Vertices[4];
};

class ZMaterialGL : public ZRenderGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderGLTest::SetUp());
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  }
  void TearDown() override {
    for (ZMaterial* m : Materials)
      m->Release();
    for (ZTexture* t : Textures)
      t->Release();
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    ZRenderGLTest::TearDown();
  }
  ZTexture* SolidTexture(unsigned char r, unsigned char g, unsigned char b) {
    const unsigned char pixel[4] = {r, g, b, 255};
    ZTexture* t = new ZTexture();
    EXPECT_TRUE(t->CreateFromMemory(1, 1, 4, pixel));
    Textures.push_back(t);
    return t;
  }
  ZMaterial* NewMaterial() {
    ZMaterial* m = new ZMaterial();
    Materials.push_back(m);
    return m;
  }
  void Draw(Quad& quad, ZMaterial* m) {
    FrontEnd->Submit(10, &quad, m, 0);
    FrontEnd->Flush();
  }
  ZPixel Centre() { return At(Read(), W / 2, H / 2); }

  ZRenderFrontEnd* FrontEnd = nullptr;
  std::vector<ZMaterial*> Materials;
  std::vector<ZTexture*> Textures;
};

TEST_F(ZMaterialGL, TexturedPassThenAdditivePassWithoutTexture) {
  ZMaterial* m = NewMaterial();
  ZShaderPass* base = m->AddPass();
  base->AddTextureObject(SolidTexture(200, 100, 50));
  ZShaderPass* glow = m->AddPass();
  glow->BlendFunc = 1;                                         // GL_ONE, GL_ONE
  glow->SetColorGenSetRGBA(0.0f, 0.0f, 100.0f / 255.0f, 1.0f); // adds blue; it must not be modulated by the texture

  Quad quad(0.0f, 0xFFFFFFFFu);
  Draw(quad, m);
  const std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(At(pixels, W / 2, H / 2), 200, 100, 150, 2);
  EXPECT_PIXEL_NEAR(At(pixels, 2, 2), 0, 0, 0, 0); // outside the quad
}

TEST_F(ZMaterialGL, AlphaBlendedPassOverAnOpaqueOne) {
  ZMaterial* m = NewMaterial();
  m->AddPass(); // vertex colour only
  ZShaderPass* over = m->AddPass();
  over->AddTextureObject(SolidTexture(0, 0, 255));
  over->BlendFunc = 6; // alpha blending
  over->SetColorGenSetRGBA(1.0f, 1.0f, 1.0f, 0.5f);
  Quad quad(0.0f, 0xFF0000C8u); // red 200
  Draw(quad, m);
  EXPECT_PIXEL_NEAR(Centre(), 100, 0, 127, 3);
}

TEST_F(ZMaterialGL, FogAndAdditivePassesFadeToBlack) {
  BackEnd->SetFogEnable(true);
  BackEnd->SetFogMode(ZFog_Linear);
  BackEnd->SetFogStart(0.0f);
  BackEnd->SetFogEnd(1.0f);
  BackEnd->SetFogColor(0.0f, 1.0f, 0.0f, 1.0f);

  ZMaterial* m = NewMaterial();
  m->AddPass(); // the vertex colour, fogged half way to green
  ZShaderPass* add = m->AddPass();
  add->BlendFunc = 1;
  add->SetColorGenSetRGB(0.0f, 0.0f, 200.0f / 255.0f); // fogged half way to black
  Quad quad(-0.5f, 0xFF0000C8u);                       // red 200 at eye distance 0.5
  Draw(quad, m);
  EXPECT_PIXEL_NEAR(Centre(), 100, 127, 100, 4);
  EXPECT_TRUE(BackEnd->GetFogEnable());
}

TEST_F(ZMaterialGL, FlipBookShowsTheSlotOfTheClock) {
  WhManualClock clock;
  WhScopedClock scoped(&clock);
  ZMaterial* m = NewMaterial();
  ZShaderPass* pass = m->AddPass();
  pass->AddTextureObject(SolidTexture(255, 0, 0));
  pass->AddTextureObject(SolidTexture(0, 255, 0));
  pass->AnimationRate = 1.0f;
  Quad quad(0.0f, 0xFFFFFFFFu);
  clock.AdvanceMilliseconds(1500.0);
  Draw(quad, m);
  EXPECT_PIXEL_NEAR(Centre(), 0, 255, 0, 1);
  clock.AdvanceMilliseconds(1000.0);
  Draw(quad, m);
  EXPECT_PIXEL_NEAR(Centre(), 255, 0, 0, 1);
}

} // namespace
