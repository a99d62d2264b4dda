// Lights on an offscreen Mesa context: a terrain quad lit by an omni light
// near one corner shows brighter pixels there, and with r_lights on the light's
// gizmo is a wire sphere of its range in its colour.
#include "tests/scene/ZLightTestObjects.h"
#include "tests/scene/ZSceneGLFixture.h"

#include "scene/base/ZCamera.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"

namespace {

class ZLightGL : public ZSceneGLTest {
protected:
  static int Brightness(const ZPixel& p) { return p.R + p.G + p.B; }
  // The brightest pixel within two of (x, y).
  static ZPixel BrightestNear(const std::vector<unsigned char>& pixels, int x, int y) {
    ZPixel best{0, 0, 0, 0};
    for (int row = y - 2; row <= y + 2; ++row)
      for (int column = x - 2; column <= x + 2; ++column) {
        const ZPixel p = At(pixels, column, row);
        if (Brightness(p) > Brightness(best)) best = p;
      }
    return best;
  }
};

TEST_F(ZLightGL, AnOmniLightBrightensTheTerrainNearIt) {
  // A grey quad over the whole viewport (identity transforms), facing +z.
  ZQuadTree* tree = new ZQuadTree();
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    tree->Vertices_v.push_back(ZVertex{c[0], c[1], 0.0f, 0xFF808080u, 0, 0, 0, 0});
    tree->Normals_v.emplace_back(0.0f, 0.0f, 1.0f);
    tree->BaseColors_v.push_back(0xFF808080u);
  }
  ZQuadTreeNode* node = new ZQuadTreeNode(tree, tree);
  tree->Root_p = node;
  node->AddBatch(0, ZQuadTreeBatch{0, 4, 0, 6, new ZMaterial("ground"), nullptr});

  ZLight light;
  light.SetType(ZLight::omni);
  light.SetColor(1, 1, 1);
  light.SetRange(2.0f);
  light.SetLocalPosition(-1, -1, 1);
  node->AddLight(&light);
  node->ApplyLightsToVertices();

  const unsigned int texture = BindWhite();
  ZRenderBuffer* vb = Buffer(tree->Vertices_v);
  BackEnd->SetVertexBuffer(0, vb);
  vb->Release();
  BackEnd->DrawPrimitive(ZPrim_TriangleFan, 0, 2);
  BackEnd->SetVertexBuffer(0, nullptr);
  const std::vector<unsigned char> pixels = Read();
  const ZPixel nearLight = At(pixels, 2, 2), farAway = At(pixels, W - 3, H - 3);
  EXPECT_GT(nearLight.R, 230);
  EXPECT_PIXEL_NEAR(farAway, 128, 128, 128, 12);
  EXPECT_GT(At(pixels, W / 4, H / 4).R, At(pixels, W / 2, H / 2).R);
  BackEnd->DeleteTexture(texture);
  node->RemoveLight(&light);
  tree->Release();
}

TEST_F(ZLightGL, TheGizmoIsAWireSphereOfTheRange) {
  ZTestSceneEnvironment environment;
  ZScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  scene.MakeLandscape();
  scene.Camera_p->LookAt({3, 30, 4}, {3, 0, 4}, {0, 0, 1});
  ZLight* light = new ZLight();
  light->SetType(ZLight::omni);
  light->SetColor(1, 1, 1);
  light->SetRange(5);
  light->SetLocalPosition(3, 0, 4);
  scene.AddGraphObjectBase(light);
  light->Release();

  const ZMatrix4 viewProjection = scene.Camera_p->ViewMatrix * scene.Camera_p->ProjectionMatrix;
  auto project = [&](const ZVector3& p, int& x, int& y) {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, viewProjection);
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * W);
    y = static_cast<int>((ndc.y + 1.0f) * 0.5f * H);
  };
  int rx = 0, ry = 0, ix = 0, iy = 0;
  project({8, 0, 4}, rx, ry);     // on the ring in the x-z plane
  project({5.5f, 0, 5.5f}, ix, iy); // inside it, off the two rings seen edge-on
  ASSERT_GT(rx, 2);
  ASSERT_LT(rx, W - 2);

  scene.Lights_b = 1;
  scene.Render();
  std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(BrightestNear(pixels, rx, ry), 255, 255, 255, 40);
  EXPECT_PIXEL_NEAR(At(pixels, ix, iy), 0, 0, 0, 10);

  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  scene.Lights_b = 0;
  scene.Render();
  pixels = Read();
  EXPECT_PIXEL_NEAR(BrightestNear(pixels, rx, ry), 0, 0, 0, 10);
  ZRenderBackEnd::CurrentScene_p = &Scene;
}

} // namespace
