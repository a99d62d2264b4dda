/*
 * Fronts a resource table with a script object that only borrows it. NewBound stores the pointer
 * without taking a count or telling the table, and Dealloc frees the script object alone. The
 * table therefore has to stay alive for as long as scripts can call the object's methods.
 */
#include "core/ZPyResourceTable.h"

#include "core/ZPyBinding.h"
#include "core/ZResourceTable.h"

namespace {

PyMethodDef g_ResourceTableMethods[] = {
    {"LoadResource", ZPyResourceTable::Py_LoadResource, METH_VARARGS, nullptr},
    {"AddFromTextFile", ZPyResourceTable::Py_AddFromTextFile, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_ResourceTableType;

bool ReadyType() {
  return ZPyBinding::InitType(g_ResourceTableType, "ResourceTable", ZPyResourceTable::Dealloc, ZPyResourceTable::GetAttr);
}

} // namespace

PyObject* ZPyResourceTable::NewBound(ZResourceTable* table) {
  if (table == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_ResourceTableType);
  if (object == nullptr) return nullptr;
  object->Inner_p = table;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyResourceTable::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_ResourceTableMethods, self, name); }

void ZPyResourceTable::Dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

PyObject* ZPyResourceTable::Py_LoadResource(PyObject* self, PyObject*) {
  if (ZPyBinding::Inner<ZResourceTable>(self) == nullptr) return ZPyBinding::Result(ZPythonObject::PyZero);
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

PyObject* ZPyResourceTable::Py_AddFromTextFile(PyObject* self, PyObject* args) {
  ZResourceTable* table = ZPyBinding::Inner<ZResourceTable>(self);
  if (table == nullptr) return ZPyBinding::Result(ZPythonObject::PyZero);
  const char* path = nullptr;
  // A call with ("a.txt",) is unwrapped to the string itself before parsing. The unwrapped holder
  // is gone after this line, but args still holds the string, so path stays valid for the call
  // below.
  if (!ZPyBinding::OldStyleArgs(args).ParseArgs("s", &path)) return ZPyBinding::Result(ZPythonObject::PyZero);
  table->AddFromTextFile(path);
  return ZPyBinding::Result(ZPythonObject::PyOne);
}
