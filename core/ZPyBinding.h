// The glue every script type shares: the script object layout (the interpreter's
// header followed by a pointer to the engine object), type records made ready for
// the interpreter, refused attribute assignment, method lookup along a chain of
// method tables (each call of a method or module function is a ZEngineWalk),
// printing and clearing a pending script error, and the interpreter's own start
// and end.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/ZEngineWalk.h"
#include "core/ZPythonObject.h"

#include <cstddef>
#include <string>

// A script object: the interpreter's header, then the engine object it stands for
// (null while the script object is unbound).
struct ZPyScriptObject {
  PyObject_HEAD
  void* Inner_p;
};

// One link of a method chain: a method table (ended by a row with no name) and the
// link searched after it.
struct ZPyMethodChain {
  PyMethodDef* Methods_p;
  const ZPyMethodChain* Next_p;
};

class ZPyBinding {
public:
  static int SetAttr(PyObject* self, char* name, PyObject* value); // set-attribute handler of every type: AttributeError, -1
  static PyObject* FindMethodInChain(const ZPyMethodChain* chain, PyObject* self, const char* name); // bound method (its call a ZEngineWalk), list or doc; null (no error) when nothing matches
  static PyObject* GetMethodList(const ZPyMethodChain* chain); // sorted list of the row names of every table, or null
  static PyObject* FindMethod(PyMethodDef* table, PyObject* self, const char* name); // one-table lookup; AttributeError when nothing matches
  static bool ClearError(int print);                          // false when no error is pending; else prints it (when print is set) and clears it; SystemExit and KeyboardInterrupt are not printed but ask to quit (SetQuitRequest)
  static void SetQuitRequest(void (*request)());              // what a script's sys.exit() asks for: the game's quit request (null: nothing)
  static constexpr std::size_t MaxMethodRows = 1024; // method rows with a trampoline (every table's rows together); a row past them is refused
  static ZPythonObject NewQuitFunction();                     // a function that asks to quit as a SystemExit does (any thread may call it; only the engine's asks)
  static void SetErrorPrinter(const ZPythonObject& printer);  // the engine's own printer of an error (type, value, traceback), used when sys.excepthook fails
  static void SetUnraisableGate(const ZPythonObject& gate);   // from now on every sys.unraisablehook is gate(hook), whose quit requests ask to quit
  static unsigned GetQuitRequestCount();                      // how many quits scripts asked for so far

  static bool InitType(PyTypeObject& type, const char* name, destructor dealloc, getattrfunc getattr); // fills the record and readies it (once); its slots refuse other threads than the engine's, and a last release on one is handed to the engine thread
  static ZPyScriptObject* NewScriptObject(PyTypeObject& type); // a new unbound script object of a ready type, or null
  static bool AddModuleFunctions(PyMethodDef* table);          // adds the table's functions to "gamemodule" (made when missing), each call a ZEngineWalk
  static ZPythonObject NewFunction(PyMethodDef* row, bool anyThread = false); // a function of the row bound to nothing, its calls ZEngineWalks, refused off the engine thread unless anyThread (a function that touches nothing of the engine); no object on failure (cleared)
  static PyObject* Result(const ZPythonObject& value) {        // a new reference to the value's object (None when it has none)
    PyObject* object = value.GetObject();
    if (!object) object = Py_None;
    Py_INCREF(object);
    return object;
  }
  static ZPythonObject OldStyleArgs(PyObject* args);           // one-argument convention: the lone item of a one-element tuple, no object for none, else the tuple

  // The interpreter's own start and end, and the paths its importer reads through the engine.
  static void StartInterpreter(PyConfig& config);              // starts it from the settings (cleared after); a start that fails ends the process with the interpreter's message
  static int EndInterpreter();                                 // ends it (exit handlers, the wait for threads and finalisers run); the interpreter's status
  static bool FileSystemPath(PyObject* path, std::string& bytes); // a path (str, bytes or os.PathLike) in the file system's encoding; false with the error raised (a NUL inside among them)
  static PyObject* RaiseOSError(int error, PyObject* path);    // raises OSError of the errno for the path; null

  template <class Engine> static Engine* Inner(PyObject* self) { return static_cast<Engine*>(reinterpret_cast<ZPyScriptObject*>(self)->Inner_p); } // the bound engine object, or null
};

// The methods and deallocation handler of a script type whose engine object is a plain
// one: the engine object's member (a ZPythonObject) owns one reference of its script
// object; CreateInnerData makes and binds the engine object, DeleteInnerData deletes it
// (through the engine class's own static Delete when it has one, else through the
// walk's deferral: the engine object may be in use further up the stack).
template <class Engine, ZPythonObject Engine::*Member>
struct ZPyPlainOwnership {
  static PyObject* CreateInnerData(PyObject* self, PyObject* args); // binds a new engine object (freeing an earlier one); int 1
  static PyObject* DeleteInnerData(PyObject* self, PyObject* args); // deletes the engine object and unbinds; int 1
  static void Dealloc(PyObject* self);                              // frees the script object; a still bound engine object forgets it
};

template <class Engine, ZPythonObject Engine::*Member>
PyObject* ZPyPlainOwnership<Engine, Member>::CreateInnerData(PyObject* self, PyObject* args) {
  DeleteInnerData(self, args);
  Engine* engine = new Engine();
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = engine;
  engine->*Member = self;
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

template <class Engine, ZPythonObject Engine::*Member>
PyObject* ZPyPlainOwnership<Engine, Member>::DeleteInnerData(PyObject* self, PyObject*) {
  Engine* engine = ZPyBinding::Inner<Engine>(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  // Drops the member's reference; the caller's reference keeps self alive.
  if constexpr (requires { Engine::Delete(engine); })
    Engine::Delete(engine);
  else if (engine != nullptr)
    ZEngineWalk::DeferFree([engine] { delete engine; });
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

template <class Engine, ZPythonObject Engine::*Member>
void ZPyPlainOwnership<Engine, Member>::Dealloc(PyObject* self) {
  Engine* engine = ZPyBinding::Inner<Engine>(self);
  if (engine) (engine->*Member).Forget();
  Py_TYPE(self)->tp_free(self);
}
