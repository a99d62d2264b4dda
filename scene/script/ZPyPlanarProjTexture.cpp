/*
 * Forwards script calls to a ground decal. The static g_Type holds the method table, the module
 * function and the Dealloc and GetAttr hooks; creation, binding and attribute lookup go through
 * it. The Py_ methods go through Binding, which turns the script object into its decal: a setter
 * then tests for null, unpacks its arguments, narrows numbers to float and calls the decal. A
 * script that starts from PlanarProjTexture_CreateNew has to call CreateInnerData before the other
 * methods have a decal to work on.
 */
#include "scene/script/ZPyPlanarProjTexture.h"

#include "core/ZPyBinding.h"
#include "render/ZMaterial.h"
#include "scene/effects/ZPlanarProjTexture.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyGraphObjectBinding.h"

namespace {

using Binding = ZPyGraphObjectBinding<ZPlanarProjTexture>;

// The all-null row ends the table and must stay last: a row added below it would not be found.
PyMethodDef g_PlanarProjTextureMethods[] = {
    {"CreateInnerData", ZPyPlanarProjTexture::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"SetTexture", ZPyPlanarProjTexture::Py_SetTexture, METH_VARARGS, nullptr},
    {"SetRect", ZPyPlanarProjTexture::Py_SetRect, METH_VARARGS, nullptr},
    {"GetMaterial", ZPyPlanarProjTexture::Py_GetMaterial, METH_VARARGS, nullptr},
    {"SetColor", ZPyPlanarProjTexture::Py_SetColor, METH_VARARGS, nullptr},
    {"SetRange", ZPyPlanarProjTexture::Py_SetRange, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_PlanarProjTextureModuleFunctions[] = {
    {"PlanarProjTexture_CreateNew", ZPyPlanarProjTexture::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// AddChild and the scene's rows take decals.
ZPyGraphObjectType<ZPlanarProjTexture> g_Type("PlanarProjTexture", g_PlanarProjTextureMethods,
                                              g_PlanarProjTextureModuleFunctions, ZPyPlanarProjTexture::Dealloc,
                                              ZPyPlanarProjTexture::GetAttr);

} // namespace

void ZPyPlanarProjTexture::InitModule() { g_Type.InitModule(); }

PyObject* ZPyPlanarProjTexture::CreateNew(PyObject*, PyObject*) { return g_Type.CreateNew(); }

PyObject* ZPyPlanarProjTexture::NewBound(ZPlanarProjTexture* decal) { return g_Type.NewBound(decal); }

PyObject* ZPyPlanarProjTexture::GetAttr(PyObject* self, char* name) { return g_Type.GetAttr(self, name); }

void ZPyPlanarProjTexture::Dealloc(PyObject* self) { ZPyGraphObjectType<ZPlanarProjTexture>::Dealloc(self); }

ZPlanarProjTexture* ZPyPlanarProjTexture::GetDecal(PyObject* object) { return g_Type.InnerOf(object); }

PyObject* ZPyPlanarProjTexture::Py_CreateInnerData(PyObject* self, PyObject*) { return Binding::CreateInnerData(self); }

PyObject* ZPyPlanarProjTexture::Py_SetTexture(PyObject* self, PyObject* args) {
  ZPlanarProjTexture* decal = Binding::InnerOf(self);
  const char* name = nullptr;
  // The null test comes first, so an unbound object answers 0 without its arguments being unpacked
  // at all.
  if (decal == nullptr || !ZPythonObject(args).ParseArgs("s", &name)) return Binding::Zero();
  decal->SetTexture(ZString(name));
  return Binding::One();
}

PyObject* ZPyPlanarProjTexture::Py_SetRect(PyObject* self, PyObject* args) {
  ZPlanarProjTexture* decal = Binding::InnerOf(self);
  // An "f" is unpacked into a double throughout these bindings and narrowed only at the call,
  // unlike Python's own PyArg_ParseTuple, where "f" fills a float. A new argument needs a double
  // here too.
  double x = 0.0, z = 0.0, width = 0.0, depth = 0.0;
  if (decal == nullptr || !ZPythonObject(args).ParseArgs("ffff", &x, &z, &width, &depth)) return Binding::Zero();
  decal->SetRect(static_cast<float>(x), static_cast<float>(z), static_cast<float>(width), static_cast<float>(depth));
  return Binding::One();
}

PyObject* ZPyPlanarProjTexture::Py_GetMaterial(PyObject* self, PyObject*) {
  ZPlanarProjTexture* decal = Binding::InnerOf(self);
  // A decal without a material answers 0 just as an unbound object does, so the answer alone does
  // not tell a script which of the two it met.
  if (decal == nullptr || decal->Material_p == nullptr) return Binding::Zero();
  return ZPyBinding::Result(decal->Material_p->GetPyObject());
}

PyObject* ZPyPlanarProjTexture::Py_SetColor(PyObject* self, PyObject* args) {
  ZPlanarProjTexture* decal = Binding::InnerOf(self);
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  if (decal == nullptr || !ZPythonObject(args).ParseArgs("ffff", &r, &g, &b, &a)) return Binding::Zero();
  decal->SetColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
  return Binding::One();
}

PyObject* ZPyPlanarProjTexture::Py_SetRange(PyObject* self, PyObject* args) {
  ZPlanarProjTexture* decal = Binding::InnerOf(self);
  double low = 0.0, high = 0.0;
  if (decal == nullptr || !ZPythonObject(args).ParseArgs("ff", &low, &high)) return Binding::Zero();
  decal->SetRange(static_cast<float>(low), static_cast<float>(high));
  return Binding::One();
}
