// The Material, ShaderPass and TCModScale script types through the real embedded
// interpreter: material modules written into a temp data/materials folder and
// loaded, direct calls on script-made objects, and the refused bad arguments.
#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "platform/WhMessageBox.h"
#include "render/ZColorGenCopyAlphaToRGB.h"
#include "render/ZColorGenSetRGBA.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "render/ZPyTCModScale.h"
#include "render/ZPyTexture.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTCGenEnvironment.h"
#include "render/ZTCModScale.h"
#include "render/ZTexture.h"
#include "render/ZVertexDeformerWave_Sin.h"
#include "tests/fixtures/WhTempFolder.h"

#include <cstdio>
#include "tests/fixtures/WhScriptEval.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::EvalInt;
using WhScriptEval::EvalString;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

// Shared by the tests and owned by PythonEnvironment, which makes it before the first test and
// deletes it after the last.
WhTempFolder* g_Folder = nullptr;

// Prepares the interpreter and the game module once for the whole program, since both belong to
// the process.
class PythonEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // As the game starts: the dispatcher, the interpreter, then "gamemodule" slot by slot.
    static ZMessageDispatcher dispatcher;
    WhSetMessageBoxBatch(true);
    new ZPythonInterpreter(); // lives until the process ends
    // The script types are registered before InitGameModule, which fills "gamemodule" from the
    // registered slots; the tests then make their objects through that module's CreateNew
    // functions.
    ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Texture, &ZPyTexture::InitModule);
    ZPyMaterial::RegisterScriptTypes();
    ASSERT_TRUE(dispatcher.InitGameModule());
    g_Folder = new WhTempFolder();
  }
  void TearDown() override {
    delete g_Folder;
    g_Folder = nullptr;
  }
};
// Runs during static initialisation, so the environment is known before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* g_Environment = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);


class ZPyMaterialTest : public ::testing::Test {
protected:
  // Gives each test its own table and two textures. sys.path outlasts the single test, so the
  // folder is added only if it is not there yet.
  void SetUp() override {
    ZResourceTable::SetActive(&Table);
    Table.RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
    White = AddTexture("white.bmp");
    Stone = AddTexture("stone.bmp");
    ASSERT_TRUE(RunScript("import sys, importlib, gamemodule\n"
                          "if r'" +
                          g_Folder->File("data/materials") + "' not in sys.path: sys.path.insert(0, r'" +
                          g_Folder->File("data/materials") + "')\n"));
  }
  void TearDown() override {
    // Script variables named t_... hold materials, passes and textures, so they are deleted first,
    // while the textures and the active table still exist. The names are collected in a list
    // beforehand because a dictionary must not change size while it is being walked. A test that
    // keeps objects under other names would escape this cleanup.
    RunScript("for k in [k for k in globals() if k.startswith('t_')]: del globals()[k]\n");
    EXPECT_FALSE(PyErr_Occurred());
    White->Release();
    Stone->Release();
    ZResourceTable::SetActive(nullptr);
  }

  // The returned pointer stands for one reference, which the caller has to release once, as
  // TearDown does for White and Stone.
  ZTexture* AddTexture(const char* name) {
    ZTexture* t = new ZTexture();
    t->SetName(name);
    Table.AddResource(name, t);
    t->Release(); // the table's added reference stands for ours; the table never releases it
    return t;
  }
  static void WriteModule(const std::string& name, const std::string& code) {
    // The import caches are cleared so that Python notices a file added after it last listed the
    // folder.
    g_Folder->Write("data/materials/" + name + ".py", code);
    RunScript("importlib.invalidate_caches()\n");
  }
  // What the game manager's LoadMaterial does: the shared material of the name, loaded on first use.
  ZMaterial* LoadMaterial(const std::string& name) {
    // Looks under "mtl_" plus the name and checks the class id before the cast. The caller owns
    // the reference it gets back.
    ZResource* r = Table.LoadResource(("mtl_" + name).c_str(), false, "material");
    if (r == nullptr || r->GetClassId() != ZGraphObjClassId_Material) return nullptr;
    ZMaterial* m = static_cast<ZMaterial*>(r);
    if (!m->Loaded_b) m->Load(name.c_str());
    return m;
  }
  // The material a script variable stands for.
  static ZMaterial* MaterialOf(const char* variable) {
    // The pointer is borrowed: it stays valid only as long as the script variable, or some other
    // holder, keeps the material alive. An unbound script object gives null.
    return ZPyBinding::Inner<ZMaterial>(Eval(variable).GetObject());
  }

