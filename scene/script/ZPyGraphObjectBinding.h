// What the script types of scene objects made by scripts share: their script
// objects point at the resource part of the graph object (like every graph
// object's, so that the GraphObjectBase and Resource methods read the same
// pointer); a bound script object owns one reference of its object, which keeps
// it as its script object without owning it; CreateInnerData lets an earlier
// object go before it binds a new one.
#pragma once

#include "core/ZPyBinding.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/script/ZPyGraphObjectBase.h"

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
  static PyObject* SetMaterial(PyObject* self, PyObject* args); // "O" bound Material set on the object; 1, else 0
};

// The type record of such a script type whose objects stand for graph objects
// to the scene's methods, with what every one of them does the same way: ready
// once, "<Type>_CreateNew" added to "gamemodule", lookup in its own table and
// then GraphObjectBase's, and the object let go with its script object. The
// type's own dealloc and getattr functions are the record's, and call these.
template <class T> class ZPyGraphObjectType {
  using Binding = ZPyGraphObjectBinding<T>;

public:
  constexpr ZPyGraphObjectType(const char* name, PyMethodDef* methods, PyMethodDef* moduleFunctions, destructor dealloc,
                               getattrfunc getattr)
      : Name(name), Methods_p(methods), ModuleFunctions_p(moduleFunctions), Dealloc_p(dealloc), GetAttr_p(getattr) {}

  bool Ready() { // readies the record and registers it as a graph object type; false when it cannot be readied
    if (!ZPyBinding::InitType(Type, Name, Dealloc_p, GetAttr_p)) return false;
    ZPyGraphObjectBase::RegisterType(&Type);
    return true;
  }
  void InitModule() { // adds the module functions to "gamemodule" once the record is ready
    if (Ready()) ZPyBinding::AddModuleFunctions(ModuleFunctions_p);
  }
  PyObject* CreateNew() { // a new unbound script object, or null
    if (!Ready()) return nullptr;
    return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(Type));
  }
  PyObject* NewBound(T* object) { // a new script object bound to the object (one reference added), or null
    if (!Ready()) return nullptr;
    return Binding::NewBound(Type, object);
  }
  PyObject* GetAttr(PyObject* self, char* name) const { // own table, then GraphObjectBase's lookup
    const ZPyMethodChain chain{Methods_p, nullptr};
    PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
    if (found != nullptr || PyErr_Occurred()) return found;
    return ZPyGraphObjectBase::GetAttr(self, name);
  }
  static void Dealloc(PyObject* self) { // the object forgets the script object and loses its reference
    Binding::Unbind(self);
    Py_TYPE(self)->tp_free(self);
  }
  T* InnerOf(PyObject* object) { // the object of a bound script object of this type, null for anything else
    if (object == nullptr || !Ready() || Py_TYPE(object) != &Type) return nullptr;
    return Binding::InnerOf(object);
  }

private:
  const char* Name;
  PyMethodDef* Methods_p;
  PyMethodDef* ModuleFunctions_p;
  destructor Dealloc_p;
  getattrfunc GetAttr_p;
  PyTypeObject Type{};
};

// The one argument of a material setter: true when it is a Material script
// object, with its material in out (null for an unbound one); false for a
// material being destroyed (its DestMaterial runs), which nothing may take.
inline bool ZPyMaterialArgument(PyObject* args, ZMaterial** out) {
  ZPythonObject object;
  if (!ZPythonObject(args).ParseArgs("O", &object) || !ZPyMaterial::IsMaterialObject(object.GetObject())) return false;
  *out = ZPyMaterial::GetMaterial(object.GetObject());
  return ZMaterial::CanAttach(*out);
}

template <class T> PyObject* ZPyGraphObjectBinding<T>::SetMaterial(PyObject* self, PyObject* args) {
  T* object = InnerOf(self);
  ZMaterial* material = nullptr;
  if (object == nullptr || !ZPyMaterialArgument(args, &material) || material == nullptr) return Zero();
  object->SetMaterial(material);
  return One();
}
