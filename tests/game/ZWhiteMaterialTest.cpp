// The material plain shapes are drawn with, in the running game: a copy of
// "white.bmp" with alpha blending, and a data folder without that texture
// getting a debug line and a white texel of the engine's own in place of the
// missing-texture assertion box at start.
#include "tests/game/ZGameTestHost.h"

#include "core/ZAssert.h"
#include "game/ZGameManager.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZGameTest;

namespace {

class WhiteMaterialTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    ASSERT_NE(RenderBackEnd_p, nullptr);
    Asserts = ZAssertionCount();
    Boxes = WhMessageBoxCount();
  }
  // The only texture of the material's only pass.
  static const ZTexture* OnlyTexture(const ZMaterial& m) {
    if (m.Passes_vp.size() != 1 || m.Passes_vp[0]->Textures_v.size() != 1) return nullptr;
    return m.Passes_vp[0]->Textures_v[0].Texture_p;
  }
  int Asserts = 0;
  int Boxes = 0;
};

TEST_F(WhiteMaterialTest, TheDataFoldersTextureWithAlphaBlending) {
  WhDebugCapture capture;
  ZMaterial* m = Game().MakeWhiteMaterial("white.bmp");
  ASSERT_NE(m, nullptr);
  const ZTexture* t = OnlyTexture(*m);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width, 2); // the test data's 2 x 2 texture
  EXPECT_EQ(m->Passes_vp[0]->BlendFunc, 6);
  ZMaterial* shared = Game().LoadMaterial("white.bmp");
  ASSERT_NE(shared, nullptr);
  EXPECT_NE(shared, m);                             // a private copy
  EXPECT_EQ(shared->Passes_vp[0]->BlendFunc, 0);    // the shared material keeps its own blending
  shared->Release();
  m->Release();
  EXPECT_EQ(capture.Text().find("Texture not found"), std::string::npos);
  EXPECT_EQ(ZAssertionCount(), Asserts);
}

TEST_F(WhiteMaterialTest, AMissingTextureGivesALineAndAWhiteTexelInsteadOfTheAssertion) {
  WhDebugCapture capture;
  ZMaterial* m = Game().MakeWhiteMaterial("nowhere.bmp");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ZAssertionCount(), Asserts);
  EXPECT_EQ(WhMessageBoxCount(), Boxes);
  EXPECT_NE(capture.Text().find("Texture not found: \"nowhere.bmp\""), std::string::npos) << capture.Text();
  const ZTexture* t = OnlyTexture(*m);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width, 1);
  EXPECT_EQ(t->Height, 1);
  EXPECT_NE(t->glh, 0u);
  EXPECT_EQ(m->Passes_vp[0]->BlendFunc, 6);
  m->Release();
}

} // namespace
