// Scene objects whose lives scripts end at awkward moments, through the real
// interpreter on a small loaded map: a lit terrain patch destroyed under its
// light, an object linked to a second scene that goes first, a scene deleted by
// a script that runs inside its own update (a unit's behaviour step, an
// animation chain's end callback) or inside KillObjects (the scene script's
// Dest), a scene deleted or given another map by a script run from a lookup
// in the middle of the engine's own work (a map load, a nodes-map build or
// load, the configuration read, vision), and a scene that loads one map many
// times.
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZResource.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhMessageBox.h"
#include "render/ZRenderBackEnd.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyLight.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZUnitTestWorld.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"
#include "tests/scene/ZTestMaterialTable.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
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

// ---------------------------------------------------------------------------
// A lookup in the middle of the engine's own work runs a script that deletes
// the scene or loads another map into it. The hooks below call fire(), which
// runs the armed action once.

std::function<void()> g_ReloadMap; // what reload_map() does: the test's scene loads the small map again

PyObject* ReloadMap(PyObject*, PyObject*) {
  if (g_ReloadMap) g_ReloadMap();
  Py_RETURN_NONE;
}
PyMethodDef g_ReloadMapDef = {"reload_map", &ReloadMap, METH_NOARGS, nullptr};

std::function<void()> g_RemoveProp; // what remove_prop() does, once

PyObject* RemoveProp(PyObject*, PyObject*) {
  if (std::function<void()> remove = std::exchange(g_RemoveProp, nullptr)) remove();
  Py_RETURN_NONE;
}
PyMethodDef g_RemovePropDef = {"remove_prop", &RemoveProp, METH_NOARGS, nullptr};

class ZSceneWalkTest : public ZSceneLifetimeTest {
protected:
  void SetUp() override {
    ZSceneLifetimeTest::SetUp();
    ZMap::Install();
    PyObject* reload = PyCFunction_New(&g_ReloadMapDef, nullptr);
    PyDict_SetItemString(MainDict(), "reload_map", reload);
    Py_DECREF(reload);
    PyObject* remove = PyCFunction_New(&g_RemovePropDef, nullptr);
    PyDict_SetItemString(MainDict(), "remove_prop", remove);
    Py_DECREF(remove);
    g_ReloadMap = [this] { LoadMap(); };
    ASSERT_TRUE(RunScript("import sys, types\n"
                          "armed = None\n"
                          "def fire():\n"
                          "    global armed\n"
                          "    action, armed = armed, None\n"
                          "    if action: action()\n"
                          "def hostile_module(name, attribute, **values):\n"
                          "    m = types.ModuleType(name)\n"
                          "    m.__dict__.update(values)\n"
                          "    def lookup(wanted):\n"
                          "        if wanted == attribute: fire()\n"
                          "        raise AttributeError(wanted)\n"
                          "    m.__getattr__ = lookup\n"
                          "    sys.modules[name] = m\n"
                          "class Hostile:\n"
                          "    @property\n"
                          "    def DomShields(self):\n"
                          "        fire()\n"
                          "        return None\n"
                          "    @property\n"
                          "    def GroupID(self):\n"
                          "        fire()\n"
                          "        return 1\n"));
  }
  void TearDown() override {
    g_ReloadMap = nullptr;
    g_RemoveProp = nullptr;
    RunScript("armed = None\ns_script = None\n"
              "for n in ('globalscript', 'cfg_player', 'small_mtl_0', 'small_mtl_1'):\n    sys.modules.pop(n, None)\n");
    ZSceneLifetimeTest::TearDown();
  }
  // A new script scene "s" with the small map.
  void NewSceneWithMap() {
    Scene = WhSceneScript::NewScriptScene();
    ASSERT_NE(Scene, nullptr);
    Serial = Scene->GetSerial();
    ASSERT_TRUE(LoadMap());
  }

  MaterialTable Materials; // the terrain's surfaces carry their material names
};