  ZResourceTable Table;
  ZTexture* White = nullptr;
  ZTexture* Stone = nullptr;
};

// Loads a module with two passes, texture modifiers, generators and a vertex deformer, and checks
// both the answers the script saw and the engine objects that resulted.
TEST_F(ZPyMaterialTest, LandscapeModuleBuildsItsPasses) {
  WriteModule("shore_mtl", "ZBlend_Blend = 6\nZBlend_Add = 2\n"
                           "results = []\n"
                           "def InitMaterial(Mtl):\n"
                           "    p = Mtl.GetPass(0)\n"
                           "    results.append(p.AddTexture('white.bmp'))\n"
                           "    results.append(p.SetBlendFunc(ZBlend_Blend))\n"
                           "    results.append(p.AddTCModScroll(0.5, 0.25))\n"
                           "    results.append(p.AddTCModRotate(90.0))\n"
                           "    q = Mtl.GetPass(1)\n"
                           "    results.append(q.AddTexture('stone.bmp'))\n"
                           "    results.append(q.SetBlendFunc(ZBlend_Add))\n"
                           "    results.append(q.SetTCGenEnvironment())\n"
                           "    results.append(q.SetColorGenCopyAlphaToRGB())\n"
                           "    results.append(Mtl.AddVertexDeformerWave_Sin(1, 2, 0, 0.5, 0, 1, 0))\n");
  ZMaterial* m = LoadMaterial("shore_mtl");
  ASSERT_NE(m, nullptr);
  // The two zeros come from SetTCGenEnvironment and SetColorGenCopyAlphaToRGB. They do not mean
  // failure: both generators are found on the second pass below.
  EXPECT_EQ(EvalString("repr(__import__('shore_mtl').results)"), "[1, 1, 1, 1, 1, 1, 0, 0, 1]");
  ASSERT_EQ(m->Passes_vp.size(), 2u);
  const ZShaderPass& p = *m->Passes_vp[0];
  const ZShaderPass& q = *m->Passes_vp[1];
  ASSERT_EQ(p.Textures_v.size(), 1u);
  EXPECT_EQ(p.Textures_v[0].Texture_p, White);
  EXPECT_EQ(p.BlendFunc, 6);
  EXPECT_TRUE(p.DepthMask);
  ASSERT_EQ(p.TCMods_vp.size(), 2u);
  EXPECT_EQ(p.TCMods_vp[0]->GetType(), ZTCMod::SCROLL);
  EXPECT_EQ(p.TCMods_vp[1]->GetType(), ZTCMod::ROTATE);
  EXPECT_EQ(p.TCGen_p, nullptr);
  EXPECT_EQ(p.ColorGen_p, nullptr);
  ASSERT_EQ(q.Textures_v.size(), 1u);
  EXPECT_EQ(q.Textures_v[0].Texture_p, Stone);
  EXPECT_EQ(q.BlendFunc, 2);
  EXPECT_FALSE(q.DepthMask); // later passes draw without depth writes
  // The dynamic_cast confirms the exact kind of generator, not just that one was set.
  EXPECT_NE(dynamic_cast<ZTCGenEnvironment*>(q.TCGen_p), nullptr);
  EXPECT_NE(dynamic_cast<ZColorGenCopyAlphaToRGB*>(q.ColorGen_p), nullptr);
  EXPECT_FALSE(m->RecieveLighting); // cleared by the colour generator
  ASSERT_EQ(m->Deformers_vp.size(), 1u);
  auto* wave = dynamic_cast<ZVertexDeformerWave_Sin*>(m->Deformers_vp[0]);
  ASSERT_NE(wave, nullptr);
  // Base and amplitude are the first two arguments of the script call, 1 and 2.
  EXPECT_FLOAT_EQ(wave->GetBase(), 1.0f);
  EXPECT_FLOAT_EQ(wave->GetAmplitude(), 2.0f);
  // The script objects made for the call are gone again; only the caller holds the material.
  EXPECT_EQ(m->GetRefCount(), 1);
  EXPECT_FALSE(m->HasScriptObject());
  EXPECT_EQ(p.GetRefCount(), 1);
  EXPECT_FALSE(p.HasScriptObject());
  m->Release();
}

