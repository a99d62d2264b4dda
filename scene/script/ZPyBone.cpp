/*
 * Gives a skeleton's bone its script type: the type is set up on demand, a new script object is
 * tied to a bone with one reference, and names the one-row table lacks go on to the graph object
 * lookup.
 */
#include "scene/script/ZPyBone.h"

#include "scene/mesh/ZBone.h"
#include "scene/script/ZPyBoundObject.h"
#include "scene/script/ZPyGraphObjectBase.h"

namespace {

PyTypeObject g_BoneType;

bool ReadyType() {
  if (!ZPyBinding::InitType(g_BoneType, "Bone", ZPyBone::Dealloc, ZPyBone::GetAttr)) return false;
  // Runs only once the type is set up, and again on each later call of NewBound.
  ZPyGraphObjectBase::RegisterType(&g_BoneType);
  return true;
}

PyObject* Py_CreateInnerData(PyObject* self, PyObject*) {
  ZPyBoundObject::BindNew(self, new ZBone());
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

PyMethodDef g_BoneMethods[] = {
    {"CreateInnerData", Py_CreateInnerData, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyObject* ZPyBone::NewBound(ZBone* bone) {
  if (bone == nullptr || !ReadyType()) return nullptr;
  return ZPyBoundObject::NewBound(g_BoneType, bone);
}

PyObject* ZPyBone::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_BoneMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // A pending error ends the search here, so the second lookup never runs on top of it.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}

void ZPyBone::Dealloc(PyObject* self) {
  ZPyBoundObject::Unbind(self);
  Py_TYPE(self)->tp_free(self);
}
