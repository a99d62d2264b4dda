// Dome shields and camera-facing sprites over the recording back end: the
// dome's geometry and its rebuild, the subdivision limits, what a frame draws
// for one and two passes, and the sprite's camera-space corners, its children
// and its queue entry.
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZGraphObjClassId.h"
#include "core/ZMatrix4.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZBillboard3D.h"
#include "scene/effects/ZDomainShield.h"
#include "scene/world/ZScene.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

class ZDomainShieldTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    Shield = new ZDomainShield();
  }
  void TearDown() override {
    Shield->Release();
    ZRenderQueueTest::TearDown();
  }
  int Draws() const { return ZGLRecorder::Count("glDrawElements"); }
  ZDomainShield* Shield = nullptr;
};

TEST_F(ZDomainShieldTest, TheLevelGivesTheRingsAndBands) {
  struct Case {
    double Level;
    int Used;
    std::size_t Vertices;
    std::size_t Indices;
  };
  const Case cases[] = {
      {20, 20, 220, 1200}, // 11 rings of 20
      {7.9, 7, 28, 126},   // truncated: 4 rings of 7
      {2, 2, 4, 12},
      {1.5, 2, 4, 12}, // below 2 there would be no band (and a division by zero)
      {-40, 2, 4, 12},
      {std::numeric_limits<double>::quiet_NaN(), 2, 4, 12},
      {1e12, ZDomainShield::MaxSubdivLevel, 172u * 87u, 6u * 172u * 86u}, // the finest dome the ring holds
  };
  for (const Case& c : cases) {
    Shield->SetSubdivLevel(ZDomainShield::LevelFromScript(c.Level));
    EXPECT_EQ(Shield->SubdivLevel, c.Used) << c.Level;
    Shield->Build();
    EXPECT_EQ(Shield->Vertices_v.size(), c.Vertices) << c.Level;
    EXPECT_EQ(Shield->Normals_v.size(), c.Vertices) << c.Level;
    EXPECT_EQ(Shield->Indices_v.size(), c.Indices) << c.Level;
    for (std::uint16_t index : Shield->Indices_v) ASSERT_LT(index, c.Vertices);
  }
}

TEST_F(ZDomainShieldTest, EveryVertexLiesOnTheDomeWithAUnitNormal) {
  const ZVector3 centre(5, 1, -2);
  Shield->SetCenter(centre);
  Shield->SetRadius(3);
  Shield->Build();
  ASSERT_EQ(Shield->Vertices_v.size(), 220u);
  // Ring 0 starts on the forward side at the horizon, ring 5 is the pole.
  const ZVertex& start = Shield->Vertices_v[0];
  EXPECT_NEAR(start.PosX, 5.0f, 1e-4f);
  EXPECT_NEAR(start.PosY, 1.0f, 1e-4f);
  EXPECT_NEAR(start.PosZ, 1.0f, 1e-4f);
  EXPECT_NEAR(Shield->Vertices_v[5 * 20].PosY, 4.0f, 1e-4f);
  for (std::size_t i = 0; i < Shield->Vertices_v.size(); ++i) {
    const ZVertex& v = Shield->Vertices_v[i];
    const ZVector3 offset = ZVector3(v.PosX, v.PosY, v.PosZ) - centre;
    EXPECT_NEAR(offset.Length(), 3.0f, 1e-4f) << i;
    EXPECT_GE(offset.y, -1e-4f) << i; // a dome, over the centre
    EXPECT_NEAR(Shield->Normals_v[i].Length(), 1.0f, 1e-5f) << i;
    EXPECT_NEAR((offset * (1.0f / 3.0f) - Shield->Normals_v[i]).Length(), 0.0f, 1e-5f) << i;
    EXPECT_EQ(v.Color, 0xffffffffu);
  }
  // Texture coordinates from the normal and the direction from 10 r up the world's y axis:
  // for the first vertex (0, 0, 1) and (5, -29, 1) / |(5, -29, 1)|.
  EXPECT_NEAR(start.U0, (5.0f / std::sqrt(867.0f) + 1.0f) / 2.0f, 1e-5f);
  EXPECT_NEAR(start.V0, (1.0f + 1.0f / std::sqrt(867.0f) + 1.0f) / 2.0f, 1e-5f);
  // The buffer holds the same indices as the copy kept in memory.
  ASSERT_NE(Shield->IB_p, nullptr);
  const std::size_t bytes = Shield->Indices_v.size() * 2;
  const unsigned char* stored = Shield->IB_p->GetBuffer()->Lock(0, static_cast<std::uint32_t>(bytes), false);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::memcmp(stored, Shield->Indices_v.data(), bytes), 0);
  Shield->IB_p->GetBuffer()->Unlock();

  // A second Build replaces the dome by one of the new radius.
  Shield->SetRadius(8);
  Shield->Build();
  EXPECT_EQ(Shield->Vertices_v.size(), 220u);
  EXPECT_EQ(Shield->Indices_v.size(), 1200u);
  EXPECT_NE(Shield->IB_p, nullptr);
  for (const ZVertex& v : Shield->Vertices_v)
    EXPECT_NEAR((ZVector3(v.PosX, v.PosY, v.PosZ) - centre).Length(), 8.0f, 1e-4f);
}

