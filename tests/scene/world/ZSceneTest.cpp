// The scene: its per-frame walks over units and processors, billboards in
// priority order, the object table, the landscape holder, and the order of a
// frame's render on the recording GL table.
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "render/ZDrawHelpers.h"
#include "scene/base/ZCamera.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"

#include <gtest/gtest.h>

namespace {

// Bound test units hold a script character.
class PythonEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static ZMessageDispatcher dispatcher; // lets holders drop their references
    new ZPythonInterpreter();             // alive until the process ends
  }
};
const auto* g_Environment = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

class ZSceneTest : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
  ZTestSceneEnvironment Environment;
  ZScene Scene;
};

TEST_F(ZSceneTest, ConstructionDefaults) {
  ASSERT_NE(Scene.Camera_p, nullptr);
  EXPECT_EQ(Scene.Camera_p->Scene_p, &Scene);
  EXPECT_TRUE(Scene.Camera_p->IsSceneCamera());
  EXPECT_EQ(Scene.ShadowColor, 0xff7f7f7fu);
  EXPECT_EQ(Scene.SunDirection, ZVector3(0, -1, 0));
  EXPECT_EQ(Scene.PickFilter.Flags, 4u);
  // Without a configuration every configured switch is on and the others off.
  EXPECT_TRUE(Scene.Debug_b && Scene.Shadows_b && Scene.Billboards_b && Scene.FogOfWar_b);
  EXPECT_FALSE(Scene.Wireframe_b || Scene.PickDebug_b || Scene.NodesMap_b);
  Scene.SetSunDirection({0, 0, -3});
  EXPECT_EQ(Scene.GetSunDirection(), ZVector3(0, 0, -1));
}

TEST_F(ZSceneTest, PausedUpdateRunsOnlyTheLandscape) {
  ZTestGraphObject* object = new ZTestGraphObject("filed");
  object->SetSphere(ZVector3(), 1);
  ASSERT_TRUE(Scene.InsertGraphObject(object, 0));
  ZTestUnit* unit = new ZTestUnit();
  ZTestUnit* group = new ZTestUnit();
  Scene.AddMentalObject(unit, 0);
  Scene.AddCommandProcessor(group);

  Environment.StepMs = 0;
  Scene.Update();
  EXPECT_EQ(object->Updates, 1);
  EXPECT_EQ(unit->Behaviours, 0);
  EXPECT_EQ(group->Commands, 0);

  Environment.StepMs = 16;
  Scene.Update();
  EXPECT_EQ(object->Updates, 2);
  EXPECT_EQ(unit->Behaviours, 1);
  EXPECT_EQ(group->Commands, 1);

  // A processor that goes empties its entry; the next update erases it.
  Scene.RemoveCommandProcessor(group);
  Scene.Update();
  EXPECT_EQ(group->Commands, 1);
  EXPECT_TRUE(Scene.CommandProcessors_vp.empty());
  group->Release();
  unit->Release();
  object->Release();
}

TEST_F(ZSceneTest, AUnitRemovingItselfIsErasedAndTheNextStillRuns) {
  ZTestUnit* first = new ZTestUnit();
  ZTestUnit* second = new ZTestUnit();
  ZTestUnit* third = new ZTestUnit();
  for (ZTestUnit* u : {first, second, third}) Scene.AddMentalObject(u, 0);
  int firstShutdowns = 0;
  // The scene's reference is the first unit's last: it ends right after its own update.
  first->OnBehaviour = [&](ZTestUnit* self) {
    firstShutdowns = self->Shutdowns + 1;
    Scene.RemoveMentalObject(self);
    EXPECT_EQ(self->GetRefCount(), 1); // the update's own hold
  };
  second->OnBehaviour = [&](ZTestUnit*) { Scene.RemoveMentalObject(third); }; // a later unit goes too
  first->Release();
  Scene.Update();
  EXPECT_EQ(firstShutdowns, 1);
  EXPECT_EQ(second->Behaviours, 1);
  EXPECT_EQ(third->Behaviours, 0);
  EXPECT_EQ(third->Shutdowns, 1);
  ASSERT_EQ(Scene.MentalObjects_vp.size(), 1u); // the third's hole erased by the walk
  EXPECT_EQ(Scene.MentalObjects_vp[0], second);
  second->Release();
  third->Release();
}

