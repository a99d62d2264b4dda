#include "render/ZPyTCModScale.h"

#include "core/ZPyBinding.h"
#include "render/ZTCModScale.h"

namespace {

PyMethodDef g_TCModScaleMethods[] = {
    {"CreateInnerData", ZPyTCModScale::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"Set", ZPyTCModScale::Py_Set, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_TCModScaleType;

bool ReadyType() {
  return ZPyBinding::InitType(g_TCModScaleType, "TCModScale", ZPyTCModScale::Dealloc, ZPyTCModScale::GetAttr);
}

ZTCModScale* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZTCModScale>(self); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

// Lets go of the bound modifier. A modifier whose holder is this object belongs
// to its passes: while deallocating it only forgets the object, otherwise its
// holder drops its reference (the caller still holds one). A modifier made by
// CreateInnerData is held by this object alone and is released.
void Unbind(PyObject* self, bool deallocating) {
  ZTCModScale* modifier = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (modifier == nullptr) return;
  if (modifier->ScriptObject.GetObject() != self) {
    modifier->Release();
    return;
  }
  if (deallocating)
    modifier->ScriptObject.Forget();
  else
    modifier->ScriptObject.Clear();
}

PyObject* MakeObject(ZTCModScale* modifier) { return ZPyTCModScale::NewBound(modifier); }

} // namespace

void ZPyTCModScale::InstallMaker() { ZTCModScale::SetScriptObjectMaker(&MakeObject); }

PyObject* ZPyTCModScale::NewBound(ZTCModScale* modifier) {
  if (modifier == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_TCModScaleType);
  if (object == nullptr) return nullptr;
  object->Inner_p = modifier;
  return reinterpret_cast<PyObject*>(object);
}

ZTCModScale* ZPyTCModScale::FromObject(PyObject* object) {
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_TCModScaleType) return nullptr;
  return InnerOf(object);
}

PyObject* ZPyTCModScale::GetAttr(PyObject* self, char* name) {
  return ZPyBinding::FindMethod(g_TCModScaleMethods, self, name);
}

void ZPyTCModScale::Dealloc(PyObject* self) {
  Unbind(self, true);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyTCModScale::Py_CreateInnerData(PyObject* self, PyObject*) {
  Unbind(self, false);
  // Factors 1, 1 until Set; the creator's reference belongs to this object.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = new ZTCModScale();
  return One();
}

PyObject* ZPyTCModScale::Py_Set(PyObject* self, PyObject* args) {
  ZTCModScale* modifier = InnerOf(self);
  if (modifier == nullptr) return Zero();
  double u = 0.0, v = 0.0;
  if (!ZPythonObject(args).ParseArgs("ff", &u, &v)) {
    ZPyBinding::ClearError(0);
    return Zero();
  }
  modifier->Set(static_cast<float>(u), static_cast<float>(v));
  return One();
}
