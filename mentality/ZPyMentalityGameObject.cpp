#include "mentality/ZPyMentalityGameObject.h"

#include "core/ZPyBinding.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"

namespace {

// The type's own methods arrive with the unit bindings; until then every
// lookup ends in the processor's chain.
PyMethodDef g_UnitMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_UnitType;

bool ReadyType() {
  if (!ZPyBinding::InitType(g_UnitType, "MentalityGameObject", ZPyMentalityGameObject::Dealloc,
                            ZPyMentalityGameObject::GetAttr))
    return false;
  ZPyMentalityCommandProcessor::RegisterType(&g_UnitType);
  return true;
}

ZMentalityGameObject* InnerOf(PyObject* self) {
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZMentalityGameObject*>(resource) : nullptr;
}

} // namespace

PyObject* ZPyMentalityGameObject::NewBound(ZMentalityGameObject* unit) {
  if (unit == nullptr || !ReadyType()) return nullptr;
  PyObject* self = reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_UnitType));
  if (self == nullptr) return nullptr;
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(unit);
  unit->AddRef();
  return self;
}

PyObject* ZPyMentalityGameObject::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_UnitMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyMentalityCommandProcessor::GetAttr(self, name);
}

void ZPyMentalityGameObject::Dealloc(PyObject* self) {
  ZMentalityGameObject* unit = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (unit != nullptr) {
    if (unit->PyObject.GetObject() == self) unit->PyObject.Forget();
    unit->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

ZMentalityGameObject* ZPyMentalityGameObject::GetUnit(PyObject* object) {
  if (object == nullptr || Py_TYPE(object) != &g_UnitType) return nullptr;
  return InnerOf(object);
}
