// Helpers of the script types whose script object owns one reference of its
// graph object (bones, textured lines): the object keeps the script object as
// its own without owning it, and forgets it when the script object goes.
// Script objects of graph objects point at the resource part, like every
// graph object's.
#pragma once

#include "core/ZPyBinding.h"
#include "core/ZPythonObject.h"
#include "scene/mesh/ZGraphObjectBase.h"

namespace ZPyBoundObject {

template <class T> T* InnerOf(PyObject* self) { // the bound object, or null
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<T*>(static_cast<ZGraphObjectBase*>(resource)) : nullptr;
}

inline void Bind(PyObject* self, ZGraphObjectBase* object) { // points the script object at the object (no count)
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = object != nullptr ? static_cast<ZResource*>(object) : nullptr;
}

inline void Unbind(PyObject* self) { // the bound object forgets this script object and loses its reference
  ZGraphObjectBase* object = InnerOf<ZGraphObjectBase>(self);
  Bind(self, nullptr);
  if (object == nullptr) return;
  object->ForgetScriptObject();
  object->Release();
}

inline PyObject* NewBound(PyTypeObject& type, ZGraphObjectBase* object) { // a new script object holding one reference, or null
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(type);
  if (script == nullptr) return nullptr;
  Bind(reinterpret_cast<PyObject*>(script), object);
  object->AddRef();
  return reinterpret_cast<PyObject*>(script);
}

inline void BindNew(PyObject* self, ZGraphObjectBase* fresh) { // CreateInnerData: the fresh object's one reference becomes the script object's
  Unbind(self);
  Bind(self, fresh);
  fresh->AttachScriptObject(self);
}

} // namespace ZPyBoundObject
