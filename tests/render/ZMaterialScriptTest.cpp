// Materials loaded from material script modules written by the tests into a
// data/materials folder, through the real embedded interpreter. The Material
// and ShaderPass script types stand in as small probes made by the makers the
// material and the pass offer, with the few methods these modules call.
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "tests/fixtures/WhTempFolder.h"

#include "tests/fixtures/WhScriptEval.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::EvalString;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

// Returns a new reference, or null if Python cannot make the integer. The probes answer 1 for done
// and 0 for an unbound object or bad arguments.
PyObject* Int(long v) { return PyLong_FromLong(v); }

// --- The probes ---------------------------------------------------------------

PyTypeObject g_MaterialProbe;
// Both probe types are zeroed static objects. SetUpTestSuite must pass them to
// ZPyBinding::InitType before MakeProbe can build an instance from them.
PyTypeObject g_PassProbe;

// Gives the engine object behind a script object, or null once the two have been separated; the
// probe methods test for that before they use the pointer.
template <class Engine> Engine* Inner(PyObject* self) { return ZPyBinding::Inner<Engine>(self); }

// Runs when the last Python reference to a probe goes and gives back the reference MakeProbe took.
// Inner_p is cleared and the engine object told to forget the probe before Release, because that
// Release may be the last one and destroy the engine object, which must not still refer to a probe
// that is being freed.
template <class Engine> void ProbeDealloc(PyObject* self) {
  // A probe that outlived its material, like those kept by dest_mtl, has a null inner pointer
  // here, so only its own memory is freed.
  if (Engine* engine = Inner<Engine>(self)) {
    reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
    engine->ForgetScriptObject();
    engine->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

// Builds a probe that shares ownership of the engine object: the AddRef here is matched by the
// Release in ProbeDealloc. While a probe lives, the engine object's count is therefore one higher.
// If the allocation fails, the function leaves before AddRef and the count is unchanged.
template <class Engine> PyObject* MakeProbe(PyTypeObject& type, Engine* engine) {
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(type);
  if (object == nullptr) return nullptr;
  object->Inner_p = engine;
  engine->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

PyObject* MakeMaterialProbe(ZMaterial* m) { return MakeProbe(g_MaterialProbe, m); }
PyObject* MakePassProbe(ZShaderPass* p) { return MakeProbe(g_PassProbe, p); }

// Passes are built by asking for them in order. An index equal to the present count adds a pass,
// and the range check then reads the new size. With one pass present, GetPass(1) adds the second
// and returns it, while GetPass(5) or GetPass(-1) adds nothing and returns None.
PyObject* Material_GetPass(PyObject* self, PyObject* args) {
  ZMaterial* m = Inner<ZMaterial>(self);
  int i = 0;
  if (m == nullptr || !PyArg_ParseTuple(args, "i", &i)) return Int(0);
  if (i == static_cast<int>(m->Passes_vp.size())) m->AddPass();
  if (i < 0 || i >= static_cast<int>(m->Passes_vp.size())) Py_RETURN_NONE;
  return ZPyBinding::Result(m->Passes_vp[static_cast<std::size_t>(i)]->GetPyObject());
}
PyObject* Material_SetPriority(PyObject* self, PyObject* args) {
  ZMaterial* m = Inner<ZMaterial>(self);
  int v = 0;
  if (m == nullptr || !PyArg_ParseTuple(args, "i", &v)) return Int(0);
  m->Priority = v;
  return Int(1);
}
// Answers the integer 0 instead of a string once the material is gone.
// DestMaterialRunsWhenTheMaterialGoes relies on this to tell an unbound probe from a bound one.
PyObject* Material_GetName(PyObject* self, PyObject*) {
  ZMaterial* m = Inner<ZMaterial>(self);
  if (m == nullptr) return Int(0);
  return PyUnicode_FromString(m->GetName().c_str());
}
PyObject* Pass_AddTexture(PyObject* self, PyObject* args) {
  ZShaderPass* p = Inner<ZShaderPass>(self);
  // The "s" format lends a pointer into the Python string, which stays valid only while args holds
  // that string, so the name is used before the method returns.
  const char* name = nullptr;
  if (p == nullptr || !PyArg_ParseTuple(args, "s", &name)) return Int(0);
  p->AddTexture(name);
  return Int(1);
}
PyObject* Pass_SetBlendFunc(PyObject* self, PyObject* args) {
  ZShaderPass* p = Inner<ZShaderPass>(self);
  int v = 0;
  if (p == nullptr || !PyArg_ParseTuple(args, "i", &v)) return Int(0);
  p->BlendFunc = v;
  return Int(1);
}

// The all-null entry ends the table, as Python method tables require. A method added here becomes
// reachable from scripts through MaterialGetAttr.
PyMethodDef g_MaterialMethods[] = {{"GetPass", Material_GetPass, METH_VARARGS, nullptr},
                                   {"SetPriority", Material_SetPriority, METH_VARARGS, nullptr},
                                   {"GetName", Material_GetName, METH_VARARGS, nullptr},
                                   {nullptr, nullptr, 0, nullptr}};
PyMethodDef g_PassMethods[] = {{"AddTexture", Pass_AddTexture, METH_VARARGS, nullptr},
                               {"SetBlendFunc", Pass_SetBlendFunc, METH_VARARGS, nullptr},
                               {nullptr, nullptr, 0, nullptr}};

// Each probe type looks names up in its own table alone, so a material probe offers no pass
// methods and a pass probe no material methods.
PyObject* MaterialGetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_MaterialMethods, self, name); }
PyObject* PassGetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_PassMethods, self, name); }

