// What a spray queues and draws, on the recording GL table: the quads it
// builds in view space (plain, spun, motion-blurred), their texture frames and
// colours, and when it draws nothing.
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "render/ZDrawHelpers.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZSpray.h"
#include "scene/world/ZScene.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

const unsigned char* g_VertexBase = nullptr;
std::vector<std::vector<ZVertex>>& Draws() {
  static std::vector<std::vector<ZVertex>> draws;
  return draws;
}
int g_LineDraws = 0;

class ZSprayRenderTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    Draws().clear();
    g_LineDraws = 0;
    ZGL::glVertexPointer = [](GLint, GLenum, GLsizei, const void* p) {
      g_VertexBase = static_cast<const unsigned char*>(p);
    };
    // Quads are drawn as six indices each over four vertices.
    ZGL::glDrawElements = [](GLenum mode, GLsizei count, GLenum, const void* indices) {
      ASSERT_EQ(mode, static_cast<GLenum>(GL_TRIANGLES));
      const auto* index = static_cast<const std::uint16_t*>(indices);
      const ZVertex* v = reinterpret_cast<const ZVertex*>(g_VertexBase);
      std::vector<ZVertex> drawn;
      for (GLsizei i = 0; i < count; i += 6) {
        EXPECT_EQ(index[i], index[i + 5]);
        for (int k = 0; k < 4; ++k) drawn.push_back(v[index[i] + k]);
      }
      Draws().push_back(drawn);
    };
    ZGL::glDrawArrays = [](GLenum, GLint, GLsizei) { ++g_LineDraws; };
    White = Material(0, 1, "white");
    WhiteMaterial_p = White;
    ZRenderBackEnd::CurrentScene_p = &Scene;
    Scene.Bounds_b = 0;
    Scene.Camera_p->SetViewMatrix(ZMatrix4::Identity);
    Spray = new ZSpray();
    Spray->SetSceneLink(&Scene);
    Spray->SetStartSize(2.0f);
    Spray->SetEndSize(2.0f);
    Spray->SetHeightAspect(1.5f);
  }
  void TearDown() override {
    Spray->Release();
    WhiteMaterial_p = nullptr;
    ZRenderBackEnd::CurrentScene_p = nullptr;
    ZRenderQueueTest::TearDown();
  }
  // A particle at rest at the view-space position, of the colour, age and spin.
  void Add(const ZVector3& at, std::uint32_t colour = 0xFF0000FFu, float age = 0.0f, float rotation = 0.0f,
           const ZVector3& velocity = ZVector3()) {
    ZSprayParticle p{};
    p.PrevPosition = p.Position = at;
    p.Velocity = velocity;
    p.Color = colour;
    p.TTL = 10.0f;
    p.Remaining = 10.0f * (1.0f - age);
    p.Age = age;
    p.Rotation = rotation;
    Spray->Particles_v.push_back(p);
    Colours.push_back(colour);
  }
  // The spray made visible by a paused update, then drawn once.
  std::vector<ZVertex> Draw() {
    Environment.StepMs = 0;
    Spray->Update();
    // The step coloured them by the levels: give them back the colours under test.
    for (std::size_t i = 0; i < Spray->Particles_v.size() && i < Colours.size(); ++i)
      Spray->Particles_v[i].Color = Colours[i];
    Draws().clear();
    Spray->Render(0, 0);
    return Draws().empty() ? std::vector<ZVertex>() : Draws().back();
  }
  static void ExpectCorners(const std::vector<ZVertex>& v, std::size_t first, const float (&xy)[4][2], const char* what) {
    ASSERT_GE(v.size(), first + 4) << what;
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(v[first + k].PosX, xy[k][0], 1e-5f) << what << " corner " << k;
      EXPECT_NEAR(v[first + k].PosY, xy[k][1], 1e-5f) << what << " corner " << k;
    }
  }

  ZTestSceneEnvironment Environment;
  ZScene Scene;
  ZSpray* Spray = nullptr;
  ZMaterial* White = nullptr;
  std::vector<std::uint32_t> Colours;
};

TEST_F(ZSprayRenderTest, PlainQuadsFaceTheCameraWithTheirFrameAndColour) {
  Add({1.0f, 2.0f, -5.0f});
  Add({0.0f, 0.0f, 5.0f}); // behind the camera: not drawn
  const std::vector<ZVertex> v = Draw();
  EXPECT_EQ(Spray->VisibleCount, 1u);
  ASSERT_EQ(v.size(), 4u);
  ExpectCorners(v, 0, {{0.0f, 3.5f}, {0.0f, 0.5f}, {2.0f, 0.5f}, {2.0f, 3.5f}}, "plain");
  const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[static_cast<std::size_t>(k)].PosZ, -5.0f);
    EXPECT_EQ(v[static_cast<std::size_t>(k)].Color, 0xFF0000FFu);
    EXPECT_EQ(v[static_cast<std::size_t>(k)].U0, uv[k][0]);
    EXPECT_EQ(v[static_cast<std::size_t>(k)].V0, uv[k][1]);
    EXPECT_EQ(v[static_cast<std::size_t>(k)].U1, 0.0f);
    EXPECT_EQ(v[static_cast<std::size_t>(k)].V1, 0.0f);
  }
  // Drawn in view space: world and view are the identity, the projection is the camera's.
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_View), ZMatrix4::Identity.m, sizeof(float) * 16), 0);
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_Projection), Scene.Camera_p->ProjectionMatrix.m,
                        sizeof(float) * 16), 0);
}

