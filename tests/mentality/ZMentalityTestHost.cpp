/*
 * Runs the embedded interpreter once for the whole test program and gives the tests short calls
 * into it. A global test environment registers the game modules, writes three small script modules
 * to a temporary folder and puts that folder on the search path. It also builds the "hooks" module
 * in C++, whose functions act on the one processor held in a file-level pointer. A test sets that
 * pointer first; a script that then calls a hook re-enters the processor, even from within one of
 * its callbacks.
 */
#include "tests/mentality/ZMentalityTestHost.h"

#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "platform/WhMessageBox.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

namespace {

// Borrowed, not owned: pass null to SetHookTarget before the processor is destroyed. While it is
// null the hooks do nothing and return None.
ZMentalityCommandProcessor* g_Target = nullptr;

const char* const GlobalScript = "GT_MENTALITY = 3\nGM_DIED = 5\n";

// The list keeps a reference to every p it receives, so those script objects live until a test
// clears inits.
const char* const MentalityInit = "inits = []\n"
                                  "def Initialize(p):\n"
                                  "    inits.append(p)\n";

// Initialize makes a new Character per call, so counters are not shared. Health answers None until
// a script assigns health.
const char* const Knight = "class Character:\n"
                           "    def __init__(self, p):\n"
                           "        self.p = p\n"
                           "        self.died = []\n"
                           "        self.waitdied = []\n"
                           "        self.dests = 0\n"
                           "        self.health = None\n"
                           "    def TargetDied(self, *args):\n"
                           "        self.died.append(args)\n"
                           "    def WaitTargetDied(self, *args):\n"
                           "        self.waitdied.append(args)\n"
                           "    def Dest(self):\n"
                           "        self.dests += 1\n"
                           "    def Health(self, arg):\n"
                           "        return self.health\n"
                           "def Initialize(p):\n"
                           "    return Character(p)\n";

PyObject* HookClear(PyObject*, PyObject*) {
  if (g_Target != nullptr) g_Target->ClearBehaviour();
  Py_RETURN_NONE;
}

// The count is optional: post(5) posts mask 5 once, post(5, 3) three times, and a count of zero or
// less posts nothing.
PyObject* HookPost(PyObject*, PyObject* args) {
  int mask = 0, count = 1;
  if (!PyArg_ParseTuple(args, "i|i", &mask, &count)) return nullptr;
  for (int i = 0; g_Target != nullptr && i < count; ++i) g_Target->PostOrder(mask, ZPythonObject());
  Py_RETURN_NONE;
}

PyObject* HookUpdate(PyObject*, PyObject*) {
  if (g_Target != nullptr) g_Target->UpdateBehaviourState();
  Py_RETURN_NONE;
}

PyMethodDef g_Hooks[] = {
    {"clear", HookClear, METH_VARARGS, nullptr},
    {"post", HookPost, METH_VARARGS, nullptr},
    {"update", HookUpdate, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_HookModule = {PyModuleDef_HEAD_INIT, "hooks", nullptr, -1, g_Hooks, nullptr, nullptr, nullptr, nullptr};

class PythonEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityGameObject, &ZPyMentalityGameObject::InitModule);
    ASSERT_TRUE(WhScriptEval::StartGameModule(ZGameModuleSlot_MentalityCommandProcessor, &ZPyMentalityCommandProcessor::InitModule));
    static WhTempFolder* folder = new WhTempFolder(); // the modules stay for the whole program
    folder->Write("globalscript.py", GlobalScript);
    folder->Write("mentality_init.py", MentalityInit);
    folder->Write("knight.py", Knight);
    // PyModule_Create does not list the module, so it is entered in sys.modules by hand for
    // "import hooks" to find. The dictionary takes its own reference, hence the release.
    PyObject* hooks = PyModule_Create(&g_HookModule);
    ASSERT_NE(hooks, nullptr);
    PyDict_SetItemString(PyImport_GetModuleDict(), "hooks", hooks);
    Py_DECREF(hooks);
    ASSERT_TRUE(WhScriptEval::RunScript("import sys\nsys.path.insert(0, '" + folder->Path() + "')\nimport hooks\n"));
  }
};
// Registered during static initialisation, before any test runs; googletest owns the environment
// and deletes it.
const auto* g_Environment = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

} // namespace

namespace ZMentalityTest {

void SetHookTarget(ZMentalityCommandProcessor* processor) { g_Target = processor; }

bool Script(const std::string& code) { return WhScriptEval::RunScript(code); }

ZPythonObject Eval(const std::string& expression) { return WhScriptEval::Eval(expression); }

int EvalInt(const std::string& expression) { return Eval(expression).AsInt(); }

void Publish(const char* name, const ZPythonObject& value) {
  // The dictionary needs a real object, so an empty holder is published as None.
  PyDict_SetItemString(WhScriptEval::MainDict(), name, value.GetObject() != nullptr ? value.GetObject() : Py_None);
}

} // namespace ZMentalityTest
