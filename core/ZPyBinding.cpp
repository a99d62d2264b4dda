#include "core/ZPyBinding.h"

#include "core/ZEngineWalk.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhDebugOutput.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

// Every call from a script into the engine is a walk: what the call (or a
// script it runs in turn: a property, a callback, a __del__) destroys is freed
// when the outermost walk ends, never under the engine function still using it.
// Each method row gets a trampoline of its own that opens the walk and calls the
// row's function; the row keeps its name and self, so the bound method is the
// interpreter's own built-in method object as before.
constexpr std::size_t MaxWalkedRows = ZPyBinding::MaxMethodRows;
std::array<PyCFunction, MaxWalkedRows> g_WalkedFunctions = {};
std::array<const char*, MaxWalkedRows> g_WalkedNames = {};
std::array<bool, MaxWalkedRows> g_WalkedAnyThread = {};
// Rows already given a trampoline; made at first use, since static objects (the
// game manager's interpreter) give rows theirs while static objects are made.
std::unordered_map<const PyMethodDef*, std::size_t>& WalkedRows() {
  static std::unordered_map<const PyMethodDef*, std::size_t> rows;
  return rows;
}
std::size_t g_WalkedCount = 0;

// One thread owns the engine (ZEngineWalk.h). A script's own thread that calls
// into it gets RuntimeError naming the call, before anything of the engine is
// touched; pure Python stays free on every thread.
PyObject* RefuseThread(const char* kind, const char* name, const char* member) {
  if (ZEngineWalk::IsForkedChild()) ZEngineWalk::LeaveEngineInForkedChild(); // a copy made by os.fork() never runs engine code
  PyErr_Format(PyExc_RuntimeError, "%s '%.200s%s%.200s' refused: the engine is called from the game's main thread only",
               kind, name ? name : "", member ? "." : "", member ? member : "");
  return nullptr;
}

template <std::size_t N> PyObject* WalkedCall(PyObject* self, PyObject* args) {
  if (!ZEngineWalk::IsEngineThread() && !g_WalkedAnyThread[N]) return RefuseThread("call of", g_WalkedNames[N], nullptr);
  ZEngineWalk walk;
  return g_WalkedFunctions[N](self, args);
}

// The argument tuple of a variadic row. Such a row is called by the interpreter's
// fast convention (the arguments as an array: the interpreter makes no tuple, and
// its call sites take their short path), and its trampoline hands the row's
// function the tuple it expects. The engine thread keeps one tuple of each small
// size for the next call, the way the interpreter's own zip() keeps its result:
// nobody else holds it (its count is one) and its slots are empty between calls.
// A kept tuple stays untracked by the collector: between calls, so that the
// collector never hands a tuple with empty slots to a script (gc.get_objects);
// during a call, since only the call sees it (what it holds is held by the caller
// too, so untracked it hides nothing from a collection). A tuple somebody kept (a
// holder, a script) becomes an ordinary one, tracked, and a new one is made for the
// next call; a call made while the kept one is in use (a script run from inside
// the call) makes its own.
constexpr Py_ssize_t MaxKeptArgs = 8;
std::array<PyObject*, MaxKeptArgs + 1> g_KeptArgs = {};

// A new reference to a tuple of the arguments, or null with the error raised;
// *kept tells a kept (untracked) tuple from a new one.
PyObject* TakeArgs(PyObject* const* args, Py_ssize_t count, bool engineThread, bool* kept) {
  PyObject* tuple = nullptr;
  // The empty tuple is the interpreter's one shared object: never kept.
  *kept = engineThread && count > 0 && count <= MaxKeptArgs && g_KeptArgs[count] != nullptr;
  if (*kept) {
    tuple = g_KeptArgs[count];
    g_KeptArgs[count] = nullptr;
  } else {
    tuple = PyTuple_New(count);
    if (!tuple) return nullptr;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    Py_INCREF(args[i]);
    PyTuple_SET_ITEM(tuple, i, args[i]);
  }
  return tuple;
}

