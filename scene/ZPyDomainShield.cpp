/*
 * Lets Python scripts create and drive a ZDomainShield through the DomainShield type. InitModule
 * publishes the creation function, CreateNew makes a script object without handing it a shield,
 * and NewBound wraps a shield that already exists. The setters and Py_Build look the shield up
 * through Binding::InnerOf and answer Zero() when there is none or an argument is refused, One()
 * once the call is made.
 */
#include "scene/ZPyDomainShield.h"

#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "scene/ZDomainShield.h"
#include "scene/ZPyGraphObjectBase.h"
#include "scene/ZPyGraphObjectBinding.h"

namespace {

using Binding = ZPyGraphObjectBinding<ZDomainShield>;

// GetAttr searches this table by name, so a new script method needs a row here. The null row marks
// the end and must stay last.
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

PyMethodDef g_DomainShieldModuleFunctions[] = {
    {"DomainShield_CreateNew", ZPyDomainShield::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// One shared type object, filled in by ReadyType; GetShield recognises shields by its address.
PyTypeObject g_DomainShieldType;

// Called at the start of each path that needs the type, so none depends on InitModule having run
// first. Both calls inside are therefore repeated and must tolerate that.
bool ReadyType() {
  if (!ZPyBinding::InitType(g_DomainShieldType, "DomainShield", ZPyDomainShield::Dealloc, ZPyDomainShield::GetAttr))
    return false;
  ZPyGraphObjectBase::RegisterType(&g_DomainShieldType); // scene methods taking a graph object take shields
  return true;
}

// A setter of three floats.
template <void (ZDomainShield::*Setter)(const ZVector3&)> PyObject* SetVector(PyObject* self, PyObject* args) {
  // The setter is a template argument, so centre, up vector and right vector share this one body
  // while each still yields a plain function for the method table.
  ZDomainShield* shield = Binding::InnerOf(self);
  double x = 0.0, y = 0.0, z = 0.0;
  if (shield == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &y, &z)) return Binding::Zero();
  (shield->*Setter)(ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  return Binding::One();
}

// One float argument; when it does not unpack the pending error is printed and cleared.
bool ParseFloat(PyObject* args, double* value) {
  if (ZPythonObject(args).ParseArgs("f", value)) return true;
  ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
  return false;
}

} // namespace

void ZPyDomainShield::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_DomainShieldModuleFunctions);
}

PyObject* ZPyDomainShield::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_DomainShieldType));
}

PyObject* ZPyDomainShield::NewBound(ZDomainShield* shield) {
  if (!ReadyType()) return nullptr;
  return Binding::NewBound(g_DomainShieldType, shield);
}

PyObject* ZPyDomainShield::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_DomainShieldMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // A pending Python error ends the lookup here, so that the base class search does not run on top
  // of it. Only a name that is simply absent goes on to the base.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}

void ZPyDomainShield::Dealloc(PyObject* self) {
  // Unbinding has to come first, because it works on the object whose memory tp_free gives back.
  Binding::Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

ZDomainShield* ZPyDomainShield::GetShield(PyObject* object) {
  // The exact type is required, so an object of a derived type yields null too. The test must
  // precede InnerOf, which treats the object as a shield wrapper.
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_DomainShieldType) return nullptr;
  return Binding::InnerOf(object);
}

PyObject* ZPyDomainShield::Py_CreateInnerData(PyObject* self, PyObject*) { return Binding::CreateInnerData(self); }

PyObject* ZPyDomainShield::Py_SetCenter(PyObject* self, PyObject* args) {
  return SetVector<&ZDomainShield::SetCenter>(self, args);
}

PyObject* ZPyDomainShield::Py_SetRadius(PyObject* self, PyObject* args) {
  ZDomainShield* shield = Binding::InnerOf(self);
  double radius = 0.0;
  // The shield is tested first, so without one the argument is not parsed and no error is printed.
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

PyObject* ZPyDomainShield::Py_SetMaterial(PyObject* self, PyObject* args) {
  ZDomainShield* shield = Binding::InnerOf(self);
  ZMaterial* material = nullptr;
  // A null material is refused even when the argument itself was accepted, so a script cannot
  // clear the material this way and the shield keeps the one it had.
  if (shield == nullptr || !ZPyMaterialArgument(args, &material) || material == nullptr) return Binding::Zero();
  shield->SetMaterial(material);
  return Binding::One();
}

PyObject* ZPyDomainShield::Py_SetSubdivLevel(PyObject* self, PyObject* args) {
  ZDomainShield* shield = Binding::InnerOf(self);
  double level = 0.0;
  if (shield == nullptr || !ParseFloat(args, &level)) return Binding::Zero();
  // The level arrives as a floating-point number and goes through LevelFromScript, which keeps the
  // conversion rule with the shield class instead of here.
  shield->SetSubdivLevel(ZDomainShield::LevelFromScript(level));
  return Binding::One();
}

PyObject* ZPyDomainShield::Py_Build(PyObject* self, PyObject*) {
  ZDomainShield* shield = Binding::InnerOf(self);
  if (shield == nullptr) return Binding::Zero();
  // No result is taken from Build, so One() tells the script only that a shield was there and the
  // call was made.
  shield->Build();
  return Binding::One();
}