// --- The fixture ---------------------------------------------------------------

class ZMaterialScripts : public ::testing::Test {
protected:
  // Does the work that must happen once for the suite, since the interpreter, the probe types and
  // sys.path belong to the process and not to a single test.
  static void SetUpTestSuite() {
    WhSetMessageBoxBatch(true);
    if (ZPythonInterpreter::Instance == nullptr) new ZPythonInterpreter(); // lives until the process ends
    ZPythonInterpreter::IsAlive = 1;
    ASSERT_TRUE(ZPyBinding::InitType(g_MaterialProbe, "MaterialProbe", &ProbeDealloc<ZMaterial>, &MaterialGetAttr));
    ASSERT_TRUE(ZPyBinding::InitType(g_PassProbe, "ShaderPassProbe", &ProbeDealloc<ZShaderPass>, &PassGetAttr));
    // The module folder goes to the front of sys.path, so a module written by a test is found
    // before another of the same name. The imports stay in __main__, where the later scripts use
    // sys, io and importlib without importing them again.
    Folder = new WhTempFolder();
    ASSERT_TRUE(
        RunScript("import sys, io, importlib\nsys.path.insert(0, r'" + Folder->File("data/materials") + "')\n"));
  }
  static void TearDownTestSuite() {
    delete Folder;
    Folder = nullptr;
  }

  // Gives each test a new table, its own white texture and an empty log. The makers have to be
  // installed before a material is loaded, since they decide which script object InitMaterial
  // receives.
  void SetUp() override {
    ZMaterial::SetScriptObjectMaker(&MakeMaterialProbe);
    ZShaderPass::SetScriptObjectMaker(&MakePassProbe);
    ZResourceTable::SetActive(&Table);
    // The type name "material" must match the one LoadMaterial passes to LoadResource, so that a
    // key the table does not know yet is filled by ZMaterial::Create.
    Table.RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
    White = new ZTexture();
    White->SetName("white.bmp");
    Table.AddResource("white.bmp", White);
    White->Release(); // the table's added reference stands for ours; the table never releases it
    // Python's stderr goes into a string buffer, so that tracebacks and the material's own
    // messages can be read back through Log().
    ASSERT_TRUE(RunScript("log = io.StringIO()\nsys.stderr = log\n"));
  }
  // Undoes SetUp while the Table member still exists: the Release drops the one reference left on
  // White, and the active table pointer must not outlive the fixture object it points into.
  void TearDown() override {
    RunScript("sys.stderr = sys.__stderr__\n");
    White->Release();
    ZResourceTable::SetActive(nullptr);
    ZMaterial::SetScriptObjectMaker(nullptr);
    ZShaderPass::SetScriptObjectMaker(nullptr);
  }

