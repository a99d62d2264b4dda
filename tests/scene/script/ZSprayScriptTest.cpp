// The Spray and spray-modifier script types through the real embedded
// interpreter: unbound objects, the method tables and their lookups, argument
// quirks, wrong-typed arguments, and the lifetimes of script and engine objects.
#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZResource.h"
#include "platform/WhMessageBox.h"
#include "render/ZPyMaterial.h"
#include "scene/effects/ZSpray.h"
#include "scene/effects/ZSprayMod.h"
#include "scene/effects/ZSprayModDeflector.h"
#include "scene/effects/ZSprayModRotate.h"
#include "scene/script/ZPyScene.h"
#include "scene/script/ZPySpray.h"
#include "scene/script/ZPySprayMod.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

using namespace WhSceneScript;

// Both registrations are needed below: the spray and modifier factories in every test, and
// Material_CreateNew in ObjectArgumentsAreTypeChecked.
const auto* g_Environment = AddEnvironment([] {
  ZPySpray::RegisterModuleSlots();
  ZPyMaterial::RegisterScriptTypes();
});

// Every Spray method with arguments it accepts.
const char* const g_SprayCalls = R"(
calls = {
  'SetMotionBlur': (1,), 'SetAllowRebirth': (1,), 'SetInverted': (1,), 'SetRandomStartSpeed': (1,),
  'SetRandomMaxTTL': (1,), 'SetRandomTexturePhase': (1,), 'SetTypesAnimation': (1,), 'SetSortParticles': (1,),
  'SetPerFaceDirection': (1,), 'SetPerfaceDirection': (1,), 'SetBirthRate': (5,), 'SetNumFrames': (2,),
  'SetTypesCount': (2,), 'SetEmitterType': (0,), 'SetAmount': (10,), 'SetMotionBlurSize': (1.0,),
  'SetStartSize': (1.0,), 'SetEndSize': (1.0,), 'SetStartSpeed': (1.0,), 'SetMaxTTL': (1.0,),
  'SetHeightAspect': (1.0,), 'SetPlateLength0': (1.0,), 'SetPlateLength1': (1.0,), 'SetRotationAngle': (1.0,),
  'SetColor': (1.0, 1.0, 1.0, 1.0), 'SetMaterial': (None,), 'SetTextureByName': ('spark',), 'SetEmitter': (None,),
  'GetPerFaceDirection': (), 'ResetModulationLevel': (), 'CorrectModulationLevelTimes': (),
  'AddModulationLevel': (1.0, 1.0, 1.0, 1.0, 1.0), 'SetModulationLevel': (0, 1.0, 1.0, 1.0, 1.0, 1.0),
  'SetStartColor': (1.0, 1.0, 1.0, 1.0), 'SetEndColor': (1.0, 1.0, 1.0, 1.0), 'SetPlateBase': (1.0, 1.0, 1.0),
  'SetPlateDirection': (0.0, 1.0, 0.0), 'SetStartSpeedRange': (1.0, 2.0), 'SetMaxTTLRange': (1.0, 2.0),
  'GetSortParticles': (), 'AddModifier': (None,), 'RemoveModifier': (0,), 'GetNumberOfModifiers': (),
  'GetModifier': (0,),
}
)";

// The tests share one interpreter, so script globals outlive a test unless TearDown removes them.
// A test that binds an engine object to a new global name must add that name to the list there.
class ZSprayScriptTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(RunScript("import gamemodule\n"));
  }
  // Dropping the names drops the script's references, so the engine objects behind them do not
  // leak into the live counts of a later test. The None default lets one list serve tests that set
  // only some of the names.
  void TearDown() override {
    RunScript("for n in ('s', 't', 'g', 'd', 'r', 'm', 'a', 'b', 'mat', 'scene'):\n    globals().pop(n, None)\n");
  }
  // The pointer is borrowed: the evaluated reference ends with this statement, so the spray lasts
  // only as long as the global, or another owner, holds it. It may be null, which the callers
  // assert against.
  static ZSpray* SprayOf(const char* name) { return ZPySpray::GetSpray(Eval(name).GetObject()); }
};

TEST_F(ZSprayScriptTest, TheFactoriesAreInTheGameModule) {
  for (const char* f : {"Spray_CreateNew", "SprayModDeflector_CreateNew", "SprayModGravity_CreateNew",
                        "SprayModRotate_CreateNew"})
    EXPECT_TRUE(True(std::string("hasattr(gamemodule, '") + f + "')")) << f;
  EXPECT_FALSE(True("hasattr(gamemodule, 'SprayMod_CreateNew')"));
}

