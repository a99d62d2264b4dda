// The scene's frame on an offscreen Mesa context: the world axes drawn while
// debugging land where the camera's projection puts them.
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "scene/base/ZCamera.h"
#include "scene/world/ZScene.h"

namespace {

class ZSceneGL : public ZSceneGLTest {
protected:
  // The pixel (column, row from the bottom) a world point projects to.
  static void Project(const ZCamera& camera, const ZVector3& p, int& x, int& y) {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, camera.ViewMatrix * camera.ProjectionMatrix);
    x = static_cast<int>((ndc.x + 1.0f) * 0.5f * W);
    y = static_cast<int>((ndc.y + 1.0f) * 0.5f * H);
  }
  // The reddest pixel of the column within two rows of y.
  static ZPixel ReddestNear(const std::vector<unsigned char>& pixels, int x, int y) {
    ZPixel best{0, 0, 0, 0};
    for (int row = y - 2; row <= y + 2; ++row) {
      const ZPixel p = At(pixels, x, row);
      if (p.R - p.G - p.B > best.R - best.G - best.B) best = p;
    }
    return best;
  }
};

TEST_F(ZSceneGL, TheRedXAxisWhereTheProjectionPutsIt) {
  ZTestSceneEnvironment environment;
  ZScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  // From above, the x axis runs across the middle of the view.
  scene.Camera_p->LookAt({15, 30, 0}, {15, 0, 0}, {0, 0, 1});
  scene.Debug_b = 1;
  scene.Render();
  int x = 0, y = 0;
  Project(*scene.Camera_p, {10, 0, 0}, x, y);
  ASSERT_GT(x, 2);
  ASSERT_LT(x, W - 2);
  const std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(ReddestNear(pixels, x, y), 255, 0, 0, 40);
  EXPECT_PIXEL_NEAR(At(pixels, x, y + 12), 0, 0, 0, 10); // away from the axis: the clear colour

  // Without the debug switch nothing is drawn.
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  scene.Debug_b = 0;
  scene.Render();
  EXPECT_PIXEL_NEAR(ReddestNear(Read(), x, y), 0, 0, 0, 10);
  ZRenderBackEnd::CurrentScene_p = &Scene;
}

} // namespace