// One lookup each: the hook it runs, what fire() does there and the engine's
// work that makes the lookup. Each is a case of its own, so that the sanitizer
// judges every one.
enum class LookupWalk { CreateNodesMap, MapLoad, ConfigurationRead, NodesMapWithoutFile, NodesMapFromFile };
struct LookupCase {
  const char* Name;
  const char* Hook;   // installs the hostile lookup ("s_script" becomes the scene's script object)
  const char* Action; // "s.DeleteInnerData" or "reload_map"
  LookupWalk Walk;
};
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.Name; }

const char* const SurfaceHook = "hostile_module('small_mtl_0', 'AcceptCamera')\n";
const LookupCase g_LookupCases[] = {
    {"DomShieldsDeletes", "s_script = Hostile()\n", "s.DeleteInnerData", LookupWalk::CreateNodesMap},
    {"DomShieldsReloads", "s_script = Hostile()\n", "reload_map", LookupWalk::CreateNodesMap},
    {"GlobalscriptDeletesDuringMapLoad", "hostile_module('globalscript', 'NodesMapDomainName')\n", "s.DeleteInnerData",
     LookupWalk::MapLoad},
    {"CfgPlayerDeletesDuringUpdateCfg",
     "hostile_module('globalscript', 'none', UserName='player')\nhostile_module('cfg_player', 'R_SHADOWS')\n",
     "s.DeleteInnerData", LookupWalk::ConfigurationRead},
    {"SurfaceDeletesDuringBuild", SurfaceHook, "s.DeleteInnerData", LookupWalk::NodesMapWithoutFile},
    {"SurfaceReloadsDuringBuild", SurfaceHook, "reload_map", LookupWalk::NodesMapWithoutFile},
    {"SurfaceDeletesDuringFileLoad", SurfaceHook, "s.DeleteInnerData", LookupWalk::NodesMapFromFile},
    {"SurfaceReloadsDuringFileLoad", SurfaceHook, "reload_map", LookupWalk::NodesMapFromFile},
};

class ZSceneLookupTest : public ZSceneWalkTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(ZSceneLookupTest, MayDeleteTheSceneOrLoadAnotherMapIntoIt) {
  const LookupCase& c = GetParam();
  ASSERT_TRUE(LoadMap());
  const std::string saved = Tmp.File("saved.ndm");
  if (c.Walk == LookupWalk::NodesMapFromFile) {
    // A nodes-map file naming the map's surfaces, read into a fresh scene.
    ASSERT_TRUE(Scene->BuildNodesMap(4.0f));
    ASSERT_TRUE(Scene->GetNodesMap()->SaveToFile(saved.c_str()));
    ASSERT_TRUE(RunScript("s.DeleteInnerData()\n"));
    ASSERT_NO_FATAL_FAILURE(NewSceneWithMap());
  }
  ASSERT_TRUE(RunScript(std::string("s_script = None\n") + c.Hook));
  if (ZPythonObject script = Eval("s_script"); !script.IsNone()) Scene->SetScriptObject(script);
  const ZQuadTree* landscape = Scene->LandscapeQuadTree_p;
  ASSERT_TRUE(RunScript(std::string("armed = ") + c.Action + "\n"));
  switch (c.Walk) {
  case LookupWalk::CreateNodesMap: EXPECT_EQ(EvalInt("s.CreateNodesMap(4.0)"), 0); break;
  case LookupWalk::MapLoad: LoadMap(); break;
  case LookupWalk::ConfigurationRead: Scene->ReadRenderFlags(); break;
  case LookupWalk::NodesMapWithoutFile: Scene->LoadNodesMap(Tmp.File("missing.ndm").c_str()); break;
  case LookupWalk::NodesMapFromFile: Scene->LoadNodesMap(saved.c_str()); break;
  }
  EXPECT_TRUE(EvalInt("armed is None")) << "the hook never ran";
  if (std::string(c.Action) == "s.DeleteInnerData") {
    EXPECT_FALSE(SceneLives());
    EXPECT_EQ(EvalInt("s.SetName('x')"), 0); // the script's scene object reaches nothing
  } else {
    ASSERT_TRUE(SceneLives());
    EXPECT_NE(Scene->LandscapeQuadTree_p, landscape); // another map, whatever the walk had made of the old one
  }
}

