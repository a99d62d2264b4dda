/*
 * Exposes the dome shield to scripts by filling in the shared graph object templates: g_Type
 * handles the type, its module function and its lookup, while Binding reaches the shield behind a
 * script object and supplies the common answers. A script creates an object, gives it a shield
 * with CreateInnerData, sets its shape and material, then calls Build. Only the radius and the
 * subdivision level have argument handling of their own.
 */
#include "scene/script/ZPyDomainShield.h"

#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "scene/effects/ZDomainShield.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyGraphObjectBinding.h"

namespace {

using Binding = ZPyGraphObjectBinding<ZDomainShield>;

PyMethodDef g_DomainShieldMethods[] = {
    {"CreateInnerData", ZPyDomainShield::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"SetCenter", ZPyDomainShield::Py_SetCenter, METH_VARARGS, nullptr},
    {"SetRadius", ZPyDomainShield::Py_SetRadius, METH_VARARGS, nullptr},
    {"SetUpVector", ZPyDomainShield::Py_SetUpVector, METH_VARARGS, nullptr},
    {"SetRightVector", ZPyDomainShield::Py_SetRightVector, METH_VARARGS, nullptr},
    {"SetMaterial", ZPyDomainShield::Py_SetMaterial, METH_VARARGS, nullptr},
    {"SetSubdivLevel", ZPyDomainShield::Py_SetSubdivLevel, METH_VARARGS, nullptr},
    {"Build", ZPyDomainShield::Py_Build, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Kept apart from the method table because this function belongs to the module: it is called
// without a shield object and makes one.
PyMethodDef g_DomainShieldModuleFunctions[] = {
    {"DomainShield_CreateNew", ZPyDomainShield::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Scene methods taking a graph object take shields.
ZPyGraphObjectType<ZDomainShield> g_Type("DomainShield", g_DomainShieldMethods, g_DomainShieldModuleFunctions,
                                         ZPyDomainShield::Dealloc, ZPyDomainShield::GetAttr);

// A setter of three floats.
template <void (ZDomainShield::*Setter)(const ZVector3&)> PyObject* SetVector(PyObject* self, PyObject* args) {
  // Shared by the centre, up and right setters. The shield is touched only after all three numbers
  // have unpacked, so a failed call changes nothing.
  ZDomainShield* shield = Binding::InnerOf(self);
  double x = 0.0, y = 0.0, z = 0.0;
  if (shield == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &y, &z)) return Binding::Zero();
  (shield->*Setter)(ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  return Binding::One();
}

// One float argument; when it does not unpack the pending error is printed and cleared.
bool ParseFloat(PyObject* args, double* value) {
  if (ZPythonObject(args).ParseArgs("f", value)) return true;
  // The callers go on to answer 0, an ordinary result, and Python does not allow a result to be
  // returned while an error is still pending.
  ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
  return false;
}

} // namespace

void ZPyDomainShield::InitModule() { g_Type.InitModule(); }

PyObject* ZPyDomainShield::CreateNew(PyObject*, PyObject*) { return g_Type.CreateNew(); }

PyObject* ZPyDomainShield::NewBound(ZDomainShield* shield) { return g_Type.NewBound(shield); }

PyObject* ZPyDomainShield::GetAttr(PyObject* self, char* name) { return g_Type.GetAttr(self, name); }

void ZPyDomainShield::Dealloc(PyObject* self) { ZPyGraphObjectType<ZDomainShield>::Dealloc(self); }

// Asks g_Type rather than Binding, since the object may be of any script type here, whereas the
// methods below receive their own self.
ZDomainShield* ZPyDomainShield::GetShield(PyObject* object) { return g_Type.InnerOf(object); }

PyObject* ZPyDomainShield::Py_CreateInnerData(PyObject* self, PyObject*) { return Binding::CreateInnerData(self); }

PyObject* ZPyDomainShield::Py_SetCenter(PyObject* self, PyObject* args) {
  return SetVector<&ZDomainShield::SetCenter>(self, args);
}

PyObject* ZPyDomainShield::Py_SetRadius(PyObject* self, PyObject* args) {
  ZDomainShield* shield = Binding::InnerOf(self);
  double radius = 0.0;
  // An unbound object answers 0 before its arguments are parsed, so no script error is printed for
  // it.
  if (shield == nullptr || !ParseFloat(args, &radius)) return Binding::Zero();
  shield->SetRadius(static_cast<float>(radius));
  return Binding::One();
}

PyObject* ZPyDomainShield::Py_SetUpVector(PyObject* self, PyObject* args) {
  return SetVector<&ZDomainShield::SetUpVector>(self, args);
}

PyObject* ZPyDomainShield::Py_SetRightVector(PyObject* self, PyObject* args) {
  return SetVector<&ZDomainShield::SetRightVector>(self, args);
}

PyObject* ZPyDomainShield::Py_SetMaterial(PyObject* self, PyObject* args) { return Binding::SetMaterial(self, args); }

PyObject* ZPyDomainShield::Py_SetSubdivLevel(PyObject* self, PyObject* args) {
  ZDomainShield* shield = Binding::InnerOf(self);
  double level = 0.0;
  if (shield == nullptr || !ParseFloat(args, &level)) return Binding::Zero();
  // The level is read as a float, so scripts may pass whole or fractional numbers. 7.9 becomes 7,
  // 1.5 is cut to 1 and raised to 2, and 500 is held at 172.
  shield->SetSubdivLevel(ZDomainShield::LevelFromScript(level));
  return Binding::One();
}

PyObject* ZPyDomainShield::Py_Build(PyObject* self, PyObject*) {
  ZDomainShield* shield = Binding::InnerOf(self);
  if (shield == nullptr) return Binding::Zero();
  // Comes after the setters in a script, and again after later changes. The 1 that follows says
  // only that a shield was bound, as nothing is read back from Build.
  shield->Build();
  return Binding::One();
}