// Lets go of the tuple after the call: kept for the next one when nobody else
// holds it and no tuple of its size is kept already. A new one is untracked
// before its slots are emptied, as the interpreter's own tuple deallocation does,
// so that what the arguments' release runs (a __del__) cannot reach it half
// empty; a call of the same size made from there finds no kept tuple and keeps
// its own.
void GiveBackArgs(PyObject* tuple, Py_ssize_t count, bool engineThread, bool kept) {
  if (!engineThread || count <= 0 || count > MaxKeptArgs) {
    Py_DECREF(tuple);
    return;
  }
  if (Py_REFCNT(tuple) != 1) {
    if (kept) PyObject_GC_Track(tuple); // an ordinary tuple from here on
    Py_DECREF(tuple);
    return;
  }
  if (!kept) PyObject_GC_UnTrack(tuple);
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(tuple, i);
    PyTuple_SET_ITEM(tuple, i, nullptr);
    Py_DECREF(item);
  }
  if (g_KeptArgs[count] == nullptr && Py_REFCNT(tuple) == 1)
    g_KeptArgs[count] = tuple;
  else
    Py_DECREF(tuple); // its slots are empty: only the tuple goes
}

// Keywords are refused as the interpreter refuses them for a variadic row, word
// for word (the fast convention's own refusal would name the module too).
template <std::size_t N>
PyObject* WalkedVarargsCall(PyObject* self, PyObject* const* args, Py_ssize_t count, PyObject* keywords) {
  if (keywords != nullptr && PyTuple_GET_SIZE(keywords) != 0) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", g_WalkedNames[N]);
    return nullptr;
  }
  const bool engineThread = ZEngineWalk::IsEngineThread();
  if (!engineThread && !g_WalkedAnyThread[N]) return RefuseThread("call of", g_WalkedNames[N], nullptr);
  ZEngineWalk walk; // the arguments let go of at the end may be last references
  bool kept = false;
  PyObject* tuple = TakeArgs(args, count, engineThread, &kept);
  if (!tuple) return nullptr;
  PyObject* result = g_WalkedFunctions[N](self, tuple);
  GiveBackArgs(tuple, count, engineThread, kept);
  return result;
}

// The kept tuples are the interpreter's objects: let go of before it ends, and
// forgotten after it (calls from the exit handlers may have kept new ones, whose
// memory went with the interpreter).
void ReleaseKeptArgs(bool alive) {
  for (PyObject*& tuple : g_KeptArgs) {
    if (tuple && alive) Py_DECREF(tuple);
    tuple = nullptr;
  }
}

template <std::size_t... N> constexpr std::array<PyCFunction, sizeof...(N)> MakeTrampolines(std::index_sequence<N...>) {
  return {&WalkedCall<N>...};
}
constexpr std::array<PyCFunction, MaxWalkedRows> g_Trampolines = MakeTrampolines(std::make_index_sequence<MaxWalkedRows>());

using VarargsTrampoline = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
template <std::size_t... N>
constexpr std::array<VarargsTrampoline, sizeof...(N)> MakeVarargsTrampolines(std::index_sequence<N...>) {
  return {&WalkedVarargsCall<N>...};
}
constexpr std::array<VarargsTrampoline, MaxWalkedRows> g_VarargsTrampolines =
    MakeVarargsTrampolines(std::make_index_sequence<MaxWalkedRows>());

// Gives the row its trampoline once; rows of other calling conventions (none yet)
// stay as they are. A variadic row becomes a fast-convention row (with keywords,
// which its trampoline refuses) whose trampoline makes the tuple. False when the
// trampolines are all given out: a row without one would run without its walk
// and its thread check, so it is never handed to the interpreter (its table, its
// method or its function fails, loudly).
bool WalkRow(PyMethodDef* row, bool anyThread = false) {
  if (row->ml_meth == nullptr || (row->ml_flags & (METH_VARARGS | METH_NOARGS | METH_O)) == 0 ||
      (row->ml_flags & (METH_KEYWORDS | METH_FASTCALL | METH_METHOD)) != 0)
    return true;
  if (WalkedRows().count(row) != 0) return true;
  if (g_WalkedCount == MaxWalkedRows) {
    OutputDebugStringA("script binding: more method rows than trampolines; the row is refused\n");
    return false;
  }
  g_WalkedFunctions[g_WalkedCount] = row->ml_meth;
  g_WalkedNames[g_WalkedCount] = row->ml_name;
  g_WalkedAnyThread[g_WalkedCount] = anyThread;
  if (row->ml_flags & METH_VARARGS) {
    row->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(g_VarargsTrampolines[g_WalkedCount]));
    row->ml_flags = (row->ml_flags & ~METH_VARARGS) | METH_FASTCALL | METH_KEYWORDS;
  } else {
    row->ml_meth = g_Trampolines[g_WalkedCount];
  }
  WalkedRows().emplace(row, g_WalkedCount++);
  return true;
}

