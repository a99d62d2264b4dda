// A spray drawn on an offscreen Mesa context: one white particle over a black
// clear covers the square its size and the camera's projection give.
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "render/ZShaderPass.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZSpray.h"
#include "scene/world/ZScene.h"

#include <algorithm>

namespace {

class ZSprayGL : public ZSceneGLTest {};

TEST_F(ZSprayGL, OneWhiteParticleCoversItsSquare) {
  ZTestSceneEnvironment environment;
  environment.StepMs = 0;
  ZScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  // x and y from -1 to 1 fill the 64 x 64 viewport; z from -1 to 1 is the depth range.
  ZMatrix4 ortho;
  ortho.m[10] = -1.0f;
  scene.Camera_p->SetViewMatrix(ZMatrix4::Identity);
  scene.Camera_p->SetProjectionMatrix(ortho);
  const unsigned int texture = BindWhite();

  ZSpray* spray = new ZSpray();
  spray->SetSceneLink(&scene);
  spray->SetStartSize(1.0f); // half a viewport wide: 32 pixels
  spray->SetEndSize(1.0f);
  spray->SetMaterial(White);
  ZSprayParticle p{};
  p.PrevPosition = p.Position = {0.25f, 0.0f, -0.5f};
  p.TTL = p.Remaining = 10.0f;
  spray->Particles_v.push_back(p);
  spray->Update();
  spray->AddToRenderQueue();
  FrontEnd->Flush();

  const std::vector<unsigned char> pixels = Read();
  int lit = 0, minX = W, maxX = -1, minY = H, maxY = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const ZPixel px = At(pixels, x, y);
      if (px.R < 128) continue;
      EXPECT_PIXEL_NEAR(px, 255, 255, 255, 8);
      ++lit;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  // Centre (0.25, 0) in clip space is pixel (40, 32): the square spans 24..55 and 16..47.
  EXPECT_NEAR(lit, 32 * 32, 2 * 32 + 1);
  EXPECT_NEAR(minX, 24, 1);
  EXPECT_NEAR(maxX, 55, 1);
  EXPECT_NEAR(minY, 16, 1);
  EXPECT_NEAR(maxY, 47, 1);

  spray->Release();
  BackEnd->DeleteTexture(texture);
  ZRenderBackEnd::CurrentScene_p = &Scene;
}

TEST_F(ZSprayGL, AdditiveParticlesBrightenWhatLiesBehind) {
  ZTestSceneEnvironment environment;
  environment.StepMs = 0;
  ZScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  ZMatrix4 ortho;
  ortho.m[10] = -1.0f;
  scene.Camera_p->SetViewMatrix(ZMatrix4::Identity);
  scene.Camera_p->SetProjectionMatrix(ortho);
  // The origin sphere is drawn first, with the white material: the particles still blend by their own.
  scene.Bounds_b = 1;
  const unsigned int texture = BindWhite();
  BackEnd->Clear(0xFF606060u, 1.0f, 0, ZClear_Color | ZClear_Depth);

  ZMaterial* glow = new ZMaterial("glow");
  glow->AddPass();
  glow->Passes_vp[0]->BlendFunc = 1;
  glow->Passes_vp[0]->DepthMask = false;
  ZSpray* spray = new ZSpray();
  spray->SetSceneLink(&scene);
  spray->SetStartSize(1.0f);
  spray->SetEndSize(1.0f);
  spray->SetMaterial(glow);
  glow->Release();
  spray->SetStartColor(0.25f, 0.25f, 0.25f, 1.0f);
  spray->SetEndColor(0.25f, 0.25f, 0.25f, 1.0f);
  ZSprayParticle p{};
  p.PrevPosition = p.Position = {0.0f, 0.0f, -0.5f};
  p.TTL = p.Remaining = 10.0f;
  spray->Particles_v.push_back(p);
  spray->Update();
  spray->AddToRenderQueue();
  FrontEnd->Flush();

  const std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(At(pixels, W / 2, H / 2), 0x60 + 63, 0x60 + 63, 0x60 + 63, 3); // grey plus the particle's 63
  EXPECT_PIXEL_NEAR(At(pixels, 2, 2), 0x60, 0x60, 0x60, 1);                          // untouched outside
  spray->Release();
  BackEnd->DeleteTexture(texture);
  ZRenderBackEnd::CurrentScene_p = &Scene;
}

} // namespace
