// Textured lines: a straight line's points, strip vertices and seeded flicker,
// and on the offscreen Mesa context a straight line's pixels and a bolt that
// runs along a skeleton (root, A, B) drawing only the segment from A to B.
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"
#include "tests/scene/ZLoadSkinnedMesh.h"

#include "core/ZChunkFile.h"
#include "platform/WhRandom.h"
#include "render/ZShaderPass.h"
#include "scene/mesh/ZBone.h"
#include "scene/base/ZCamera.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/world/ZScene.h"
#include "scene/effects/ZTexturedLine.h"

#include <cstring>

namespace {

TEST(ZTexturedLineTest, AStraightLinesAnchorsVerticesAndFlicker) {
  ZSRand(7);
  ZTexturedLine* line = new ZTexturedLine();
  ASSERT_TRUE(line->CreateStraight({0, 0, 0}, {4, 0, 0}, 0.1f, 0.3f, 4, 0.2f, 0.5f, 1.0f, nullptr));
  const std::vector<ZLinePoint>& points = line->GetPoints();
  ASSERT_EQ(points.size(), 5u);
  ASSERT_EQ(line->GetVertices().size(), 10u);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(points[static_cast<std::size_t>(k)].Anchor, ZVector3(static_cast<float>(k), 0, 0));
    const ZVertex& a = line->GetVertices()[static_cast<std::size_t>(2 * k)];
    const ZVertex& b = line->GetVertices()[static_cast<std::size_t>(2 * k + 1)];
    EXPECT_EQ(a.U0, static_cast<float>(k));
    EXPECT_EQ(a.V0, 0.0f);
    EXPECT_EQ(b.U0, static_cast<float>(k));
    EXPECT_EQ(b.V0, 1.0f);
    EXPECT_EQ(a.Color, 0xFFFFFFFFu);
  }
  EXPECT_EQ(line->Direction, ZVector3(1, 0, 0));
  // Over many frames the inner points stay within their width range and off the
  // line by at most the amplitude, sideways only; the ends never move.
  bool moved = false;
  for (int frame = 0; frame < 50; ++frame) {
    line->Update();
    for (std::size_t k = 1; k < 4; ++k) {
      EXPECT_GE(points[k].Width, 0.2f);
      EXPECT_LE(points[k].Width, 0.5f);
      const ZVector3 off = points[k].Position - points[k].Anchor;
      EXPECT_LE(off.Length(), 1.0001f);
      EXPECT_FLOAT_EQ(off.x, 0.0f);
      moved = moved || off.Length() > 0.01f;
    }
    EXPECT_EQ(points[0].Position, ZVector3(0, 0, 0));
    EXPECT_EQ(points[0].Width, 0.1f);
    EXPECT_EQ(points[4].Position, ZVector3(4, 0, 0));
    EXPECT_EQ(points[4].Width, 0.3f);
  }
  EXPECT_TRUE(moved);

  // Amplitude 0: a straight ribbon; equal widths: constant.
  ASSERT_TRUE(line->CreateStraight({0, 0, 0}, {0, 0, 3}, 0.1f, 0.1f, 3, 0.25f, 0.25f, 0.0f, nullptr));
  for (std::size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(points[k].Position, points[k].Anchor);
    EXPECT_EQ(points[k].Width, 0.25f);
  }
  // No segments: one point at the end, two vertices.
  ASSERT_TRUE(line->CreateStraight({0, 0, 0}, {1, 2, 3}, 0.1f, 0.4f, 0, 0.2f, 0.5f, 1.0f, nullptr));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].Position, ZVector3(1, 2, 3));
  EXPECT_EQ(points[0].Width, 0.4f);
  EXPECT_EQ(line->GetVertices().size(), 2u);
  // Counts outside 0 to 1000 change nothing.
  EXPECT_FALSE(line->CreateStraight({0, 0, 0}, {1, 0, 0}, 0, 0, -1, 0, 0, 0, nullptr));
  EXPECT_FALSE(line->CreateStraight({0, 0, 0}, {1, 0, 0}, 0, 0, 1001, 0, 0, 0, nullptr));
  EXPECT_EQ(points.size(), 1u);
  line->Release();
}