  // A material module in the data/materials folder.
  static void WriteModule(const std::string& name, const std::string& code) {
    // Python caches folder listings, so without invalidate_caches a file written after the last
    // scan could be missed. An imported module also stays in sys.modules, so give each test a
    // module name of its own.
    Folder->Write("data/materials/" + name + ".py", code);
    RunScript("importlib.invalidate_caches()\n");
  }
  // What the game manager's LoadMaterial does: the shared material of the name, loaded on first use.
  ZMaterial* LoadMaterial(const std::string& name) {
    // The table key is the name with "mtl_" in front, while Load gets the bare name: "stone_mtl"
    // is filed as "mtl_stone_mtl" and read from stone_mtl.py. The material returned carries a
    // reference that the caller must release.
    ZResource* r = Table.LoadResource(("mtl_" + name).c_str(), false, "material");
    if (r == nullptr || r->GetClassId() != ZGraphObjClassId_Material) return nullptr;
    ZMaterial* m = static_cast<ZMaterial*>(r);
    // Loaded_b keeps a second user of the name from running the module again on the shared
    // material.
    if (!m->Loaded_b) m->Load(name.c_str());
    return m;
  }
  static std::string Log() { return EvalString("log.getvalue()"); }

  static WhTempFolder* Folder;
  ZResourceTable Table;
  ZTexture* White = nullptr;
};

WhTempFolder* ZMaterialScripts::Folder = nullptr;

// No module exists for this name, so the material falls back to a single pass that shows the
// texture of the same name. The fallback leaves Passability at 0, unlike a module that merely
// lacks the variable, which gives -10000 in ModuleVariants.
TEST_F(ZMaterialScripts, NameWithoutModuleShowsTheTextureOfThatName) {
  ZMaterial* m = LoadMaterial("white.bmp");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Loaded_b);
  EXPECT_STREQ(m->GetName().c_str(), "white.bmp");
  EXPECT_EQ(m->Passability, 0);
  ASSERT_EQ(m->Passes_vp.size(), 1u);
  const ZShaderPass& p = *m->Passes_vp[0];
  ASSERT_EQ(p.Textures_v.size(), 1u);
  EXPECT_EQ(p.Textures_v[0].Texture_p, White);
  EXPECT_EQ(p.BlendFunc, 0);
  EXPECT_TRUE(p.DepthMask);
  EXPECT_TRUE(p.CullFace);
  EXPECT_NE(Log().find("material white.bmp: no material script"), std::string::npos) << Log();
  // The failed import must not leave a Python exception pending, since it would surface in some
  // later, unrelated call.
  EXPECT_FALSE(PyErr_Occurred());
  m->Release();
}

// Follows a complete load: Passability is read from the module's variable, then InitMaterial works
// through the probe. GetPass(0) finds no passes and adds the first, and GetPass(1) then finds one
// and adds the second, which gives the two passes checked below.
TEST_F(ZMaterialScripts, ModuleBuildsThePassesThroughTheScriptObject) {
  WriteModule("stone_mtl", "Passability = 3\n"
                           "calls = []\n"
                           "def InitMaterial(Mtl):\n"
                           "    calls.append(Mtl.GetName())\n"
                           "    p = Mtl.GetPass(0)\n"
                           "    p.AddTexture('white.bmp')\n"
                           "    p.SetBlendFunc(6)\n"
                           "    Mtl.GetPass(1).SetBlendFunc(1)\n"
                           "    Mtl.SetPriority(2)\n");
  ZMaterial* m = LoadMaterial("stone_mtl");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Passability, 3);
  EXPECT_EQ(m->Priority, 2);
  ASSERT_EQ(m->Passes_vp.size(), 2u);
  EXPECT_EQ(m->Passes_vp[0]->BlendFunc, 6);
  EXPECT_EQ(m->Passes_vp[0]->Textures_v.at(0).Texture_p, White);
  EXPECT_EQ(m->Passes_vp[1]->BlendFunc, 1);
  // __import__ hands back the module that the load already imported, so its calls list still holds
  // what InitMaterial recorded.
  EXPECT_EQ(EvalString("__import__('stone_mtl').calls[0]"), "stone_mtl");
  // The script objects made for the call are gone again; only the caller holds the material.
  EXPECT_EQ(m->GetRefCount(), 1);
  EXPECT_FALSE(m->HasScriptObject());
  EXPECT_EQ(m->Passes_vp[0]->GetRefCount(), 1);
  EXPECT_EQ(Log(), "");
  m->Release();
}

