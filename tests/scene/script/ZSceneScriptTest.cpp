// The scene's script face through the real embedded interpreter: the Camera
// type, the Scene rows for the camera and graph objects, and the configuration
// switches read from the user's module.
#include "core/ZEngineWalk.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhMessageBox.h"
#include "scene/base/ZCamera.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WhSceneScript;

const auto* g_Environment = AddEnvironment();

class ZSceneScriptTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Scene = NewScriptScene();
    ASSERT_NE(Scene, nullptr);
  }
  void TearDown() override { RunScript("s.DeleteInnerData()\ndel s\n"); }

  // Puts a graph object's script object into "__main__" under the name.
  void Publish(const char* name, ZGraphObjectBase* object) {
    PyDict_SetItemString(MainDict(), name, object->GetPyObject().GetObject());
  }

  ZScene* Scene = nullptr;
};

TEST_F(ZSceneScriptTest, CameraMethodsSteerTheScenesCamera) {
  ASSERT_TRUE(RunScript("c = s.GetCamera()\n"));
  EXPECT_EQ(EvalInt("int(c is s.GetCamera())"), 1); // one script object per camera
  EXPECT_EQ(EvalInt("len(c.__methods__)"), 17);
  EXPECT_EQ(EvalInt("int(c.GetPos() == [15.0, 30.0, 15.0])"), 1);
  EXPECT_EQ(EvalInt("int(c.GetDirection() == [0.0, 1.0, 0.0])"), 1);
  EXPECT_EQ(EvalInt("c.Move(0, 0, 1)"), 1);
  EXPECT_NEAR(EvalFloat("c.GetPos()[1]"), 29.0, 1e-5);
  EXPECT_EQ(EvalInt("c.MoveY(1)"), 1);
  EXPECT_NEAR(EvalFloat("c.GetPos()[1]"), 28.0, 1e-5);
  EXPECT_EQ(EvalInt("c.LookAt(0, 10, 0, 0, 0, 10, 0, 1, 0)"), 1);
  EXPECT_NEAR(EvalFloat("c.GetDirectionAngle()"), 4.71238, 1e-4);
  EXPECT_NEAR(ZCamera::LastDirectionAngle, 4.71238f, 1e-4f);
  EXPECT_EQ(EvalInt("c.RotateAroundY(1.5)"), 1);
  EXPECT_EQ(EvalInt("c.Rotate(10, 20, 30)"), 1);
  EXPECT_EQ(EvalInt("c.RotateAbs(10, 20, 30)"), 1);
  EXPECT_EQ(EvalInt("c.MoveAlignedXZ(1, 0, 0)"), 1);
  EXPECT_EQ(EvalInt("c.SetPos(1, 2, 3)"), 1);
  EXPECT_EQ(EvalInt("int(c.GetPos() == [1.0, 2.0, 3.0])"), 1);
  EXPECT_EQ(EvalInt("c.SetScale(2.0)"), 1); // perspective: accepted, nothing changes
  EXPECT_FLOAT_EQ(Scene->Camera_p->Scale, 1.0f);
  EXPECT_EQ(EvalInt("c.SetOrtho(1)"), 1);
  EXPECT_EQ(EvalInt("c.SetScale(2.0)"), 1);
  EXPECT_FLOAT_EQ(Scene->Camera_p->ProjectionMatrix.m[0], 0.05f);
  EXPECT_EQ(EvalInt("c.SetScale(0.0)"), 0); // refused: a later zoom would divide by it
  EXPECT_EQ(EvalInt("c.SetScale('x')"), 0);
  EXPECT_EQ(EvalInt("c.SetMinHeight(3.0)"), 1); // no listener without sound: ignored
  // Bad arguments: the shared int 0 and nothing changed.
  for (const char* call : {"c.Move(1, 2)", "c.LookAt(1, 2, 3)", "c.SetOrtho('a')", "c.RotateAroundY()",
                           "c.SetScene(5)", "c.SetScene(c)"}) {
    EXPECT_EQ(EvalInt(call), 0) << call;
  }
  // The scene's own camera is neither deleted nor replaced by a script.
  EXPECT_EQ(EvalInt("c.DeleteInnerData()"), 0);
  EXPECT_EQ(EvalInt("c.CreateInnerData()"), 0);
  EXPECT_NE(Scene->Camera_p, nullptr);
  EXPECT_EQ(EvalInt("int(c.GetPos() == [0.0, 0.0, 0.0])"), 1);
  ASSERT_TRUE(RunScript("del c\n"));
}