class ZTexturedLineGL : public ZSceneGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTest::SetUp());
    OwnScene = new ZScene();
    ZRenderBackEnd::CurrentScene_p = OwnScene;
    // From above, looking down at the x-z plane around (0, 0, 0).
    OwnScene->Camera_p->LookAt({0, 20, 0}, {0, 0, 0}, {0, 0, 1});
    // Ribbons face the camera either way round: their material draws both sides.
    LineMaterial = new ZMaterial("line");
    LineMaterial->AddPass()->CullFace = false;
  }
  void TearDown() override {
    ZRenderBackEnd::CurrentScene_p = &Scene;
    delete OwnScene;
    LineMaterial->Release();
    ZSceneGLTest::TearDown();
  }
  void Pixel(const ZVector3& p, int& x, int& y) const {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, OwnScene->Camera_p->ViewMatrix * OwnScene->Camera_p->ProjectionMatrix);
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * W);
    y = static_cast<int>((ndc.y + 1.0f) * 0.5f * H);
  }
  bool Lit(const std::vector<unsigned char>& pixels, const ZVector3& p) const {
    int x = 0, y = 0;
    Pixel(p, x, y);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (At(pixels, x + dx, y + dy).R > 200) return true;
    return false;
  }
  void Draw(ZTexturedLine* line) {
    line->AddToRenderQueue();
    FrontEnd->Flush();
  }
  ZTestSceneEnvironment Environment;
  ZScene* OwnScene = nullptr;
  ZMaterial* LineMaterial = nullptr;
};

TEST_F(ZTexturedLineGL, AStraightLineCoversItsSpanAndNothingBeside) {
  ZTexturedLine* line = new ZTexturedLine();
  ASSERT_TRUE(line->CreateStraight({-4, 0, 0}, {4, 0, 0}, 1.0f, 1.0f, 4, 1.0f, 1.0f, 0.0f, nullptr));
  line->SetMaterial(LineMaterial);
  Draw(line);
  const std::vector<unsigned char> pixels = Read();
  for (float x : {-3.0f, -1.5f, 0.0f, 2.0f, 3.5f}) EXPECT_TRUE(Lit(pixels, {x, 0, 0})) << x;
  EXPECT_FALSE(Lit(pixels, {0, 0, 3}));
  EXPECT_FALSE(Lit(pixels, {6, 0, 0}));
  line->Release();
}

TEST_F(ZTexturedLineGL, ABoltDrawsFromTheRootsFirstChildrenOn) {
  // A skeleton root at the origin, bone A at (-6, 0, 6), bone B below it at (6, 0, 6).
  WhSkinnedMeshSpec spec;
  spec.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  spec.Indices = {0, 1, 2};
  spec.Root.Keyframes = {WhStoredTranslation(0, 0, 0)};
  WhBoneRecord a;
  a.Index = 1;
  a.Keyframes = {WhStoredTranslation(-6, 0, 6)};
  WhBoneRecord b;
  b.Index = 2;
  b.Keyframes = {WhStoredTranslation(12, 0, 0)};
  a.Children.push_back(b);
  spec.Root.Children.push_back(a);
  ZGraphObject* mesh = LoadSkinnedMesh(spec);
  ASSERT_NE(mesh, nullptr);
  ZTexturedLine* line = new ZTexturedLine();
  line->Create(mesh, 1.0f, 1.0f, 0.0f, nullptr);
  line->SetMaterial(LineMaterial);
  mesh->AddChild(line);
  Draw(line);
  const std::vector<unsigned char> pixels = Read();
  EXPECT_TRUE(Lit(pixels, {0, 0, 6}));   // the middle of A to B
  EXPECT_TRUE(Lit(pixels, {-4, 0, 6}));
  EXPECT_TRUE(Lit(pixels, {4, 0, 6}));
  EXPECT_FALSE(Lit(pixels, {-3, 0, 3})); // the middle of root to A: not drawn
  EXPECT_FALSE(Lit(pixels, {0, 0, 0}));
  // Without a skeleton, or once the object went, a bolt draws nothing.
  ZTexturedLine* bare = new ZTexturedLine();
  ZTestGraphObject* plain = new ZTestGraphObject();
  bare->Create(plain, 1.0f, 1.0f, 0.0f, nullptr);
  bare->SetMaterial(LineMaterial);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Draw(bare);
  plain->Release();
  EXPECT_EQ(bare->GetSkeletonObject(), nullptr);
  line->Create(mesh, 1.0f, 1.0f, 0.0f, nullptr);
  line->SetMaterial(LineMaterial);
  mesh->RemoveChild(line);
  mesh->Release();
  Draw(line);
  Draw(bare);
  const std::vector<unsigned char> none = Read();
  EXPECT_FALSE(Lit(none, {0, 0, 6}));
  line->Release();
  bare->Release();
}

} // namespace
