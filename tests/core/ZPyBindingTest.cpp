#include "core/ZPyBinding.h"

#include "core/ZEngineWalk.h"
#include "core/ZPythonInterpreter.h"
#include "tests/core/ZScriptTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ZScriptTest;
using Z = ZPythonObject;

namespace {

// A plain engine object behind the test type "Probe"; it counts its lives.
struct ProbeEngine {
  static int Alive;
  ProbeEngine() { ++Alive; }
  ~ProbeEngine() { --Alive; }
  ZPythonObject PyObject;
  int Value = 0;
};
int ProbeEngine::Alive = 0;

using ProbeOwnership = ZPyPlainOwnership<ProbeEngine, &ProbeEngine::PyObject>;

PyTypeObject ProbeBaseType;
PyTypeObject ProbeType;

PyObject* BaseName(PyObject*, PyObject*) {
  return ZPyBinding::Result(Z("base"));
}

PyObject* SetValue(PyObject* self, PyObject* args) {
  ProbeEngine* engine = ZPyBinding::Inner<ProbeEngine>(self);
  int value = 0;
  if (!engine || !Z(args).ParseArgs("i", &value)) return ZPyBinding::Result(Z::PyZero);
  engine->Value = value;
  return ZPyBinding::Result(Z::PyOne);
}

PyObject* GetValue(PyObject* self, PyObject*) {
  ProbeEngine* engine = ZPyBinding::Inner<ProbeEngine>(self);
  if (!engine) return ZPyBinding::Result(Z::PyZero);
  return ZPyBinding::Result(Z(engine->Value));
}

PyMethodDef ProbeBaseMethods[] = {
    {"BaseName", &BaseName, METH_VARARGS, nullptr},
    {"Zeta", &BaseName, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef ProbeMethods[] = {
    {"SetValue", &SetValue, METH_VARARGS, nullptr},
    {"GetValue", &GetValue, METH_VARARGS, nullptr},
    {"CreateInnerData", &ProbeOwnership::CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", &ProbeOwnership::DeleteInnerData, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* ProbeBaseGetAttr(PyObject* self, char* name) {
  return ZPyBinding::FindMethod(ProbeBaseMethods, self, name);
}

// A type with a base binding: its own table as a one-link chain, then the base's handler.
PyObject* ProbeGetAttr(PyObject* self, char* name) {
  static const ZPyMethodChain chain = {ProbeMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found || PyErr_Occurred()) return found;
  return ProbeBaseGetAttr(self, name);
}

void BaseDealloc(PyObject* self) {
  Py_TYPE(self)->tp_free(self);
}

PyObject* ProbeCreateNew(PyObject*, PyObject*) {
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(ProbeType));
}

PyObject* ProbeBaseCreateNew(PyObject*, PyObject*) {
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(ProbeBaseType));
}

PyMethodDef ProbeModuleMethods[] = {
    {"Probe_CreateNew", &ProbeCreateNew, METH_VARARGS, nullptr},
    {"ProbeBase_CreateNew", &ProbeBaseCreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Module functions of the call tests. Echo hands its argument tuple back to the
// script (which keeps it); Count only reads it; Relay calls its first argument with
// its second and then hands back its own tuple, read after that call.
PyObject* CallEcho(PyObject*, PyObject* args) {
  return ZPyBinding::Result(Z(args));
}

PyObject* CallCount(PyObject*, PyObject* args) {
  return ZPyBinding::Result(Z(Z(args).TupleSize()));
}

PyObject* CallRelay(PyObject*, PyObject* args) {
  const Z held(args);
  Z callable, value;
  if (!held.ParseArgs("OO", &callable, &value)) return ZPyBinding::Result(Z::PyZero);
  Z inner;
  inner.BuildTuple("O", &value);
  callable.Call(inner);
  return ZPyBinding::Result(held);
}

PyMethodDef CallMethods[] = {
    {"CallEcho", &CallEcho, METH_VARARGS, nullptr},
    {"CallCount", &CallCount, METH_VARARGS, nullptr},
    {"CallRelay", &CallRelay, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef AnyThreadEchoRow = {"AnyThreadEcho", &CallEcho, METH_VARARGS, nullptr};

class ScriptTypes : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ZPyBinding::InitType(ProbeBaseType, "ProbeBase", &BaseDealloc, &ProbeBaseGetAttr));
    ASSERT_TRUE(ZPyBinding::InitType(ProbeType, "Probe", &ProbeOwnership::Dealloc, &ProbeGetAttr));
    ASSERT_TRUE(ZPyBinding::AddModuleFunctions(ProbeModuleMethods));
    ASSERT_TRUE(ZPyBinding::AddModuleFunctions(CallMethods));
    RunScript("import gamemodule\n"
        "gm = gamemodule\n"
        "def Refused(statement, scope):\n"
        "    try:\n"
        "        exec(statement, scope)\n"
        "    except AttributeError:\n"
        "        return 1\n"
        "    return 0\n");
  }
  void SetUp() override { ClearLog(); }
  void TearDown() override { EXPECT_FALSE(ErrorPending()); }
};

TEST_F(ScriptTypes, AttributeAssignmentIsRefused) {
  RunScript("probe = gamemodule.Probe_CreateNew()\n");
  EXPECT_EQ(Eval("Refused('probe.x = 1', globals())").AsInt(), 1);
  EXPECT_EQ(Eval("Refused('probe.SetValue = 1', globals())").AsInt(), 1);
  EXPECT_EQ(Eval("Refused('del probe.SetValue', globals())").AsInt(), 1);
  EXPECT_EQ(Eval("Refused('gamemodule.ProbeBase_CreateNew().y = 2', globals())").AsInt(), 1);
  // The record's own reference count survives the script asking for the type.
  RunScript("for i in range(100): t = type(probe)\n");
  EXPECT_TRUE(Eval("type(probe).__name__").Equals("Probe"));
}

TEST_F(ScriptTypes, MethodsAreFoundAlongTheChain) {
  RunScript("probe = gamemodule.Probe_CreateNew()\n");
  EXPECT_TRUE(Eval("probe.BaseName()").Equals("base"));
  EXPECT_TRUE(Eval("repr(probe.__methods__)").Equals("['CreateInnerData', 'DeleteInnerData', 'GetValue', 'SetValue']"));
  EXPECT_TRUE(Eval("repr(gamemodule.ProbeBase_CreateNew().__methods__)").Equals("['BaseName', 'Zeta']"));
  EXPECT_EQ(Eval("Refused('probe.NoSuchMethod', globals())").AsInt(), 1);
  EXPECT_EQ(Eval("Refused('probe.__doc__', globals())").AsInt(), 1); // no record carries a doc string
  EXPECT_EQ(Eval("Refused('probe.S', globals())").AsInt(), 1);      // a prefix of a name is no match
  EXPECT_EQ(Eval("Refused('probe._', globals())").AsInt(), 1);
  EXPECT_TRUE(Eval("probe.GetValue").GetType() == Z::TypeCallable);

  const ZPyMethodChain base = {ProbeBaseMethods, nullptr};
  const ZPyMethodChain chain = {ProbeMethods, &base};
  Z list = Z::Steal(ZPyBinding::GetMethodList(&chain));
  ASSERT_EQ(list.ListSize(), 6);
  EXPECT_TRUE(list.GetListItem(0).Equals("BaseName"));
  EXPECT_TRUE(list.GetListItem(5).Equals("Zeta"));
  Z probe = Eval("probe");
  EXPECT_EQ(ZPyBinding::FindMethodInChain(&chain, probe.GetObject(), "Missing"), nullptr);
  EXPECT_FALSE(ErrorPending());
  Z zeta = Z::Steal(ZPyBinding::FindMethodInChain(&chain, probe.GetObject(), "Zeta"));
  EXPECT_TRUE(zeta.Call(Z()).Equals("base"));
}

TEST_F(ScriptTypes, InnerDataIsMadeAndFreedByTheScript) {
  const int before = ProbeEngine::Alive;
  RunScript("probe = gamemodule.Probe_CreateNew()\n");
  EXPECT_EQ(Eval("probe.GetValue()").AsInt(), 0); // unbound: int 0
  EXPECT_EQ(Eval("probe.SetValue(4)").AsInt(), 0);
  EXPECT_EQ(Eval("probe.DeleteInnerData()").AsInt(), 1);
  EXPECT_EQ(Eval("probe.CreateInnerData()").AsInt(), 1);
  EXPECT_EQ(ProbeEngine::Alive, before + 1);
  EXPECT_EQ(Eval("probe.SetValue(4)").AsInt(), 1);
  EXPECT_EQ(Eval("probe.GetValue()").AsInt(), 4);
  EXPECT_EQ(Eval("probe.SetValue('four')").AsInt(), 0); // a bad argument: int 0, nothing changed
  EXPECT_EQ(Eval("probe.SetValue()").AsInt(), 0);
  EXPECT_EQ(Eval("probe.GetValue()").AsInt(), 4);
  EXPECT_EQ(Eval("probe.CreateInnerData()").AsInt(), 1); // a second binding frees the first
  EXPECT_EQ(ProbeEngine::Alive, before + 1);
  EXPECT_EQ(Eval("probe.GetValue()").AsInt(), 0);
  // The engine object's member holds the script object: dropping the script's name keeps it.
  RunScript("keep = probe.GetValue\ndel probe\n");
  EXPECT_EQ(ProbeEngine::Alive, before + 1);
  EXPECT_EQ(Eval("keep.__self__.DeleteInnerData()").AsInt(), 1);
  EXPECT_EQ(ProbeEngine::Alive, before);
  EXPECT_EQ(Eval("keep()").AsInt(), 0);
  RunScript("del keep\n");

  // Deleted inside an engine walk, the engine object lives until the walk ends.
  RunScript("probe = gamemodule.Probe_CreateNew()\nprobe.CreateInnerData()\n");
  {
    ZEngineWalk walk;
    EXPECT_EQ(Eval("probe.DeleteInnerData()").AsInt(), 1);
    EXPECT_EQ(Eval("probe.GetValue()").AsInt(), 0); // unbound at once
    EXPECT_EQ(ProbeEngine::Alive, before + 1);
  }
  EXPECT_EQ(ProbeEngine::Alive, before);
  RunScript("del probe\n");
}

PyObject* Nothing(PyObject*, PyObject*) { Py_RETURN_NONE; }

// Adds one table of more rows than there are trampolines, then one more
// function: 0 when both are refused and the function's row was left as it was.
int AddTooManyRows() {
  std::vector<std::string> names;
  std::vector<PyMethodDef> rows;
  for (std::size_t i = 0; i <= ZPyBinding::MaxMethodRows; ++i) names.push_back("row" + std::to_string(i));
  for (const std::string& name : names) rows.push_back({name.c_str(), &Nothing, METH_VARARGS, nullptr});
  rows.push_back({nullptr, nullptr, 0, nullptr});
  PyMethodDef last[] = {{"last", &Nothing, METH_VARARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
  const bool refused = !ZPyBinding::AddModuleFunctions(rows.data()) && !PyErr_Occurred();
  const bool noFunction = !ZPyBinding::NewFunction(&last[0]).IsValid();
  const bool untouched = (last[0].ml_flags & METH_VARARGS) != 0; // handed to nobody, changed by nobody
  return refused && noFunction && untouched ? 0 : 1;
}

// Past the trampolines every row is refused: a table of module functions fails
// whole, and no row reaches the interpreter without its walk and thread check.
TEST_F(ScriptTypes, RowsPastTheTrampolinesAreRefused) {
  EXPECT_EXIT(std::exit(AddTooManyRows()), ::testing::ExitedWithCode(0), "more method rows than trampolines");
}

TEST_F(ScriptTypes, ClearErrorPrintsOnlyWhenAsked) {
  EXPECT_FALSE(ZPyBinding::ClearError(1));
  PyErr_SetString(PyExc_ValueError, "quiet one");
  EXPECT_TRUE(ZPyBinding::ClearError(0));
  EXPECT_FALSE(ErrorPending());
  EXPECT_EQ(LogText().find("quiet one"), std::string::npos);
  PyErr_SetString(PyExc_ValueError, "loud one");
  EXPECT_TRUE(ZPyBinding::ClearError(1));
  EXPECT_FALSE(ErrorPending());
  EXPECT_NE(LogText().find("ValueError: loud one"), std::string::npos);
}

TEST_F(ScriptTypes, OldStyleArgumentsUnwrapOneItem) {
  EXPECT_EQ(ZPyBinding::OldStyleArgs(Eval("(5,)").GetObject()).AsInt(), 5);
  EXPECT_EQ(ZPyBinding::OldStyleArgs(Eval("()").GetObject()).GetObject(), nullptr);
  EXPECT_EQ(ZPyBinding::OldStyleArgs(Eval("(1, 2)").GetObject()).TupleSize(), 2);
  const char* text = nullptr;
  const Z args = Eval("('one',)");
  const Z single = ZPyBinding::OldStyleArgs(args.GetObject());
  EXPECT_TRUE(single.ParseArgs("s", &text));
  EXPECT_STREQ(text, "one");
}

// A variadic function gets its arguments as a tuple, whatever their number; a
// tuple it hands out (or keeps) stays as it was while later calls of the same size
// come and go, also a call made from inside the call.
TEST_F(ScriptTypes, VariadicCallsGetTheirOwnArgumentTuples) {
  RunScript("kept = [gm.CallEcho(*range(n)) for n in range(12)]\n"
            "again = [gm.CallEcho(*range(100, 100 + n)) for n in range(12)]\n"
            "counts = [gm.CallCount(*range(n)) for n in range(12)]\n"
            "inner = []\n"
            "relayed = gm.CallRelay(lambda v: inner.append((gm.CallCount(v, 'in'), gm.CallEcho(v, 'in'))), 'out')\n");
  EXPECT_EQ(Eval("kept == [tuple(range(n)) for n in range(12)]").AsInt(), 1);
  EXPECT_EQ(Eval("again == [tuple(range(100, 100 + n)) for n in range(12)]").AsInt(), 1);
  EXPECT_EQ(Eval("counts == list(range(12))").AsInt(), 1);
  EXPECT_TRUE(Eval("relayed[1]").Equals("out"));
  EXPECT_EQ(Eval("inner == [(2, ('out', 'in'))]").AsInt(), 1);
  EXPECT_TRUE(Eval("gm.CallRelay(lambda v: None, 'x')[1]").Equals("x"));
  // The interpreter's own refusal of keywords, word for word.
  RunScript("try:\n"
            "    gm.CallCount(1, a=2)\n"
            "    refusal = None\n"
            "except TypeError as e:\n"
            "    refusal = str(e)\n");
  EXPECT_TRUE(Eval("refusal").Equals("CallCount() takes no keyword arguments")) << Eval("refusal").AsString();
  // Calls from C the way the engine makes them, with a tuple and with none.
  const Z echo = Eval("gm.CallEcho");
  EXPECT_EQ(echo.Call(Eval("(1, 2, 3)")).TupleSize(), 3);
  EXPECT_EQ(echo.Call(Z()).TupleSize(), 0);
  EXPECT_EQ(echo.Call(Z()).GetType(), Z::TypeTuple);
  RunScript("del kept, again, counts, relayed, inner\n");
}

// The tuples kept between calls hold nothing and are out of the collector's sight:
// an argument goes when the script lets go of it, a script that walks every object
// the collector knows meets no tuple with empty slots, and a tuple handed out in a
// cycle is collected with it.
TEST_F(ScriptTypes, VariadicCallsKeepNoArgumentAlive) {
  RunScript("import gc, weakref\n"
            "class Arg: pass\n"
            "a = Arg()\n"
            "r = weakref.ref(a)\n"
            "gm.CallCount(a, 1)\n"
            "gm.CallCount(a)\n"
            "del a\n"
            "freed = r() is None\n"
            "walked = all([x for x in o] == list(o) for o in gc.get_objects() if type(o) is tuple)\n"
            "gm.CallCount(0, 0)\n"
            "b = Arg()\n"
            "b.args = gm.CallEcho(b, 0)\n"
            "r = weakref.ref(b)\n"
            "del b\n"
            "gc.collect()\n"
            "collected = r() is None\n");
  EXPECT_EQ(Eval("freed").AsInt(), 1);
  EXPECT_EQ(Eval("walked").AsInt(), 1);
  EXPECT_EQ(Eval("collected").AsInt(), 1);
}

// A function any thread may call gets its arguments on a script's thread too.
TEST_F(ScriptTypes, AnyThreadVariadicFunctionTakesItsArgumentsOnAThread) {
  const Z function = ZPyBinding::NewFunction(&AnyThreadEchoRow, true);
  ASSERT_EQ(function.GetType(), Z::TypeCallable);
  Z globals = Eval("globals()");
  ASSERT_TRUE(globals.SetDictItem(Z("any_thread_echo"), function));
  RunScript("import threading\n"
            "out = []\n"
            "t = threading.Thread(target=lambda: out.append(any_thread_echo(1, 'two')))\n"
            "t.start()\n"
            "t.join()\n");
  EXPECT_EQ(Eval("out == [(1, 'two')]").AsInt(), 1);
  RunScript("del out, t, any_thread_echo\n");
}

} // namespace
