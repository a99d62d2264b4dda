/*
 * Gives a graph object its script object and tracks which script types stand for graph objects.
 * Binding stores the object's resource part and adds one count, which Dealloc gives back. A
 * successful ReadyType puts its type in a shared list, and GetGraphObject accepts a script object
 * only when its type is in that list.
 */
#include "scene/ZPyGraphObjectBase.h"

#include "core/ZPyBinding.h"
#include "core/ZPyResource.h"
#include "scene/ZGraphObjectBase.h"

#include <algorithm>
#include <vector>

namespace {

// The type's own methods arrive with the animation and scene-object bindings;
// until then every lookup ends in the Resource type's table.
PyMethodDef g_GraphObjectBaseMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_GraphObjectBaseType;

// The list is a function-local static, so it is built on first use, whichever script type
// registers first.
std::vector<PyTypeObject*>& GraphObjectTypes() {
  static std::vector<PyTypeObject*> types;
  return types;
}

bool ReadyType() {
  if (!ZPyBinding::InitType(g_GraphObjectBaseType, "GraphObjectBase", ZPyGraphObjectBase::Dealloc,
                            ZPyGraphObjectBase::GetAttr))
    return false;
  ZPyGraphObjectBase::RegisterType(&g_GraphObjectBaseType);
  return true;
}

// Script objects of graph objects point at the resource part, so that the
// Resource methods they fall back to read the same pointer.
ZGraphObjectBase* InnerOf(PyObject* self) {
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZGraphObjectBase*>(resource) : nullptr;
}

} // namespace

PyObject* ZPyGraphObjectBase::NewBound(ZGraphObjectBase* object) {
  if (object == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_GraphObjectBaseType);
  if (script == nullptr) return nullptr;
  script->Inner_p = static_cast<ZResource*>(object);
  object->AddRef();
  return reinterpret_cast<PyObject*>(script);
}

PyObject* ZPyGraphObjectBase::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_GraphObjectBaseMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyResource::GetAttr(self, name);
}

void ZPyGraphObjectBase::Dealloc(PyObject* self) {
  ZGraphObjectBase* object = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (object != nullptr) {
    // The link is cut on both sides before Release, because Release may drop the last count and
    // destroy the object.
    object->ForgetScriptObject();
    object->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

void ZPyGraphObjectBase::RegisterType(PyTypeObject* type) {
  std::vector<PyTypeObject*>& types = GraphObjectTypes();
  // ReadyType registers again on each NewBound, so the search keeps a type from being listed
  // twice.
  if (type != nullptr && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
}

ZGraphObjectBase* ZPyGraphObjectBase::GetGraphObject(PyObject* object) {
  if (object == nullptr) return nullptr;
  const std::vector<PyTypeObject*>& types = GraphObjectTypes();
  // The match is on the exact type: an object of a subtype that has not been registered itself
  // yields null.
  if (std::find(types.begin(), types.end(), Py_TYPE(object)) == types.end()) return nullptr;
  return InnerOf(object);
}