TEST_F(ZSceneTest, UnitsAreListedAndPlacedByBindingAndName) {
  const int asserts = ZAssertionCount();
  Scene.AddMentalObject(nullptr, 0);
  EXPECT_EQ(ZAssertionCount(), asserts + 1);

  ZTestGraphObject* body = new ZTestGraphObject("knight");
  ZTestUnit* bound = new ZTestUnit(true, body);
  Scene.AddMentalObject(bound, 3);
  EXPECT_EQ(bound->Scene_p, &Scene);
  ASSERT_NE(Scene.LandscapeQuadTree_p, nullptr);
  ASSERT_EQ(Scene.LandscapeQuadTree_p->Root_p->GetLayer(3).size(), 1u);
  EXPECT_EQ(body->GetPriority(), 13);
  EXPECT_EQ(body->GetScene(), &Scene);

  // An unbound unit is not listed and its graph object loses its unit part; no name, no placing.
  ZTestGraphObject* nameless = new ZTestGraphObject("");
  ZTestUnit* loose = new ZTestUnit(false, nameless);
  nameless->SetMentalityPart(loose);
  EXPECT_EQ(loose->GetRefCount(), 2);
  Scene.AddMentalObject(loose, 0);
  EXPECT_EQ(nameless->GetMentalityPart(), nullptr);
  EXPECT_EQ(loose->GetRefCount(), 1);
  EXPECT_EQ(Scene.MentalObjects_vp.size(), 1u);
  EXPECT_TRUE(Scene.LandscapeQuadTree_p->Root_p->GetLayer(0).empty());

  Scene.KillObjects(); // no script object: units are still shut down and released
  EXPECT_EQ(bound->Shutdowns, 1);
  EXPECT_EQ(bound->GetRefCount(), 1);
  EXPECT_TRUE(Scene.MentalObjects_vp.empty());
  for (ZResource* r : {static_cast<ZResource*>(bound), static_cast<ZResource*>(loose),
                       static_cast<ZResource*>(body), static_cast<ZResource*>(nameless)})
    r->Release();
}

TEST_F(ZSceneTest, BillboardsByPriorityAcrossScenes) {
  ZTestGraphObject* a = new ZTestGraphObject("a5");
  ZTestGraphObject* b = new ZTestGraphObject("b1");
  ZTestGraphObject* c = new ZTestGraphObject("c5");
  a->SetPriority(5);
  b->SetPriority(1);
  c->SetPriority(5);
  for (ZTestGraphObject* o : {a, b, c}) Scene.AddBillboard(o);
  EXPECT_EQ(Scene.GetBillboards(), (std::vector<ZGraphObjectBase*>{b, a, c}));
  Scene.AddBillboard(a); // re-adding goes behind the other of equal priority
  EXPECT_EQ(Scene.GetBillboards(), (std::vector<ZGraphObjectBase*>{b, c, a}));
  EXPECT_EQ(a->GetRefCount(), 3); // the caller, the list once, the object table
  EXPECT_EQ(a->GetScene(), &Scene);

  // Into another scene: it leaves this scene's list.
  {
    ZScene other;
    other.AddBillboard(b);
    EXPECT_EQ(Scene.GetBillboards(), (std::vector<ZGraphObjectBase*>{c, a}));
    EXPECT_EQ(b->GetScene(), &other);
    ZTestGraphObject* stranger = new ZTestGraphObject("x");
    other.RemoveBillboard(stranger); // not listed: nothing
    stranger->Release();
  } // the other scene's end leaves b with no scene
  EXPECT_EQ(b->GetScene(), nullptr);
  EXPECT_EQ(b->GetRefCount(), 1);

  Scene.RemoveBillboard(c);
  EXPECT_EQ(c->GetScene(), nullptr);
  EXPECT_EQ(c->GetRefCount(), 1);
  Scene.KillObjects();
  EXPECT_TRUE(Scene.GetBillboards().empty());
  EXPECT_EQ(a->GetScene(), nullptr); // no pointer into a scene that may go
  EXPECT_EQ(a->GetRefCount(), 1);
  for (ZTestGraphObject* o : {a, b, c}) o->Release();
}

TEST_F(ZSceneTest, ObjectTableSlotsAndReferences) {
  ZTestGraphObject* o = new ZTestGraphObject();
  const std::int32_t slot = Scene.RegisterObject(o);
  o->SceneIndex = static_cast<std::uint32_t>(slot);
  EXPECT_EQ(o->GetRefCount(), 2);
  EXPECT_EQ(Scene.RegisterObject(o), slot); // already registered: same slot, no reference
  EXPECT_EQ(o->GetRefCount(), 2);
  Scene.UnregisterObject(slot);
  EXPECT_EQ(o->SceneIndex, 1000000u);
  EXPECT_EQ(o->GetRefCount(), 1);
  Scene.UnregisterObject(slot); // an empty slot stays empty
  Scene.UnregisterObject(99);
  EXPECT_EQ(Scene.GetObjectTableSize(), 1u);
  EXPECT_EQ(Scene.GetRegisteredObject(slot), nullptr);
  EXPECT_EQ(Scene.GetRegisteredObject(-1), nullptr);
  EXPECT_EQ(Scene.GetRegisteredObject(1), nullptr);
  o->SetScene(&Scene);
  EXPECT_EQ(o->SceneIndex, 1u); // slots are never reused
  o->Release();
}