PyObject* RefuseRow(const char* name) {
  PyErr_Format(PyExc_RuntimeError, "'%.200s' refused: the engine has more script methods than trampolines (%d)", name,
               static_cast<int>(MaxWalkedRows));
  return nullptr;
}

// The slots of every script type, each behind a guard of its own that refuses
// other threads: an attribute read or write refuses with RuntimeError; a
// deallocation (the last reference dropped on a script's thread) hands the
// object to the engine thread, which runs the type's own deallocation at its next
// safe point. The object is kept alive for that by the reference the handover
// takes back, as the interpreter itself does when a finaliser resurrects.
struct TypeSlots {
  const char* Name;
  destructor Dealloc;
  getattrfunc GetAttr;
};
constexpr std::size_t MaxGuardedTypes = 128;
std::array<TypeSlots, MaxGuardedTypes> g_TypeSlots = {};
std::size_t g_GuardedTypeCount = 0;

void ReleaseOnEngineThread(PyObject* self) {
  Py_SET_REFCNT(self, 1);
  ZEngineWalk::HandToEngineThread([self] {
    if (Py_IsInitialized()) Py_DECREF(self); // the interpreter's end runs every handover first; a later one leaks, never touches a dead heap
  });
}

template <std::size_t N> void GuardedDealloc(PyObject* self) {
  if (ZEngineWalk::IsForkedChild()) return; // the engine object is the parent's: the copy leaves it, and its memory, alone
  if (!ZEngineWalk::IsEngineThread()) {
    ReleaseOnEngineThread(self);
    return;
  }
  g_TypeSlots[N].Dealloc(self);
}

template <std::size_t N> PyObject* GuardedGetAttr(PyObject* self, char* name) {
  if (!ZEngineWalk::IsEngineThread()) return RefuseThread("attribute", g_TypeSlots[N].Name, name);
  return g_TypeSlots[N].GetAttr(self, name);
}

int GuardedSetAttr(PyObject* self, char* name, PyObject* value) {
  if (!ZEngineWalk::IsEngineThread()) {
    RefuseThread("attribute", Py_TYPE(self)->tp_name, name);
    return -1;
  }
  return ZPyBinding::SetAttr(self, name, value);
}

template <std::size_t... N> constexpr std::array<destructor, sizeof...(N)> MakeDeallocGuards(std::index_sequence<N...>) {
  return {&GuardedDealloc<N>...};
}
template <std::size_t... N> constexpr std::array<getattrfunc, sizeof...(N)> MakeGetAttrGuards(std::index_sequence<N...>) {
  return {&GuardedGetAttr<N>...};
}
constexpr std::array<destructor, MaxGuardedTypes> g_DeallocGuards = MakeDeallocGuards(std::make_index_sequence<MaxGuardedTypes>());
constexpr std::array<getattrfunc, MaxGuardedTypes> g_GetAttrGuards = MakeGetAttrGuards(std::make_index_sequence<MaxGuardedTypes>());

void (*g_QuitRequest)() = nullptr;
unsigned g_QuitRequests = 0;
PyObject* g_ErrorPrinter = nullptr; // the engine's own printer of an error (type, value, traceback), a script function

// The unraisable hook's gate. The interpreter calls sys.unraisablehook itself,
// so a quit request raised by a script's own hook never comes back to the
// engine: each hook set on the sys module is therefore wrapped as it is set,
// by the module type's attribute setter, into the engine's gate (a class whose
// call turns the hook's SystemExit or KeyboardInterrupt into a quit request).
// A hook written past the setter (into sys.__dict__, or by object.__setattr__)
// is wrapped at the audit event of its first call, for the calls after it.
PyObject* g_UnraisableGate = nullptr;      // the gate's class
PyObject* g_SysModule = nullptr;           // the interpreter's sys module (borrowed: it lives as long as the interpreter)
setattrofunc g_ModuleSetAttr = nullptr;    // the module type's own setter

