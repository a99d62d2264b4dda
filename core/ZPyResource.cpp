/*
 * Fronts a reference-counted resource with a script object that holds one of its counts. The count
 * is taken either by NewBound, for an existing resource, or by CreateInnerData, which makes a new
 * one. No method unbinds the object, so a bound one keeps its resource until Dealloc gives the
 * count back.
 */
#include "core/ZPyResource.h"

#include "core/ZPyBinding.h"
#include "core/ZResource.h"

namespace {

PyMethodDef g_ResourceMethods[] = {
    {"CreateInnerData", ZPyResource::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"GetClassId", ZPyResource::Py_GetClassId, METH_VARARGS, nullptr},
    {"SetName", ZPyResource::Py_SetName, METH_VARARGS, nullptr},
    {"GetName", ZPyResource::Py_GetName, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_ResourceType;

bool ReadyType() { return ZPyBinding::InitType(g_ResourceType, "Resource", ZPyResource::Dealloc, ZPyResource::GetAttr); }

ZResource* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZResource>(self); }

} // namespace

PyObject* ZPyResource::NewBound(ZResource* resource) {
  if (resource == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_ResourceType);
  if (object == nullptr) return nullptr;
  object->Inner_p = resource;
  // Matches the Release in Dealloc: a resource with count 1 goes to 2 here and back to 1 when the
  // script object dies. AttachScriptObject is not called here, so that side of the link is left to
  // the caller.
  resource->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyResource::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_ResourceMethods, self, name); }

void ZPyResource::Dealloc(PyObject* self) {
  ZResource* resource = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (resource != nullptr) {
    // Must come before Release, which may give up the last count and leave the resource unusable.
    resource->ForgetScriptObject();
    resource->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyResource::Py_CreateInnerData(PyObject* self, PyObject*) {
  // A bound object keeps its resource: rebinding would strand the old one's count
  // and leave it pointing at a script object that fronts another resource.
  if (InnerOf(self) != nullptr) return ZPyBinding::Result(ZPythonObject::PyZero);
  ZResource* resource = new ZResource(); // its one count belongs to the script object
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = resource;
  resource->AttachScriptObject(self);
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

PyObject* ZPyResource::Py_GetClassId(PyObject* self, PyObject*) {
  ZResource* resource = InnerOf(self);
  if (resource == nullptr) return ZPyBinding::Result(ZPythonObject::PyZero);
  return PyLong_FromLong(resource->GetClassId());
}

PyObject* ZPyResource::Py_SetName(PyObject* self, PyObject* args) {
  ZResource* resource = InnerOf(self);
  if (resource == nullptr) return ZPyBinding::Result(ZPythonObject::PyZero);
  const char* name = nullptr;
  if (!ZPythonObject(args).ParseArgs("s", &name)) {
    // Prints and clears the parse error, because the interpreter raises SystemError when a
    // function returns a value with an error still pending.
    ZPyBinding::ClearError(1);
    return ZPyBinding::Result(ZPythonObject::PyZero);
  }
  resource->SetName(ZString(name));
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

PyObject* ZPyResource::Py_GetName(PyObject* self, PyObject*) {
  ZResource* resource = InnerOf(self);
  // An unbound object gives the int 0, which a script can tell from an empty name, a string.
  if (resource == nullptr) return ZPyBinding::Result(ZPythonObject::PyZero);
  return ZPyBinding::Result(ZPythonObject(resource->GetName().c_str()));
}