TEST_F(ZMaterialScripts, EveryUserOfANameSharesOneMaterial) {
  WriteModule("shared_mtl", "runs = []\n"
                            "def InitMaterial(Mtl):\n"
                            "    runs.append(1)\n"
                            "    Mtl.GetPass(0)\n");
  ZMaterial* a = LoadMaterial("shared_mtl");
  ZMaterial* b = LoadMaterial("Shared_Mtl"); // keys are not case sensitive
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Two loads gave out two references to one object, which are released separately below.
  EXPECT_EQ(a->GetRefCount(), 2);
  // The list has one item after two loads: the second load found Loaded_b set and did not run
  // InitMaterial.
  EXPECT_EQ(Eval("len(__import__('shared_mtl').runs)").AsInt(), 1);
  b->Priority = 7;
  EXPECT_EQ(a->Priority, 7);
  b->Release();

  // A private copy is not shared and not filed in the table.
  ZMaterial* copy = a->Duplicate();
  EXPECT_NE(copy, a);
  EXPECT_EQ(copy->GetRefCount(), 1);
  // The copy carries the same name, yet the entry must still point at the original.
  EXPECT_EQ(Table.FindEntry("mtl_shared_mtl")->Resource_p, a);
  copy->Release();
  a->Release();
  // The last release clears the table's entry: the next user loads afresh.
  EXPECT_EQ(Table.FindEntry("mtl_shared_mtl")->Resource_p, nullptr);
}

// Covers modules that load but lack something. Without Passability the value is -10000, without
// InitMaterial the material has no passes, and when InitMaterial raises, the pass made before the
// exception stays and the traceback goes to the log.
TEST_F(ZMaterialScripts, ModuleVariants) {
  struct Case {
    const char* Name;
    const char* Code;
    int Passability;
    std::size_t Passes;
    const char* InLog; // "" when the log stays empty
  };
  const Case cases[] = {
      {"nopass_mtl", "def InitMaterial(Mtl):\n    Mtl.GetPass(0)\n", -10000, 1, ""},
      {"noinit_mtl", "Passability = 5\n", 5, 0, ""},
      {"raises_mtl",
       "Passability = 1\ndef InitMaterial(Mtl):\n    Mtl.GetPass(0)\n    raise ValueError('broken pass')\n", 1, 1,
       "ValueError: broken pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // truncate cuts at the current position, so the seek to 0 must come first for the log to be
    // emptied between cases.
    RunScript("log.seek(0)\nlog.truncate()\n");
    WriteModule(c.Name, c.Code);
    ZMaterial* m = LoadMaterial(c.Name);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->Loaded_b);
    EXPECT_EQ(m->Passability, c.Passability);
    EXPECT_EQ(m->Passes_vp.size(), c.Passes);
    // An empty InLog asks for a completely silent load. Otherwise the text only has to appear
    // somewhere, since a traceback holds other lines as well.
    if (*c.InLog == '\0')
      EXPECT_EQ(Log(), "");
    else
      EXPECT_NE(Log().find(c.InLog), std::string::npos) << Log();
    EXPECT_FALSE(PyErr_Occurred());
    m->Release();
  }
}

// Covers modules that exist but cannot be imported. In the third case the missing module is a
// helper and not the material's own, so the log must say that the script failed to load, not that
// there is none. All three end in the one-pass fallback.
TEST_F(ZMaterialScripts, ModuleThatFailsToImportFallsBackWithALogMessage) {
  const struct {
    const char* Name;
    const char* Code;
    const char* Error;
  } cases[] = {
      {"syntax_mtl", "def InitMaterial(Mtl)\n    pass\n", "SyntaxError"},
      {"toplevel_mtl", "raise RuntimeError('no luck')\ndef InitMaterial(Mtl):\n    Mtl.GetPass(0)\n",
       "RuntimeError: no luck"},
      {"imports_mtl", "import no_such_helper_module\n", "No module named 'no_such_helper_module'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunScript("log.seek(0)\nlog.truncate()\n");
    WriteModule(c.Name, c.Code);
    // With a texture under the material's name the fallback pass finds its image, so a change in
    // the assertion count below could not come from a missing texture.
    ZTexture* texture = new ZTexture(); // the texture of the material's name, for the fallback pass
    texture->SetName(c.Name);
    Table.AddResource(c.Name, texture);
    texture->Release(); // the table's added reference stands for ours
    const int asserts = ZAssertionCount();
    ZMaterial* m = LoadMaterial(c.Name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ZAssertionCount(), asserts);
    EXPECT_EQ(m->Passability, 0);
    ASSERT_EQ(m->Passes_vp.size(), 1u);
    EXPECT_EQ(m->Passes_vp[0]->Textures_v.at(0).Texture_p, texture);
    const std::string log = Log();
    EXPECT_NE(log.find(c.Error), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("material ") + c.Name + ": its material script failed to load"), std::string::npos)
        << log;
    EXPECT_FALSE(PyErr_Occurred());
    m->Release();
    texture->Release(); // the last reference: the entry is cleared
  }
}

