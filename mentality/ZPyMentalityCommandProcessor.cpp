/*
 * Ties Python script objects to command processors and finds the processor behind a script value.
 * NewBound adds a count to a processor that already exists, while BindNew takes over the first
 * count of a new one, so Dealloc can give back exactly one count in either case. Lookup by value
 * goes through a shared list of registered types, which other script types can join.
 */
#include "mentality/ZPyMentalityCommandProcessor.h"

#include "core/ZPyBinding.h"
#include "core/ZPyResource.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "scene/script/ZPyGraphObjectBase.h"

#include <algorithm>
#include <vector>

namespace {

PyTypeObject g_ProcessorType;

std::vector<PyTypeObject*>& ProcessorTypes() {
  static std::vector<PyTypeObject*> types;
  return types;
}

bool ReadyType() {
  if (!ZPyBinding::InitType(g_ProcessorType, "MentalityCommandProcessor", ZPyMentalityCommandProcessor::Dealloc,
                            ZPyMentalityCommandProcessor::GetAttr))
    return false;
  // NewUnbound comes through here for each new object, so the type is handed in again and again;
  // RegisterType keeps a single entry.
  ZPyMentalityCommandProcessor::RegisterType(&g_ProcessorType);
  ZPyGraphObjectBase::SetProcessorLookup(&ZPyMentalityCommandProcessor::GetPart); // SetMentalityPart takes units
  return true;
}

// Script objects point at the resource part, which the Resource methods read.
ZMentalityCommandProcessor* InnerOf(PyObject* self) {
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZMentalityCommandProcessor*>(resource) : nullptr;
}

} // namespace

PyObject* ZPyMentalityCommandProcessor::NewBound(ZMentalityCommandProcessor* processor) {
  if (processor == nullptr) return nullptr;
  PyObject* self = NewUnbound();
  if (self == nullptr) return nullptr;
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(processor);
  processor->AddRef();
  return self;
}

PyObject* ZPyMentalityCommandProcessor::NewUnbound() {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_ProcessorType));
}

bool ZPyMentalityCommandProcessor::BindNew(PyObject* self, ZMentalityCommandProcessor* processor) {
  // An object that is already bound is refused, because overwriting Inner_p would lose the first
  // processor without releasing its count.
  if (self == nullptr || processor == nullptr || InnerOf(self) != nullptr) return false;
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(processor);
  processor->AdoptScriptObject(self);
  return true;
}

PyObject* ZPyMentalityCommandProcessor::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{GetMethods(), nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // The Resource lookup runs only when nothing was found and no Python error is pending; otherwise
  // it would run on top of that error.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyResource::GetAttr(self, name);
}

void ZPyMentalityCommandProcessor::Dealloc(PyObject* self) {
  ZMentalityCommandProcessor* processor = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (processor != nullptr) {
    // This has to come before Release, which may delete the processor.
    processor->ScriptObjectGone(self);
    processor->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

void ZPyMentalityCommandProcessor::RegisterType(PyTypeObject* type) {
  std::vector<PyTypeObject*>& types = ProcessorTypes();
  if (type != nullptr && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
}

bool ZPyMentalityCommandProcessor::IsPlainObject(PyObject* object) {
  return object != nullptr && Py_TYPE(object) == &g_ProcessorType;
}

ZMentalityCommandProcessor* ZPyMentalityCommandProcessor::GetProcessor(PyObject* object) {
  if (object == nullptr) return nullptr;
  const std::vector<PyTypeObject*>& types = ProcessorTypes();
  // The type is checked before InnerOf reads the object as a ZPyScriptObject, since a foreign
  // Python object has no such layout. The match is exact, so a derived type must be registered
  // itself.
  if (std::find(types.begin(), types.end(), Py_TYPE(object)) == types.end()) return nullptr;
  return InnerOf(object);
}

ZUnitPart* ZPyMentalityCommandProcessor::GetPart(PyObject* object) { return GetProcessor(object); }