TEST_F(ZSceneScriptTest, ScriptMadeCamerasAndTheirEnd) {
  // A script may hold the scene camera's object past the scene: it then answers 0.
  ASSERT_TRUE(RunScript("c = s.GetCamera()\n"));
  ASSERT_TRUE(RunScript("s2 = gamemodule.Scene_CreateNew()\ns2.CreateInnerData()\n"));
  ASSERT_TRUE(RunScript("c2 = s2.GetCamera()\ns2.DeleteInnerData()\n"));
  EXPECT_EQ(EvalInt("c2.GetPos()"), 0);
  // Unbound, it can be given a camera of its own, steered, pointed at a scene and deleted.
  EXPECT_EQ(EvalInt("c2.CreateInnerData()"), 1);
  EXPECT_EQ(EvalInt("int(c2.GetPos() == [0.0, 0.0, 0.0])"), 1);
  EXPECT_EQ(EvalInt("c2.SetScene(s)"), 1);
  EXPECT_EQ(EvalInt("c2.SetScene(s2)"), 0); // a scene object without a scene
  {
    // Rebinding deletes the earlier camera, which only the script had.
    ZEngineWalk walk;
    const std::size_t pending = ZEngineWalk::GetPendingCount();
    EXPECT_EQ(EvalInt("c2.CreateInnerData()"), 1);
    EXPECT_EQ(ZEngineWalk::GetPendingCount(), pending + 1);
  }
  EXPECT_EQ(EvalInt("c2.DeleteInnerData()"), 1);
  EXPECT_EQ(EvalInt("c2.DeleteInnerData()"), 1); // also without a camera
  EXPECT_EQ(EvalInt("c2.Move(1, 2, 3)"), 0);
  EXPECT_EQ(EvalInt("c.Move(0, 0, 0)"), 1);
  ASSERT_TRUE(RunScript("del c, c2, s2\n"));
}

TEST_F(ZSceneScriptTest, GraphObjectRowsCheckTheirArguments) {
  ZTestGraphObject* object = new ZTestGraphObject("tower");
  object->SetSphere(ZVector3(), 1);
  Publish("o", object);
  object->Release(); // the script object holds it now
  EXPECT_EQ(EvalInt("o.GetName() == 'tower'"), 1); // the Resource methods answer through the chain
  EXPECT_EQ(EvalInt("o.GetClassId()"), ZGraphObjClassId_Base);

  EXPECT_EQ(EvalInt("s.AddGraphObjectBase(o)"), 0); // no landscape yet
  EXPECT_EQ(EvalInt("s.InsertGraphObject(o, 10)"), 0);
  EXPECT_EQ(EvalInt("s.InsertGraphObject(s, 1)"), 0); // not a graph object
  EXPECT_EQ(EvalInt("s.InsertGraphObject(o)"), 0);
  EXPECT_EQ(Scene->LandscapeQuadTree_p, nullptr);
  EXPECT_EQ(EvalInt("s.InsertGraphObject(o, 4)"), 1);
  ASSERT_NE(Scene->LandscapeQuadTree_p, nullptr);
  EXPECT_EQ(Scene->LandscapeQuadTree_p->Root_p->GetLayer(4).size(), 1u);
  EXPECT_EQ(object->GetPriority(), 14);
  EXPECT_EQ(object->GetScene(), Scene);

  ZTestGraphObject* prop = new ZTestGraphObject("prop");
  Publish("p", prop);
  prop->Release();
  EXPECT_EQ(EvalInt("s.AddGraphObjectBase(p)"), 1);
  EXPECT_EQ(prop->GetParent(), Scene->LandscapeQuadTree_p);
  EXPECT_EQ(EvalInt("s.RemoveGraphObjectBase(None)"), 0);
  EXPECT_EQ(EvalInt("s.RemoveGraphObjectBase(7)"), 0);
  EXPECT_EQ(EvalInt("s.RemoveGraphObjectBase(p)"), 1);
  EXPECT_EQ(prop->GetScene(), nullptr);
  EXPECT_EQ(prop->GetRefCount(), 1); // the script object's
  ASSERT_TRUE(RunScript("del o, p\n"));
  EXPECT_EQ(object->GetRefCount(), 2); // the landscape's and the table's
}

