/*
 * Gives scripts the message dispatcher's work as plain module functions. A call fetches the script
 * dispatcher anew, unpacks its arguments if it takes some, passes them on and turns the outcome
 * into a script object. Nothing here holds on to a dispatcher between calls. The null test comes
 * first in each condition, so without a dispatcher the arguments are not even parsed.
 */
#include "core/ZPyMessageDispatcher.h"

#include "core/ZMessageDispatcher.h"

// Lookup stops at the row with no name, so a new function goes above it. METH_VARARGS hands each
// function its arguments as one tuple, which Py_NewConsole ignores.
PyMethodDef ZPyMessageDispatcher::Methods[] = {
    {"RegisterMessageType", &ZPyMessageDispatcher::Py_RegisterMessageType, METH_VARARGS, nullptr},
    {"AddMessageHandler", &ZPyMessageDispatcher::Py_AddMessageHandler, METH_VARARGS, nullptr},
    {"RemoveMessageHandler", &ZPyMessageDispatcher::Py_RemoveMessageHandler, METH_VARARGS, nullptr},
    {"NewConsole", &ZPyMessageDispatcher::Py_NewConsole, METH_VARARGS, nullptr},
    {"SetConsole", &ZPyMessageDispatcher::Py_SetConsole, METH_VARARGS, nullptr},
    {"RemoveConsole", &ZPyMessageDispatcher::Py_RemoveConsole, METH_VARARGS, nullptr},
    {"SetConsoleName", &ZPyMessageDispatcher::Py_SetConsoleName, METH_VARARGS, nullptr},
    {"GetConsoleName", &ZPyMessageDispatcher::Py_GetConsoleName, METH_VARARGS, nullptr},
    {"SendMessage", &ZPyMessageDispatcher::Py_SendMessage, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

namespace {

// Result adds a reference for the caller, so the shared PyZero keeps its own when the script lets
// go of the answer.
PyObject* Zero() {
  return ZPyBinding::Result(ZPythonObject::PyZero);
}

PyObject* One() {
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

} // namespace

PyObject* ZPyMessageDispatcher::Py_RegisterMessageType(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int type = 0;
  ZPythonObject filter;
  // The "O" takes an object of any type, so the filter reaches the dispatcher with no check of its
  // kind here.
  if (!dispatcher || !ZPythonObject(args).ParseArgs("iO", &type, &filter)) return Zero();
  dispatcher->RegisterMessageType(type, filter);
  return One();
}

PyObject* ZPyMessageDispatcher::Py_AddMessageHandler(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int type = 0, code = 0;
  ZPythonObject handler, extra;
  if (!dispatcher || !ZPythonObject(args).ParseArgs("iiOO", &type, &code, &handler, &extra)) return Zero();
  dispatcher->AddMessageHandler(type, code, handler, extra);
  return One();
}

PyObject* ZPyMessageDispatcher::Py_RemoveMessageHandler(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int type = 0, code = 0;
  ZPythonObject handler, extra;
  if (!dispatcher || !ZPythonObject(args).ParseArgs("iiOO", &type, &code, &handler, &extra)) return Zero();
  // The 1 returned after this says that the request was passed on, not that a handler was found.
  dispatcher->RemoveMessageHandler(type, code, handler, extra);
  return One();
}

PyObject* ZPyMessageDispatcher::Py_NewConsole(PyObject*, PyObject*) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  if (!dispatcher) return Zero();
  // The temporary holding the index lives until the whole expression ends, and by then Result has
  // taken the caller's own reference.
  return ZPyBinding::Result(ZPythonObject(dispatcher->NewConsole()));
}

PyObject* ZPyMessageDispatcher::Py_SetConsole(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int index = 0;
  if (!dispatcher || !ZPythonObject(args).ParseArgs("i", &index)) return Zero();
  return ZPyBinding::Result(ZPythonObject(dispatcher->SetConsole(index)));
}

PyObject* ZPyMessageDispatcher::Py_RemoveConsole(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int index = 0;
  if (!dispatcher || !ZPythonObject(args).ParseArgs("i", &index)) return Zero();
  dispatcher->RemoveConsole(index);
  return One();
}

PyObject* ZPyMessageDispatcher::Py_SetConsoleName(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int index = 0;
  const char* name = nullptr;
  if (!dispatcher || !ZPythonObject(args).ParseArgs("is", &index, &name)) return Zero();
  // A script gets the same 0 for no dispatcher, for arguments that do not parse and for an index
  // the dispatcher refuses.
  return dispatcher->SetConsoleName(index, name) ? One() : Zero();
}

PyObject* ZPyMessageDispatcher::Py_GetConsoleName(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int index = 0;
  if (!dispatcher || !ZPythonObject(args).ParseArgs("i", &index)) return Zero();
  // The lookup wants somewhere to store what it found, but only the name goes back to the script.
  int found = -1;
  const ZString name = dispatcher->GetConsoleName(index, &found);
  return ZPyBinding::Result(ZPythonObject(name.c_str()));
}

PyObject* ZPyMessageDispatcher::Py_SendMessage(PyObject*, PyObject* args) {
  ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher();
  int type = 0, code = 0;
  ZPythonObject argument1, argument2;
  // Both arguments are required, so a script with nothing to send passes None: (5, 0, None, None)
  // sends type 5, code 0.
  if (!dispatcher || !ZPythonObject(args).ParseArgs("iiOO", &type, &code, &argument1, &argument2)) return Zero();
  dispatcher->SendMessage(type, code, argument1, argument2);
  return One();
}