INSTANTIATE_TEST_SUITE_P(Hooks, ZSceneLookupTest, testing::ValuesIn(g_LookupCases),
                         [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.Name); });

TEST_F(ZSceneWalkTest, VisionReadingTheLocalSideMayDeleteTheScene) {
  ASSERT_TRUE(LoadMap());
  ZRenderSceneState* const previous = ZRenderBackEnd::CurrentScene_p;
  ZRenderBackEnd::CurrentScene_p = Scene;
  // A unit and another body in its sight, the other filed only in the terrain.
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  ZGraphObjectBase* bodies[2] = {};
  for (int k = 0; k < 2; ++k) {
    ZUnitBox* body = new ZUnitBox(0.3f, 1.8f);
    body->GroupID = k + 1;
    body->SetLocalPosition(10.0f + 2.0f * static_cast<float>(k), 0.0f, 10.0f);
    if (k == 0) unit->SetGraphObject(body);
    Scene->LandscapeQuadTree_p->InsertObject(body);
    bodies[k] = body;
    body->Release();
  }
  const std::uint32_t other = bodies[1]->GetSerial();
  Clock.Character = Eval("Hostile()");
  ASSERT_TRUE(RunScript("armed = s.DeleteInnerData\n"));
  unit->UpdateVision();
  EXPECT_FALSE(SceneLives());
  EXPECT_EQ(ZResource::FindBySerial(other), nullptr); // went with the scene: the unit took no reference on it
  Clock.Character = ZPythonObject::PyNone;
  unit->Shutdown();
  unit->Release();
  ZRenderBackEnd::CurrentScene_p = previous;
}

TEST_F(ZSceneWalkTest, VisionReadingTheLocalSideMayRemoveAPropInSight) {
  ASSERT_TRUE(LoadMap());
  ZRenderSceneState* const previous = ZRenderBackEnd::CurrentScene_p;
  ZRenderBackEnd::CurrentScene_p = Scene;
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  ZUnitBox* body = new ZUnitBox(0.3f, 1.8f);
  body->GroupID = 1;
  body->SetLocalPosition(10.0f, 0.0f, 10.0f);
  unit->SetGraphObject(body);
  Scene->LandscapeQuadTree_p->InsertObject(body);
  body->Release();
  // A prop of the other side in sight, held by the terrain and the scene alone.
  ZUnitBox* prop = new ZUnitBox(0.3f, 1.0f);
  prop->GroupID = 2;
  prop->SetLocalPosition(12.0f, 0.0f, 10.0f);
  Scene->LandscapeQuadTree_p->InsertObject(prop);
  prop->Release();
  const std::uint32_t serial = prop->GetSerial();
  g_RemoveProp = [this, prop] { Scene->RemoveGraphObjectBase(prop); };
  Clock.Character = Eval("Hostile()");
  ASSERT_TRUE(RunScript("armed = remove_prop\n"));
  unit->UpdateVision(); // the query found the prop, the local side's read removed it
  EXPECT_FALSE(g_RemoveProp) << "the property never ran";
  EXPECT_EQ(ZResource::FindBySerial(serial), nullptr);
  const auto& seen = unit->VisibleObjects_vp;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), static_cast<ZGraphObjectBase*>(prop)), 0); // no reference taken on it
  EXPECT_EQ(std::count(seen.begin(), seen.end(), unit->GetGraphObject()), 1);
  unit->UpdateVision(); // the set is walked again: nothing of the prop in it
  Clock.Character = ZPythonObject::PyNone;
  unit->Shutdown();
  unit->Release();
  ZRenderBackEnd::CurrentScene_p = previous;
}

} // namespace