TEST_F(ZSceneScriptTest, UnboundSceneObjectsAnswerZero) {
  ASSERT_TRUE(RunScript("u = gamemodule.Scene_CreateNew()\n"));
  for (const char* call : {"u.GetCamera()", "u.AddGraphObjectBase(None)", "u.RemoveGraphObjectBase(None)",
                           "u.InsertGraphObject(None, 0)"}) {
    EXPECT_EQ(EvalInt(call), 0) << call;
  }
  ASSERT_TRUE(RunScript("del u\n"));
}

TEST(ZSceneConfigTest, SwitchesComeFromTheUsersModule) {
  WhSetMessageBoxBatch(true);
  struct Case {
    const char* Setup;
    bool Debug;
  };
  const Case cases[] = {
      {"sys.modules.pop('globalscript', None)", true},                       // no globalscript
      {"g = types.ModuleType('globalscript'); g.UserName = 'tester'; sys.modules['globalscript'] = g;"
       "sys.modules.pop('cfg_tester', None)",
       true},                                                                // no user module
      {"m = types.ModuleType('cfg_tester'); sys.modules['cfg_tester'] = m", true}, // no attribute
      {"m.R_DEBUG = 0", false},
      {"m.R_DEBUG = 2", true},
      {"m.R_DEBUG = 'off'", true}, // not a number: on
  };
  ASSERT_TRUE(RunScript("import sys, types\n"));
  ZTestSceneEnvironment environment;
  for (const Case& c : cases) {
    ASSERT_TRUE(RunScript(std::string(c.Setup) + "\n"));
    ZScene scene;
    EXPECT_EQ(scene.Debug_b != 0, c.Debug) << c.Setup;
    EXPECT_EQ(scene.ReadConfigFlag("R_DEBUG"), c.Debug) << c.Setup;
  }
  // A second read turns the unconfigured switches off again; FOG_OF_WAR reaches the game's switch.
  ASSERT_TRUE(RunScript("m.FOG_OF_WAR = 0\n"));
  bool fog = true;
  static bool* sink = nullptr;
  sink = &fog;
  ZScene::SetFogOfWarSink([](bool on) { *sink = on; });
  ZScene scene;
  EXPECT_FALSE(fog);
  EXPECT_EQ(scene.FogOfWar_b, 0);
  scene.Wireframe_b = scene.PickDebug_b = scene.NodesMap_b = 1;
  scene.ReadRenderFlags();
  EXPECT_FALSE(scene.Wireframe_b || scene.PickDebug_b || scene.NodesMap_b);
  EXPECT_TRUE(scene.Debug_b); // R_DEBUG = 'off' is no number: on
  ZScene::SetFogOfWarSink(nullptr);
  ASSERT_TRUE(RunScript("sys.modules.pop('cfg_tester', None)\nsys.modules.pop('globalscript', None)\n"));
}

TEST(ZSceneConfigTest, KillObjectsCallsTheScriptsDest) {
  ASSERT_TRUE(RunScript("class Domain:\n  calls = 0\n  def Dest(self):\n    Domain.calls += 1\nd = Domain()\n"));
  ZScene scene;
  scene.SetScriptObject(Eval("d"));
  scene.KillObjects();
  EXPECT_EQ(EvalInt("Domain.calls"), 1);
}

} // namespace
