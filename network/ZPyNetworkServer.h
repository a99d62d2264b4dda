// The script type "NetworkServer". Script objects come from the engine server
// (GetPyObject); CreateInnerData binds a new, unhosted server that the game
// manager does not know, DeleteInnerData destroys only a server that
// CreateInnerData made (any other is only unbound). Methods answer the int 0
// while the object is unbound.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZNetworkServer;

class ZPyNetworkServer {
public:
  static PyObject* NewBound(ZNetworkServer* server);     // a new script object bound to the server, or null
  static PyObject* GetAttr(PyObject* self, char* name);  // method lookup
  static void Dealloc(PyObject* self);                   // frees the script object; a still bound server forgets it

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // 1
  static PyObject* Py_SetPlayersCount(PyObject* self, PyObject* args); // "i"; 1, 0 for a bad argument
  static PyObject* Py_SetMaxConnecting(PyObject* self, PyObject* args); // "i"; 1, 0 for a bad argument
};
