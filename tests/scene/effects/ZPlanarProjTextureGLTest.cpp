// Ground decals and triangle patches read back from an offscreen Mesa context,
// over the small four-quadrant map: a 2 x 2 texture whose left column is red
// and right column transparent, laid over the left half of the map, lights the
// left quarter only (the right column and the clamped edge add nothing, even
// on the nodes its rectangle only grazes); a height band keeps it to the low
// quadrant; hidden, it adds nothing. A patch with a material draws its
// triangles where they are.
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "core/ZResourceTable.h"
#include "render/ZTexture.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZPlanarProjTexture.h"
#include "scene/effects/ZTrianglePatch.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"

namespace {

class ZPlanarProjTextureGL : public ZSceneGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTest::SetUp());
    ZRenderBackEnd::CurrentScene_p = &World;
    Previous = ZResourceTable::GetActive();
    ZResourceTable::SetActive(&Table);
    const unsigned char pixels[16] = {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0};
    Texture = new ZTexture();
    ASSERT_TRUE(Texture->CreateFromMemory(2, 2, 4, pixels)); // clamped at its edges
    Table.AddResource("half.bmp", Texture);
  }
  void TearDown() override {
    if (Decal != nullptr) { // its material and texture go while the context lives
      Decal->DetachFromParent();
      Decal->Release();
    }
    Texture->Release(); // the table's reference: the table does not release what it holds
    Texture->Release();
    ZResourceTable::SetActive(Previous);
    ZRenderBackEnd::CurrentScene_p = &Scene;
    ZSceneGLTest::TearDown();
  }
  // Loads the map, flat lit: every batch gets a plain one-pass material.
  ZQuadTree* Load() {
    ZMapWriter map = WhSmallMap();
    map.Fog.Enabled = 0;
    ZChunkFile file(Folder.Write("small.map", map.Build()).c_str(), ZChunkFile_Read, true);
    if (!World.LoadLandscape(file)) return nullptr;
    ZMaterial* plain = new ZMaterial("plain");
    plain->AddPass();
    std::vector<ZQuadTreeNode*> nodes{World.LandscapeQuadTree_p->Root_p};
    while (!nodes.empty()) {
      ZQuadTreeNode* node = nodes.back();
      nodes.pop_back();
      for (ZQuadTreeBatch* batch : node->AllBatches_vp) {
        plain->AddRef();
        batch->Material_p = plain;
      }
      for (ZQuadTreeNode* child : node->Children_p)
        if (child != nullptr) nodes.push_back(child);
    }
    plain->Release();
    World.Camera_p->LookAt({32, 70, 32}, {32, 0, 32}, {0, 0, -1});
    return World.LandscapeQuadTree_p;
  }
  ZPixel Pixel(const std::vector<unsigned char>& pixels, const ZVector3& p) const {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix);
    EXPECT_TRUE(std::fabs(ndc.x) < 1 && std::fabs(ndc.y) < 1) << p.x << ", " << p.z << " is out of view";
    return At(pixels, static_cast<int>((ndc.x + 1.0f) * 0.5f * W), static_cast<int>((ndc.y + 1.0f) * 0.5f * H));
  }
  std::vector<unsigned char> Frame() {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    World.LandscapeQuadTree_p->AddToRenderQueue();
    FrontEnd->Flush();
    return Read();
  }
  // A decal of the half-red texture over x 0..32 (the left half), drawn after the terrain.
  void LayDecal(ZQuadTree* tree) {
    Decal = new ZPlanarProjTexture();
    tree->AddChild(Decal);
    Decal->SetPriority(25);
    Decal->SetRect(0, 0, 32, 64);
    Decal->SetTexture("half.bmp");
  }

  WhTempFolder Folder;
  ZTestSceneEnvironment Environment;
  ZScene World;
  ZResourceTable Table;
  ZResourceTable* Previous = nullptr;
  ZTexture* Texture = nullptr;
  ZPlanarProjTexture* Decal = nullptr;
};

// Heights of the quadrants: 2 (x, z < 32), 4 (x > 32), 6 (z > 32), 8.
const ZVector3 LeftNear(4, 2, 16), MiddleNear(28, 2, 16), RightNear(48, 4, 16), LeftFar(4, 6, 48), RightFar(48, 8, 48);

TEST_F(ZPlanarProjTextureGL, TheTextureLandsOnItsPartOfTheTerrain) {
  ZQuadTree* tree = Load();
  ASSERT_NE(tree, nullptr);
  LayDecal(tree);
  std::vector<unsigned char> pixels = Frame();
  EXPECT_EQ(Decal->GetNodes().size(), 5u); // the root (no batches) and all four: the right discs reach over x = 32
  EXPECT_PIXEL_NEAR(Pixel(pixels, LeftNear), 255, 128, 128, 6);
  EXPECT_PIXEL_NEAR(Pixel(pixels, LeftFar), 255, 128, 128, 6);
  for (const ZVector3& p : {MiddleNear, RightNear, RightFar}) EXPECT_PIXEL_NEAR(Pixel(pixels, p), 128, 128, 128, 6);

  // A height band of 0..3 keeps the low quadrant only.
  Decal->SetRange(0, 3);
  Decal->SetColor(1, 1, 1, 1);
  pixels = Frame();
  EXPECT_PIXEL_NEAR(Pixel(pixels, LeftNear), 255, 128, 128, 6);
  EXPECT_PIXEL_NEAR(Pixel(pixels, LeftFar), 128, 128, 128, 6);

  Decal->SetVisible(false);
  pixels = Frame();
  EXPECT_PIXEL_NEAR(Pixel(pixels, LeftNear), 128, 128, 128, 6);
}

TEST_F(ZPlanarProjTextureGL, APatchWithAMaterialDrawsItsTriangles) {
  ZQuadTree* tree = Load();
  ASSERT_NE(tree, nullptr);
  ZTrianglePatch* patch = new ZTrianglePatch();
  const auto vertex = [](float x, float z) { return ZVertex{x, 10, z, 0xFF00FF00u, 0, 0, 0, 0}; };
  patch->Vertices_v = {vertex(40, 40), vertex(40, 60), vertex(60, 40), vertex(60, 40), vertex(40, 60), vertex(60, 60)};
  patch->Material_p = new ZMaterial("patch");
  patch->Material_p->AddPass();
  patch->SetPriority(30);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  tree->AddToRenderQueue();
  patch->AddToRenderQueue();
  FrontEnd->Flush();
  const std::vector<unsigned char> pixels = Read();
  EXPECT_PIXEL_NEAR(Pixel(pixels, {50, 10, 50}), 0, 255, 0, 6);
  EXPECT_PIXEL_NEAR(Pixel(pixels, {58, 10, 42}), 0, 255, 0, 6);
  EXPECT_PIXEL_NEAR(Pixel(pixels, RightNear), 128, 128, 128, 6);
  EXPECT_PIXEL_NEAR(Pixel(pixels, LeftFar), 128, 128, 128, 6);
  patch->SetVisible(false);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  tree->AddToRenderQueue();
  patch->AddToRenderQueue();
  FrontEnd->Flush();
  EXPECT_PIXEL_NEAR(Pixel(Read(), {50, 10, 50}), 128, 128, 128, 6);
  patch->Release();
}

} // namespace