// Neither a module nor a texture has this name. The load still returns a material with one pass,
// and that pass keeps a texture slot with a null pointer.
TEST_F(ZMaterialScripts, MissingTextureOfAFallbackIsReportedAndDrawsNone) {
  const int asserts = ZAssertionCount();
  const int boxes = WhMessageBoxCount();
  testing::internal::CaptureStderr(); // batch boxes write their caption and text there
  ZMaterial* m = LoadMaterial("nothing_by_this_name");
  // The capture is ended before the first ASSERT, which could otherwise leave the test with stderr
  // still redirected.
  const std::string shown = testing::internal::GetCapturedStderr();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ZAssertionCount(), asserts + 1); // "f.Texture_p"
  EXPECT_EQ(WhMessageBoxCount(), boxes + 2); // the error box, then the assertion
  EXPECT_NE(shown.find("Texture not found: \"nothing_by_this_name\""), std::string::npos) << shown;
  ASSERT_EQ(m->Passes_vp.size(), 1u);
  ASSERT_EQ(m->Passes_vp[0]->Textures_v.size(), 1u);
  EXPECT_EQ(m->Passes_vp[0]->Textures_v[0].Texture_p, nullptr);
  m->Release();
}

// DestMaterial receives a script object for a material that is about to go, and the module keeps
// it. The test checks that the call happens for the copy as well as for the original, and that the
// kept objects are cut loose afterwards.
TEST_F(ZMaterialScripts, DestMaterialRunsWhenTheMaterialGoes) {
  WriteModule("dest_mtl", "kept = []\n"
                          "def InitMaterial(Mtl):\n"
                          "    Mtl.GetPass(0)\n"
                          "def DestMaterial(Mtl):\n"
                          "    kept.append(Mtl)\n"
                          "    kept.append(Mtl.GetName())\n");
  ZMaterial* m = LoadMaterial("dest_mtl");
  ASSERT_NE(m, nullptr);
  ZMaterial* copy = m->Duplicate();
  copy->Release(); // a copy keeps the name: its module hears of it too
  m->Release();
  // Each DestMaterial call appends a probe and a name. The copy gives kept[0] and kept[1], the
  // original kept[2] and kept[3], which makes four.
  EXPECT_EQ(Eval("len(__import__('dest_mtl').kept)").AsInt(), 4);
  EXPECT_EQ(EvalString("__import__('dest_mtl').kept[1]"), "dest_mtl");
  // The script objects the module kept no longer point at a material.
  EXPECT_EQ(Eval("__import__('dest_mtl').kept[0].GetName()").AsInt(), 0);
  EXPECT_EQ(Eval("__import__('dest_mtl').kept[2].GetName()").AsInt(), 0);
  // Empties the list while the interpreter is still in use, so the unbound probes are freed here
  // through ProbeDealloc.
  RunScript("__import__('dest_mtl').kept.clear()\n");
}

// With no maker installed InitMaterial is still called, but with a general resource object that
// knows GetName. The module makes no passes, so the list stays empty. The next SetUp installs the
// maker again.
TEST_F(ZMaterialScripts, WithoutScriptTypesTheModuleSeesAResourceObject) {
  ZMaterial::SetScriptObjectMaker(nullptr);
  WriteModule("plain_mtl", "seen = []\n"
                           "def InitMaterial(Mtl):\n"
                           "    seen.append(Mtl.GetName())\n");
  ZMaterial* m = LoadMaterial("plain_mtl");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(EvalString("__import__('plain_mtl').seen[0]"), "plain_mtl");
  EXPECT_EQ(m->Passes_vp.size(), 0u);
  EXPECT_EQ(m->GetRefCount(), 1);
  m->Release();
}

TEST_F(ZMaterialScripts, ChangeNameMovesTheTableEntry) {
  WriteModule("old_mtl", "def InitMaterial(Mtl):\n    Mtl.GetPass(0)\n");
  ZMaterial* m = LoadMaterial("old_mtl");
  ASSERT_NE(m, nullptr);
  // ChangeName changes the table key and leaves the material's own name alone: GetName still
  // answers "old_mtl" below.
  m->ChangeName("New_Mtl");
  EXPECT_STREQ(m->GetName().c_str(), "old_mtl");
  EXPECT_EQ(Table.FindEntry("mtl_old_mtl")->Resource_p, nullptr);
  // There is no new_mtl.py. The load succeeds because the moved entry holds the already loaded
  // material, found without regard to case.
  ZMaterial* again = LoadMaterial("new_mtl");
  EXPECT_EQ(again, m);
  again->Release();
  m->Release();
}