TEST_F(ZSprayScriptTest, AFreshSprayAnswersZeroEverywhereButCreateInnerData) {
  ASSERT_TRUE(RunScript(g_SprayCalls));
  ASSERT_TRUE(RunScript("s = gamemodule.Spray_CreateNew()\nnames = s.__methods__\n"));
  // 45 is the 44 rows of g_SprayCalls plus CreateInnerData. A new Spray method needs a row there
  // and a new count here.
  EXPECT_EQ(EvalInt("len(names)"), 45);
  // Python compares case-sensitively with capitals first, so SetPerFaceDirection has to come
  // before SetPerfaceDirection.
  EXPECT_TRUE(True("names == sorted(names)"));
  // Equality in both directions makes the next check complete: a method without a row in calls
  // fails here instead of going untested.
  EXPECT_TRUE(True("set(names) == set(calls) | {'CreateInnerData'}"));
  // The arguments are ones the methods accept, so a 0 here comes from the missing spray and not
  // from a failed unpacking. This must run before CreateInnerData binds one.
  EXPECT_TRUE(True("all(getattr(s, n)(*a) == 0 for n, a in calls.items())"));
  EXPECT_EQ(EvalInt("s.CreateInnerData()"), 1);
  // The graph-object and resource rows come after the spray's own.
  EXPECT_TRUE(True("hasattr(s, 'SetPos') and hasattr(s, 'GetName')"));
}

TEST_F(ZSprayScriptTest, SettersAndTheirQuirks) {
  ASSERT_TRUE(RunScript("s = gamemodule.Spray_CreateNew()\ns.CreateInnerData()\n"));
  ZSpray* spray = SprayOf("s");
  ASSERT_NE(spray, nullptr);
  // Two spellings set one flag: this one turns it on, the other turns it off below, and the single
  // getter sees both.
  EXPECT_EQ(EvalInt("s.SetPerfaceDirection(1)"), 1);
  EXPECT_EQ(EvalInt("s.GetPerFaceDirection()"), 1);
  EXPECT_EQ(EvalInt("s.SetPerFaceDirection(0)"), 1);
  EXPECT_EQ(EvalInt("s.GetPerFaceDirection()"), 0);

  EXPECT_EQ(EvalInt("s.SetAllowRebirth(0)"), 1);
  EXPECT_FALSE(spray->AllowRebirth_b);
  EXPECT_EQ(EvalInt("s.SetAllowRebirth(2)"), 1);
  EXPECT_TRUE(spray->AllowRebirth_b);
  // The amount is held to 0..3000 and the answer is 1 even then: 3001 is stored as 3000, and -5 as
  // 0 instead of wrapping round in the unsigned field.
  EXPECT_EQ(EvalInt("s.SetAmount(3001)"), 1);
  EXPECT_EQ(spray->Amount, 3000u);
  EXPECT_EQ(EvalInt("s.SetAmount(-5)"), 1);
  EXPECT_EQ(spray->Amount, 0u);
  // A negative rate emits nothing; a rate past one birth a microsecond is held there.
  for (const auto& [rate, stored] : {std::pair{"-1", 0u}, {"-2147483648", 0u}, {"2147483647", ZSpray::MaxBirthRate},
                                     {"1000001", ZSpray::MaxBirthRate}, {"50", 50u}}) {
    EXPECT_EQ(EvalInt(std::string("s.SetBirthRate(") + rate + ")"), 1) << rate;
    EXPECT_EQ(spray->BirthRate, stored) << rate;
  }
  WriteFuzzSeed("spray-negative-rate", WhSceneScript_Spray, "SetBirthRate", {"-1"});
  WriteFuzzSeed("spray-huge-rate", WhSceneScript_Spray, "SetBirthRate", {"2147483647"});
  // A float is accepted for an integer and truncated, not rounded: 2.7 gives 2.
  EXPECT_EQ(EvalInt("s.SetEmitterType(2.7)"), 1);
  EXPECT_EQ(spray->EmitterType, 2);
  // At least one frame is kept, so 0 is stored as 1.
  EXPECT_EQ(EvalInt("s.SetNumFrames(0)"), 1);
  EXPECT_EQ(spray->NumFrames, 1);
  // Scripts give degrees and the spray stores radians: 90 becomes about 1.5708.
  EXPECT_EQ(EvalInt("s.SetRotationAngle(90)"), 1);
  EXPECT_FLOAT_EQ(spray->RotationAngle, 90.0f * 0.0174532719f);
  // Colour components are not clamped to 1.
  EXPECT_EQ(EvalInt("s.SetColor(2, 0.5, 1, 1)"), 1);
  EXPECT_EQ(spray->Color[0], 2.0f);
  // The field holds the width of the range, not its upper end: 3 - 1 = 2.
  EXPECT_EQ(EvalInt("s.SetStartSpeedRange(1, 3)"), 1);
  EXPECT_EQ(spray->StartSpeedRange, 2.0f);

  // A row that prints its unpacking error leaves none pending; the answer is 0 and nothing changes.
  EXPECT_EQ(EvalInt("s.SetAmount('many')"), 0);
  // 0 is what SetAmount(-5) left above.
  EXPECT_EQ(spray->Amount, 0u);
  // An error left pending would surface in some later, unrelated interpreter call.
  EXPECT_FALSE(PyErr_Occurred());

  // The counter runs on across tests, so only its increase by one is compared.
  const int asserts = ZAssertionCount();
  EXPECT_EQ(EvalInt("s.SetModulationLevel(9, 1, 1, 1, 1, 1)"), 1); // asserted, nothing changed
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  EXPECT_EQ(spray->ModulationLevels_v.size(), 2u);
}

