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
// row's function; the row keeps its name, flags and self, so the bound method is
// the interpreter's own built-in method object as before.
constexpr std::size_t MaxWalkedRows = 1024;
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
  PyErr_Format(PyExc_RuntimeError, "%s '%.200s%s%.200s' refused: the engine is called from the game's main thread only",
               kind, name ? name : "", member ? "." : "", member ? member : "");
  return nullptr;
}

template <std::size_t N> PyObject* WalkedCall(PyObject* self, PyObject* args) {
  if (!ZEngineWalk::IsEngineThread() && !g_WalkedAnyThread[N]) return RefuseThread("call of", g_WalkedNames[N], nullptr);
  ZEngineWalk walk;
  return g_WalkedFunctions[N](self, args);
}

template <std::size_t... N> constexpr std::array<PyCFunction, sizeof...(N)> MakeTrampolines(std::index_sequence<N...>) {
  return {&WalkedCall<N>...};
}
constexpr std::array<PyCFunction, MaxWalkedRows> g_Trampolines = MakeTrampolines(std::make_index_sequence<MaxWalkedRows>());

// Gives the row its trampoline once; rows of other calling conventions (none yet) stay as they are.
void WalkRow(PyMethodDef* row, bool anyThread = false) {
  if (row->ml_meth == nullptr || (row->ml_flags & (METH_VARARGS | METH_NOARGS | METH_O)) == 0 ||
      (row->ml_flags & (METH_KEYWORDS | METH_FASTCALL | METH_METHOD)) != 0)
    return;
  if (WalkedRows().count(row) != 0) return;
  if (g_WalkedCount == MaxWalkedRows) {
    OutputDebugStringA("script binding: more method rows than trampolines; the rest run without a walk of their own\n");
    return;
  }
  g_WalkedFunctions[g_WalkedCount] = row->ml_meth;
  g_WalkedNames[g_WalkedCount] = row->ml_name;
  g_WalkedAnyThread[g_WalkedCount] = anyThread;
  row->ml_meth = g_Trampolines[g_WalkedCount];
  WalkedRows().emplace(row, g_WalkedCount++);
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
      WalkRow(row);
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
  // quit, as ShutdownGame does; nothing is printed. The game then ends from its
  // main loop, never from inside this call.
  if (PyErr_ExceptionMatches(PyExc_SystemExit) || PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
    {
      ZEngineWalk walk; // the exception's release may run __del__
      PyErr_Clear();
    }
    ++g_QuitRequests;
    if (g_QuitRequest != nullptr) g_QuitRequest();
    return true;
  }
  if (print) {
    ZEngineWalk walk; // the print runs sys.excepthook and the script's sys.stderr
    PyErr_Print();
    std::fflush(nullptr);
  } else {
    ZEngineWalk walk; // the exception's release may run __del__
    PyErr_Clear();
  }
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
  for (PyMethodDef* row = table; row != nullptr && row->ml_name != nullptr; ++row) WalkRow(row);
  if (module && PyModule_AddFunctions(module, table) == 0) return true;
  ClearError(ZPythonInterpreter::PrintErrors);
  return false;
}

ZPythonObject ZPyBinding::NewFunction(PyMethodDef* row, bool anyThread) {
  if (row == nullptr || row->ml_name == nullptr) return ZPythonObject();
  WalkRow(row, anyThread);
  ZEngineWalk walk; // a new function object may start a collection
  ZPythonObject function = ZPythonObject::Steal(PyCFunction_New(row, nullptr));
  if (function.GetObject() == nullptr) PyErr_Clear();
  return function;
}

PyObject* ZPyBinding::Result(const ZPythonObject& value) {
  PyObject* object = value.NewReference();
  if (object) return object;
  Py_INCREF(Py_None);
  return Py_None;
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
  const PyStatus status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Py_ExitStatusException(status);
}

int ZPyBinding::EndInterpreter() {
  // No walk of its own: what the exit handlers and finalisers destroy must be
  // freed while the interpreter still runs, and each call they make into the
  // engine is a walk of its own that frees when it returns.
  return Py_FinalizeEx();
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
