// The script type "NetworkClient". Script objects come from the engine client
// (GetPyObject, the game module's CreateNetworkClient); CreateInnerData binds a
// new client that is neither initialised nor listed, DeleteInnerData destroys
// only a client that CreateInnerData made (any other is only unbound). Methods
// answer the int 0 while the object is unbound.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZNetworkClient;

class ZPyNetworkClient {
public:
  static PyObject* NewBound(ZNetworkClient* client);     // a new script object bound to the client, or null
  static PyObject* GetAttr(PyObject* self, char* name);  // method lookup
  static void Dealloc(PyObject* self);                   // frees the script object; a still bound client forgets it

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);       // 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args);       // 1
  static PyObject* Py_ScanForAvailableServers(PyObject* self, PyObject* args); // 1
  static PyObject* Py_ConnectToServer(PyObject* self, PyObject* args);       // "i": entry i of the found list (newest first); "Error connection" on failure; 1, 0 for a bad argument
  static PyObject* Py_PlayerIsReady(PyObject* self, PyObject* args);         // "s"; 1, 0 for a bad argument
  static PyObject* Py_SetGroupInvalid(PyObject* self, PyObject* args);       // 1
};