TEST_F(ZSprayScriptTest, ModifierTypes) {
  ASSERT_TRUE(RunScript("s = gamemodule.Spray_CreateNew()\ns.CreateInnerData()\n"
                        "g = gamemodule.SprayModGravity_CreateNew()\n"
                        "d = gamemodule.SprayModDeflector_CreateNew()\n"
                        "r = gamemodule.SprayModRotate_CreateNew()\n"));
  // Unbound modifiers answer 0 and are no modifiers yet.
  EXPECT_EQ(EvalInt("g.SetGravityVector(0, -9.8, 0)"), 0);
  EXPECT_EQ(EvalInt("s.AddModifier(g)"), 0);
  // AddModifier answers 0 both for a refusal and for the first index, so only the count shows that
  // nothing was attached.
  EXPECT_EQ(EvalInt("s.GetNumberOfModifiers()"), 0);
  EXPECT_TRUE(RunScript("g.CreateInnerData()\nd.CreateInnerData()\nr.CreateInnerData()\n"));

  EXPECT_TRUE(True("g.__methods__ == ['CreateInnerData', 'SetGravityVector']"));
  EXPECT_FALSE(True("hasattr(g, 'GetName')"));
  EXPECT_TRUE(True("type(d).__name__ == 'SprayModDeflector'"));

  // The three shapes share one index sequence: quad 0, triangle 1, plane 2. Index 2 is therefore
  // the last that SetAtten accepts below, and 3 is one past the end.
  EXPECT_EQ(EvalInt("d.AddQuad(0,0,0, 0,0,1, 1,0,1, 1,0,0)"), 0); // the first index
  EXPECT_EQ(EvalInt("d.AddTriangle(0,0,0, 0,0,1, 1,0,0)"), 1);      // no index, just 1
  EXPECT_EQ(EvalInt("d.AddPlane(0,0,0, 0,0,1, 1,0,0)"), 2);
  EXPECT_EQ(EvalInt("d.SetAtten(2, 0.5)"), 1);
  EXPECT_EQ(EvalInt("d.SetAtten(3, 0.5)"), 0);
  EXPECT_EQ(EvalInt("d.SetSliding(-1, 0.5)"), 0);
  EXPECT_EQ(EvalInt("r.SetRotationVelocity(90)"), 1);
  EXPECT_EQ(EvalInt("r.SetAxis(1, 0, 0)"), 1);

  EXPECT_EQ(EvalInt("s.AddModifier(g)"), 0); // the first index, the same as a failure
  EXPECT_EQ(EvalInt("s.GetNumberOfModifiers()"), 1);
  EXPECT_EQ(EvalInt("s.AddModifier(d)"), 1);
  EXPECT_EQ(EvalInt("s.AddModifier(r)"), 2);
  EXPECT_TRUE(True("s.GetModifier(0) is g"));
  EXPECT_TRUE(True("s.GetModifier(1) is s.GetModifier(1)"));
  ZSpray* spray = SprayOf("s");
  ASSERT_NE(spray, nullptr);
  // The cast is unchecked and relies on the order of the AddModifier calls above: g at 0, d at 1,
  // r at 2.
  const auto* rotate = static_cast<const ZSprayModRotate*>(spray->GetModifier(2));
  // The comparison is exact, so the expected value repeats the arithmetic: a product in double,
  // narrowed to float once.
  EXPECT_EQ(rotate->RotationVelocity, static_cast<float>(90.0 * 0.01745327181286282));
  EXPECT_EQ(rotate->Axis, ZVector3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(static_cast<const ZSprayModDeflector*>(spray->GetModifier(1))->GetShape(2).Atten, 0.5f);

  const int asserts = ZAssertionCount();
  EXPECT_EQ(EvalInt("s.GetModifier(7)"), 0);
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  // Later modifiers move down on removal: d goes from 1 to 0 and r from 2 to 1, which is why the
  // plain modifier attached below is found at index 2.
  EXPECT_EQ(EvalInt("s.RemoveModifier(0)"), 1);
  EXPECT_EQ(EvalInt("s.RemoveModifier(5)"), 0);
  EXPECT_TRUE(True("s.GetModifier(0) is d"));

  // A plain modifier attached by the engine gets a "SprayMod" script object.
  ZSprayMod* plain = new ZSprayMod();
  spray->AddModifier(plain);
  // This gives up the creator's reference; the spray's own keeps the modifier alive for the checks
  // that follow.
  plain->Release();
  EXPECT_TRUE(True("type(s.GetModifier(2)).__name__ == 'SprayMod'"));
  EXPECT_TRUE(True("s.GetModifier(2).__methods__ == ['CreateInnerData']"));
}

TEST_F(ZSprayScriptTest, ObjectArgumentsAreTypeChecked) {
  ASSERT_TRUE(RunScript("s = gamemodule.Spray_CreateNew()\ns.CreateInnerData()\n"
                        "t = gamemodule.Spray_CreateNew()\nt.CreateInnerData()\n"
                        "scene = gamemodule.Scene_CreateNew()\n"
                        "mat = gamemodule.Material_CreateNew()\nmat.CreateInnerData()\n"));
  EXPECT_EQ(EvalInt("s.SetMaterial(5)"), 0);
  EXPECT_EQ(EvalInt("s.SetMaterial(t)"), 0);
  EXPECT_EQ(EvalInt("s.SetMaterial(gamemodule.Material_CreateNew())"), 0); // no material inside
  EXPECT_EQ(EvalInt("s.AddModifier(scene)"), 0);
  EXPECT_EQ(EvalInt("s.AddModifier(t)"), 0);
  EXPECT_EQ(EvalInt("s.SetEmitter(5)"), 0);
  EXPECT_EQ(EvalInt("s.SetEmitter(s)"), 0); // its own emitter would keep it alive for ever
  // The count settles that the zeros from AddModifier above were refusals and not a first index.
  EXPECT_EQ(EvalInt("s.GetNumberOfModifiers()"), 0);

  EXPECT_EQ(EvalInt("s.SetMaterial(mat)"), 1);
  ZSpray* spray = SprayOf("s");
  ASSERT_NE(spray, nullptr);
  EXPECT_NE(spray->Material_p, nullptr);
  EXPECT_EQ(EvalInt("s.SetEmitter(t)"), 1);
  // The emitter is stored as a base pointer, so the spray is converted to that base before the
  // addresses are compared.
  EXPECT_EQ(spray->Emitter_p, static_cast<ZGraphObjectBase*>(SprayOf("t")));
  EXPECT_EQ(EvalInt("s.SetEmitter(None)"), 1);
  EXPECT_EQ(spray->Emitter_p, nullptr);
}

TEST_F(ZSprayScriptTest, LifetimesOfScriptAndEngineObjects) {
  // A baseline, since other resources may be alive already; the checks below count only what this
  // test adds.
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(RunScript("s = gamemodule.Spray_CreateNew()\ns.CreateInnerData()\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  // Binding again lets the first spray go.
  ASSERT_TRUE(RunScript("s.CreateInnerData()\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);

  // An owner outside the scripts (as a scene is) keeps the spray once the script object goes.
  ZSpray* spray = SprayOf("s");
  ASSERT_NE(spray, nullptr);
  // This reference must be taken before the script deletes s, or the pointer would dangle in the
  // checks after it.
  spray->AddRef();
  ASSERT_TRUE(RunScript("g = gamemodule.SprayModGravity_CreateNew()\ng.CreateInnerData()\n"
                        "s.AddModifier(g)\ndel g\ndel s\n"));
  // The two are the spray, held by the reference above, and the gravity modifier, held by the
  // spray alone now that g is gone.
  EXPECT_EQ(ZResource::GetLiveCount(), live + 2);
  EXPECT_EQ(spray->GetRefCount(), 1);
  EXPECT_FALSE(spray->HasScriptObject());
  // The modifier lives on in the spray and gets a new script object of its own type.
  ZPythonObject again = spray->GetPyObject();
  // The dictionary takes a reference of its own, so clearing the local one leaves the global s as
  // the only holder of the new script object.
  PyDict_SetItemString(WhScriptEval::MainDict(), "s", again.GetObject());
  again.Clear();
  EXPECT_TRUE(True("type(s.GetModifier(0)).__name__ == 'SprayModGravity'"));
  EXPECT_EQ(EvalInt("s.GetModifier(0).SetGravityVector(0, -1, 0)"), 1);
  // From here the spray hangs on the script object alone, so deleting s frees it and its modifier
  // with it, and the count returns to the baseline.
  spray->Release();
  ASSERT_TRUE(RunScript("del s\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);

  // Modifiers follow the same rule as sprays: the second CreateInnerData replaces the first
  // object, so one is alive and not two.
  ASSERT_TRUE(RunScript("d = gamemodule.SprayModDeflector_CreateNew()\nd.CreateInnerData()\nd.CreateInnerData()\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  ASSERT_TRUE(RunScript("del d\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

} // namespace
