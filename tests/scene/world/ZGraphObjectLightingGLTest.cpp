// Mesh lighting read back from an offscreen Mesa context: the tool's cube filed
// in a scene without a lighting file, reached by an omni light in front of one
// corner of its front face, is bright at that corner and dark away from it;
// the same cube with a material that receives no lighting keeps its colours.
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "scene/base/ZCamera.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"

namespace {

class ZGraphObjectLightingGL : public ZSceneGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTest::SetUp());
    ZRenderBackEnd::CurrentScene_p = &World;
    World.MakeLandscape();
    World.Camera_p->LookAt({0, 0, 6}, {0, 0, 0}, {0, 1, 0});
  }
  void TearDown() override {
    ZRenderBackEnd::CurrentScene_p = &Scene;
    ZSceneGLTest::TearDown();
  }
  ZGraphObject* Cube(bool receives) {
    ZChunkFile file(Folder.Write("cube", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    auto* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (mesh == nullptr) return nullptr;
    ZMaterial* material = new ZMaterial("plain");
    material->AddPass();
    material->RecieveLighting = receives;
    mesh->SetMeshMaterial(0, material);
    material->Release();
    World.InsertGraphObject(mesh, 0);
    mesh->Release(); // the landscape keeps it
    return mesh;
  }
  // The pixel where a world point lands.
  ZPixel Pixel(const std::vector<unsigned char>& pixels, const ZVector3& p) const {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix);
    return At(pixels, static_cast<int>((ndc.x + 1.0f) * 0.5f * W), static_cast<int>((ndc.y + 1.0f) * 0.5f * H));
  }
  void Frame() {
    World.LandscapeQuadTree_p->Update(); // the light gathers its reach and lights the cube
    World.LandscapeQuadTree_p->AddToRenderQueue();
    FrontEnd->Flush();
  }

  WhTempFolder Folder;
  ZTestSceneEnvironment Environment;
  ZScene World;
};

TEST_F(ZGraphObjectLightingGL, AnOmniLightBrightensTheCornerNearestIt) {
  ASSERT_NE(Cube(true), nullptr);
  ZLight* light = new ZLight();
  light->SetType(ZLight::omni);
  light->SetColor(1, 1, 1);
  light->SetRange(2.0f);
  light->SetLocalPosition(-1, -1, 2); // one unit in front of the lower left corner of the front face
  World.AddGraphObjectBase(light);
  light->Release();
  Frame();
  const std::vector<unsigned char> pixels = Read();
  const ZPixel nearLight = Pixel(pixels, {-0.85f, -0.85f, 1}), middle = Pixel(pixels, {-0.4f, -0.4f, 1}),
               farAway = Pixel(pixels, {0.85f, 0.85f, 1});
  EXPECT_GT(nearLight.R, 200);
  EXPECT_PIXEL_NEAR(farAway, 0, 0, 0, 24); // no lighting file and out of the light's reach: dark
  EXPECT_GT(middle.R, farAway.R + 20);
  EXPECT_GT(nearLight.R, middle.R + 20);

  // The light moves off in front of the opposite corner: the next frame relights the cube.
  light->SetLocalPosition(1, 1, 2);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Frame();
  const std::vector<unsigned char> moved = Read();
  EXPECT_PIXEL_NEAR(Pixel(moved, {-0.85f, -0.85f, 1}), 0, 0, 0, 24);
  EXPECT_GT(Pixel(moved, {0.85f, 0.85f, 1}).R, 200);
}

TEST_F(ZGraphObjectLightingGL, AMaterialWithoutLightingKeepsTheVertexColours) {
  ASSERT_NE(Cube(false), nullptr);
  Frame();
  EXPECT_PIXEL_NEAR(Pixel(Read(), {0, 0, 1}), 255, 255, 255, 8);
}

} // namespace