// Works on a material made by script and not through the table. It follows the pass list as it
// grows, is copied and shrinks, and checks who keeps each object alive.
TEST_F(ZPyMaterialTest, PassesAreMadeInOrderAndDuplicatedDeeply) {
  ASSERT_TRUE(RunScript("t_m = gamemodule.Material_CreateNew()\n"
                        "t_r = [t_m.GetPass(0), t_m.CreateInnerData()]\n"
                        "t_p0 = t_m.GetPass(0)\nt_p1 = t_m.GetPass(1)\n"
                        "t_r += [t_m.GetPass(5), t_m.GetPass(-1), t_m.GetNumberOfPasses()]\n"
                        "t_r += [t_p0.GetDepthMask(), t_p1.GetDepthMask(), t_m.GetPass(0) is t_p0]\n"));
  // GetPass(0) answers 0 because the new object has no material until CreateInnerData, which
  // answers 1. With two passes present, 5 and -1 give None and the count stays 2. The first pass
  // writes depth and the second does not. The last value shows that a pass hands out the same
  // script object while one is held.
  EXPECT_EQ(EvalString("repr(t_r)"), "[0, 1, None, None, 2, 1, 0, True]");
  ZMaterial* m = MaterialOf("t_m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetRefCount(), 1); // the script object's
  EXPECT_STREQ(m->GetName().c_str(), "");

  // A copy of three passes: other pass objects with the same settings.
  ASSERT_TRUE(RunScript("t_m.GetPass(2)\nt_p0.SetBlendFunc(3)\nt_d = t_m.Duplicate()\n"
                        "t_q0 = t_d.GetPass(0)\n"
                        "t_r = [t_d.GetNumberOfPasses(), t_q0 is t_p0, t_q0.GetBlendFunc()]\n"
                        "t_p0.SetBlendFunc(4)\nt_r.append(t_q0.GetBlendFunc())\n"));
  // The copy has three passes of its own: its first pass starts with blend function 3 and keeps it
  // after the original's is set to 4.
  EXPECT_EQ(EvalString("repr(t_r)"), "[3, False, 3, 3]");
  ZMaterial* d = MaterialOf("t_d");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d, m);
  EXPECT_EQ(d->GetRefCount(), 1); // the script object alone keeps the copy alive

  // Removing a pass moves the later ones down; a kept pass object outlives it unowned.
  ZShaderPass* second = m->Passes_vp[1];
  // Of the three passes two remain, and the former second one is now at index 0.
  EXPECT_EQ(EvalInt("t_m.RemovePass(0)"), 1);
  ASSERT_EQ(m->Passes_vp.size(), 2u);
  EXPECT_EQ(m->Passes_vp[0], second);
  // The script variable t_p0 still holds a reference, so the removed pass can be used and keeps
  // its setting of 4.
  EXPECT_EQ(EvalInt("t_p0.GetBlendFunc()"), 4);
  EXPECT_EQ(ZPyBinding::Inner<ZShaderPass>(Eval("t_p0").GetObject())->OwnerMaterial_p, nullptr);

  // Names: SetName keeps the key; ChangeName moves it.
  EXPECT_EQ(EvalInt("t_m.SetName('harbour')"), 1);
  EXPECT_EQ(EvalString("t_m.GetName()"), "harbour");
  EXPECT_EQ(EvalInt("t_m.SetPriority(4)"), 1);
  EXPECT_EQ(EvalInt("t_m.GetPriority()"), 4);
  EXPECT_EQ(m->Priority, 4);
}

