// Ground decals over the recording back end: which of the tree's visible nodes
// a rectangle takes, what reaches the render queue (hidden, fog-hidden, not on
// the terrain, no rectangle), the decal material's pass as the setters build
// it in any order, and the PlanarProjTexture script type through the real
// interpreter. Triangle patches: their draws in runs and their bounds.
#include "tests/fixtures/WhScriptEval.h"
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/render/ZGLRecorder.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZGraphObjClassId.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZResource.h"
#include "core/ZResourceTable.h"
#include "render/ZColorGen.h"
#include "render/ZPyMaterial.h"
#include "render/ZTCGenPlanar.h"
#include "render/ZTexture.h"
#include "scene/effects/ZPlanarProjTexture.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyPlanarProjTexture.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/effects/ZTrianglePatch.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WhSceneScript;

// A recording renderer and a live script interpreter check how ground decals pick terrain nodes,
// queue them and build their material. The base fixture parents one decal to an empty tree and
// activates a resource table that holds one texture. Tests push nodes straight into the tree's
// visible list, call AddToRenderQueue and read back the render group under the decal's priority,
// or run vertices through the pass's colour generator. The script fixture adds the interpreter
// names p, m and tree to that same state, so a decal made by script lands on the same tree. The
// patch tests share only the rendering setup and build their own objects.
const auto* g_Environment = AddEnvironment([] {
  ZPyMaterial::RegisterScriptTypes();
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_PlanarProjTexture, &ZPyPlanarProjTexture::InitModule);
});

class ZPlanarProjTextureTest : public ZRenderQueueTest {
protected:
  // The active table is global, so the old one is saved before the fixture's own goes in.
  // SetTexture("red.bmp") then resolves to Texture with no file involved.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    Previous = ZResourceTable::GetActive();
    ZResourceTable::SetActive(&Table);
    Texture = new ZTexture();
    Table.AddResource("red.bmp", Texture);
    Tree = new ZQuadTree();
    Decal = new ZPlanarProjTexture();
    Tree->AddChild(Decal);
  }
  void TearDown() override {
    // The visible list holds plain pointers, so it is emptied before the nodes are released.
    // Releasing the decal drops only the creator's reference. The tree has one of its own, so the
    // tree is released after it.
    Tree->VisibleNodes_vp.clear();
    for (ZQuadTreeNode* node : Nodes) node->Release();
    Decal->Release();
    Tree->Release();
    Texture->Release(); // the table's reference: the table does not release what it holds
    Texture->Release();
    // Table is a member and dies with the fixture, so the global pointer must be put back before
    // then.
    ZResourceTable::SetActive(Previous);
    ZRenderQueueTest::TearDown();
  }
  // A visible node with its footprint disc and that many batches.
  ZQuadTreeNode* Node(float cx, float cz, float r, int batches = 1) {
    // Pushing the node into VisibleNodes_vp takes the place of a culling pass. Nodes keeps the
    // creating reference for TearDown and preserves creation order, which lets a test match
    // Nodes[i] to its case i.
    ZQuadTreeNode* node = new ZQuadTreeNode(Tree, Tree);
    node->UprightCylinder.Center = ZVector3(cx, 0, cz);
    node->UprightCylinder.Radius = r;
    for (int b = 0; b < batches; ++b) node->AddBatch(0, ZQuadTreeBatch{});
    Nodes.push_back(node);
    Tree->VisibleNodes_vp.push_back(node);
    return node;
  }
  // The queued items of the decal's order key as (node, cookie).
  std::vector<std::pair<ZRenderable*, int>> Queued(int key) const {
    // A key without a group gives an empty list. Otherwise buckets and items are read in stored
    // order, so comparing the result with a list also checks the order of queueing.
    std::vector<std::pair<ZRenderable*, int>> out;
    const ZRenderGroup* group = FrontEnd->FindGroup(key);
    if (group == nullptr) return out;
    for (const auto& bucket : group->Buckets_v) {
      EXPECT_EQ(bucket->Material_p, Decal->Material_p);
      for (const ZRenderQueueItem& item : bucket->Items_v) out.emplace_back(item.Object_p, item.Cookie);
    }
    return out;
  }
  // The colours the pass's colour generator gives vertices at the heights.
  static std::vector<std::uint32_t> Colours(const ZShaderPass& pass, std::vector<float> heights) {
    // The vertices start with an arbitrary colour, so one the generator left untouched would show
    // up in the result. The identity matrix keeps each given height as the height that is tested.
    std::vector<ZVertex> vertices;
    for (float y : heights) vertices.push_back(ZVertex{0, y, 0, 0x12345678u, 0, 0, 0, 0});
    pass.ColorGen_p->ProcessVertices(ZMatrix4::Identity, vertices.data(), nullptr, static_cast<int>(vertices.size()));
    std::vector<std::uint32_t> out;
    for (const ZVertex& v : vertices) out.push_back(v.Color);
    return out;
  }

  ZResourceTable Table;
  ZResourceTable* Previous = nullptr;
  ZTexture* Texture = nullptr;
  ZQuadTree* Tree = nullptr;
  ZPlanarProjTexture* Decal = nullptr;
  std::vector<ZQuadTreeNode*> Nodes;
  ZTestSceneEnvironment Environment;
};

