// The Light script type through the real embedded interpreter: the factory,
// the nineteen methods and their read-back, arguments that do not unpack, the
// fall-back to GraphObjectBase and Resource, and a light placed in a scene.
#include "core/ZMessageDispatcher.h"
#include "platform/WhMessageBox.h"
#include "scene/script/ZPyLight.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZLight.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/scene/ZLightTestObjects.h"
#include "tests/scene/ZSceneScriptFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WhSceneScript;

// SetUp's call to gamemodule.Light_CreateNew depends on this slot being registered; the Light type
// is the only one this environment adds.
const auto* g_Environment = AddEnvironment([] {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Light, &ZPyLight::InitModule);
});

// Each test starts with a new Light object in the script variable l. It has no engine light until
// the test calls CreateInnerData, so a test can check the unbound answers first.
class ZLightScriptTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(RunScript("import gamemodule\nl = gamemodule.Light_CreateNew()\n"));
  }
  // del raises a NameError when l is gone, so a test that drops its light early has to leave the
  // name bound, if only to None.
  void TearDown() override { RunScript("del l\n"); }
};

TEST_F(ZLightScriptTest, MethodsSetAndReadBackTheLight) {
  EXPECT_EQ(EvalInt("len(l.__methods__)"), 19);
  EXPECT_EQ(EvalInt("l.GetType()"), 0); // unbound: every method answers 0
  EXPECT_EQ(EvalInt("l.SetRange(3.0)"), 0);
  ASSERT_EQ(EvalInt("l.CreateInnerData()"), 1);
  // The raw pointer is used long after the temporary from Eval has gone; the script variable l
  // keeps the light's script object alive meanwhile.
  ZLight* light = ZPyLight::GetLight(Eval("l").GetObject());
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(EvalInt("l.GetType()"), ZLight::unset);
  EXPECT_EQ(EvalInt("int(l.GetColor() == [1.0, 1.0, 1.0])"), 1);
  EXPECT_EQ(EvalInt("int(l.GetDirection() == [0.0, -1.0, 0.0])"), 1);
  EXPECT_EQ(EvalInt("int(l.GetAtten() == [1.0, 0.0, 0.0])"), 1);
  EXPECT_EQ(EvalInt("int(l.GetRange() == 100000.0)"), 1);

  // The fractions used here are exact in binary floating point, so the read-backs can compare with
  // ==. The colour's -1 must come back as -1.0, which shows that nothing clamps it.
  const char* setters[] = {"l.SetType(1)",          "l.SetColor(0.5, 0.25, -1)", "l.SetDirection(1, 0, 0)",
                           "l.SetPosition(1, 2, 3)", "l.SetRange(12.5)",          "l.SetAtten(1, 0.5, 0.25)",
                           "l.SetTheta(0.25)",       "l.SetPhi(0.5)",             "l.SetFalloff(2)"};
  for (const char* call : setters) EXPECT_EQ(EvalInt(call), 1) << call;
  EXPECT_EQ(EvalInt("l.GetType()"), ZLight::spot);
  EXPECT_EQ(EvalInt("int(l.GetColor() == [0.5, 0.25, -1.0])"), 1);
  EXPECT_EQ(EvalInt("int(l.GetDirection() == [1.0, 0.0, 0.0])"), 1);
  EXPECT_EQ(EvalInt("int(l.GetRange() == 12.5)"), 1);
  EXPECT_EQ(EvalInt("int(l.GetAtten() == [1.0, 0.5, 0.25])"), 1);
  EXPECT_EQ(EvalInt("int(l.GetTheta() == 0.25 and l.GetPhi() == 0.5 and l.GetFalloff() == 2.0)"), 1);
  // The position is checked on the engine side, as the translation of the light's world matrix.
  EXPECT_EQ(light->GetWorldMatrix().GetTranslation(), ZVector3(1, 2, 3));
  EXPECT_TRUE(light->Moved_b);
  // The arguments 0 and 10 give a third factor of 0.01, that is 1 / (10 x 10). It has no exact
  // float value, hence the tolerance.
  EXPECT_EQ(EvalInt("l.SetAtten2(0, 10)"), 1);
  EXPECT_NEAR(Eval("l.GetAtten()[2]").AsFloat(), 0.01, 1e-6);
}

TEST_F(ZLightScriptTest, BadArgumentsGiveZeroAndChangeNothing) {
  ASSERT_EQ(EvalInt("l.CreateInnerData()"), 1);
  // The calls mix too few arguments with values of the wrong type.
  const char* calls[] = {"l.SetType('a')", "l.SetColor(1, 2)", "l.SetDirection('x', 0, 0)", "l.SetPosition()",
                         "l.SetRange(None)", "l.SetAtten(1, 2, 'q')", "l.SetAtten2(1)", "l.SetTheta([])",
                         "l.SetPhi('b')", "l.SetFalloff(())"};
  for (const char* call : calls) EXPECT_EQ(EvalInt(call), 0) << call;
  EXPECT_EQ(EvalInt("l.GetType()"), ZLight::unset);
  EXPECT_EQ(EvalInt("int(l.GetRange() == 100000.0)"), 1);
  // An exception left pending here would surface in some later, unrelated interpreter call.
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(ZLightScriptTest, LookupFallsBackToGraphObjectBaseAndResource) {
  ASSERT_EQ(EvalInt("l.CreateInnerData()"), 1);
  EXPECT_EQ(EvalInt("l.GetClassId()"), 1); // a Resource method: the light keeps the base class id
  EXPECT_EQ(EvalInt("int(hasattr(l, 'NoSuchMethod'))"), 0);
}

TEST_F(ZLightScriptTest, AScriptLightInASceneLightsWhatItReaches) {
  // The log is shared between tests, so old entries must go before the exact comparisons below.
  ZLightLog().clear();
  ZScene* scene = NewScriptScene();
  ASSERT_NE(scene, nullptr);
  scene->MakeLandscape();
  ZLitTestObject* object = new ZLitTestObject("box", {0, 0, 0});
  scene->InsertGraphObject(object, 0);
  // Drops the test's own reference; the scene's reference keeps the object for the update.
  object->Release();
  ASSERT_TRUE(RunScript("l.CreateInnerData()\nl.SetType(0)\nl.SetRange(5)\nl.SetPosition(0, 2, 0)\n"));
  EXPECT_EQ(EvalInt("s.AddGraphObjectBase(l)"), 1);
  scene->Update();
  // The light at height 2 with range 5 reaches the box at the origin, which is logged once.
  EXPECT_EQ(ZLightLog(), std::vector<std::string>{"box+"});
  // The script lets go of the light; the scene still holds it until it is removed.
  ASSERT_TRUE(RunScript("s.RemoveGraphObjectBase(l)\ndel l\nl = None\n"));
  // No Update runs in between, so the removal alone must take the light off the box.
  EXPECT_EQ(ZLightLog(), (std::vector<std::string>{"box+", "box-"}));
  // TearDown only deletes l, so the scene in s is cleared here.
  RunScript("s.DeleteInnerData()\ndel s\n");
}

} // namespace
