// The glue shared by the Sound and Sound3D script types: a script object holds
// one reference on its sound resource, which points back at it without owning
// it. Methods answer the int 0 while the object is unbound or when the
// arguments do not parse (the error cleared), else what the method says.
#pragma once

#include "core/ZPyBinding.h"
#include "core/ZResource.h"

namespace ZPySoundHolder {

inline PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
inline PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
inline PyObject* None() { return ZPyBinding::Result(ZPythonObject::PyNone); }

// Unpacks the arguments; false (the error cleared) when they do not parse.
template <class... Out> bool Parse(PyObject* args, const char* format, Out*... out) {
  if (ZPythonObject(args).ParseArgs(format, out...)) return true;
  ZPyBinding::ClearError(1);
  return false;
}

// A new script object of the ready type bound to the resource (one reference added), or null.
inline PyObject* NewBound(PyTypeObject& type, ZResource* resource) {
  if (resource == nullptr) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(type);
  if (object == nullptr) return nullptr;
  object->Inner_p = resource;
  resource->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

// Lets go of the bound resource: it forgets this script object and loses its reference.
template <class Engine> void Unbind(PyObject* self) {
  Engine* engine = ZPyBinding::Inner<Engine>(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (engine == nullptr) return;
  engine->ForgetScriptObject();
  engine->Release();
}

// CreateInnerData: a new engine resource bound to this script object (an earlier one let go); int 1.
template <class Engine> PyObject* CreateInnerData(PyObject* self) {
  Unbind<Engine>(self);
  Engine* engine = Engine::Create(); // its first reference belongs to this script object
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = engine;
  engine->AttachScriptObject(self);
  return One();
}

template <class Engine> void Dealloc(PyObject* self) {
  Unbind<Engine>(self);
  Py_TYPE(self)->tp_free(self);
}

} // namespace ZPySoundHolder