// A mesh-like loader that loads its material the way a mesh does, and the hook
// its material's module calls to read the resource index again.
ZResource* CreateMeshWithMaterial(ZChunkFile&, std::uint32_t) {
  // Runs inside the test's LoadResource call for "crate", so the LoadResource below is nested in
  // one that has not finished.
  ZResourceTable* table = ZResourceTable::GetActive();
  if (ZResource* r = table->LoadResource("mtl_reread_mtl", false, "material")) {
    ZMaterial* m = static_cast<ZMaterial*>(r);
    if (!m->Loaded_b) m->Load("reread_mtl");
  }
  // A plain resource is enough to stand for the mesh. The reference to the material is not
  // released here, which is why the test releases the material twice at the end.
  return new ZResource();
}
PyObject* ReadIndexAgain(PyObject*, PyObject*) {
  // The path is relative, so the test has to make its temp folder the working directory first.
  ZResourceTable::GetActive()->AddFromTextFile("data/resources.idx");
  Py_RETURN_NONE;
}
// Python keeps a pointer to this definition and does not copy it, so it needs static storage that
// outlives the function object.
PyMethodDef g_ReadIndexAgainDef = {"read_index_again", &ReadIndexAgain, METH_NOARGS, nullptr};

// The load of "crate" opens crate.msh and calls CreateMeshWithMaterial, which loads reread_mtl,
// whose InitMaterial calls ReadIndexAgain. The index is thus read a second time while the outer
// load still holds its table entry. The test checks that this entry stays at its address and
// receives the finished resource.
TEST_F(ZMaterialScripts, AMaterialThatReadsTheIndexAgainWhileItsMeshLoadsLeavesTheLoadWhole) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(Folder->Path().c_str()), 0);
  {
    std::filesystem::create_directories(Folder->File("data/meshes"));
    ZChunkFile f;
    ASSERT_TRUE(f.Open(Folder->File("data/meshes/crate.msh").c_str(), ZChunkFile_Write, false));
    f.WriteInt(0);
    f.WriteInt(0);
    // The chunk id must equal the one given to RegisterFileCreator below, since the creator for
    // this file is registered under it.
    f.BeginChunk(190, 4);
    f.WriteInt(1);
    f.EndChunk(190);
    ASSERT_TRUE(f.Close());
  }
  Folder->Write("data/resources.idx", "crate | meshes\\crate.msh\n");
  PyObject* hook = PyCFunction_New(&g_ReadIndexAgainDef, nullptr);
  ASSERT_NE(hook, nullptr);
  // The dictionary takes a reference of its own, so the one from PyCFunction_New is dropped right
  // after.
  PyDict_SetItemString(MainDict(), "read_index_again", hook);
  Py_DECREF(hook);
  WriteModule("reread_mtl", "import __main__\n"
                            "def InitMaterial(Mtl):\n"
                            "    __main__.read_index_again()\n"
                            "    Mtl.GetPass(0)\n");
  Table.RegisterFileCreator(190, "crate", &CreateMeshWithMaterial, 0);
  ASSERT_TRUE(Table.AddFromTextFile("data/resources.idx"));
  // The address is kept for comparison: if the second reading replaced the entry, the outer load
  // would be left with a stale pointer.
  const ZResourceTable::Entry* before = Table.FindEntry("crate");
  ASSERT_NE(before, nullptr);
  ZResource* crate = Table.LoadResource("crate", true, "crate");
  ASSERT_NE(crate, nullptr);
  // The entry the load held was given the index's line again in place, and takes the loaded resource.
  EXPECT_EQ(Table.FindEntry("crate"), before);
  EXPECT_EQ(before->Resource_p, crate);
  EXPECT_EQ(std::string(before->FileName.c_str()), "meshes\\crate.msh");
  crate->Release();
  if (ZResource* m = Table.LoadResource("mtl_reread_mtl", false, "material")) {
    m->Release(); // the table's shared material: this load's reference
    m->Release(); // and the first one's
  }
  Table.UnregisterFileCreator(190, "crate", &CreateMeshWithMaterial);
  ASSERT_EQ(::chdir(cwd), 0);
}

} // namespace