bool IsUnraisableHookName(PyObject* name) {
  return PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "unraisablehook") == 0;
}

bool NeedsGate(PyObject* hook) {
  return g_UnraisableGate != nullptr && hook != nullptr && hook != Py_None &&
         Py_TYPE(hook) != reinterpret_cast<PyTypeObject*>(g_UnraisableGate);
}

int ModuleSetAttr(PyObject* module, PyObject* name, PyObject* value) {
  if (module != g_SysModule || !NeedsGate(value) || !IsUnraisableHookName(name)) return g_ModuleSetAttr(module, name, value);
  PyObject* gated = PyObject_CallOneArg(g_UnraisableGate, value);
  if (gated == nullptr) return -1;
  const int result = g_ModuleSetAttr(module, name, gated);
  Py_DECREF(gated);
  return result;
}

bool IsQuitRequest(PyObject* type) {
  return type != nullptr && (PyErr_GivenExceptionMatches(type, PyExc_SystemExit) || PyErr_GivenExceptionMatches(type, PyExc_KeyboardInterrupt));
}

// The engine thread's quit requests (a script thread's sys.exit() only ends that thread).
void RequestQuit() {
  if (!ZEngineWalk::IsEngineThread()) return;
  ++g_QuitRequests;
  if (g_QuitRequest != nullptr) g_QuitRequest();
}

// Calls printer (type, value, traceback); true when that raised a quit request,
// which it then clears; any other error of its own is cleared too, unprinted.
bool CallPrinter(PyObject* printer, PyObject* type, PyObject* value, PyObject* traceback, bool* failed) {
  PyObject* result = PyObject_CallFunctionObjArgs(printer, type ? type : Py_None, value ? value : Py_None,
                                                  traceback ? traceback : Py_None, nullptr);
  *failed = result == nullptr;
  if (result != nullptr) {
    Py_DECREF(result);
    return false;
  }
  const bool quit = PyErr_ExceptionMatches(PyExc_SystemExit) || PyErr_ExceptionMatches(PyExc_KeyboardInterrupt);
  if (!*failed || !quit) return false;
  PyErr_Clear();
  return true;
}

// Prints the error as the interpreter's own print would (sys.last_* set, then
// sys.excepthook; when the hook fails, its error and then the first one by the
// engine's printer), but a SystemExit or KeyboardInterrupt raised meanwhile is
// answered (true) and never ends the process.
bool PrintError(PyObject* type, PyObject* value, PyObject* traceback) {
  if (value != nullptr && traceback != nullptr && PyExceptionInstance_Check(value)) PyException_SetTraceback(value, traceback);
  if (type != nullptr) PySys_SetObject("last_type", type);
  if (value != nullptr) PySys_SetObject("last_value", value);
  if (traceback != nullptr) PySys_SetObject("last_traceback", traceback);
  PyErr_Clear();
  PyObject* hook = Py_XNewRef(PySys_GetObject("excepthook"));
  bool failed = true;
  bool quit = false;
  if (hook != nullptr && hook != Py_None) quit = CallPrinter(hook, type, value, traceback, &failed);
  Py_XDECREF(hook);
  if (quit || !failed) {
    PyErr_Clear();
    return quit;
  }
  PyObject* hookType = nullptr;
  PyObject* hookValue = nullptr;
  PyObject* hookTraceback = nullptr;
  PyErr_Fetch(&hookType, &hookValue, &hookTraceback);
  PyErr_NormalizeException(&hookType, &hookValue, &hookTraceback);
  PyObject* printer = Py_XNewRef(g_ErrorPrinter);
  if (printer != nullptr) {
    if (hookType != nullptr) {
      PySys_WriteStderr("Error in sys.excepthook:\n");
      quit = CallPrinter(printer, hookType, hookValue, hookTraceback, &failed);
      if (!quit) PySys_WriteStderr("\nOriginal exception was:\n");
    }
    if (!quit) quit = CallPrinter(printer, type, value, traceback, &failed);
    Py_DECREF(printer);
  } else {
    PyErr_Display(type, value, traceback); // before the engine's printer is made: the interpreter's own, which never ends the process
  }
  Py_XDECREF(hookType);
  Py_XDECREF(hookValue);
  Py_XDECREF(hookTraceback);
  PyErr_Clear();
  return quit;
}

