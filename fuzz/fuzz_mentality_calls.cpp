// Fuzz target for the mentality script types' methods: the first byte picks a
// method of BehaviourState, MentalityCommandProcessor, MentalityGroupObject or
// MentalityGameObject (each type's method list in its order, the types in
// that order), the rest decodes as up to six script values in the archive's
// encoding, which are the arguments of a call of that method on a bound and on
// an unbound object of the type. A world of two units (one in a group, one with
// a behaviour state) is built afresh for each input.
#include "core/ZPyBinding.h"
#include "fuzz/WhFuzzScriptValues.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/mentality/ZMentalityCallsFuzz.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<ZMentalityCallsFuzz::Method> g_Methods;

void Publish(const char* name, const ZPythonObject& value) {
  PyDict_SetItemString(WhScriptEval::MainDict(), name, value.GetObject() != nullptr ? value.GetObject() : Py_None);
}

// The world's script objects: bound and unbound ones of the four types, in the
// main module's "bound" and "unbound" lists (type order).
bool MakeObjects(ZUnitWorld& world) {
  ZMentalityGameObject* a = world.AddUnit(1.5f, 1.5f);
  ZMentalityGameObject* b = world.AddUnit(4.5f, 1.5f);
  Publish("a", a->GetPyObject());
  Publish("b", b->GetPyObject());
  if (!WhScriptEval::RunScript("import gamemodule\n"
                               "st = a.CreateNewBehaviourState('s')\n"
                               "a.SetCurrentBehaviourState('s')\n"
                               "p = gamemodule.MentalityCommandProcessor_CreateNew()\n"
                               "p.CreateInnerData()\n"
                               "g = b.CreateGroupObject('fuzzgroup')\n"
                               "bound = [st, p, g, a]\n"
                               "unbound = [None, gamemodule.MentalityCommandProcessor_CreateNew(), None,\n"
                               "           gamemodule.MentalityGameObject_CreateNew()]\n"))
    return false;
  // The state and group types have no factory: fresh objects of their types stand for nothing.
  PyObject* bound = PyDict_GetItemString(WhScriptEval::MainDict(), "bound");
  PyObject* unbound = PyDict_GetItemString(WhScriptEval::MainDict(), "unbound");
  for (const Py_ssize_t i : {0, 2}) {
    PyObject* fresh = reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(*Py_TYPE(PyList_GetItem(bound, i))));
    if (fresh == nullptr) return false;
    PyList_SetItem(unbound, i, fresh); // takes the reference
  }
  return true;
}

void DropObjects() { WhScriptEval::RunScript("a = b = st = p = g = bound = unbound = None\n"); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WhSetMessageBoxBatch(true);
  WhSetDebugOutputSink([](std::string_view) {}); // error boxes and traces
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityGameObject, &ZPyMentalityGameObject::InitModule);
  if (!WhScriptEval::StartGameModule(ZGameModuleSlot_MentalityCommandProcessor, &ZPyMentalityCommandProcessor::InitModule))
    std::abort();
  ZPythonInterpreter::PrintErrors = 0;
  ZUnitWorld world(8, 4);
  world.FlatGround(0.0f);
  if (!MakeObjects(world)) std::abort();
  g_Methods = ZMentalityCallsFuzz::ListMethods(WhScriptEval::Eval("bound"));
  DropObjects();
  // Names from the input reach imports (a group's or unit's module): nothing new is imported.
  if (!WhScriptEval::RunScript("import sys\n"
                               "class NoImports:\n"
                               "    def find_spec(self, name, path=None, target=None):\n"
                               "        raise ImportError(name)\n"
                               "sys.meta_path.insert(0, NoImports())\n"))
    std::abort();
  if (g_Methods.empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ZMentalityCallsFuzz::Method& method = g_Methods[data[0] % g_Methods.size()];
  PyObject* args = PyTuple_New(0);
  {
    const std::vector<ZPythonObject> values =
        WhFuzzDecodeValues(data + 1, size - 1, ZMentalityCallsFuzz::MaxArguments, true);
    Py_DECREF(args);
    args = PyTuple_New(static_cast<Py_ssize_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
      PyTuple_SetItem(args, static_cast<Py_ssize_t>(i), ZPyBinding::Result(values[i]));
  }
  {
    ZUnitWorld world(8, 4);
    world.FlatGround(0.0f);
    if (!MakeObjects(world)) std::abort();
    for (const char* list : {"bound", "unbound"}) {
      PyObject* object = PyList_GetItem(PyDict_GetItemString(WhScriptEval::MainDict(), list), method.Kind);
      Py_XINCREF(object);
      PyObject* function = object != nullptr ? PyObject_GetAttrString(object, method.Name.c_str()) : nullptr;
      PyObject* result = function != nullptr ? PyObject_Call(function, args, nullptr) : nullptr;
      Py_XDECREF(result);
      Py_XDECREF(function);
      Py_XDECREF(object);
      PyErr_Clear();
    }
    DropObjects();
  }
  Py_DECREF(args);
  return 0;
}
