/*
 * Each script method here fetches the group behind its script object, resolves its argument, and
 * answers the script's zero when either step fails, so a failed call needs no exception. A group
 * gets behind a script object in two ways: the script calls CreateInnerData, or the engine calls
 * NewBound. Dealloc undoes both with a single Release.
 */
#include "mentality/ZPyMentalityGroupObject.h"

#include "core/ZPyBinding.h"
#include "mentality/ZMentalityGroupObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"

namespace {

PyTypeObject g_GroupType;

// Inner_p is written as a ZResource pointer and read back as one before the downcast, so the
// address stays right wherever that base sits in the group.
ZMentalityGroupObject* InnerOf(PyObject* self) {
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZMentalityGroupObject*>(resource) : nullptr;
}

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

// The member named by the only argument: a bound mentality object, else null.
ZMentalityCommandProcessor* MemberArgument(PyObject* args) {
  ZPythonObject value;
  if (!ZPythonObject(args).ParseArgs("O", &value)) {
    ZPyBinding::ClearError(1);
    return nullptr;
  }
  return ZPyMentalityCommandProcessor::GetProcessor(value.GetObject());
}

// There is no AddRef here, unlike in NewBound: the script object owns the group it makes, and
// Dealloc's Release is the counterpart.
PyObject* Py_CreateInnerData(PyObject* self, PyObject*) {
  if (InnerOf(self) != nullptr) return One(); // already bound: the group stays
  ZMentalityGroupObject* group = new ZMentalityGroupObject();
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(group);
  group->AdoptScriptObject(self);
  return One();
}

PyObject* Py_AttachObject(PyObject* self, PyObject* args) {
  ZMentalityGroupObject* group = InnerOf(self);
  if (group == nullptr) return Zero();
  ZMentalityCommandProcessor* member = MemberArgument(args);
  if (member == nullptr) return Zero();
  return group->AttachObject(member) ? One() : Zero();
}

PyObject* Py_DetachObject(PyObject* self, PyObject* args) {
  ZMentalityGroupObject* group = InnerOf(self);
  if (group == nullptr) return Zero();
  ZMentalityCommandProcessor* member = MemberArgument(args);
  if (member == nullptr) return Zero();
  // One means that both objects were resolved; whether the member was in the group is not
  // reported.
  group->RemoveChild(member);
  return One();
}

PyObject* Py_GetChildsCount(PyObject* self, PyObject*) {
  ZMentalityGroupObject* group = InnerOf(self);
  if (group == nullptr) return Zero();
  return PyLong_FromLong(group->GetChildsCount());
}

PyObject* Py_GetChild(PyObject* self, PyObject* args) {
  ZMentalityGroupObject* group = InnerOf(self);
  if (group == nullptr) return Zero();
  int index = 0;
  if (!ZPythonObject(args).ParseArgs("i", &index)) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  ZMentalityCommandProcessor* child = group->GetChild(index);
  return child != nullptr ? ZPyBinding::Result(child->GetPyObject()) : Zero();
}

PyMethodDef g_GroupMethods[] = {
    {"CreateInnerData", Py_CreateInnerData, METH_VARARGS, nullptr},
    {"AttachObject", Py_AttachObject, METH_VARARGS, nullptr},
    {"DetachObject", Py_DetachObject, METH_VARARGS, nullptr},
    {"GetChildsCount", Py_GetChildsCount, METH_VARARGS, nullptr},
    {"GetChild", Py_GetChild, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

bool ReadyType() {
  if (!ZPyBinding::InitType(g_GroupType, "MentalityGroupObject", ZPyMentalityGroupObject::Dealloc,
                            ZPyMentalityGroupObject::GetAttr))
    return false;
  ZPyMentalityCommandProcessor::RegisterType(&g_GroupType);
  return true;
}

} // namespace

// The count is added last, so a null group, a failed type setup or a failed allocation returns
// null with the group's count untouched.
PyObject* ZPyMentalityGroupObject::NewBound(ZMentalityGroupObject* group) {
  if (group == nullptr || !ReadyType()) return nullptr;
  PyObject* self = reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_GroupType));
  if (self == nullptr) return nullptr;
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(group);
  group->AddRef();
  return self;
}

PyObject* ZPyMentalityGroupObject::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_GroupMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // Null without a pending error means the name is not in this table, and only then is the
  // processor's lookup tried; a pending error goes straight back to the caller.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyMentalityCommandProcessor::GetAttr(self, name);
}

void ZPyMentalityGroupObject::Dealloc(PyObject* self) {
  ZMentalityGroupObject* group = InnerOf(self);
  // The link is cut first, so code run by the next two calls finds an unbound object.
  // ScriptObjectGone must precede Release, which may drop the last count and destroy the group.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (group != nullptr) {
    group->ScriptObjectGone(self);
    group->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

ZMentalityGroupObject* ZPyMentalityGroupObject::GetGroup(PyObject* object) {
  // The type must match exactly, so an object of a derived type yields null.
  if (object == nullptr || Py_TYPE(object) != &g_GroupType) return nullptr;
  return InnerOf(object);
}
