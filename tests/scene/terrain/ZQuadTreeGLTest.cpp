// Terrain drawing read back from an offscreen Mesa context: the small map's
// batches drawn from the static buffer (their loaded colours kept without a
// lighting file), its linear fog at a known depth, the culled queue's node list
// and counters, and the unculled queue of the render-all switch.
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "scene/base/ZCamera.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"

namespace {

class ZQuadTreeGL : public ZSceneGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTest::SetUp());
    ZRenderBackEnd::CurrentScene_p = &World;
  }
  void TearDown() override {
    ZRenderBackEnd::CurrentScene_p = &Scene;
    ZSceneGLTest::TearDown();
  }
  // Loads the map and gives every batch a plain one-pass material (no resource table here).
  ZQuadTree* Load(const ZMapWriter& map) {
    ZChunkFile file(Folder.Write("small.map", map.Build()).c_str(), ZChunkFile_Read, true);
    if (!World.LoadLandscape(file)) return nullptr;
    Plain = new ZMaterial("plain");
    Plain->AddPass();
    SetMaterials(World.LandscapeQuadTree_p->Root_p);
    Plain->Release();
    return World.LandscapeQuadTree_p;
  }
  void SetMaterials(ZQuadTreeNode* node) {
    if (node == nullptr) return;
    for (ZQuadTreeBatch* batch : node->AllBatches_vp) {
      Plain->AddRef();
      batch->Material_p = Plain;
    }
    for (ZQuadTreeNode* child : node->Children_p) SetMaterials(child);
  }
  ZPixel Pixel(const std::vector<unsigned char>& pixels, const ZVector3& p) const {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix);
    return At(pixels, static_cast<int>((ndc.x + 1.0f) * 0.5f * W), static_cast<int>((ndc.y + 1.0f) * 0.5f * H));
  }
  void Frame() {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    World.LandscapeQuadTree_p->AddToRenderQueue();
    FrontEnd->Flush();
  }

  WhTempFolder Folder;
  ZTestSceneEnvironment Environment;
  ZScene World;
  ZMaterial* Plain = nullptr;
};

TEST_F(ZQuadTreeGL, BatchesDrawTheirLoadedColoursAndFogAtItsDepth) {
  ZMapWriter map = WhSmallMap();
  map.Fog.Enabled = 0;
  ZQuadTree* tree = Load(map);
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->Verts_p, nullptr);
  World.Camera_p->LookAt({16, 52, 16}, {16, 0, 16}, {0, 0, -1}); // 50 above child 0
  Frame();
  EXPECT_PIXEL_NEAR(Pixel(Read(), {16, 2, 16}), 128, 128, 128, 6);
  EXPECT_EQ(ZQuadTree::VisibleNodes, static_cast<int>(tree->VisibleNodes_vp.size()));
  EXPECT_GE(ZQuadTree::RenderCalls, 1);

  // Linear fog from 10 to 90 in dark red: half way at 50.
  tree->Fog.Enabled = 1;
  Frame();
  EXPECT_PIXEL_NEAR(Pixel(Read(), {16, 2, 16}), 96, 64, 64, 10);
}

TEST_F(ZQuadTreeGL, TheCulledQueueKeepsTheNodesInViewAndRenderAllQueuesEverything) {
  ZMapWriter map = WhSmallMap();
  map.Fog.Enabled = 0;
  ZQuadTree* tree = Load(map);
  ASSERT_NE(tree, nullptr);
  World.Camera_p->LookAt({8, 10, 8}, {8, 0, 8}, {0, 0, -1}); // close over child 0 only
  Frame();
  ZQuadTreeNode* root = tree->Root_p;
  const std::vector<ZQuadTreeNode*> inView = tree->VisibleNodes_vp;
  EXPECT_EQ(inView, (std::vector<ZQuadTreeNode*>{root, root->Children_p[0]}));
  EXPECT_TRUE(root->Children_p[0]->GetFlags(GO_IN_FRUSTUM));
  EXPECT_FALSE(root->Children_p[3]->GetFlags(GO_IN_FRUSTUM));
  ZTestGraphObject* far = new ZTestGraphObject("far");
  far->SetSphere(ZVector3(), 1);
  far->SetLocalPosition(50, 0, 50);
  tree->InsertGraphObject(far, 1);
  tree->RenderAll_b = true;
  const int drawn = ZQuadTree::RenderCalls; // the counters belong to the culled frames
  Frame();
  EXPECT_EQ(far->Queued, 1);
  EXPECT_EQ(tree->VisibleNodes_vp, inView); // the list stays the last culled frame's
  EXPECT_EQ(ZQuadTree::RenderCalls - drawn, 4); // every batch drawn
  tree->RenderAll_b = false;
  far->Release();
}

} // namespace