// Called by the interpreter at each audit event (no script can remove it). An
// unraisable error (a __del__'s, a callback's) that is a SystemExit or a
// KeyboardInterrupt asks to quit, whatever hook prints it.
int AuditHook(const char* event, PyObject* args, void*) {
  if (std::strcmp(event, "sys.unraisablehook") != 0 || args == nullptr || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 2)
    return 0;
  PyObject* unraisable = PyTuple_GET_ITEM(args, 1);
  if (!PyTuple_Check(unraisable) || PyTuple_GET_SIZE(unraisable) < 1) return 0;
  if (IsQuitRequest(PyTuple_GET_ITEM(unraisable, 0))) RequestQuit();
  // A hook written past the sys module's setter gets its gate for the calls
  // after this one. The gate holds the hook, which the interpreter is about to
  // call through its own pointer. A failure here is no failure of the event.
  PyObject* hook = PyTuple_GET_ITEM(args, 0);
  if (NeedsGate(hook) && PySys_GetObject("unraisablehook") == hook) {
    PyObject* gated = PyObject_CallOneArg(g_UnraisableGate, hook);
    if (gated == nullptr || PySys_SetObject("unraisablehook", gated) != 0) PyErr_Clear();
    Py_XDECREF(gated);
  }
  return 0;
}

// os.fork()'s hook in the child: the copy of the process never runs engine code.
PyObject* MarkForkedChild(PyObject*, PyObject*) {
  ZEngineWalk::MarkForkedChild();
  Py_RETURN_NONE;
}
PyMethodDef g_MarkForkedChildRow = {"_wh_after_fork_in_child", MarkForkedChild, METH_NOARGS, nullptr};

// A quit request from the engine's own hooks' script code (the unraisable
// hook's print raising SystemExit).
PyObject* AskQuit(PyObject*, PyObject*) {
  RequestQuit();
  Py_RETURN_NONE;
}
PyMethodDef g_AskQuitRow = {"_wh_ask_quit", AskQuit, METH_NOARGS, nullptr};

} // namespace

int ZPyBinding::SetAttr(PyObject* self, char* name, PyObject*) {
  // The interpreter turns a bare -1 into a SystemError, so say what was refused.
  PyErr_Format(PyExc_AttributeError, "attributes of '%.50s' objects cannot be set ('%.400s')", Py_TYPE(self)->tp_name,
               name ? name : "");
  return -1;
}

PyObject* ZPyBinding::FindMethodInChain(const ZPyMethodChain* chain, PyObject* self, const char* name) {
  if (!name) return nullptr;
  if (name[0] == '_' && name[1] == '_') {
    if (std::strcmp(name, "__methods__") == 0) return GetMethodList(chain);
    if (std::strcmp(name, "__doc__") == 0 && self && Py_TYPE(self)->tp_doc) return PyUnicode_FromString(Py_TYPE(self)->tp_doc);
  }
  for (const ZPyMethodChain* link = chain; link; link = link->Next_p) {
    for (PyMethodDef* row = link->Methods_p; row && row->ml_name; ++row) {
      if (row->ml_name[0] != name[0] || std::strcmp(row->ml_name + 1, name + 1) != 0) continue;
      if (!WalkRow(row)) return RefuseRow(row->ml_name);
      return PyCFunction_NewEx(row, self, nullptr);
    }
  }
  return nullptr;
}

PyObject* ZPyBinding::GetMethodList(const ZPyMethodChain* chain) {
  Py_ssize_t count = 0;
  for (const ZPyMethodChain* link = chain; link; link = link->Next_p)
    for (PyMethodDef* row = link->Methods_p; row && row->ml_name; ++row) ++count;
  PyObject* list = PyList_New(count);
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const ZPyMethodChain* link = chain; link; link = link->Next_p) {
    for (PyMethodDef* row = link->Methods_p; row && row->ml_name; ++row) {
      PyObject* rowName = PyUnicode_FromString(row->ml_name);
      if (!rowName) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, i++, rowName);
    }
  }
  PyList_Sort(list);
  if (PyErr_Occurred()) {
    Py_DECREF(list);
    return nullptr;
  }
  return list;
}

