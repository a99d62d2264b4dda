// The nodes map drawn by the scene while its switch is on, read back from an
// offscreen Mesa context: one vertical line per node in its surface colour,
// also past the first batch of 1000 lines.
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/mentality/ZMapTestObjects.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "mentality/ZMap.h"
#include "scene/base/ZCamera.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

namespace {

class ZMapGL : public ZSceneGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTest::SetUp());
    Previous_p = ZRenderBackEnd::CurrentScene_p;
    ZRenderBackEnd::CurrentScene_p = &Scene;
    Map = new ZMap();
    Map->SetScene(&Scene);
    Map->SetOwnerObject(Scene.MakeLandscape());
    Scene.MakeLandscape()->SetMapNode(Map);
  }
  void TearDown() override {
    Scene.DeleteNodesMap();
    Terrain->Release();
    ZRenderBackEnd::CurrentScene_p = Previous_p;
    ZSceneGLTest::TearDown();
  }
  // The pixel (column, row from the bottom) a world point projects to.
  void Project(const ZVector3& p, int& x, int& y) {
    const ZCamera& camera = *Scene.Camera_p;
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, camera.ViewMatrix * camera.ProjectionMatrix);
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * W);
    y = static_cast<int>((ndc.y + 1.0f) * 0.5f * H);
  }
  // The pixel within two columns of x that is nearest the colour.
  static ZPixel NearestInRow(const std::vector<unsigned char>& pixels, int x, int y, int r, int g, int b) {
    ZPixel best{-1000, -1000, -1000, 0};
    auto distance = [&](const ZPixel& p) { return std::abs(p.R - r) + std::abs(p.G - g) + std::abs(p.B - b); };
    for (int column = x - 2; column <= x + 2; ++column) {
      const ZPixel p = At(pixels, column, y);
      if (distance(p) < distance(best)) best = p;
    }
    return best;
  }
  // A terrain surface of the passability with one node in cell (i, 0) from height 0 to top.
  void AddNode(int i, const char* surface, int passability, float top) {
    Map->AddObjectSurface(i, 0, Terrain, 0.0f, surface);
    Map->AddObjectSurface(i, 0, Terrain, top, surface);
    Map->NamedMaps[surface]->Passability = passability;
  }

  ZTestSceneEnvironment Environment;
  ZScene Scene;
  ZMap* Map = nullptr;
  ZRenderSceneState* Previous_p = nullptr;
  ZTestMapOwner* Terrain = MakeTerrainNode();
};

TEST_F(ZMapGL, EachNodeIsALineInItsSurfaceColour) {
  Map->CreateGrid(0.0f, 0.0f, 3, 0, 1.0f); // four cells along x
  AddNode(1, "moss", 1, 2.0f);
  AddNode(2, "snow", 2, 2.0f);
  AddNode(3, "ice", 3, 2.0f);
  Scene.Camera_p->LookAt({2, 1, -6}, {2, 1, 0}, {0, 1, 0});
  Scene.NodesMap_b = 1;
  Scene.Render();
  const std::vector<unsigned char> pixels = Read();
  struct Case {
    float X;
    int R, G, B;
  };
  const Case cases[] = {{1.0f, 0, 255, 0}, {2.0f, 255, 255, 255}, {3.0f, 0, 0, 255}};
  for (const Case& c : cases) {
    int x = 0, y = 0;
    Project({c.X, 1.0f, 0.0f}, x, y);
    ASSERT_GT(x, 2);
    ASSERT_LT(x, W - 2);
    EXPECT_PIXEL_NEAR(NearestInRow(pixels, x, y, c.R, c.G, c.B), c.R, c.G, c.B, 40) << c.X;
    // Above the node's top (plus half a unit) the line ends.
    Project({c.X, 3.5f, 0.0f}, x, y);
    EXPECT_PIXEL_NEAR(NearestInRow(pixels, x, y, c.R, c.G, c.B), 0, 0, 0, 10) << c.X;
  }

  // With the switch off nothing is drawn.
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Scene.NodesMap_b = 0;
  Scene.Render();
  int x = 0, y = 0;
  Project({1.0f, 1.0f, 0.0f}, x, y);
  EXPECT_PIXEL_NEAR(NearestInRow(Read(), x, y, 0, 255, 0), 0, 0, 0, 10);
}

TEST_F(ZMapGL, LinesPastTheFirstBatchAreDrawn) {
  Map->CreateGrid(0.0f, 0.0f, 1199, 0, 0.01f); // 1200 nodes along x: two batches
  for (int i = 0; i < 1200; ++i) Map->AddObjectSurface(i, 0, Terrain, i < 1199 ? 0.5f : 2.0f, i < 1199 ? "moss" : "snow");
  Map->NamedMaps["moss"]->Passability = 1;
  Map->NamedMaps["snow"]->Passability = 2;
  Scene.Camera_p->LookAt({6, 1, -12}, {6, 1, 0}, {0, 1, 0});
  Scene.NodesMap_b = 1;
  Scene.Render();
  const std::vector<unsigned char> pixels = Read();
  int x = 0, y = 0;
  Project({11.99f, 2.2f, 0.0f}, x, y); // only the last node reaches this high
  ASSERT_LT(x, W - 2);
  EXPECT_PIXEL_NEAR(NearestInRow(pixels, x, y, 255, 255, 255), 255, 255, 255, 40);
  Project({3.0f, 0.75f, 0.0f}, x, y);
  EXPECT_PIXEL_NEAR(NearestInRow(pixels, x, y, 0, 255, 0), 0, 255, 0, 40);
}

} // namespace