TEST_F(ZDomainShieldTest, EachCallDrawsEveryPass) {
  ZMaterial* one = Material(0, 1);
  ZMaterial* two = Material(0, 2);
  // Before Build, or without a material, nothing is queued and a call draws nothing.
  Shield->SetMaterial(one);
  Shield->AddToRenderQueue();
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0);
  Shield->Render(0, 0);
  EXPECT_EQ(Draws(), 0);
  Shield->SetMaterial(nullptr);
  Shield->Build();
  Shield->AddToRenderQueue();
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0);

  struct Case {
    ZMaterial* Material;
    int Draws;
  };
  for (const Case& c : {Case{one, 1}, Case{two, 4}}) {
    Shield->SetMaterial(c.Material);
    Shield->SetVisible(false); // shields take no visibility test
    ZGLRecorder::Clear();
    Shield->AddToRenderQueue();
    FrontEnd->Flush();
    EXPECT_EQ(Draws(), c.Draws);
    const std::vector<ZGLCall> draws = ZGLRecorder::Named("glDrawElements");
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].Args[1], 1200.0); // the whole dome each time
  }
  EXPECT_EQ(two->GetRefCount(), 2);
}

class ZBillboard3DTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    ZRenderBackEnd::CurrentScene_p = &Scene;
    Sprite = new ZBillboard3D();
  }
  void TearDown() override {
    Sprite->Release();
    ZRenderQueueTest::TearDown();
  }
  // The four vertices the last draw took from the ring.
  std::vector<ZVertex> LastQuad() const {
    DynamicVB<ZVertex>& ring = *FrontEnd->DynamicVB_p;
    const std::uint32_t first = ring.mCurrentVertex - 4;
    const unsigned char* data = ring.mpVB->Lock(first * 32, 4 * 32, false);
    std::vector<ZVertex> quad(4);
    std::memcpy(quad.data(), data, 4 * 32);
    ring.mpVB->Unlock();
    return quad;
  }
  ZTestSceneEnvironment Environment;
  ZScene Scene;
  ZBillboard3D* Sprite = nullptr;
};

TEST_F(ZBillboard3DTest, TheQuadFacesTheCameraAroundThePosition) {
  Scene.Camera_p->LookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  Sprite->SetMaterial(Material(0));
  struct Case {
    ZVector3 Position;
    float W, H;
  };
  const Case cases[] = {{{1, 2, 3}, 4, 2}, {{0, 0, 10}, 1, 1}, {{-3, 0.5f, -20}, 1, 6}};
  for (const Case& c : cases) {
    Sprite->SetLocalPosition(c.Position.x, c.Position.y, c.Position.z);
    Sprite->SetSize(c.W, c.H);
    Sprite->SetColor(1, 0, 0, 1);
    ZGLRecorder::Clear();
    Sprite->Render(0, -1);
    ASSERT_EQ(ZGLRecorder::Count("glDrawElements"), 1);
    const ZVector3 p = ZMatrix4::TransformPoint(c.Position, Scene.Camera_p->ViewMatrix);
    const std::vector<ZVertex> quad = LastQuad();
    const float expected[4][4] = {{p.x - c.W / 2, p.y + c.H / 2, 0, 0},
                                  {p.x - c.W / 2, p.y - c.H / 2, 0, 1},
                                  {p.x + c.W / 2, p.y - c.H / 2, 1, 1},
                                  {p.x + c.W / 2, p.y + c.H / 2, 1, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(quad[i].PosX, expected[i][0], 1e-4f) << i;
      EXPECT_NEAR(quad[i].PosY, expected[i][1], 1e-4f) << i;
      EXPECT_NEAR(quad[i].PosZ, p.z, 1e-4f) << i;
      EXPECT_EQ(quad[i].U0, expected[i][2]);
      EXPECT_EQ(quad[i].V0, expected[i][3]);
      EXPECT_EQ(quad[i].Color, 0xff0000ffu);
    }
  }
  EXPECT_NEAR(LastQuad()[0].PosZ, -30.0f, 1e-4f);
  // The view goes back to the camera's; the projection is the camera's.
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_View), Scene.Camera_p->ViewMatrix.m, 64), 0);
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_Projection), Scene.Camera_p->ProjectionMatrix.m, 64), 0);
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_World), ZMatrix4::Identity.m, 64), 0);
}

TEST_F(ZBillboard3DTest, AHiddenSpriteHidesItsChildren) {
  ZTestGraphObject* child = new ZTestGraphObject("child");
  Sprite->AddChild(child);
  child->Release();
  ZMaterial* m = Material(0);
  Sprite->SetMaterial(m);
  Sprite->SetPriority(40);
  Sprite->AddToRenderQueue();
  EXPECT_EQ(child->Queued, 1);
  ASSERT_NE(FrontEnd->FindGroup(40), nullptr);
  EXPECT_EQ(FrontEnd->FindGroup(40)->Buckets_v[0]->Material_p, m);

  Sprite->SetVisible(false);
  Sprite->AddToRenderQueue();
  EXPECT_EQ(child->Queued, 1);
  Sprite->SetVisible(true);
  Environment.FogOn = true;
  Sprite->GroupID = 2; // another side, seen by nobody
  Sprite->AddToRenderQueue();
  EXPECT_EQ(child->Queued, 1);
  Sprite->SeenCount = 1;
  Sprite->AddToRenderQueue();
  EXPECT_EQ(child->Queued, 2);

  Sprite->Update();
  EXPECT_EQ(child->Updates, 1);
  EXPECT_EQ(Sprite->Clone(), nullptr);
  EXPECT_EQ(Sprite->GetClassId(), ZGraphObjClassId_Billboard3D);
}

} // namespace