TEST_F(ZSceneTest, LandscapeHolderFilesCullsAndLetsGo) {
  ZTestGraphObject* plain = new ZTestGraphObject("plain");
  EXPECT_FALSE(Scene.AddGraphObjectBase(plain)); // no landscape yet
  EXPECT_FALSE(Scene.InsertGraphObject(plain, 10));
  EXPECT_EQ(Scene.LandscapeQuadTree_p, nullptr);

  ZTestGraphObject* seen = new ZTestGraphObject("seen");
  ZTestGraphObject* hidden = new ZTestGraphObject("hidden");
  for (ZGraphObjectBase* object : {static_cast<ZGraphObjectBase*>(seen), static_cast<ZGraphObjectBase*>(hidden)}) {
    object->SetSphere(ZVector3(), 1);
    ZVector3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
    object->SetOrientedBoxFromPoints(corners);
  }
  seen->SetLocalPosition(15, 0, 15); // under the camera
  hidden->SetLocalPosition(500, 0, 15);
  hidden->SetPriority(40);
  ASSERT_TRUE(Scene.InsertGraphObject(seen, 2));
  ASSERT_TRUE(Scene.InsertGraphObject(hidden, 2));
  ZQuadTree* tree = Scene.LandscapeQuadTree_p;
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetClassId(), ZGraphObjClassId_Terrain);
  EXPECT_EQ(tree->Clone(), tree);
  tree->Release();
  EXPECT_EQ(tree->GetScene(), &Scene);
  EXPECT_EQ(seen->GetParent(), static_cast<ZGraphObjectBase*>(tree->Root_p));
  EXPECT_EQ(seen->GetPriority(), 12);
  EXPECT_EQ(hidden->GetPriority(), 40);
  ASSERT_TRUE(Scene.AddGraphObjectBase(plain));
  EXPECT_EQ(plain->GetParent(), tree);

  Scene.RenderWorld();
  EXPECT_EQ(seen->Queued, 1);
  EXPECT_TRUE(seen->GetFlags(GO_IN_FRUSTUM));
  EXPECT_EQ(hidden->Queued, 0);
  EXPECT_FALSE(hidden->GetFlags(GO_IN_FRUSTUM));
  EXPECT_EQ(plain->Queued, 1); // the plain list culls itself
  EXPECT_EQ(ZQuadTree::VisibleObjects, 1);
  tree->RenderAll_b = true;
  tree->AddToRenderQueue();
  EXPECT_EQ(hidden->Queued, 1);
  tree->RenderAll_b = false;

  // Detaching a filed object takes it out of the landscape and the scene.
  hidden->DetachFromParent();
  EXPECT_TRUE(tree->Root_p->GetLayer(2).size() == 1u && tree->Root_p->GetLayer(2)[0] == seen);
  EXPECT_EQ(hidden->GetScene(), nullptr);
  EXPECT_EQ(hidden->GetRefCount(), 1);
  Scene.RemoveGraphObjectBase(plain);
  EXPECT_EQ(plain->GetParent(), nullptr);
  EXPECT_EQ(plain->GetScene(), nullptr);
  EXPECT_EQ(plain->GetRefCount(), 1);
  const int asserts = ZAssertionCount();
  Scene.RemoveGraphObjectBase(plain); // not in the plain list
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  for (ZTestGraphObject* o : {plain, seen, hidden}) o->Release();
  EXPECT_EQ(seen->GetRefCount(), 2); // the landscape and the table until the scene goes
}

// The frame's render on the recording GL table.
class ZSceneRenderTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    White = Material(0, 1, "white");
    WhiteMaterial_p = White;
    ZTestRenderLog().clear();
  }
  void TearDown() override {
    WhiteMaterial_p = nullptr;
    ZRenderQueueTest::TearDown();
  }
  ZMaterial* White = nullptr;
};

TEST_F(ZSceneRenderTest, FlushBeforeShadowReleaseAndAxesOnlyWhileDebugging) {
  ZTestSceneEnvironment environment;
  ZScene scene;
  ZTestGraphObject* object = new ZTestGraphObject("obj");
  object->SetSphere(ZVector3(), 1);
  object->SetLocalPosition(15, 0, 15);
  scene.InsertGraphObject(object, 0);
  object->Release();

  for (const bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "debug" : "no debug");
    scene.Debug_b = debug;
    ZTestRenderLog().clear();
    ZGLRecorder::Clear();
    scene.Render();
    EXPECT_EQ(ZTestRenderLog(), (std::vector<std::string>{"obj:7", "obj:flush"}));
    // The view and projection reach the driver before the first draw (the first frame's axes).
    bool sawView = false;
    for (const std::vector<float>& m : ZGLRecorder::LoadedMatrices())
      sawView = sawView || (m.size() == 16 && m[12] == scene.Camera_p->ViewMatrix.m[12] &&
                            m[14] == scene.Camera_p->ViewMatrix.m[14] && m[13] == scene.Camera_p->ViewMatrix.m[13]);
    EXPECT_EQ(sawView, debug);
    EXPECT_EQ(ZGLRecorder::Count("glDrawArrays"), debug ? 3 : 0); // the three world axes
  }
}

TEST_F(ZSceneRenderTest, DestroyingAnObjectBetweenQueuingAndFlushingDropsTheQueue) {
  ZTestGraphObject* a = new ZTestGraphObject("a");
  ZTestGraphObject* b = new ZTestGraphObject("b");
  a->AddToRenderQueue();
  b->AddToRenderQueue();
  b->Release();
  FrontEnd->Flush();
  EXPECT_TRUE(ZTestRenderLog().empty());
  a->Release();
}

} // namespace