// Checks setters through the script getters and, where no getter is used, directly on the engine
// objects.
TEST_F(ZPyMaterialTest, SettersReachThePassAndTheMaterial) {
  ASSERT_TRUE(RunScript("t_m = gamemodule.Material_CreateNew()\nt_m.CreateInnerData()\n"
                        "t_p = t_m.GetPass(0)\nt_p.AddTexture('white.bmp')\n"));
  ZMaterial* m = MaterialOf("t_m");
  ASSERT_NE(m, nullptr);
  ZShaderPass& p = *m->Passes_vp.at(0);
  struct Case {
    const char* Set;
    const char* Get;
    const char* Expected; // repr of the getter's answer
  };
  // The cases run in order on one pass and build on each other: the modifier count goes 1, 2, 2
  // and back to 0. Flags are reduced to 0 or 1, so SetCullFace(5) reads back as 1, while
  // SetBlendFunc(12) keeps its number. The integer 4 given to SetAnimationRate comes back as 4.0.
  const Case cases[] = {
      {"t_p.SetCullFace(5)", "t_p.GetCullFace()", "1"},
      {"t_p.SetCullFace(0)", "t_p.GetCullFace()", "0"},
      {"t_p.SetBlendFunc(5)", "t_p.GetBlendFunc()", "5"},
      {"t_p.SetBlendFunc(12)", "t_p.GetBlendFunc()", "12"},
      {"t_p.SetCullMode(1)", "t_p.GetCullMode()", "1"},
      {"t_p.SetDepthFunc(7)", "t_p.GetDepthFunc()", "7"},
      {"t_p.SetAlphaTest(9)", "t_p.GetAlphaTest()", "1"},
      {"t_p.SetAlphaFunc(0)", "t_p.GetAlphaFunc()", "0"},
      {"t_p.SetAlphaRef(0.25)", "t_p.GetAlphaRef()", "0.25"},
      {"t_p.SetDepthMask(0)", "t_p.GetDepthMask()", "0"},
      {"t_p.SetGlow(2)", "t_p.GetGlow()", "1"},
      {"t_p.SetGlowSize(3.5)", "t_p.GetGlowSize()", "3.5"},
      {"t_p.SetVertexLight(1)", "t_p.GetVertexLight()", "1"},
      {"t_p.SetAnimationRate(4)", "t_p.GetAnimationRate()", "4.0"},
      {"t_p.AddTCModShift(0.5, 0)", "t_p.GetNumberOfTCMods()", "1"},
      {"t_p.AddTCModRotateOnce(90)", "t_p.GetNumberOfTCMods()", "2"},
      {"t_p.GetTCMod(0)", "t_p.GetNumberOfTCMods()", "2"},
      {"t_p.ResetTCMods()", "t_p.GetNumberOfTCMods()", "0"},
      {"t_p.AddTexture('stone.bmp')", "t_p.GetTextureName(1)", "'stone.bmp'"},
      {"t_p.SetTexture(1, t_p.GetTexture(0))", "t_p.GetTextureName(1)", "'white.bmp'"},
      {"t_p.ResetTextures()", "t_p.GetNumberOfTextures()", "0"},
      {"t_p.AddTexture('white.bmp')", "t_p.GetTexture(0).GetName()", "'white.bmp'"},
      {"t_m.SetCastShadows(0)", "int(t_m.GetName() == '')", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Set);
    // The repr must be exactly "1", so a setter that answered None or True would fail here.
    EXPECT_EQ(EvalString(std::string("repr(") + c.Set + ")"), "1");
    EXPECT_EQ(EvalString(std::string("repr(") + c.Get + ")"), c.Expected);
    EXPECT_FALSE(PyErr_Occurred());
  }
  // 0.25 has an exact binary form, so the float can be compared for equality.
  EXPECT_EQ(p.AlphaRef, 0.25f);
  // The last case has no getter to ask and uses a comparison that holds anyway; this line checks
  // its real effect.
  EXPECT_FALSE(m->CastShadows);

  // Generators: the three that answer 0 still set their generator.
  EXPECT_EQ(EvalString("repr([t_p.SetColorGenSetRGBA(1, 0.5, 0, 1), t_p.SetColorGenSetRGB(1, 1, 1), "
                       "t_p.SetColorGenNoise(0.1, 0.1, 0.1, 0), t_p.SetColorGenIntensityNoise(0.2, 0), "
                       "t_p.AddTCModTurb(0, 0.1, 0, 1), t_p.SetTCGenPlanar(1, 0, 0, 0)])"),
            "[1, 1, 1, 1, 1, 0]");
  EXPECT_NE(p.TCGen_p, nullptr);
  EXPECT_NE(p.ColorGen_p, nullptr);
  // The six calls above leave exactly one vertex modifier on the pass.
  EXPECT_EQ(p.VertexMods_vp.size(), 1u);

  // Material flags.
  EXPECT_EQ(EvalString("repr([t_m.SetRecieveShadows(3), t_m.SetShadowAlphaTest(1), t_m.SetShadowAlphaFunc(2), "
                       "t_m.SetShadowAlphaRef(0.75), t_m.SetRecieveLighting(0), t_m.SetShadowTexture('stone.bmp')])"),
            "[1, 1, 1, 1, 1, 1]");
  // The script passed 3, which is kept as a plain true.
  EXPECT_TRUE(m->RecieveShadows);
  EXPECT_TRUE(m->ShadowAlphaTest);
  EXPECT_EQ(m->ShadowAlphaFunc, 2);
  EXPECT_EQ(m->ShadowAlphaRef, 0.75f);
  EXPECT_FALSE(m->RecieveLighting);
  EXPECT_EQ(m->ShadowTexture, Stone);

  // A shadow texture the table does not know: the assertion, the warning, and no texture.
  const int asserts = ZAssertionCount();
  testing::internal::CaptureStdout();
  // The call answers 1 although the texture is unknown, and it replaces the Stone texture set
  // earlier with null. The answer therefore says only that the argument was a string the method
  // could take.
  EXPECT_EQ(EvalInt("t_m.SetShadowTexture('nothing.bmp')"), 1);
  // Text still waiting in the C stdout buffer is written out before the capture is read.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: texture not found: nothing.bmp\n");
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  EXPECT_EQ(m->ShadowTexture, nullptr);
}