TEST_F(ZPlanarProjTextureTest, NodesWhoseDiscMeetsTheRectangle) {
  // Rectangle x 10..30, z 20..25; each node a disc of radius 5.
  struct Case {
    const char* What;
    float Cx, Cz;
    bool Taken;
  };
  // The limits are inclusive: centre 5 plus radius 5 reaches the edge at 10, while 4.999 stops at
  // 9.999. In the last row the disc's box starts at x 29 and z 24, inside the 30 and 25 limits,
  // although the corner (30, 25) is about 5.66 from the centre, beyond the radius.
  const Case cases[] = {
      {"inside", 20, 22, true},
      {"touching the left edge", 5, 22, true},
      {"a hair off the left edge", 4.999f, 22, false},
      {"touching the right edge", 35, 22, true},
      {"a hair off the right edge", 35.001f, 22, false},
      {"touching the near edge", 20, 15, true},
      {"a hair off the near edge", 20, 14.999f, false},
      {"touching the far edge", 20, 30, true},
      {"a hair off the far edge", 20, 30.001f, false},
      {"off a corner, its box overlapping", 34, 29, true}, // the disc's box is what counts
  };
  Decal->SetTexture("red.bmp");
  // The arguments are x, z, width and depth, so the far limits are 10 + 20 = 30 and 20 + 5 = 25.
  Decal->SetRect(10, 20, 20, 5);
  // Two batches for each node show that the cookie runs over the batches, giving items 0 and 1 for
  // a node that is taken.
  for (const Case& c : cases) Node(c.Cx, c.Cz, 5, 2);
  Decal->SetPriority(25);
  Decal->AddToRenderQueue();
  std::vector<ZQuadTreeNode*> expected;
  std::vector<std::pair<ZRenderable*, int>> items;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Decal->NodeMeetsRect(*Nodes[i]), cases[i].Taken) << cases[i].What;
    if (!cases[i].Taken) continue;
    expected.push_back(Nodes[i]);
    items.emplace_back(Nodes[i], 0);
    items.emplace_back(Nodes[i], 1);
  }
  EXPECT_EQ(Decal->GetNodes(), expected);
  EXPECT_EQ(Queued(25), items); // every batch of every node, under the decal's priority
  EXPECT_TRUE(Decal->GetFlags(GO_IN_FRUSTUM));

  // The next frame starts the list again.
  Tree->VisibleNodes_vp.clear();
  // Only the decal's node list is checked here. The front end was not cleared, so the items of the
  // first call may still be queued.
  Decal->AddToRenderQueue();
  EXPECT_TRUE(Decal->GetNodes().empty());
}

