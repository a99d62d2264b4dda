// The scale modifier's script holder: made once through the installed maker,
// and unbound before it is let go when the modifier dies first.
#include "render/ZTCModScale.h"

#include "core/ZMatrix4.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"

#include <gtest/gtest.h>

namespace {

PyTypeObject ProbeType;
int g_Deallocated = 0;
void* g_InnerAtDealloc = reinterpret_cast<void*>(1);

void ProbeDealloc(PyObject* self) {
  ++g_Deallocated;
  g_InnerAtDealloc = reinterpret_cast<ZPyScriptObject*>(self)->Inner_p;
  ZTCModScale* modifier = ZPyBinding::Inner<ZTCModScale>(self);
  if (modifier != nullptr) modifier->ScriptObject.Forget();
  Py_TYPE(self)->tp_free(self);
}

PyObject* ProbeGetAttr(PyObject*, char*) {
  PyErr_SetString(PyExc_AttributeError, "no attributes");
  return nullptr;
}

int g_Made = 0;
PyObject* MakeProbe(ZTCModScale* modifier) {
  ++g_Made;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(ProbeType);
  if (object != nullptr) object->Inner_p = modifier;
  return reinterpret_cast<PyObject*>(object);
}

class TCModScaleScript : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (ZPythonInterpreter::Instance == nullptr) new ZPythonInterpreter(); // lives until the process ends
    ZPythonInterpreter::IsAlive = 1; // set by the game's dispatcher at start; this program has none
    ASSERT_TRUE(ZPyBinding::InitType(ProbeType, "TCModScaleProbe", &ProbeDealloc, &ProbeGetAttr));
  }
  void SetUp() override {
    g_Made = 0;
    g_Deallocated = 0;
    g_InnerAtDealloc = reinterpret_cast<void*>(1);
  }
  void TearDown() override { ZTCModScale::SetScriptObjectMaker(nullptr); }
};

TEST_F(TCModScaleScript, WithoutMakerThereIsNoScriptObject) {
  ZTCModScale* scale = new ZTCModScale(2.0f, 2.0f);
  EXPECT_TRUE(scale->GetPyObject().IsNone());
  scale->Release();
}

TEST_F(TCModScaleScript, ScriptObjectIsMadeOnceAndOutlivesTheModifier) {
  ZTCModScale::SetScriptObjectMaker(&MakeProbe);
  ZTCModScale* scale = new ZTCModScale(2.0f, 2.0f);
  ZPythonObject held = scale->GetPyObject();
  ASSERT_TRUE(held.IsValid());
  EXPECT_EQ(scale->GetPyObject(), held);
  EXPECT_EQ(g_Made, 1);
  EXPECT_EQ(ZPyBinding::Inner<ZTCModScale>(held.GetObject()), scale);
  EXPECT_EQ(Py_REFCNT(held.GetObject()), 2); // the modifier's holder and ours

  // What a script changes through the object reaches the modifier.
  ZPyBinding::Inner<ZTCModScale>(held.GetObject())->Set(1.0f, 1.0f);
  ZMatrix4 M;
  scale->Apply(&M);
  EXPECT_EQ(M, ZMatrix4::Identity);

  scale->Release(); // the last pass lets go: the script object stays, unbound
  EXPECT_EQ(g_Deallocated, 0);
  EXPECT_EQ(ZPyBinding::Inner<ZTCModScale>(held.GetObject()), nullptr);
  EXPECT_EQ(Py_REFCNT(held.GetObject()), 1);
  held.Clear();
  EXPECT_EQ(g_Deallocated, 1);
  EXPECT_EQ(g_InnerAtDealloc, nullptr);
}

TEST_F(TCModScaleScript, ScriptObjectGoingFirstLeavesTheModifierWorking) {
  ZTCModScale::SetScriptObjectMaker(&MakeProbe);
  ZTCModScale* scale = new ZTCModScale(2.0f, 2.0f);
  {
    ZPythonObject held = scale->GetPyObject();
    ASSERT_TRUE(held.IsValid());
  }
  // The script side drops the holder's reference (as its deallocation would).
  scale->ScriptObject.Clear();
  EXPECT_EQ(g_Deallocated, 1);
  EXPECT_TRUE(scale->GetPyObject().IsValid()); // a new one on the next use
  EXPECT_EQ(g_Made, 2);
  scale->Release();
  EXPECT_EQ(g_Deallocated, 2);
  EXPECT_EQ(g_InnerAtDealloc, nullptr);
}

} // namespace