// Makes calls that must be refused and checks after each that nothing moved. t_state collects what
// scripts can read in one tuple. t_um, t_up and t_ut are made without CreateInnerData, so they are
// script objects with nothing behind them.
TEST_F(ZPyMaterialTest, BadArgumentsAnswerZeroAndChangeNothing) {
  ASSERT_TRUE(RunScript("t_m = gamemodule.Material_CreateNew()\nt_m.CreateInnerData()\n"
                        "t_p = t_m.GetPass(0)\nt_p.AddTexture('white.bmp')\nt_s = t_p.AddTCModScale(2, 2)\n"
                        "t_um = gamemodule.Material_CreateNew()\nt_up = gamemodule.ShaderPass_CreateNew()\n"
                        "t_ut = gamemodule.Texture_CreateNew()\n"
                        "def t_state():\n"
                        "    p = t_p\n"
                        "    return (p.GetBlendFunc(), p.GetCullFace(), p.GetCullMode(), p.GetDepthFunc(),\n"
                        "            p.GetAlphaTest(), p.GetAlphaFunc(), p.GetAlphaRef(), p.GetDepthMask(),\n"
                        "            p.GetGlow(), p.GetGlowSize(), p.GetAnimationRate(), p.GetVertexLight(),\n"
                        "            p.GetNumberOfTextures(), p.GetTextureName(0), p.GetNumberOfTCMods(),\n"
                        "            t_m.GetPriority(), t_m.GetNumberOfPasses(), t_m.GetName())\n"));
  ZMaterial* m = MaterialOf("t_m");
  ASSERT_NE(m, nullptr);
  ZShaderPass& p = *m->Passes_vp.at(0);
  auto* scale = dynamic_cast<ZTCModScale*>(p.TCMods_vp.at(0));
  ASSERT_NE(scale, nullptr);

  struct Case {
    const char* Call;
    int Assertions; // the assertions the call raises
  };
  // A refusal can be silent or raise an assertion, and the number records which. SetDepthFunc(8)
  // asserts but SetDepthFunc(-1) does not, while SetShadowAlphaFunc refuses both quietly.
  // SetTexture(1, ...) fails because the pass has a single texture, at index 0: the method
  // replaces a texture and does not append one.
  const Case cases[] = {
      {"t_m.SetPriority('high')", 0},
      {"t_m.GetPass('a')", 0},
      {"t_m.RemovePass(1)", 1},
      {"t_m.RemovePass(-1)", 1},
      {"t_m.SetName(5)", 0},
      {"t_m.ChangeName()", 0},
      {"t_m.AddVertexDeformerWave_Sin(1, 2, 3)", 0},
      {"t_m.SetCastShadows(None)", 0},
      {"t_m.SetShadowAlphaFunc(8)", 0},
      {"t_m.SetShadowAlphaFunc(-1)", 0},
      {"t_m.SetShadowAlphaRef('x')", 0},
      {"t_m.SetShadowTexture(3)", 0},
      {"t_p.SetDepthFunc(8)", 1},
      {"t_p.SetDepthFunc(-1)", 0},
      {"t_p.SetAlphaFunc(99)", 1},
      {"t_p.SetAlphaFunc(-5)", 0},
      {"t_p.SetBlendFunc('6')", 0},
      {"t_p.SetAlphaRef('a')", 0},
      {"t_p.AddTexture(3)", 0},
      {"t_p.AddTCModScroll(1)", 0},
      {"t_p.AddTCModScale('a', 1)", 0},
      {"t_p.AddTCModRotate()", 0},
      {"t_p.SetColorGenSetRGBA(1, 1, 1)", 0},
      {"t_p.SetTCGenPlanar(1, 2)", 0},
      {"t_p.GetTextureName(1)", 0},
      {"t_p.GetTextureName(-1)", 0},
      {"t_p.GetTexture(7)", 0},
      {"t_p.SetTexture(1, t_p.GetTexture(0))", 0},
      {"t_p.SetTexture(-1, t_p.GetTexture(0))", 0},
      {"t_p.SetTexture(0, t_m)", 0},
      {"t_p.SetTexture(0, t_ut)", 0},
      {"t_p.SetTexture(0, 5)", 0},
      {"t_p.SetTexture(0)", 0},
      {"t_s.Set('a', 1)", 0},
      {"t_um.GetPass(0)", 0},
      {"t_um.GetNumberOfPasses()", 0},
      {"t_up.SetBlendFunc(1)", 0},
      {"t_up.AddTexture('white.bmp')", 0},
      {"t_up.GetTCMod()", 0},
  };
  // Taken once, before the first case, so a change made by any case would also show in those after
  // it.
  const std::string before = EvalString("repr(t_state())");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    const int asserts = ZAssertionCount();
    const ZPythonObject r = Eval(c.Call);
    // The type is checked as well as the value, so that a None or a string cannot pass for the
    // integer 0.
    EXPECT_EQ(r.GetType(), ZPythonObject::TypeInt);
    EXPECT_EQ(r.AsInt(), 0);
    // A failed argument parse sets a Python exception, which must be gone by the time the call has
    // answered 0.
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(ZAssertionCount(), asserts + c.Assertions);
    EXPECT_EQ(EvalString("repr(t_state())"), before);
    // These checks cover state that t_state does not report, such as the texture pointer, the
    // generators, the deformers and the shadow settings.
    EXPECT_EQ(p.Textures_v.at(0).Texture_p, White);
    EXPECT_EQ(p.TCGen_p, nullptr);
    EXPECT_EQ(p.ColorGen_p, nullptr);
    EXPECT_TRUE(m->Deformers_vp.empty());
    EXPECT_EQ(m->ShadowAlphaFunc, ZCmp_GreaterEqual);
    EXPECT_TRUE(m->CastShadows);
    // The modifier was made with 2 and 2, so the refused Set('a', 1) must leave U at 2.
    EXPECT_EQ(scale->GetU(), 2.0f);
  }

  // Each type finds only its own methods, and nothing can be assigned.
  EXPECT_EQ(EvalInt("int(hasattr(t_m, 'SetBlendFunc'))"), 0);
  EXPECT_EQ(EvalInt("int(hasattr(t_p, 'GetPass'))"), 0);
  EXPECT_EQ(EvalInt("int(hasattr(t_s, 'GetBlendFunc'))"), 0);
  EXPECT_EQ(EvalInt("int(hasattr(t_p, 'SetRecieveLighting'))"), 0);
  // The positive check shows that hasattr does find a method when it belongs to the type.
  EXPECT_EQ(EvalInt("int(hasattr(t_m, 'SetRecieveLighting'))"), 1);
  ASSERT_TRUE(RunScript("try:\n  t_p.BlendFunc = 3\n  t_r = 0\nexcept AttributeError:\n  t_r = 1\n"));
  EXPECT_EQ(EvalInt("t_r"), 1);
}

