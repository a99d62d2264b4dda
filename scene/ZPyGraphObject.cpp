/*
 * Binds a mesh to a script object by storing the mesh's resource part and adding one count, and
 * answers attribute lookups by trying the mesh table before handing over to the base type's
 * lookup.
 */
#include "scene/ZPyGraphObject.h"

#include "core/ZPyBinding.h"
#include "scene/ZGraphObject.h"
#include "scene/ZPyGraphObjectBase.h"

namespace {

// The mesh methods come with the scene-object script types; until then the
// lookup goes on to GraphObjectBase.
PyMethodDef g_GraphObjectMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_GraphObjectType;

bool ReadyType() {
  if (!ZPyBinding::InitType(g_GraphObjectType, "GraphObject", ZPyGraphObjectBase::Dealloc, ZPyGraphObject::GetAttr))
    return false;
  ZPyGraphObjectBase::RegisterType(&g_GraphObjectType);
  return true;
}

} // namespace

PyObject* ZPyGraphObject::NewBound(ZGraphObject* object) {
  if (object == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_GraphObjectType);
  if (script == nullptr) return nullptr;
  script->Inner_p = static_cast<ZResource*>(object);
  object->AddRef();
  return reinterpret_cast<PyObject*>(script);
}

PyObject* ZPyGraphObject::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_GraphObjectMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // A null without a Python error only means that no row matched, so the lookup goes on; a pending
  // error is passed up as it is.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}
