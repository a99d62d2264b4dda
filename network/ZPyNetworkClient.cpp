/*
 * Lets Python scripts drive an engine network client. A name looked up on the script object is
 * found in a method table, and the function behind it fetches the bound client and forwards the
 * call, while the shared binding template makes, binds and frees the objects. A result of 1 means
 * that the call was passed on, not that the network operation succeeded.
 */
#include "network/ZPyNetworkClient.h"

#include "network/ZNetworkClient.h"
#include "network/ZPyLobbyBinding.h"
#include "platform/WhMessageBox.h"

namespace {

using Binding = ZPyLobbyBinding<ZNetworkClient>;

// The lookup goes through this table, so a method missing here does not exist for scripts. The row
// of nulls ends the table and must stay last.
PyMethodDef g_Methods[] = {
    {"CreateInnerData", ZPyNetworkClient::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyNetworkClient::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"ScanForAvailableServers", ZPyNetworkClient::Py_ScanForAvailableServers, METH_VARARGS, nullptr},
    {"ConnectToServer", ZPyNetworkClient::Py_ConnectToServer, METH_VARARGS, nullptr},
    {"PlayerIsReady", ZPyNetworkClient::Py_PlayerIsReady, METH_VARARGS, nullptr},
    {"SetGroupInvalid", ZPyNetworkClient::Py_SetGroupInvalid, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_Type;

// Runs before NewBound makes an object, so the type is set up on demand and not at program start.
// A false result makes NewBound return null.
bool ReadyType() { return ZPyBinding::InitType(g_Type, "NetworkClient", ZPyNetworkClient::Dealloc, ZPyNetworkClient::GetAttr); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

ZNetworkClient* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZNetworkClient>(self); }

} // namespace

PyObject* ZPyNetworkClient::NewBound(ZNetworkClient* client) { return Binding::NewBound(g_Type, ReadyType(), client); }

PyObject* ZPyNetworkClient::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_Methods, self, name); }

void ZPyNetworkClient::Dealloc(PyObject* self) { Binding::Dealloc(self); }

PyObject* ZPyNetworkClient::Py_CreateInnerData(PyObject* self, PyObject* args) { return Binding::CreateInnerData(self, args); }

PyObject* ZPyNetworkClient::Py_DeleteInnerData(PyObject* self, PyObject* args) { return Binding::DeleteInnerData(self, args); }

PyObject* ZPyNetworkClient::Py_ScanForAvailableServers(PyObject* self, PyObject*) {
  ZNetworkClient* client = InnerOf(self);
  if (client == nullptr) return Zero();
  client->ScanForAvailableServers();
  return One();
}

PyObject* ZPyNetworkClient::Py_ConnectToServer(PyObject* self, PyObject* args) {
  ZNetworkClient* client = InnerOf(self);
  int index = 0;
  // The binding is tested first, so an unbound object answers 0 whatever its arguments are.
  if (client == nullptr || !ZPythonObject(args).ParseArgs("i", &index)) return Zero();
  // A failed connection is shown to the player in the box and not told to the script, which still
  // receives 1.
  if (!client->ConnectToFound(index)) {
    ZLobbyHost* host = ZLobbyHost::Get();
    MessageBoxA(host != nullptr ? host->GetMainWindow() : nullptr, "Error connection", ZLobbyHost::Caption, MB_OK);
  }
  return One();
}

PyObject* ZPyNetworkClient::Py_PlayerIsReady(PyObject* self, PyObject* args) {
  ZNetworkClient* client = InnerOf(self);
  const char* character = nullptr;
  if (client == nullptr || !ZPythonObject(args).ParseArgs("s", &character)) return Zero();
  client->SendReady(character);
  return One();
}

PyObject* ZPyNetworkClient::Py_SetGroupInvalid(PyObject* self, PyObject*) {
  ZNetworkClient* client = InnerOf(self);
  if (client == nullptr) return Zero();
  client->SetGroupInvalid();
  return One();
}