TEST_F(ZPlanarProjTextureTest, WhatQueuesNothing) {
  Decal->SetTexture("red.bmp");
  // A disc of radius 5 at the origin meets the control rectangle from -5 to 5, so a decal that is
  // drawn queues exactly one item.
  Node(0, 0, 5, 1);
  ZTestGraphObject* other = new ZTestGraphObject("other");
  struct Case {
    const char* What;
    std::function<void()> Arrange;
    // False means the decal is turned away before the flag is set and before its node list is
    // restarted. True means it is marked as in the frustum and then finds nothing to queue.
    bool InFrustum; // the decal got past the visibility tests
  };
  const Case cases[] = {
      {"hidden", [&] { Decal->SetVisible(false); }, false},
      {"hidden by the fog of war",
       [&] {
         Environment.FogOn = true;
         Decal->GroupID = 2; // not the local side, and unseen
       },
       false},
      {"no rectangle (it would divide by zero)", [&] { Decal->SetRect(0, 0, 0, 0); }, true},
      {"no depth", [&] { Decal->SetRect(-5, -5, 10, 0); }, true},
      {"a parent that is not the terrain", [&] { other->AddChild(Decal); }, true},
  };
  // Each case first undoes whatever an earlier one changed and proves that the decal does queue.
  // An empty queue after Arrange can then only come from that case's change, and the table's order
  // does not matter.
  for (const Case& c : cases) {
    Decal->SetRect(-5, -5, 10, 10);
    Decal->SetVisible(true);
    Decal->GroupID = 0;
    Environment.FogOn = false;
    Tree->AddChild(Decal);
    Decal->ClearFlags(GO_IN_FRUSTUM);
    FrontEnd->Clear();
    Decal->AddToRenderQueue();
    EXPECT_EQ(Queued(Decal->GetPriority()).size(), 1u) << "control for: " << c.What;

    c.Arrange();
    // The control run set the flag and filled the queue, so both are cleared again. Otherwise the
    // checks below would see its leftovers.
    Decal->ClearFlags(GO_IN_FRUSTUM);
    FrontEnd->Clear();
    Decal->AddToRenderQueue();
    EXPECT_TRUE(Queued(Decal->GetPriority()).empty()) << c.What;
    if (c.InFrustum) { // else the last frame's list stays
      EXPECT_TRUE(Decal->GetNodes().empty()) << c.What;
    }
    EXPECT_EQ(Decal->GetFlags(GO_IN_FRUSTUM), c.InFrustum) << c.What;
  }
  // Fog of war on, but the decal is the local side's, or seen.
  Tree->AddChild(Decal);
  Decal->SetRect(-5, -5, 10, 10);
  Environment.FogOn = true;
  for (std::int32_t group : {1, 2}) {
    Decal->GroupID = group;
    // Group 1 keeps a seen count of 0, so it passes by being the local side alone. Group 2 passes
    // only because it is seen.
    Decal->SeenCount = group == 2 ? 1 : 0;
    FrontEnd->Clear();
    Decal->AddToRenderQueue();
    EXPECT_EQ(Queued(Decal->GetPriority()).size(), 1u) << group;
  }
  other->Release();
}

