/*
 * Lets Python scripts adjust an engine network server. The method table leads a script call to a
 * function that fetches the bound server, parses one integer and hands it to the matching setter,
 * while the shared binding template covers creation, unbinding and freeing. Nothing here checks
 * the range of a value.
 */
#include "network/ZPyNetworkServer.h"

#include "network/ZNetworkServer.h"
#include "network/ZPyLobbyBinding.h"

namespace {

using Binding = ZPyLobbyBinding<ZNetworkServer>;

// A new script method needs a row here as well as its function, and the row of nulls has to remain
// the last one.
PyMethodDef g_Methods[] = {
    {"CreateInnerData", ZPyNetworkServer::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyNetworkServer::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"SetPlayersCount", ZPyNetworkServer::Py_SetPlayersCount, METH_VARARGS, nullptr},
    {"SetMaxConnecting", ZPyNetworkServer::Py_SetMaxConnecting, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_Type;

// Evaluated on each NewBound call, before the template looks at the server pointer; when it fails
// no script object is made.
bool ReadyType() { return ZPyBinding::InitType(g_Type, "NetworkServer", ZPyNetworkServer::Dealloc, ZPyNetworkServer::GetAttr); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

// The int argument of a setter; false for a bad argument.
bool IntArgument(PyObject* args, int& value) { return ZPythonObject(args).ParseArgs("i", &value); }

} // namespace

PyObject* ZPyNetworkServer::NewBound(ZNetworkServer* server) { return Binding::NewBound(g_Type, ReadyType(), server); }

PyObject* ZPyNetworkServer::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_Methods, self, name); }

void ZPyNetworkServer::Dealloc(PyObject* self) { Binding::Dealloc(self); }

PyObject* ZPyNetworkServer::Py_CreateInnerData(PyObject* self, PyObject* args) { return Binding::CreateInnerData(self, args); }

PyObject* ZPyNetworkServer::Py_DeleteInnerData(PyObject* self, PyObject* args) { return Binding::DeleteInnerData(self, args); }

PyObject* ZPyNetworkServer::Py_SetPlayersCount(PyObject* self, PyObject* args) {
  ZNetworkServer* server = ZPyBinding::Inner<ZNetworkServer>(self);
  int value = 0;
  // Both conditions answer 0, so a script cannot tell an unbound object from a bad argument.
  if (server == nullptr || !IntArgument(args, value)) return Zero();
  server->SetPlayersCount(value);
  return One();
}

PyObject* ZPyNetworkServer::Py_SetMaxConnecting(PyObject* self, PyObject* args) {
  ZNetworkServer* server = ZPyBinding::Inner<ZNetworkServer>(self);
  int value = 0;
  if (server == nullptr || !IntArgument(args, value)) return Zero();
  server->SetMaxConnecting(value);
  return One();
}