TEST_F(ZSprayRenderTest, SpunAndMotionBlurredCorners) {
  // Spun by a quarter turn: the half sizes swap axes.
  Spray->SetRotationAngle(90.0f);
  Add({1.0f, 2.0f, -5.0f}, 0xFFFFFFFFu, 0.0f, 1.5707964f);
  std::vector<ZVertex> v = Draw();
  ExpectCorners(v, 0, {{2.5f, 3.0f}, {-0.5f, 3.0f}, {-0.5f, 1.0f}, {2.5f, 1.0f}}, "spun");

  // The spin rate back at 0 draws the gathered angle unrotated.
  Spray->SetRotationAngle(0.0f);
  v = Draw();
  ExpectCorners(v, 0, {{0.0f, 3.5f}, {0.0f, 0.5f}, {2.0f, 0.5f}, {2.0f, 3.5f}}, "unspun");

  // Motion blur: a kite with its tail behind the screen motion; at rest or along
  // the view axis the tail points left at full length.
  Spray->Particles_v.clear();
  Colours.clear();
  Spray->SetMotionBlur(true);
  Spray->SetMotionBlurSize(2.0f);
  Add({0.0f, 0.0f, -5.0f}, 0xFFFFFFFFu, 0.0f, 0.0f, {0.0f, 3.0f, 0.0f});
  Add({0.0f, 0.0f, -5.0f});
  Add({0.0f, 0.0f, -5.0f}, 0xFFFFFFFFu, 0.0f, 0.0f, {0.0f, 0.0f, -4.0f});
  Add({0.0f, 0.0f, -5.0f}, 0xFFFFFFFFu, 0.0f, 0.0f, {0.0001f, 0.0f, -1.0f});
  v = Draw();
  ASSERT_EQ(v.size(), 16u);
  ExpectCorners(v, 0, {{-1.0f, 0.0f}, {0.0f, -3.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}}, "upward kite");
  ExpectCorners(v, 4, {{0.0f, 1.0f}, {-3.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}}, "at rest");
  ExpectCorners(v, 8, {{0.0f, 1.0f}, {-3.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}}, "along the view axis");
  // Nearly straight at the camera: the tail is about as long as the head.
  EXPECT_NEAR(-v[13].PosX / v[15].PosX, 1.0f, 1e-2f);
}

TEST_F(ZSprayRenderTest, FrameStripFollowsTheAgeWithTypesAnimation) {
  Spray->SetNumFrames(4);
  Spray->SetTypesAnimation(true);
  struct Case {
    float Age, U0, U1;
  };
  const Case cases[] = {{0.1f, 0.0f, 0.25f}, {0.3f, 0.25f, 0.5f}, {0.75f, 0.75f, 1.0f}, {1.0f, 1.0f, 1.25f}};
  for (const Case& c : cases) Add({0.0f, 0.0f, -5.0f}, 0xFFFFFFFFu, c.Age);
  const std::vector<ZVertex> v = Draw();
  ASSERT_EQ(v.size(), 16u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[4 * i].U0, cases[i].U0) << cases[i].Age;
    EXPECT_FLOAT_EQ(v[4 * i + 3].U0, cases[i].U1) << cases[i].Age;
  }
  // Without types animation the particle's own frame is drawn.
  Spray->SetTypesAnimation(false);
  Spray->Particles_v.resize(1);
  Spray->Particles_v[0].Frame = 2;
  EXPECT_FLOAT_EQ(Draw()[0].U0, 0.5f);
}

TEST_F(ZSprayRenderTest, ColourMultipliersClampEachByte) {
  Add({0.0f, 0.0f, -5.0f}, 0xC8C8C8C8u); // every byte 200
  Spray->SetColor(2.0f, 0.5f, -1.0f, 1.0f);
  EXPECT_EQ(Draw()[0].Color, 0xC80064FFu);
}

TEST_F(ZSprayRenderTest, NothingVisibleMeansNoLockAndNoDraw) {
  Add({0.0f, 0.0f, 5.0f}); // behind the camera
  const std::uint32_t ring = FrontEnd->DynamicVB_p->mCurrentVertex;
  EXPECT_TRUE(Draw().empty());
  EXPECT_EQ(Spray->VisibleCount, 0u);
  EXPECT_EQ(FrontEnd->DynamicVB_p->mCurrentVertex, ring);
  EXPECT_EQ(g_LineDraws, 0);
  Scene.Bounds_b = 1;
  EXPECT_TRUE(Draw().empty());
  EXPECT_GT(g_LineDraws, 0); // the origin sphere still shows with the bounds switch
}

TEST_F(ZSprayRenderTest, QueuedUnderKey30UnlessTheFogHidesIt) {
  ZMaterial* spark = Material(0, 2, "spark");
  Spray->SetMaterial(spark);
  Spray->AddToRenderQueue();
  const ZRenderGroup* g = FrontEnd->FindGroup(30);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Buckets_v.size(), 1u);
  EXPECT_EQ(g->Buckets_v[0]->Material_p, spark);
  EXPECT_EQ(g->Buckets_v[0]->Items_v[0].Cookie, 0);
  // Each pass of the material draws every quad again.
  Add({0.0f, 0.0f, -5.0f});
  Spray->Update();
  Draws().clear();
  FrontEnd->Flush();
  EXPECT_EQ(Draws().size(), 2u);

  Environment.FogOn = true;
  Spray->GroupID = 2;
  Spray->SeenCount = 0;
  Spray->AddToRenderQueue();
  EXPECT_TRUE(FrontEnd->FindGroup(30)->Buckets_v.empty() || FrontEnd->FindGroup(30)->Buckets_v[0]->Items_v.empty());
}

} // namespace
