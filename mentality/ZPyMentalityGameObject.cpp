/*
 * Ties script objects to units through a type object of its own, which it also registers with the
 * processor type so that processor lookups accept units. NewBound adds a count to an existing
 * unit, while BindNew creates a unit and keeps its first count. Attribute lookup falls through to
 * the processor's, and Dealloc returns the one count.
 */
#include "mentality/ZPyMentalityGameObject.h"

#include "core/ZPyBinding.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"

namespace {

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

PyObject* ZPyMentalityGameObject::NewUnbound() {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_UnitType));
}

bool ZPyMentalityGameObject::BindNew(PyObject* self) {
  // The exact type matters because InnerOf casts without checking; an object of another script
  // type could hold something that is not a unit. An object that is already bound is refused, so
  // its unit is not lost.
  if (self == nullptr || Py_TYPE(self) != &g_UnitType || InnerOf(self) != nullptr) return false;
  ZMentalityGameObject* unit = new ZMentalityGameObject(); // its one count belongs to this object
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(unit);
  unit->PyObject = self; // the unit's holder keeps this object until the unit shuts down
  return true;
}

PyObject* ZPyMentalityGameObject::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{GetMethods(), nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyMentalityCommandProcessor::GetAttr(self, name);
}

void ZPyMentalityGameObject::Dealloc(PyObject* self) {
  ZMentalityGameObject* unit = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (unit != nullptr) {
    // Only a holder that still names this object is emptied; any other script object it may hold
    // stays. This must precede Release, which may delete the unit.
    if (unit->PyObject.GetObject() == self) unit->PyObject.Forget();
    unit->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

ZMentalityGameObject* ZPyMentalityGameObject::GetUnit(PyObject* object) {
  if (object == nullptr || Py_TYPE(object) != &g_UnitType) return nullptr;
  return InnerOf(object);
}