// Follows one scale modifier through sharing, unbinding and rebinding. While it is bound to a
// pass's modifier, the script object only refers to it. After CreateInnerData it owns a modifier
// of its own.
TEST_F(ZPyMaterialTest, ScaleObjectsChangeEveryPassHoldingTheModifier) {
  ASSERT_TRUE(RunScript("t_m = gamemodule.Material_CreateNew()\nt_m.CreateInnerData()\n"
                        "t_p = t_m.GetPass(0)\nt_s = t_p.AddTCModScale(2, 2)\nt_d = t_m.Duplicate()\n"));
  ZMaterial* m = MaterialOf("t_m");
  ZMaterial* d = MaterialOf("t_d");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(d, nullptr);
  auto* scale = dynamic_cast<ZTCModScale*>(m->Passes_vp.at(0)->TCMods_vp.at(0));
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(d->Passes_vp.at(0)->TCMods_vp.at(0), scale); // the copy shares the modifier
  EXPECT_EQ(ZPyTCModScale::FromObject(Eval("t_s").GetObject()), scale);
  EXPECT_EQ(EvalString("type(t_s).__name__"), "TCModScale");
  // Both passes hold this very modifier, so a single Set changes the scale for the original and
  // for the copy.
  EXPECT_EQ(EvalInt("t_s.Set(1, 0.5)"), 1);
  EXPECT_EQ(scale->GetU(), 1.0f);
  EXPECT_EQ(scale->GetV(), 0.5f);

  // The modifier goes with its passes; the script object stays, unbound.
  ASSERT_TRUE(RunScript("t_p.ResetTCMods()\nt_d.GetPass(0).ResetTCMods()\n"));
  // Both passes had to let go first, since either one alone would have kept the modifier alive.
  // The script object had no share in it and now answers null.
  EXPECT_EQ(ZPyTCModScale::FromObject(Eval("t_s").GetObject()), nullptr);
  EXPECT_EQ(EvalInt("t_s.Set(3, 3)"), 0);

  // CreateInnerData binds a modifier of no pass, owned by the script object alone.
  EXPECT_EQ(EvalInt("t_s.CreateInnerData()"), 1);
  ZTCModScale* own = ZPyTCModScale::FromObject(Eval("t_s").GetObject());
  ASSERT_NE(own, nullptr);
  // A modifier made by CreateInnerData starts with a U scale of 1.
  EXPECT_EQ(own->GetU(), 1.0f);
  EXPECT_EQ(EvalInt("t_s.Set(4, 5)"), 1);
  EXPECT_EQ(own->GetV(), 5.0f);
  // The modifier that own points to is replaced here, so own must not be used after this call.
  EXPECT_EQ(EvalInt("t_s.CreateInnerData()"), 1); // the first one is released (leak checks see it)
  EXPECT_NE(ZPyTCModScale::FromObject(Eval("t_s").GetObject()), nullptr);

  // Rebinding a pass-held object drops the modifier's holder, which then makes a new one.
  ASSERT_TRUE(RunScript("t_s2 = t_p.AddTCModScale(3, 3)\nt_s2.CreateInnerData()\n"));
  // The earlier reset emptied the list, so the new modifier is at index 0.
  auto* held = dynamic_cast<ZTCModScale*>(m->Passes_vp.at(0)->TCMods_vp.at(0));
  ASSERT_NE(held, nullptr);
  // The pass still holds its modifier with the scale of 3, but the link to t_s2 is gone, because
  // t_s2 now stands for another one.
  EXPECT_FALSE(held->ScriptObject.IsValid());
  EXPECT_EQ(held->GetU(), 3.0f);
}

} // namespace