TEST_F(ZPlanarProjTextureTest, TheMaterialThatTheSettersBuild) {
  // Before any texture the rectangle and the band are only stored.
  Decal->SetRect(1, 2, 4, 8);
  Decal->SetRange(0, 10);
  ASSERT_EQ(Decal->Material_p, nullptr);
  Decal->SetTexture("red.bmp");
  ZMaterial* first = Decal->Material_p;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetName().c_str(), "Proj_Texture_red.bmp");
  ASSERT_EQ(first->Passes_vp.size(), 1u);
  // The pass is borrowed from the material and is good only while that material lives. After the
  // second SetTexture the test fetches the new one.
  const ZShaderPass* pass = first->Passes_vp[0];
  ASSERT_EQ(pass->Textures_v.size(), 1u);
  EXPECT_EQ(pass->Textures_v[0].Texture_p, Texture);
  EXPECT_EQ(pass->BlendFunc, 2);
  EXPECT_FALSE(pass->DepthMask);
  ASSERT_NE(pass->TCGen_p, nullptr);
  ASSERT_EQ(pass->TCGen_p->GetType(), ZTCGen::PLANAR);
  const float* values = static_cast<const ZTCGenPlanar*>(pass->TCGen_p)->GetValues();
  EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{1, 2, 4, 8}));
  EXPECT_EQ(pass->ColorGen_p, nullptr); // the stored band waits for the next SetColor or SetRange

  // A colour after the band: opaque red inside [0, 10], transparent outside.
  Decal->SetColor(1, 0, 0, 1);
  EXPECT_FALSE(first->RecieveLighting);
  // The red byte is lowest and alpha highest. Both ends of the band count as inside, and outside
  // it the colour stays red while alpha drops to 0.
  EXPECT_EQ(Colours(*pass, {-0.5f, 0, 5, 10, 10.5f}),
            (std::vector<std::uint32_t>{0x000000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0x000000FFu}));
  // With the pass switched to additive blending the outside turns black instead.
  first->Passes_vp[0]->BlendFunc = 1;
  // The blend function was written straight into the pass, so a setter is called afterwards to
  // give the band its colours for that mode. Black outside adds nothing to the picture, and alpha
  // stays at full.
  Decal->SetRange(0, 10);
  EXPECT_EQ(Colours(*pass, {-1, 5, 11}), (std::vector<std::uint32_t>{0xFF000000u, 0xFF0000FFu, 0xFF000000u}));
  Decal->SetColor(0, 1, 0, 1);
  EXPECT_EQ(Colours(*pass, {5, 11}), (std::vector<std::uint32_t>{0xFF00FF00u, 0xFF000000u}));

  // A new rectangle reaches the generator; a second texture replaces the material.
  Decal->SetRect(-3, -4, 6, 7);
  // The values are fetched again through the pass, so the check holds whether the setter edits the
  // generator or puts in a new one.
  values = static_cast<const ZTCGenPlanar*>(pass->TCGen_p)->GetValues();
  EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{-3, -4, 6, 7}));
  // The extra reference keeps the old material alive after the decal lets go, so its count can
  // still be read.
  first->AddRef();
  Decal->SetTexture("red.bmp");
  EXPECT_EQ(first->GetRefCount(), 1); // only the test's
  first->Release();
  const ZShaderPass* second = Decal->Material_p->Passes_vp[0];
  // The stored rectangle carries over to the new material, but the colour band and the additive
  // blend do not. Code that swaps textures has to set both again.
  values = static_cast<const ZTCGenPlanar*>(second->TCGen_p)->GetValues();
  EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{-3, -4, 6, 7}));
  EXPECT_EQ(second->ColorGen_p, nullptr);
  EXPECT_EQ(second->BlendFunc, 2);
}

TEST_F(ZPlanarProjTextureTest, AColourWithoutAMaterialIsOnlyStored) {
  Decal->SetColor(0.5f, 0.25f, 0, 1); // the assertion; nothing else
  EXPECT_EQ(Decal->Material_p, nullptr);
  EXPECT_EQ(std::vector<float>(Decal->Color, Decal->Color + 4), (std::vector<float>{0.5f, 0.25f, 0, 1}));
  Decal->SetTexture("red.bmp");
  Decal->SetRange(0, 1); // the stored colour goes into the band
  // Channels are cut off, not rounded: 0.5 * 255 = 127.5 gives 0x7F for red and 0.25 * 255 = 63.75
  // gives 0x3F for green.
  EXPECT_EQ(Colours(*Decal->Material_p->Passes_vp[0], {0.5f}), (std::vector<std::uint32_t>{0xFF003F7Fu}));
}

