/*
 * Gives Python scripts four types of particle modifier through one shared implementation indexed
 * by kind. A script gets an unbound object from a create function, CreateInnerData puts a modifier
 * of the matching class behind it, and the remaining methods unpack their arguments and forward
 * them to that modifier. Parallel arrays hold the type, name, method table and attribute function
 * of each kind, so their order must agree. The plain kind has no create function here and gets its
 * script objects through NewBound, while GetModifier turns a script object of any kind back into
 * its modifier.
 */
#include "scene/script/ZPySprayMod.h"

#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "scene/effects/ZSprayMod.h"
#include "scene/effects/ZSprayModDeflector.h"
#include "scene/effects/ZSprayModGravity.h"
#include "scene/effects/ZSprayModRotate.h"

namespace {

using P = PyObject*;

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* Int(long v) { return PyLong_FromLong(v); }

// Indexed by kind, like g_TypeNames, g_Tables and g_GetAttrs; a new kind needs an entry at the
// same position in each of them.
PyTypeObject g_Types[ZPySprayMod::KindCount];
const char* const g_TypeNames[ZPySprayMod::KindCount] = {"SprayMod", "SprayModDeflector", "SprayModGravity",
                                                         "SprayModRotate"};

// Script objects point at the resource part of their modifier.
ZSprayMod* InnerOf(P self) { return static_cast<ZSprayMod*>(ZPyBinding::Inner<ZResource>(self)); }

// An unchecked downcast. It holds because a method is found only through the table of its own
// type, and that table's CreateInnerData makes the matching class. NewBound must be given a kind
// that fits the modifier for the same reason.
template <class M> M* InnerAs(P self) { return static_cast<M*>(InnerOf(self)); }

// Lets go of the bound modifier: it forgets this script object and loses its reference.
void Unbind(P self) {
  ZSprayMod* modifier = InnerOf(self);
  // Cleared before Release so that nothing can reach a modifier being destroyed through this
  // object. The modifier forgets the script object while it is certain to exist, which after
  // Release it may not.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (modifier == nullptr) return;
  modifier->ForgetScriptObject();
  modifier->Release();
}

// Takes no reference; the caller must already own one or add it.
void Bind(P self, ZSprayMod* modifier) {
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = static_cast<ZResource*>(modifier);
}

// A fresh modifier for the script object; one bound before is let go first.
template <class M> P CreateInnerData(P self, P) {
  // Without this a second CreateInnerData call would overwrite Inner_p and lose the reference to
  // the earlier modifier.
  Unbind(self);
  M* modifier = new M(); // its one reference is this script object's
  Bind(self, modifier);
  modifier->AttachScriptObject(self);
  return One();
}

// Three floats read as a vector; false when they do not unpack.
bool Vector(P args, const char* format, ZVector3* out, int count) {
  // Room for the largest case, four vectors. The format must hold three "f" codes for each vector,
  // and a count other than 1, 3 or 4 ends in false with out untouched.
  double v[12] = {};
  bool ok = false;
  const ZPythonObject a(args);
  if (count == 1) ok = a.ParseArgs(format, &v[0], &v[1], &v[2]);
  if (count == 3) ok = a.ParseArgs(format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
  if (count == 4)
    ok = a.ParseArgs(format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
  if (!ok) return false;
  // Vector i takes the values from 3 * i onwards: with count 3 and the arguments 1 to 9, out[1]
  // becomes (4, 5, 6).
  for (int i = 0; i < count; ++i)
    out[i] = ZVector3(static_cast<float>(v[3 * i]), static_cast<float>(v[3 * i + 1]), static_cast<float>(v[3 * i + 2]));
  return true;
}

P Deflector_AddTriangle(P self, P args) {
  ZSprayModDeflector* d = InnerAs<ZSprayModDeflector>(self);
  ZVector3 c[3];
  if (d == nullptr || !Vector(args, "fffffffff", c, 3)) return Zero();
  d->AddTriangle(c[0], c[1], c[2]);
  return One();
}

// Answers the int the deflector returns, as AddPlane does, whereas AddTriangle answers a fixed 1.
P Deflector_AddQuad(P self, P args) {
  ZSprayModDeflector* d = InnerAs<ZSprayModDeflector>(self);
  ZVector3 c[4];
  if (d == nullptr || !Vector(args, "ffffffffffff", c, 4)) return Zero();
  return Int(d->AddQuad(c[0], c[1], c[2], c[3]));
}

P Deflector_AddPlane(P self, P args) {
  ZSprayModDeflector* d = InnerAs<ZSprayModDeflector>(self);
  ZVector3 c[3];
  if (d == nullptr || !Vector(args, "fffffffff", c, 3)) return Zero();
  return Int(d->AddPlane(c[0], c[1], c[2]));
}

// One body serves both SetAtten and SetSliding; the member function is chosen at compile time in
// the method table. A false from the deflector gives the same 0 as an unbound object.
template <bool (ZSprayModDeflector::*Set)(int, float)> P Deflector_SetShapeValue(P self, P args) {
  ZSprayModDeflector* d = InnerAs<ZSprayModDeflector>(self);
  int i = 0;
  double f = 0.0;
  if (d == nullptr || !ZPythonObject(args).ParseArgs("if", &i, &f)) return Zero();
  return (d->*Set)(i, static_cast<float>(f)) ? One() : Zero();
}

P Gravity_SetGravityVector(P self, P args) {
  ZSprayModGravity* g = InnerAs<ZSprayModGravity>(self);
  ZVector3 v;
  if (g == nullptr || !Vector(args, "fff", &v, 1)) return Zero();
  g->SetGravityVector(v.x, v.y, v.z);
  return One();
}

// The axis is passed on as given; it is not normalised here, and a zero vector is not turned away.
P Rotate_SetAxis(P self, P args) {
  ZSprayModRotate* r = InnerAs<ZSprayModRotate>(self);
  ZVector3 v;
  if (r == nullptr || !Vector(args, "fff", &v, 1)) return Zero();
  r->SetAxis(v.x, v.y, v.z);
  return One();
}

P Rotate_SetRotationVelocity(P self, P args) {
  ZSprayModRotate* r = InnerAs<ZSprayModRotate>(self);
  double degrees = 0.0;
  if (r == nullptr || !ZPythonObject(args).ParseArgs("f", &degrees)) return Zero();
  // Scripts give degrees and the modifier gets radians. The product is formed in double and then
  // narrowed; 180 gives about 3.141589, as the factor is very slightly below pi/180.
  r->SetRotationVelocity(static_cast<float>(degrees * 0.01745327181286282));
  return One();
}

PyMethodDef g_PlainMethods[] = {
    {"CreateInnerData", CreateInnerData<ZSprayMod>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_DeflectorMethods[] = {
    {"CreateInnerData", CreateInnerData<ZSprayModDeflector>, METH_VARARGS, nullptr},
    {"AddTriangle", Deflector_AddTriangle, METH_VARARGS, nullptr},
    {"AddQuad", Deflector_AddQuad, METH_VARARGS, nullptr},
    {"AddPlane", Deflector_AddPlane, METH_VARARGS, nullptr},
    {"SetAtten", Deflector_SetShapeValue<&ZSprayModDeflector::SetAtten>, METH_VARARGS, nullptr},
    {"SetSliding", Deflector_SetShapeValue<&ZSprayModDeflector::SetSliding>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_GravityMethods[] = {
    {"CreateInnerData", CreateInnerData<ZSprayModGravity>, METH_VARARGS, nullptr},
    {"SetGravityVector", Gravity_SetGravityVector, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_RotateMethods[] = {
    {"CreateInnerData", CreateInnerData<ZSprayModRotate>, METH_VARARGS, nullptr},
    {"SetAxis", Rotate_SetAxis, METH_VARARGS, nullptr},
    {"SetRotationVelocity", Rotate_SetRotationVelocity, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The order must follow the Kind values, because GetAttr picks the table by that index. A wrong
// order would let methods run on a modifier of another class.
PyMethodDef* const g_Tables[ZPySprayMod::KindCount] = {g_PlainMethods, g_DeflectorMethods, g_GravityMethods,
                                                       g_RotateMethods};

void Dealloc(P self) {
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

// Python passes an attribute function only the object and the name, so the kind is compiled in as
// K. Just this one table is searched, with no fallback to the rows of another type.
template <int K> P GetAttr(P self, char* name) { return ZPyBinding::FindMethod(g_Tables[K], self, name); }

const getattrfunc g_GetAttrs[ZPySprayMod::KindCount] = {GetAttr<0>, GetAttr<1>, GetAttr<2>, GetAttr<3>};

// Called again on each creation and module setup, so InitType has to accept a type that is already
// prepared.
bool ReadyType(int kind) {
  return ZPyBinding::InitType(g_Types[kind], g_TypeNames[kind], Dealloc, g_GetAttrs[kind]);
}

template <int K> P CreateNew(P, P) {
  // Failure is answered with null, Python's signal for an error, and not with the int 0 that the
  // methods use.
  if (!ReadyType(K)) return nullptr;
  return reinterpret_cast<P>(ZPyBinding::NewScriptObject(g_Types[K]));
}

PyMethodDef g_DeflectorFunctions[] = {
    {"SprayModDeflector_CreateNew", CreateNew<ZPySprayMod::Kind_Deflector>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_GravityFunctions[] = {
    {"SprayModGravity_CreateNew", CreateNew<ZPySprayMod::Kind_Gravity>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_RotateFunctions[] = {
    {"SprayModRotate_CreateNew", CreateNew<ZPySprayMod::Kind_Rotate>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void ZPySprayMod::InitDeflectorModule() {
  if (ReadyType(Kind_Deflector)) ZPyBinding::AddModuleFunctions(g_DeflectorFunctions);
}

void ZPySprayMod::InitGravityModule() {
  if (ReadyType(Kind_Gravity)) ZPyBinding::AddModuleFunctions(g_GravityFunctions);
}

void ZPySprayMod::InitRotateModule() {
  if (ReadyType(Kind_Rotate)) ZPyBinding::AddModuleFunctions(g_RotateFunctions);
}

// Three registrations for four kinds, since the plain one has no module function to add.
void ZPySprayMod::RegisterModuleSlots() {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_SprayModDeflector, &InitDeflectorModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_SprayModGravity, &InitGravityModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_SprayModRotate, &InitRotateModule);
}

PyObject* ZPySprayMod::NewBound(ZSprayMod* modifier, Kind kind) {
  if (modifier == nullptr || !ReadyType(kind)) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_Types[kind]);
  if (script == nullptr) return nullptr;
  Bind(reinterpret_cast<P>(script), modifier);
  // Added only after the script object was made, so a failure leaves the modifier's count alone.
  // The modifier's pointer back is not set here.
  modifier->AddRef();
  return reinterpret_cast<P>(script);
}

ZSprayMod* ZPySprayMod::GetModifier(PyObject* object) {
  if (object == nullptr) return nullptr;
  // Types are compared exactly, so each kind has to be tried in turn. Null comes back both for a
  // foreign object and for a modifier object that is still unbound.
  for (int k = 0; k < KindCount; ++k)
    if (Py_TYPE(object) == &g_Types[k] && PyType_HasFeature(&g_Types[k], Py_TPFLAGS_READY)) return InnerOf(object);
  return nullptr;
}
