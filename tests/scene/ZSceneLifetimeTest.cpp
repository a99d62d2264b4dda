// Scene objects whose lives scripts end at awkward moments, through the real
// interpreter on a small loaded map: a lit terrain patch destroyed under its
// light, an object linked to a second scene that goes first, a scene deleted by
// a script that runs inside its own update (a unit's behaviour step, an
// animation chain's end callback) or inside KillObjects (the scene script's
// Dest), and a scene that loads one map many times.
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZResource.h"
#include "platform/WhMessageBox.h"
#include "scene/ZGraphObject.h"
#include "scene/ZGroupsAnimator.h"
#include "scene/ZLight.h"
#include "scene/ZPyGraphObjectBase.h"
#include "scene/ZPyLight.h"
#include "scene/ZPyScene.h"
#include "scene/ZQuadTree.h"
#include "scene/ZScene.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using WhSceneScript::Eval;
using WhSceneScript::EvalInt;
using WhSceneScript::MainDict;
using WhSceneScript::RunScript;

const auto* g_Environment = WhSceneScript::AddEnvironment([] {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Light, &ZPyLight::InitModule);
});

class ZSceneLifetimeTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Scene = WhSceneScript::NewScriptScene();
    ASSERT_NE(Scene, nullptr);
    Serial = Scene->GetSerial();
  }
  void TearDown() override {
    RunScript("s.DeleteInnerData()\nfor n in ('s', 's2', 'p', 'l', 'm', 'f'):\n    globals().pop(n, None)\n");
  }

  bool LoadMap() {
    ZChunkFile file(Tmp.Write("m.map", ZMapWriter::Pack(WhSmallMap().Build())).c_str(), ZChunkFile_Read, true);
    return Scene->LoadLandscape(file);
  }
  // A cube mesh published in "__main__" under the name (its script object holds it).
  ZGraphObject* Cube(const char* name) {
    ZChunkFile file(Tmp.Write("cube.msh", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    ZGraphObject* cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (cube == nullptr) return nullptr;
    cube->SetName(name);
    PyDict_SetItemString(MainDict(), name, cube->GetPyObject().GetObject());
    cube->Release();
    return cube;
  }
  bool SceneLives() const { return ZScene::FindBySerial(Serial) == Scene; }

  WhTempFolder Tmp;
  ZTestSceneEnvironment Clock;
  ZScene* Scene = nullptr;
  std::uint32_t Serial = 0;
};

TEST_F(ZSceneLifetimeTest, ALightForgetsATerrainPatchThatIsDestroyed) {
  ASSERT_TRUE(LoadMap());
  ASSERT_TRUE(RunScript("p = s.GatherMeshInCircle(10, 10, 3)\n"
                        "s.InsertGraphObject(p, 1)\n"
                        "l = gamemodule.Light_CreateNew()\nl.CreateInnerData()\n"
                        "l.SetType(0)\nl.SetRange(20)\nl.SetPosition(10, 5, 10)\n"
                        "s.AddGraphObjectBase(l)\n"));
  ZGraphObjectBase* patch = ZPyGraphObjectBase::GetGraphObject(Eval("p").GetObject());
  ZLight* light = ZPyLight::GetLight(Eval("l").GetObject());
  ASSERT_NE(patch, nullptr);
  ASSERT_NE(light, nullptr);
  const std::uint32_t patchSerial = patch->GetSerial();
  Scene->Update();
  const auto lists = [&] {
    const std::vector<ZGraphObjectBase*>& lit = light->GetLitObjects();
    return std::find(lit.begin(), lit.end(), patch) != lit.end();
  };
  ASSERT_TRUE(lists()); // the sphere query reports the patch filed in the terrain

  ASSERT_TRUE(RunScript("p.DetachFromParent()\ndel p\n"));
  ASSERT_EQ(ZResource::FindBySerial(patchSerial), nullptr); // the patch is gone
  EXPECT_FALSE(lists());
  // The moved light gathers its reach again and lights what it keeps.
  ASSERT_EQ(EvalInt("l.SetPosition(11, 5, 10)"), 1);
  Scene->Update();
  EXPECT_FALSE(lists());
  EXPECT_FALSE(light->GetLitObjects().empty()); // the terrain nodes under it
}

TEST_F(ZSceneLifetimeTest, AnObjectLinkedToAnotherSceneLeavesOnlyTheSceneWhoseTableHoldsIt) {
  Scene->MakeLandscape();
  ZGraphObject* mesh = Cube("m");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(EvalInt("s.InsertGraphObject(m, 0)"), 1);
  const std::int32_t slot = static_cast<std::int32_t>(mesh->SceneIndex);
  ASSERT_EQ(Scene->GetRegisteredObject(slot), mesh);
  const int held = mesh->GetRefCount(); // the script, the terrain node, the table

  ASSERT_TRUE(RunScript("s2 = gamemodule.Scene_CreateNew()\ns2.CreateInnerData()\n"
                        "m.SetScene(s2)\ns2.DeleteInnerData()\n"));
  EXPECT_EQ(mesh->GetScene(), nullptr); // the linked scene is gone
  EXPECT_EQ(Scene->GetRegisteredObject(slot), mesh); // its table never knew the mesh
  ASSERT_TRUE(RunScript("s.RemoveGraphObject(m)\n"));
  EXPECT_EQ(Scene->GetRegisteredObject(slot), nullptr);
  EXPECT_EQ(mesh->SceneIndex, ZGraphObjectBase::NotRegistered);
  EXPECT_EQ(mesh->GetRefCount(), held - 2); // the node's reference and the table's, each dropped once
  ASSERT_TRUE(RunScript("s.DeleteInnerData()\n"));
  EXPECT_EQ(mesh->GetRefCount(), held - 2);
  EXPECT_EQ(EvalInt("m.GetScene() is None"), 1);
}

// A script run inside the scene's update (or KillObjects) makes the scene go;
// the work ends at once and nothing after the script's call runs.
TEST_F(ZSceneLifetimeTest, AScriptDeletingTheSceneInsideItsUpdateEndsTheUpdate) {
  // A unit's behaviour step (where its reactions run).
  ZTestUnit* deleter = new ZTestUnit();
  ZTestUnit* next = new ZTestUnit();
  deleter->OnBehaviour = [](ZTestUnit*) { RunScript("s.DeleteInnerData()\n"); };
  Scene->AddMentalObject(deleter, 0);
  Scene->AddMentalObject(next, 0);
  Scene->Update();
  EXPECT_FALSE(SceneLives());
  EXPECT_EQ(deleter->Behaviours, 1);
  EXPECT_EQ(next->Behaviours, 0);
  EXPECT_EQ(next->Shutdowns, 1); // the scene's end shut it down
  deleter->Release();
  next->Release();

  // An animation chain's end callback, run by a mesh filed in the terrain.
  Scene = WhSceneScript::NewScriptScene();
  ASSERT_NE(Scene, nullptr);
  Serial = Scene->GetSerial();
  ASSERT_TRUE(LoadMap());
  ZGraphObject* mesh = Cube("m");
  ZGraphObject* after = Cube("m2");
  ASSERT_NE(after, nullptr);
  ASSERT_TRUE(RunScript("s.InsertGraphObject(m, 0)\ns.InsertGraphObject(m2, 0)\n"
                        "def f(i):\n    s.DeleteInnerData()\n"));
  ZGroupsAnimator* animator = mesh->GetGroupsAnimator(true);
  animator->AddAnimationChain(1, 0, 10);
  animator->AddAnimationChain(2, 0, 4);
  animator->SetChainLooped(2, 0, false);
  animator->AddEndAnimationFunction(2, 0, Eval("f"));
  animator->PlayChain(1, 0);
  animator->PushAnimation(2);
  Clock.StepMs = 300;
  Scene->Update(); // chain 2 runs to frame 3
  ASSERT_TRUE(SceneLives());
  Scene->Update(); // chain 2 ends: its callback deletes the scene
  EXPECT_FALSE(SceneLives());
  EXPECT_EQ(EvalInt("m.GetScene() is None and m2.GetScene() is None"), 1);
  RunScript("del m2\n");

  // The scene script's Dest, called by a script's KillObjects.
  ASSERT_TRUE(RunScript("s = gamemodule.Scene_CreateNew()\ns.CreateInnerData()\n"
                        "class Dest:\n    def Dest(self):\n        s.DeleteInnerData()\n"));
  Scene = ZPyScene::GetScene(Eval("s").GetObject());
  ASSERT_NE(Scene, nullptr);
  Serial = Scene->GetSerial();
  Scene->SetScriptObject(Eval("Dest()"));
  EXPECT_EQ(EvalInt("s.KillObjects()"), 1);
  EXPECT_FALSE(SceneLives());
}

TEST_F(ZSceneLifetimeTest, LoadingAMapAgainLetsTheReplacedLandscapeGo) {
  std::vector<std::uint32_t> trees;
  for (int load = 0; load < 20; ++load) {
    ASSERT_TRUE(LoadMap()) << load;
    trees.push_back(Scene->LandscapeQuadTree_p->GetSerial());
    const auto living = std::count_if(trees.begin(), trees.end(),
                                      [](std::uint32_t serial) { return ZResource::FindBySerial(serial) != nullptr; });
    ASSERT_EQ(living, 1) << "after load " << load + 1;
  }
  // The scene's table lists the current landscape's tree, not the replaced ones.
  int registeredTrees = 0;
  for (std::size_t i = 0; i < Scene->GetObjectTableSize(); ++i) {
    const ZGraphObjectBase* object = Scene->GetRegisteredObject(static_cast<std::int32_t>(i));
    if (dynamic_cast<const ZQuadTree*>(object) != nullptr) ++registeredTrees;
  }
  EXPECT_EQ(registeredTrees, 1);
}

} // namespace