// ---------------------------------------------------------------------------
// The script type

class ZPlanarProjTextureScriptTest : public ZPlanarProjTextureTest {
protected:
  // The base fixture runs first because the tree must exist before it gets a script name. The
  // material m serves as an argument of the wrong type and as an object that is not a decal.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZPlanarProjTextureTest::SetUp());
    PyDict_SetItemString(WhScriptEval::MainDict(), "tree", Tree->GetPyObject().GetObject());
    ASSERT_TRUE(RunScript("import gamemodule\n"
                          "p = gamemodule.PlanarProjTexture_CreateNew()\n"
                          "m = gamemodule.Material_CreateNew()\n"
                          "m.CreateInnerData()\n"));
  }
  void TearDown() override {
    // The script names go first, so they no longer refer to the tree and the decal when the base
    // fixture releases its objects.
    RunScript("del p, m, tree\n");
    ZPlanarProjTextureTest::TearDown();
  }
};

TEST_F(ZPlanarProjTextureScriptTest, FreshObjectsAnswerZero) {
  // The count also guards the check below, since all() over an empty list is true. Five methods
  // with five argument tuples each give 25 results.
  EXPECT_EQ(EvalInt("len(p.__methods__)"), 6);
  ASSERT_TRUE(RunScript("results = []\n"
                        "for method in p.__methods__:\n"
                        "    if method != 'CreateInnerData':\n"
                        "        for args in ((), ('red.bmp',), (1, 2), (1.0, 2.0, 3, 4.0), (m,)):\n"
                        "            results.append(getattr(p, method)(*args))\n"));
  EXPECT_EQ(EvalInt("int(all(r == 0 for r in results))"), 1);
  EXPECT_EQ(EvalInt("int(hasattr(p, 'AddChild') and hasattr(p, 'GetClassId'))"), 1); // GraphObjectBase behind
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ZPlanarProjTextureScriptTest, MethodsReachTheDecalAndBadArgumentsAreRefused) {
  ASSERT_EQ(EvalInt("p.CreateInnerData()"), 1);
  ZPlanarProjTexture* decal = ZPyPlanarProjTexture::GetDecal(Eval("p").GetObject());
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(decal->GetPyObject().GetObject(), Eval("p").GetObject());
  EXPECT_EQ(EvalInt("p.GetClassId()"), ZGraphObjClassId_Base);
  EXPECT_EQ(EvalInt("p.GetMaterial()"), 0); // no texture yet
  const char* bad[] = {"p.SetTexture(1)", "p.SetTexture()", "p.SetRect(1, 2, 3)", "p.SetRect(1, 2, 3, 'x')",
                       "p.SetColor(1, 2, 3)", "p.SetRange(1)", "p.SetRange('a', 'b')"};
  // A refused call returns 0 and raises nothing, and the three checks after the loop show that it
  // stored nothing either.
  for (const char* call : bad) EXPECT_EQ(EvalInt(call), 0) << call;
  EXPECT_EQ(decal->Material_p, nullptr);
  EXPECT_EQ(decal->RectWidth, 0.0f);
  EXPECT_FALSE(decal->Range_b);

  // The order matters: GetMaterial().GetPass(0) needs the texture set first, and the blend
  // function is changed before SetColor so that the band's outside comes out black.
  for (const char* call : {"p.SetRect(1, 2, 3.5, 4)", "p.SetTexture('red.bmp')", "p.SetRange(0, 10)",
                           "p.GetMaterial().GetPass(0).SetBlendFunc(1)", "p.SetColor(0, 1, 0, 1)"})
    EXPECT_EQ(EvalInt(call), 1) << call;
  ASSERT_NE(decal->Material_p, nullptr);
  EXPECT_EQ(ZPyMaterial::GetMaterial(Eval("p.GetMaterial()").GetObject()), decal->Material_p);
  EXPECT_EQ(decal->RectWidth, 3.5f);
  EXPECT_EQ(Colours(*decal->Material_p->Passes_vp[0], {5, 11}), (std::vector<std::uint32_t>{0xFF00FF00u, 0xFF000000u}));

  // Laid on the terrain through the tree's script object, it queues the tree's visible nodes.
  ZQuadTreeNode* node = Node(2, 3, 1);
  EXPECT_EQ(EvalInt("tree.AddChild(p)"), 1);
  EXPECT_EQ(decal->GetParent(), Tree);
  decal->AddToRenderQueue();
  EXPECT_EQ(decal->GetNodes(), std::vector<ZQuadTreeNode*>{node});
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ZPlanarProjTextureScriptTest, CreateInnerDataTwiceLetsTheFirstDecalGo) {
  // The count is taken before any inner data exists, so a second CreateInnerData must leave it at
  // one above, not two.
  const int before = ZResource::GetLiveCount();
  ASSERT_EQ(EvalInt("p.CreateInnerData()"), 1);
  EXPECT_EQ(ZResource::GetLiveCount(), before + 1);
  ZPlanarProjTexture* first = ZPyPlanarProjTexture::GetDecal(Eval("p").GetObject());
  ASSERT_EQ(EvalInt("p.CreateInnerData()"), 1);
  EXPECT_EQ(ZResource::GetLiveCount(), before + 1); // released, not leaked

  // One still held by the tree no longer names the script object.
  first = ZPyPlanarProjTexture::GetDecal(Eval("p").GetObject());
  ASSERT_EQ(EvalInt("tree.AddChild(p)"), 1);
  ASSERT_EQ(EvalInt("p.CreateInnerData()"), 1);
  // Reading the old decal is valid only because the tree still holds it. Its link to p must be
  // gone, since p now belongs to a newer decal.
  EXPECT_FALSE(first->HasScriptObject());
  EXPECT_EQ(first->GetRefCount(), 1); // the tree's
  EXPECT_NE(ZPyPlanarProjTexture::GetDecal(Eval("p").GetObject()), first);
  EXPECT_EQ(ZPyPlanarProjTexture::GetDecal(Eval("m").GetObject()), nullptr);
  EXPECT_EQ(EvalInt("int(hasattr(gamemodule, 'PlanarProjTexture_CreateNew'))"), 1);
}

