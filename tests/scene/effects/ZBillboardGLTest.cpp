// Screen panels, camera-facing sprites and dome shields drawn through the
// render queue on an offscreen Mesa context and read back.
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZMathConstants.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZBillboard.h"
#include "scene/effects/ZBillboard3D.h"
#include "scene/effects/ZDomainShield.h"
#include "scene/world/ZScene.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The viewport is 64 x 64 pixels: the virtual screen is 1024 x 1024 units, 16 units a pixel.
class ZBillboardGL : public ZSceneGLTest {
protected:
  static bool Lit(const ZPixel& p) { return p.R > 128; }
  void Frame(ZGraphObjectBase& object) {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    object.AddToRenderQueue();
    FrontEnd->Flush();
  }
};

TEST_F(ZBillboardGL, APanelCoversItsRectangleAndTurnsAboutItsCentre) {
  ZBillboard* board = new ZBillboard();
  board->Set(128, 256, 0, 512, 256); // pixels 8 to 40 across, 16 to 32 down
  board->SetMaterial(White);
  board->SetColor(1, 0, 0, 1);
  Frame(*board);
  std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(TopDown(pixels, 24, 24), 255, 0, 0, 8);
  for (auto [x, y] : {std::pair{9, 17}, {38, 17}, {9, 30}, {38, 30}}) EXPECT_TRUE(Lit(TopDown(pixels, x, y))) << x << ", " << y;
  for (auto [x, y] : {std::pair{6, 24}, {42, 24}, {24, 14}, {24, 34}}) EXPECT_FALSE(Lit(TopDown(pixels, x, y))) << x << ", " << y;

  // A quarter turn about the centre (384, 384): pixels 16 to 32 across, 8 to 40 down.
  board->Rotate(ZPi / 2.0f);
  Frame(*board);
  pixels = Read();
  for (auto [x, y] : {std::pair{24, 10}, {24, 38}, {17, 24}, {30, 24}}) EXPECT_TRUE(Lit(TopDown(pixels, x, y))) << x << ", " << y;
  for (auto [x, y] : {std::pair{10, 24}, {38, 24}, {24, 6}, {24, 42}}) EXPECT_FALSE(Lit(TopDown(pixels, x, y))) << x << ", " << y;
  // The transforms the queue had are back.
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_View), ZMatrix4::Identity.m, 64), 0);
  board->Release();
}

TEST_F(ZBillboardGL, ASpriteShowsAtTheScreenCentre) {
  ZTestSceneEnvironment environment;
  ZScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  scene.Camera_p->LookAt({3, 1, 12}, {3, 1, 2}, {0, 1, 0});
  ZBillboard3D* sprite = new ZBillboard3D();
  sprite->SetLocalPosition(3, 1, 2);
  sprite->SetSize(2, 2); // at 10 units under a 60 degree view: about a fifth of the height
  sprite->SetMaterial(White);
  sprite->SetColor(1, 0, 0, 1);
  Frame(*sprite);
  const std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(TopDown(pixels, 32, 32), 255, 0, 0, 8);
  EXPECT_TRUE(Lit(TopDown(pixels, 30, 35)));
  EXPECT_FALSE(Lit(TopDown(pixels, 32, 16)));
  EXPECT_FALSE(Lit(TopDown(pixels, 10, 32)));
  sprite->Release();
  ZRenderBackEnd::CurrentScene_p = &Scene;
}

TEST_F(ZBillboardGL, ADomeCoversItsOutline) {
  ZTestSceneEnvironment environment;
  ZScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  scene.Camera_p->LookAt({0, 20, 0.01f}, {0, 0, 0}, {0, 1, 0});
  BackEnd->SetTransform(ZTransform_Projection, scene.Camera_p->ProjectionMatrix.m);
  BackEnd->SetTransform(ZTransform_View, scene.Camera_p->ViewMatrix.m);
  BackEnd->SetTransform(ZTransform_World, ZMatrix4::Identity.m); // the dome's vertices are world positions
  ZDomainShield* shield = new ZDomainShield();
  shield->SetRadius(5);
  shield->SetMaterial(White);
  shield->Build();
  Frame(*shield);
  const std::vector<unsigned char> pixels = Read();
  // From above the dome shows as a disc a little wider than its rim, 5 units
  // round at 20 units below the eye.
  const ZMatrix4& projection = scene.Camera_p->ProjectionMatrix;
  const float rimX = 5.0f / 20.0f * projection.m[0] * 32.0f;
  const float rimY = 5.0f / 20.0f * projection.m[5] * 32.0f;
  ASSERT_GT(rimX, 8.0f);
  auto at = [&](float sx, float sy) { return TopDown(pixels, 32 + static_cast<int>(sx), 32 + static_cast<int>(sy)); };
  EXPECT_PIXEL_NEAR(at(0, 0), 255, 255, 255, 8);
  for (float k : {0.8f, -0.8f}) {
    EXPECT_PIXEL_NEAR(at(k * rimX, 0), 255, 255, 255, 8) << k;
    EXPECT_PIXEL_NEAR(at(0, k * rimY), 255, 255, 255, 8) << k;
  }
  for (float k : {1.25f, -1.25f}) {
    EXPECT_PIXEL_NEAR(at(k * rimX, 0), 0, 0, 0, 8) << k;
    EXPECT_PIXEL_NEAR(at(0, k * rimY), 0, 0, 0, 8) << k;
    EXPECT_PIXEL_NEAR(at(k * rimX, k * rimY), 0, 0, 0, 8) << k;
  }
  shield->Release();
  ZRenderBackEnd::CurrentScene_p = &Scene;
}

} // namespace
