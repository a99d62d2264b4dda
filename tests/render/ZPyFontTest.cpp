// The Font script type through the real embedded interpreter.
#include "render/ZPyFont.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "render/ZFont.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class ZPyFontTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    if (ZPythonInterpreter::Instance == nullptr) new ZPythonInterpreter(); // lives until the process ends
    ZPythonInterpreter::IsAlive = 1; // set by the game's dispatcher at start; this program has none
  }
  // Both calls return borrowed references, so the callers must not release the dictionary.
  static PyObject* Main() { return PyModule_GetDict(PyImport_AddModule("__main__")); }
  static bool Run(const std::string& code) {
    // One dictionary serves as globals and locals, so names set by one script are still there for
    // the next.
    PyObject* r = PyRun_String(code.c_str(), Py_file_input, Main(), Main());
    if (r == nullptr) {
      PyErr_Print();
      return false;
    }
    Py_DECREF(r);
    return true;
  }
  static long EvalInt(const std::string& expression) {
    PyObject* r = PyRun_String(expression.c_str(), Py_eval_input, Main(), Main());
    if (r == nullptr) {
      PyErr_Print();
      // A value the tests do not expect, so a script error shows up as a failed comparison.
      return -999;
    }
    const long v = PyLong_AsLong(r);
    Py_DECREF(r);
    return v;
  }
  // The dictionary takes its own reference, so the script variable keeps the wrapper alive after
  // the C++ handle is gone.
  static void Publish(const char* name, const ZPythonObject& object) {
    PyDict_SetItemString(Main(), name, object.GetObject());
  }
};

TEST_F(ZPyFontTest, WrapperHoldsTheFontUntilDeleted) {
  ZFont* font = new ZFont();
  {
    const ZPythonObject wrapper = font->GetPyObject();
    EXPECT_EQ(font->GetPyObject().GetObject(), wrapper.GetObject()); // made once, then kept
    EXPECT_EQ(ZPyFont::FromObject(wrapper.GetObject()), font);
    // One reference belongs to the test and one to the wrapper.
    EXPECT_EQ(font->GetRefCount(), 2);
    Publish("f", wrapper);
  }
  EXPECT_EQ(EvalInt("int(hasattr(f, 'CreateInnerData'))"), 1);
  EXPECT_EQ(EvalInt("int(hasattr(f, 'GetName'))"), 0); // only the Font methods
  ASSERT_TRUE(Run("try:\n  f.LineHeight = 3\n  r = 0\nexcept AttributeError:\n  r = 1\n"));
  EXPECT_EQ(EvalInt("r"), 1);
  // The inner block has already dropped the C++ handle, so this removes the wrapper's last
  // reference, and with it the wrapper's hold on the font.
  ASSERT_TRUE(Run("del f\n"));
  EXPECT_EQ(font->GetRefCount(), 1);
  EXPECT_FALSE(font->HasScriptObject());
  font->Release();
}

// CreateInnerData swaps the font behind an existing script object. The old font falls back to the
// test's single reference, and the new one belongs to the object alone.
TEST_F(ZPyFontTest, CreateInnerDataPutsANewFontBehindTheObject) {
  ZFont* font = new ZFont();
  Publish("g", font->GetPyObject());
  // Counted after the first font was made, so the new font alone accounts for the increase by one.
  const int live = ZResource::GetLiveCount();
  EXPECT_EQ(EvalInt("g.CreateInnerData()"), 1);
  EXPECT_EQ(font->GetRefCount(), 1); // let go by the object
  EXPECT_FALSE(font->HasScriptObject());
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  PyObject* g = PyDict_GetItemString(Main(), "g");
  ZFont* made = ZPyFont::FromObject(g);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, font);
  EXPECT_EQ(made->LineHeight, -1);
  EXPECT_EQ(made->GetPyObject().GetObject(), g);
  ASSERT_TRUE(Run("del g\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live); // the new font went with its object
  font->Release();
}

// Both a foreign type and a null pointer must give null.
TEST_F(ZPyFontTest, FromObjectRefusesOtherObjects) {
  PyObject* number = PyLong_FromLong(3);
  EXPECT_EQ(ZPyFont::FromObject(number), nullptr);
  EXPECT_EQ(ZPyFont::FromObject(nullptr), nullptr);
  Py_DECREF(number);
}

} // namespace