// ---------------------------------------------------------------------------
// Triangle patches

ZVertex At(float x, float y, float z) { return ZVertex{x, y, z, 0xFFFFFFFFu, 0, 0, 0, 0}; }

TEST_F(ZPlanarProjTextureTest, PatchesDrawInRunsTheRingHolds) {
  ZTrianglePatch* patch = new ZTrianglePatch();
  patch->Render(0, 0); // no material: nothing
  patch->Material_p = Material(0, 1, "patch");
  // The field is set directly, so the test adds the reference that the patch is to hold.
  patch->Material_p->AddRef();
  struct Case {
    int Vertices;
    std::vector<double> Draws; // index counts of the draws
  };
  // Only whole triangles are drawn, so 7 vertices give 6 indices and 40000 give 39999. A run holds
  // at most 15000, a multiple of 3, so no triangle is split between draws.
  const Case cases[] = {{0, {}}, {7, {6}}, {15000, {15000}}, {15003, {15000, 3}}, {40000, {15000, 15000, 9999}}};
  for (const Case& c : cases) {
    patch->Vertices_v.assign(static_cast<std::size_t>(c.Vertices), At(0, 0, 0));
    ZGLRecorder::Clear();
    patch->Render(0, 0);
    std::vector<double> counts;
    // Argument 1 of glDrawElements is the index count.
    for (const ZGLCall& call : ZGLRecorder::Named("glDrawElements")) counts.push_back(call.Args[1]);
    EXPECT_EQ(counts, c.Draws) << c.Vertices;
  }
  ZGLRecorder::Clear();
  // The patch still holds the 40000 vertices of the last case, so the missing draw is due to the
  // pass number alone.
  patch->Render(0, -1); // the material-less pass of the queue
  EXPECT_EQ(ZGLRecorder::Count("glDrawElements"), 0);
  patch->Release();
}

