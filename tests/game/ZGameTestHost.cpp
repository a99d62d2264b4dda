/*
 * Brings up one real game per process for the tests and gives them script-side probes to observe
 * it. Start writes the data tree, points the environment and working directory at it, then creates
 * the game manager and the application, and once Init succeeds adds the test functions to the
 * script module. Handlers in the test game's script call Record, whose texts collect in the shared
 * state that Records, RecordsStartingWith and ClearRecords work on. RunScript and Eval run code in
 * the main module's dictionary, so they need a successful Start and an interpreter that has not
 * yet been shut down.
 */
#include "core/ZPyBinding.h"

#include "tests/game/ZGameTestHost.h"

#include "core/ZPythonInterpreter.h"
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "platform/WhMessageBox.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhTextureFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace ZGameTest {

int NestedFrames = 0;

namespace {

// The game and application are plain pointers that nothing here deletes, so they stay valid for
// late checks such as IsShutDown after the game has ended.
struct HostState {
  std::unique_ptr<WhTempFolder> Folder;
  std::string Documents;
  ZGameManager* Game_p = nullptr;
  ZApplication* App_p = nullptr;
  bool Tried_b = false;
  bool Started_b = false;
  std::vector<std::string> Records;
};

HostState& State() {
  static HostState state;
  return state;
}

PyObject* Py_Record(PyObject*, PyObject* args) {
  const char* text = nullptr;
  // The text is copied into a std::string below, so a record does not depend on the Python string
  // it came from.
  if (!ZPythonObject(args).ParseArgs("s", &text)) return ZPyBinding::Result(ZPythonObject::PyZero);
  State().Records.emplace_back(text);
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

// A whole nested frame's update, as map loading runs inside a script call.
PyObject* Py_NestedFrame(PyObject*, PyObject*) {
  // Counted before the instance test, so the number rises even when there is no manager to update.
  ++NestedFrames;
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->UpdateScene();
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

// Python function objects point into this table instead of copying it, so it must have static
// storage; the null entry ends it.
PyMethodDef g_TestFunctions[] = {
    {"Record", Py_Record, METH_VARARGS, nullptr},
    {"NestedFrame", Py_NestedFrame, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Writable arrays, because an argv entry is a char* and may not point at a string literal. The 4
// asks for four bytes per pixel and the final 0 for a window instead of full screen.
char g_Arg0[] = "wyrmharbour";
char g_Arg1[] = "2048";
char g_Arg2[] = "1536";
char g_Arg3[] = "4";
char g_Arg4[] = "0";
char* g_Argv[] = {g_Arg0, g_Arg1, g_Arg2, g_Arg3, g_Arg4, nullptr};

// Serves as both globals and locals, so a name defined by one RunScript call is visible to later
// RunScript and Eval calls.
PyObject* MainDict() { return ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject(); }

} // namespace

std::string GlobalScriptText() {
  return "GT_GENERAL = 2\nGM_INITGAME = 1\nGM_HALTGAME = 2\nGM_STARTGAME = 3\n"
         "WT_MOUSE = 5\nWMO_LBDOWN = 1\nWMO_LBUP = 2\nWMO_LBDBLCLK = 3\nWMO_RBDOWN = 4\nWMO_RBUP = 5\n"
         "WMO_MOUSEWHEEL = 6\nUserName = 'tester'\n";
}

std::string GameScriptText() {
  // Handler is a factory so that each closure keeps its own name; a function defined directly in
  // the loops would see only the last one. KeyFilter returns 0, which stops the message, so a key
  // press leaves "keydown 65" and no second record from its handler.
  return R"(import gamemodule

def Rec(text):
    gamemodule.Record(text)

# A filtered type's handlers are called with argument 2 as it is, which key
# messages leave None; the filter sees the key and the handler's name.
def KeyFilter(key, name):
    Rec("%s %r" % (name, key))
    return 0

def Handler(name):
    def handle(*args):
        Rec("%s %r" % (name, args))
    return handle

def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile("data/resources.idx")
    gamemodule.RegisterMessageType(1, KeyFilter)
    for code, name in ((1, "keydown"), (2, "keyup"), (10, "syskey"), (11, "typed")):
        gamemodule.AddMessageHandler(1, code, Handler(name), name)
    gamemodule.RegisterMessageType(5, None)
    for code, name in ((1, "lbdown"), (2, "lbup"), (3, "lbdblclk"), (4, "rbdown"), (5, "rbup"), (6, "wheel")):
        gamemodule.AddMessageHandler(5, code, Handler(name), None)
    gamemodule.RegisterMessageType(333, None)
    gamemodule.AddMessageHandler(333, 10, Handler("move"), None)
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, Handler("real"), None)
    gamemodule.AddMessageHandler(0, 7, Handler("game"), None)
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, Handler("initgame"), None)
    gamemodule.AddMessageHandler(2, 2, Handler("haltgame"), None)
    return 1
)";
}

void WriteDataTree(const WhTempFolder& folder, const std::string& gamescript) {
  folder.Write("data/scripts/gamescript.py", gamescript);
  folder.Write("data/scripts/globalscript.py", GlobalScriptText());
  std::string palette = "UI_TEXT_PALETTE = [[1.0, 0.5, 0.0, 1.0]]";
  // One entry above plus 39 here gives a palette of 40.
  for (int i = 1; i < 40; ++i) palette += " + [[0.0, 0.0, 1.0, 1.0]]";
  folder.Write("data/scripts/ui.py", palette + "\n");
  folder.Write("data/scripts/cfg_default.py",
               "bcam = {'stop': [0x53]}\nocam = {'journal': [0x4A]}\nSpellsHK = {}\n"
               "lockedkeys = {'overland': [0x1B], 'battle': [0x1B]}\n");
  folder.Write("data/resources.idx", "white.bmp|textures\\white.tex\n");
  WhTextureSpec white;
  white.Name = "white.bmp";
  white.Width = 2;
  white.Height = 2;
  // Three bytes for each of the 2 x 2 pixels, 12 in all, every one at full value.
  white.Pixels.assign(2 * 2 * 3, 0xFF);
  WhWriteTextureFile(folder, "data/textures/white.tex", white);
}

namespace {
void (*g_BeforeStart)(const std::string&, const std::string&) = nullptr;
} // namespace

// Takes effect only if called before the first Start, which reads the pointer once.
void BeforeStart(void (*plant)(const std::string& folder, const std::string& documents)) { g_BeforeStart = plant; }

bool Start() {
  HostState& s = State();
  // The game is started once a process; a case that ends it ends it for the
  // rest of the process (ctest runs every case in a process of its own).
  if (s.Tried_b) return s.Started_b && !s.Game_p->IsShutDown();
  // Set before anything can fail, so a failed start is not repeated: later calls find Started_b
  // false and return before touching Game_p.
  s.Tried_b = true;
  WhSetMessageBoxBatch(true);
  // SDL reads the driver names when its subsystems are initialised, so they must be in the
  // environment before Init.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  s.Folder = std::make_unique<WhTempFolder>();
  WriteDataTree(*s.Folder, GameScriptText());
  s.Documents = s.Folder->File("documents");
  std::filesystem::create_directories(s.Documents);
  setenv("XDG_DOCUMENTS_DIR", s.Documents.c_str(), 1);
  // The scripts use relative paths such as data/resources.idx, which resolve against this folder.
  std::filesystem::current_path(s.Folder->Path());
  if (g_BeforeStart != nullptr) g_BeforeStart(s.Folder->Path(), s.Documents);

  s.Game_p = new ZGameManager(); // lives to the end of the process, as the program's does
  ZMainWindow::SetCommandLine(5, g_Argv);
  s.App_p = new ZApplication(nullptr);
  ZApplication::Instance = s.App_p;
  if (!s.App_p->Init()) return false;
  ZPyBinding::AddModuleFunctions(g_TestFunctions);
  s.Started_b = true;
  return true;
}

// These accessors dereference without a check, so a test must assert Start first.
ZGameManager& Game() { return *State().Game_p; }
ZApplication& App() { return *State().App_p; }
ZMainWindow& Window() { return *State().App_p->MainWindow_p; }
const std::string& Folder() { return State().Folder->Path(); }
const std::string& DocumentsFolder() { return State().Documents; }

std::vector<std::string>& Records() { return State().Records; }

std::vector<std::string> RecordsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  // A plain prefix test: "halt" also picks up "haltgame ()".
  for (const std::string& r : State().Records)
    if (r.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
  return out;
}

void ClearRecords() { State().Records.clear(); }

void RunScript(const char* code) {
  PyObject* result = PyRun_String(code, Py_file_input, MainDict(), MainDict());
  if (!result) {
    ZPyBinding::ClearError(1);
    // Not fatal: the test is marked failed but carries on after the call.
    ADD_FAILURE() << "script raised: " << code;
    return;
  }
  Py_DECREF(result);
}

ZPythonObject Eval(const char* expression) {
  PyObject* result = PyRun_String(expression, Py_eval_input, MainDict(), MainDict());
  if (!result) {
    ZPyBinding::ClearError(1);
    ADD_FAILURE() << "expression raised: " << expression;
    return ZPythonObject();
  }
  // PyRun_String returned a new reference, which the wrapper takes over, so there is no Py_DECREF
  // here.
  return ZPythonObject::Steal(result);
}

} // namespace ZGameTest
