// What the script types of scene objects made by scripts share: their script
// objects point at the resource part of the graph object (like every graph
// object's, so that the GraphObjectBase and Resource methods read the same
// pointer); a bound script object owns one reference of its object, which keeps
// it as its script object without owning it; CreateInnerData lets an earlier
// object go before it binds a new one.
#pragma once

#include "core/ZPyBinding.h"
#include "render/ZPyMaterial.h"
#include "scene/ZGraphObjectBase.h"

class ZMaterial;

template <class T> struct ZPyGraphObjectBinding {
  static T* InnerOf(PyObject* self) { // the bound object, or null
    ZResource* resource = ZPyBinding::Inner<ZResource>(self);
    return resource != nullptr ? static_cast<T*>(static_cast<ZGraphObjectBase*>(resource)) : nullptr;
  }
  static void Bind(PyObject* self, T* object) { // points the script object at the object (no reference taken)
    reinterpret_cast<ZPyScriptObject*>(self)->Inner_p =
        object != nullptr ? static_cast<ZResource*>(static_cast<ZGraphObjectBase*>(object)) : nullptr;
  }
  static void Unbind(PyObject* self) { // the bound object forgets the script object and loses its reference
    T* object = InnerOf(self);
    Bind(self, nullptr);
    if (object == nullptr) return;
    object->ForgetScriptObject();
    object->Release();
  }
  static PyObject* CreateInnerData(PyObject* self) { // a new object bound, an earlier one let go first; int 1
    Unbind(self);
    T* object = new T(); // its one reference is this script object's
    Bind(self, object);
    object->AttachScriptObject(self);
    return One();
  }
  static PyObject* NewBound(PyTypeObject& type, T* object) { // a new script object of a ready type bound to the object (one reference added)
    if (object == nullptr) return nullptr;
    ZPyScriptObject* script = ZPyBinding::NewScriptObject(type);
    if (script == nullptr) return nullptr;
    Bind(reinterpret_cast<PyObject*>(script), object);
    object->AddRef();
    return reinterpret_cast<PyObject*>(script);
  }
  static PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
  static PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
};

// The one argument of a material setter: true when it is a Material script
// object, with its material in out (null for an unbound one).
inline bool ZPyMaterialArgument(PyObject* args, ZMaterial** out) {
  ZPythonObject object;
  if (!ZPythonObject(args).ParseArgs("O", &object) || !ZPyMaterial::IsMaterialObject(object.GetObject())) return false;
  *out = ZPyMaterial::GetMaterial(object.GetObject());
  return true;
}
