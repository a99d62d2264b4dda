// The dispatcher's functions in "gamemodule". They work on the script dispatcher
// (the one that built "gamemodule"); a call whose arguments do not parse returns the
// int 0 and changes nothing.
#pragma once

#include "core/ZPyBinding.h"

class ZPyMessageDispatcher {
public:
  static PyMethodDef Methods[]; // the nine functions, ended by an empty row

  static PyObject* Py_RegisterMessageType(PyObject* self, PyObject* args); // (type, filter) -> 1
  static PyObject* Py_AddMessageHandler(PyObject* self, PyObject* args);   // (type, code, handler, extra) -> 1
  static PyObject* Py_RemoveMessageHandler(PyObject* self, PyObject* args); // (type, code, handler, extra) -> 1
  static PyObject* Py_NewConsole(PyObject* self, PyObject* args);          // () -> index of the new console
  static PyObject* Py_SetConsole(PyObject* self, PyObject* args);          // (index) -> previous index, the index, or -1
  static PyObject* Py_RemoveConsole(PyObject* self, PyObject* args);       // (index) -> 1
  static PyObject* Py_SetConsoleName(PyObject* self, PyObject* args);      // (index, name) -> 1, or 0 when out of range
  static PyObject* Py_GetConsoleName(PyObject* self, PyObject* args);      // (index) -> the name ("" when out of range)
  static PyObject* Py_SendMessage(PyObject* self, PyObject* args);         // (type, code, argument 1, argument 2) -> 1
};
