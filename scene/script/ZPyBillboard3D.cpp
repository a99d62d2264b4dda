/*
 * Connects scripts to a sprite by way of g_Type, which handles creation, lookup and type checks,
 * while the methods reach the sprite itself through Binding. The static functions for these jobs
 * are thin forwards: g_Type is given Dealloc and GetAttr as its callbacks, and they lead back into
 * the shared template code.
 */
#include "scene/script/ZPyBillboard3D.h"

#include "core/ZPyBinding.h"
#include "scene/effects/ZBillboard3D.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyGraphObjectBinding.h"

namespace {

using Binding = ZPyGraphObjectBinding<ZBillboard3D>;

PyMethodDef g_Billboard3DMethods[] = {
    {"CreateInnerData", ZPyBillboard3D::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"SetSize", ZPyBillboard3D::Py_SetSize, METH_VARARGS, nullptr},
    {"SetColor", ZPyBillboard3D::Py_SetColor, METH_VARARGS, nullptr},
    {"SetMaterial", ZPyBillboard3D::Py_SetMaterial, METH_VARARGS, nullptr},
    {"SetMaterialByName", ZPyBillboard3D::Py_SetMaterialByName, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_Billboard3DModuleFunctions[] = {
    {"Billboard3D_CreateNew", ZPyBillboard3D::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Scene methods taking a graph object take sprites.
ZPyGraphObjectType<ZBillboard3D> g_Type("Billboard3D", g_Billboard3DMethods, g_Billboard3DModuleFunctions,
                                        ZPyBillboard3D::Dealloc, ZPyBillboard3D::GetAttr);

} // namespace

void ZPyBillboard3D::InitModule() { g_Type.InitModule(); }

PyObject* ZPyBillboard3D::CreateNew(PyObject*, PyObject*) { return g_Type.CreateNew(); }

PyObject* ZPyBillboard3D::NewBound(ZBillboard3D* sprite) { return g_Type.NewBound(sprite); }

PyObject* ZPyBillboard3D::GetAttr(PyObject* self, char* name) { return g_Type.GetAttr(self, name); }

// Called on the template class rather than on g_Type, since freeing needs nothing but the object
// itself.
void ZPyBillboard3D::Dealloc(PyObject* self) { ZPyGraphObjectType<ZBillboard3D>::Dealloc(self); }

ZBillboard3D* ZPyBillboard3D::GetBillboard3D(PyObject* object) { return g_Type.InnerOf(object); }

PyObject* ZPyBillboard3D::Py_CreateInnerData(PyObject* self, PyObject*) { return Binding::CreateInnerData(self); }

PyObject* ZPyBillboard3D::Py_SetSize(PyObject* self, PyObject* args) {
  ZBillboard3D* sprite = Binding::InnerOf(self);
  if (sprite == nullptr) return Binding::Zero();
  double width = 0.0, height = 0.0;
  // Both numbers must unpack before the sprite is touched; SetSize(2.0) alone leaves the old size
  // in place.
  if (ZPythonObject(args).ParseArgs("ff", &width, &height))
    sprite->SetSize(static_cast<float>(width), static_cast<float>(height));
  return Binding::One();
}

PyObject* ZPyBillboard3D::Py_SetColor(PyObject* self, PyObject* args) {
  ZBillboard3D* sprite = Binding::InnerOf(self);
  if (sprite == nullptr) return Binding::Zero();
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  // All four components are needed, so a call with only r, g and b keeps the old colour.
  if (ZPythonObject(args).ParseArgs("ffff", &r, &g, &b, &a))
    sprite->SetColor(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
  return Binding::One();
}

PyObject* ZPyBillboard3D::Py_SetMaterial(PyObject* self, PyObject* args) { return Binding::SetMaterial(self, args); }

PyObject* ZPyBillboard3D::Py_SetMaterialByName(PyObject* self, PyObject* args) {
  ZBillboard3D* sprite = Binding::InnerOf(self);
  const char* name = nullptr;
  if (sprite == nullptr || !ZPythonObject(args).ParseArgs("s", &name)) return Binding::Zero();
  // The scripts of the old and the new material may bind this script object to another sprite.
  sprite->AddRef();
  // Without the reference taken above, a rebinding during this call could drop the last one and
  // destroy the sprite while its own method is running.
  sprite->SetMaterialByName(ZString(name));
  // This may be the last reference, so sprite must not be used after it.
  sprite->Release();
  // The answer says only that the call was made; whether the name led to a material is not
  // reported.
  return Binding::One();
}