PyObject* ZPyBinding::FindMethod(PyMethodDef* table, PyObject* self, const char* name) {
  const ZPyMethodChain chain = {table, nullptr};
  PyObject* found = FindMethodInChain(&chain, self, name);
  if (found || PyErr_Occurred()) return found;
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", Py_TYPE(self)->tp_name, name ? name : "");
  return nullptr;
}

bool ZPyBinding::ClearError(int print) {
  if (!PyErr_Occurred()) return false;
  // sys.exit() and KeyboardInterrupt in a script the engine called only ask to
  // quit, as ShutdownGame does; nothing is printed. So do they when the printing
  // raises them (sys.excepthook, a sys.stderr whose write raises). The game then
  // ends from its main loop, never from inside this call: the door prints the
  // error itself, so the interpreter never ends the process from its own print.
  ZEngineWalk walk; // the print runs sys.excepthook and the script's sys.stderr; the exception's release may run __del__
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  bool quit = IsQuitRequest(type);
  if (!quit && print) {
    quit = PrintError(type, value, traceback);
    std::fflush(nullptr);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear(); // a release's own error has had its report (the unraisable hook)
  if (quit) RequestQuit();
  return true;
}

bool ZPyBinding::InitType(PyTypeObject& type, const char* name, destructor dealloc, getattrfunc getattr) {
  if (type.tp_flags & Py_TPFLAGS_READY) return true;
  // A static record needs a reference count of its own: type(obj) hands out references to it.
  std::memset(&type, 0, sizeof type);
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
  type.tp_name = name;
  type.tp_basicsize = sizeof(ZPyScriptObject);
  type.tp_itemsize = 0;
  if (g_GuardedTypeCount == MaxGuardedTypes) {
    OutputDebugStringA("script binding: more script types than slot guards\n");
    return false;
  }
  const std::size_t guard = g_GuardedTypeCount++;
  g_TypeSlots[guard] = TypeSlots{name, dealloc, getattr};
  type.tp_dealloc = dealloc != nullptr ? g_DeallocGuards[guard] : nullptr;
  type.tp_getattr = getattr != nullptr ? g_GetAttrGuards[guard] : nullptr;
  type.tp_setattr = &GuardedSetAttr;
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  if (PyType_Ready(&type) == 0) return true;
  ClearError(ZPythonInterpreter::PrintErrors);
  return false;
}

ZPyScriptObject* ZPyBinding::NewScriptObject(PyTypeObject& type) {
  if (!(type.tp_flags & Py_TPFLAGS_READY)) return nullptr;
  ZPyScriptObject* object = PyObject_New(ZPyScriptObject, &type);
  if (!object) {
    ClearError(ZPythonInterpreter::PrintErrors);
    return nullptr;
  }
  object->Inner_p = nullptr;
  return object;
}

bool ZPyBinding::AddModuleFunctions(PyMethodDef* table) {
  PyObject* module = PyImport_AddModule("gamemodule"); // borrowed
  for (PyMethodDef* row = table; row != nullptr && row->ml_name != nullptr; ++row) {
    if (!WalkRow(row)) {
      RefuseRow(row->ml_name);
      ClearError(1); // printed: the table's module functions are missing
      return false;
    }
  }
  if (module && PyModule_AddFunctions(module, table) == 0) return true;
  ClearError(ZPythonInterpreter::PrintErrors);
  return false;
}

ZPythonObject ZPyBinding::NewFunction(PyMethodDef* row, bool anyThread) {
  if (row == nullptr || row->ml_name == nullptr || !WalkRow(row, anyThread)) return ZPythonObject();
  ZEngineWalk walk; // a new function object may start a collection
  ZPythonObject function = ZPythonObject::Steal(PyCFunction_New(row, nullptr));
  if (function.GetObject() == nullptr) PyErr_Clear();
  return function;
}

ZPythonObject ZPyBinding::OldStyleArgs(PyObject* args) {
  if (!args || !PyTuple_Check(args)) return ZPythonObject(args);
  if (PyTuple_GET_SIZE(args) == 0) return ZPythonObject();
  if (PyTuple_GET_SIZE(args) == 1) return ZPythonObject(PyTuple_GET_ITEM(args, 0));
  return ZPythonObject(args);
}

void ZPyBinding::SetQuitRequest(void (*request)()) {
  g_QuitRequest = request;
}

unsigned ZPyBinding::GetQuitRequestCount() {
  return g_QuitRequests;
}

void ZPyBinding::StartInterpreter(PyConfig& config) {
  // The start imports the interpreter's own modules and the site's, before any
  // script of the game exists.
  ZEngineWalk walk;
  PySys_AddAuditHook(&AuditHook, nullptr);
  const PyStatus status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Py_ExitStatusException(status);
  // A copy of the process made by os.fork() (also multiprocessing's) is marked
  // in the child before any of its Python runs.
  PyObject* os = PyImport_ImportModule("os");
  PyObject* registerAtFork = os != nullptr ? PyObject_GetAttrString(os, "register_at_fork") : nullptr;
  PyObject* marker = PyCFunction_New(&g_MarkForkedChildRow, nullptr);
  PyObject* noArgs = PyTuple_New(0);
  PyObject* keywords = marker != nullptr ? Py_BuildValue("{s:O}", "after_in_child", marker) : nullptr;
  PyObject* done = registerAtFork != nullptr && noArgs != nullptr && keywords != nullptr ? PyObject_Call(registerAtFork, noArgs, keywords) : nullptr;
  if (done == nullptr) OutputDebugStringA("script binding: the hook for a forked child could not be registered\n");
  Py_XDECREF(done);
  Py_XDECREF(keywords);
  Py_XDECREF(noArgs);
  Py_XDECREF(marker);
  Py_XDECREF(registerAtFork);
  Py_XDECREF(os);
  PyErr_Clear();
}

ZPythonObject ZPyBinding::NewQuitFunction() {
  return NewFunction(&g_AskQuitRow, true);
}

void ZPyBinding::SetErrorPrinter(const ZPythonObject& printer) {
  PyObject* old = g_ErrorPrinter;
  g_ErrorPrinter = Py_XNewRef(printer.GetObject());
  ZEngineWalk walk; // the old printer's release
  Py_XDECREF(old);
}

void ZPyBinding::SetUnraisableGate(const ZPythonObject& gate) {
  PyObject* old = g_UnraisableGate;
  g_UnraisableGate = PyType_Check(gate.GetObject()) ? Py_NewRef(gate.GetObject()) : nullptr;
  g_SysModule = PyImport_AddModule("sys");
  if (g_ModuleSetAttr == nullptr) {
    g_ModuleSetAttr = PyModule_Type.tp_setattro;
    PyModule_Type.tp_setattro = &ModuleSetAttr;
  }
  ZEngineWalk walk; // the old gate's release
  Py_XDECREF(old);
}

int ZPyBinding::EndInterpreter() {
  // No walk of its own: what the exit handlers and finalisers destroy must be
  // freed while the interpreter still runs, and each call they make into the
  // engine is a walk of its own that frees when it returns.
  ReleaseKeptArgs(true);
  {
    ZEngineWalk walk; // the printer's and the gate's release (hooks set from now on stay as they are)
    Py_CLEAR(g_ErrorPrinter);
    Py_CLEAR(g_UnraisableGate);
  }
  // Daemon threads still alive stop where they stand once the interpreter ends.
  // One stopped inside a write keeps its stream's lock for good, and the
  // interpreter's last flush of that stream would then abort the process: with
  // any thread left, the end keeps no standard stream to flush.
  int others = 0;
  for (PyThreadState* t = PyInterpreterState_ThreadHead(PyInterpreterState_Main()); t != nullptr; t = PyThreadState_Next(t))
    others += t != PyThreadState_Get() ? 1 : 0;
  if (others > 0) {
    ZEngineWalk walk; // the streams' release (a script's own stream may have a __del__)
    PySys_SetObject("stdout", Py_None);
    PySys_SetObject("stderr", Py_None);
  }
  const int status = Py_FinalizeEx();
  ReleaseKeptArgs(false);
  return status;
}

bool ZPyBinding::FileSystemPath(PyObject* path, std::string& bytes) {
  bytes.clear();
  ZEngineWalk walk; // an os.PathLike's __fspath__ is a script method, and a bytes subclass may have a __del__
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(path, &encoded)) return false;
  bytes.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
  Py_DECREF(encoded);
  return true;
}

PyObject* ZPyBinding::RaiseOSError(int error, PyObject* path) {
  ZEngineWalk walk; // the error made may start a collection, and one pending before it is let go of
  errno = error;
  return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
}