TEST_F(ZPlanarProjTextureTest, PatchBoundsComeFromItsVertices) {
  ZTrianglePatch* patch = new ZTrianglePatch();
  EXPECT_TRUE(patch->GetAxisAlignedBox().IsEmpty());
  EXPECT_EQ(patch->GetSphere().Radius, 0.0f);
  EXPECT_EQ(patch->GetCylinder().Radius, 0.0f);
  EXPECT_EQ(patch->GetOrientedBox().Extent[0], 0.0f);

  patch->Vertices_v = {At(0, 0, 0), At(4, 0, 0), At(0, 0, 2), At(4, 3, 2), At(4, 0, 2), At(0, 3, 0)};
  // The getters above have already worked out bounds for an empty patch. Writing to the vertex
  // vector does not go through the patch, so the stored bounds must be marked stale by hand.
  patch->InvalidateBounds();
  const ZAxisAlignedBox& box = patch->GetAxisAlignedBox();
  EXPECT_EQ(box.Min, ZVector3(0, 0, 0));
  EXPECT_EQ(box.Max, ZVector3(4, 3, 2));
  EXPECT_EQ(patch->GetSphere().Center, ZVector3(2, 1.5f, 1));
  // The radius is half the box's diagonal: sqrt(16 + 9 + 4) / 2, about 2.69.
  EXPECT_FLOAT_EQ(patch->GetSphere().Radius, std::sqrt(29.0f) / 2);
  const ZBox3& oriented = patch->GetOrientedBox();
  // Extents are half sizes, so the volume is 8 times their product: 8 * 2 * 1.5 * 1 = 24 for a box
  // lined up with the axes. The tolerance leaves room for a fitted box that is slightly turned.
  EXPECT_NEAR(8 * oriented.Extent[0] * oriented.Extent[1] * oriented.Extent[2], 24.0f, 0.5f);
  const ZCylinder3& cylinder = patch->GetCylinder();
  EXPECT_GT(cylinder.Radius, 0.0f);
  for (const ZVertex& v : patch->Vertices_v) { // every vertex inside the cylinder
    // The offset from the centre is split into a part along the axis, limited by half the height,
    // and the remainder across it, limited by the radius.
    const ZVector3 d = ZVector3(v.PosX, v.PosY, v.PosZ) - cylinder.Center;
    const float along = d.Dot(cylinder.Axis);
    EXPECT_LE(std::fabs(along), cylinder.Height / 2 + 1e-3f);
    EXPECT_LE((d - cylinder.Axis * along).Length(), cylinder.Radius + 1e-3f);
  }
  for (int b = 0; b < ZGraphObjectBounds::BoundCount; ++b) EXPECT_FALSE(patch->IsBoundOutOfDate(b)) << b;

  // A degenerate triangle has no direction.
  patch->Vertices_v = {At(0, 0, 0), At(1, 1, 1), At(2, 2, 2)};
  // The three points lie on one line, so the cross product of the edges is zero and cannot be
  // scaled to unit length. Starting n at (1, 1, 1) proves that GetFace writes the zero itself.
  ZVector3 a, b, c, n(1, 1, 1);
  ASSERT_TRUE(patch->GetFace(0, &a, &b, &c, &n));
  EXPECT_EQ(n, ZVector3(0, 0, 0));
  EXPECT_FALSE(patch->GetFace(-1, &a, &b, &c, &n));
  patch->Release();
}

} // namespace
