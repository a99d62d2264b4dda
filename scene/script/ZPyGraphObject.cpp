#include "scene/script/ZPyGraphObject.h"

#include "core/ZBox3.h"
#include "core/ZPyBinding.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyGraphObjectBase.h"

#include <cmath>

namespace {

PyTypeObject g_GraphObjectType;

bool ReadyType() {
  if (!ZPyBinding::InitType(g_GraphObjectType, "GraphObject", ZPyGraphObject::Dealloc, ZPyGraphObject::GetAttr))
    return false;
  ZPyGraphObjectBase::RegisterType(&g_GraphObjectType);
  return true;
}

// Mesh script objects point at the resource part, like every graph object's.
ZGraphObject* InnerOf(PyObject* self) {
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZGraphObject*>(static_cast<ZGraphObjectBase*>(resource)) : nullptr;
}

void Bind(PyObject* self, ZGraphObject* mesh) {
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = mesh != nullptr ? static_cast<ZResource*>(mesh) : nullptr;
}

// Lets go of the bound mesh: it forgets this script object and loses its reference.
void Unbind(PyObject* self) {
  ZGraphObject* mesh = InnerOf(self);
  Bind(self, nullptr);
  if (mesh == nullptr) return;
  mesh->ForgetScriptObject();
  mesh->Release();
}

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* None() { return ZPyBinding::Result(ZPythonObject::PyNone); }

// A material left with no holder under the setter's walk (a DestMaterial that
// emptied the slot) has its freeing pending: it is never wrapped again.
PyObject* MaterialObject(ZMaterial* material) {
  return material != nullptr && !material->IsDead() ? ZPyBinding::Result(material->GetPyObject()) : nullptr;
}

bool IsVertex(ZGraphObject& mesh, int i) { return i >= 0 && i < mesh.GetNumbefOfVerts(); }

PyObject* Py_CreateInnerData(PyObject* self, PyObject*) {
  Unbind(self);
  ZGraphObject* mesh = new ZGraphObject(); // its one reference is this script object's
  Bind(self, mesh);
  mesh->AttachScriptObject(self);
  return One();
}

PyObject* Py_SetMaterial(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  const char* oldName = nullptr;
  const char* newName = nullptr;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("ss", &oldName, &newName)) return Zero();
  // The binding is a walk: a mesh the new material's InitMaterial lets go of (it may
  // bind this script object to another mesh) is freed when it ends, and the old
  // material's DestMaterial runs then, after the new one is wrapped.
  PyObject* result = MaterialObject(mesh->SetMaterial(ZString(oldName), ZString(newName)));
  return result != nullptr ? result : Zero();
}

PyObject* Py_SetMaterialPtr(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  const char* name = nullptr;
  ZPythonObject object;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("sO", &name, &object)) return Zero();
  if (!ZPyMaterial::IsMaterialObject(object.GetObject())) return Zero();
  ZMaterial* material = ZPyMaterial::GetMaterial(object.GetObject());
  if (!ZMaterial::CanAttach(material)) return Zero(); // being destroyed
  if (material == nullptr) {
    // A Material object without its engine material leaves the sub-mesh without one.
    const bool named = mesh->GetMaterialByName(ZString(name)) != nullptr;
    mesh->SetMaterialPtr(ZString(name), nullptr);
    return named ? One() : None();
  }
  // The old material's DestMaterial runs when the binding's walk ends, after the new one is wrapped.
  PyObject* result = MaterialObject(mesh->SetMaterialPtr(ZString(name), material));
  return result != nullptr ? result : None();
}

PyObject* Py_GetMaterialByName(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  const char* name = nullptr;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("s", &name)) return Zero();
  PyObject* result = MaterialObject(mesh->GetMaterialByName(ZString(name)));
  return result != nullptr ? result : Zero();
}

bool IsSubMesh(ZGraphObject& mesh, int i) { return i >= 0 && i < mesh.GetNumberOfSubs(); }

PyObject* Py_SetMeshMaterial(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  int index = 0;
  ZPythonObject object;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("iO", &index, &object) || !IsSubMesh(*mesh, index)) return Zero();
  // None, or a Material object without its engine material, leaves the sub-mesh without one.
  if (!object.IsNone() && !ZPyMaterial::IsMaterialObject(object.GetObject())) return Zero();
  ZMaterial* material = object.IsNone() ? nullptr : ZPyMaterial::GetMaterial(object.GetObject());
  if (!ZMaterial::CanAttach(material)) return Zero(); // being destroyed
  // The old material's DestMaterial runs when the binding's walk ends, after the new one is wrapped.
  mesh->SetMeshMaterial(index, material);
  PyObject* result = MaterialObject(material);
  return result != nullptr ? result : One();
}

PyObject* Py_GetMeshMaterial(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  int index = 0;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("i", &index) || !IsSubMesh(*mesh, index)) return Zero();
  PyObject* result = MaterialObject(mesh->GetMeshMaterial(index));
  return result != nullptr ? result : None();
}

PyObject* Py_GetNumberOfVerts(PyObject* self, PyObject*) {
  ZGraphObject* mesh = InnerOf(self);
  return mesh != nullptr ? PyLong_FromLong(mesh->GetNumbefOfVerts()) : Zero();
}

PyObject* Py_GetVertexPosition(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  int i = 0;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("i", &i) || !IsVertex(*mesh, i)) return Zero();
  const ZVector3 p = mesh->GetVertexPosition(i);
  ZPythonObject list;
  list.BuildList("fff", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
  return ZPyBinding::Result(list);
}

PyObject* Py_SetVertexPosition(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  int i = 0;
  double x = 0.0, y = 0.0, z = 0.0;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("ifff", &i, &x, &y, &z) || !IsVertex(*mesh, i)) return Zero();
  mesh->SetVertexPosition(i, ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  return One();
}

PyObject* Py_GetVertexColor(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  int i = 0;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("i", &i) || !IsVertex(*mesh, i)) return Zero();
  const std::uint32_t c = mesh->GetVertexColor(i);
  // Packed 0xAABBGGRR.
  const auto channel = [c](int shift) { return static_cast<double>((c >> shift) & 0xFFu) / 255.0; };
  ZPythonObject list;
  list.BuildList("ffff", channel(0), channel(8), channel(16), channel(24));
  return ZPyBinding::Result(list);
}

PyObject* Py_SetVertexColor(PyObject* self, PyObject* args) {
  ZGraphObject* mesh = InnerOf(self);
  int i = 0;
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  if (mesh == nullptr || !ZPythonObject(args).ParseArgs("iffff", &i, &r, &g, &b, &a) || !IsVertex(*mesh, i))
    return Zero();
  // Channels are scaled to bytes through a 64-bit integer: keep them inside its range.
  for (const double v : {r, g, b, a})
    if (!(std::fabs(v) < 1.0e15)) return Zero();
  mesh->SetVertexColor(i, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
  return One();
}

PyObject* Py_GetTopPoint(PyObject* self, PyObject*) {
  ZGraphObject* mesh = InnerOf(self);
  if (mesh == nullptr) return Zero();
  return PyFloat_FromDouble(static_cast<double>(mesh->GetAxisAlignedBox().Max.y));
}

PyObject* Py_GetExtents(PyObject* self, PyObject*) {
  ZGraphObject* mesh = InnerOf(self);
  if (mesh == nullptr) return Zero();
  ZBox3 box = mesh->GetOrientedBox();
  box.Transform(mesh->GetWorldMatrix());
  ZPythonObject list;
  list.BuildList("fff", 2.0 * box.Extent[0], 2.0 * box.Extent[1], 2.0 * box.Extent[2]);
  return ZPyBinding::Result(list);
}

#define ROW(name) {#name, Py_##name, METH_VARARGS, nullptr}
PyMethodDef g_GraphObjectMethods[] = {
    ROW(CreateInnerData),  ROW(SetMaterial),       ROW(SetMaterialPtr),      ROW(GetMaterialByName),
    ROW(SetMeshMaterial),  ROW(GetMeshMaterial),   ROW(GetNumberOfVerts),    ROW(GetVertexPosition),
    ROW(SetVertexPosition), ROW(GetVertexColor),   ROW(SetVertexColor),      ROW(GetTopPoint),
    ROW(GetExtents),       {nullptr, nullptr, 0, nullptr},
};
#undef ROW

PyMethodDef g_GraphObjectModuleFunctions[] = {
    {"GraphObject_CreateNew", ZPyGraphObject::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void ZPyGraphObject::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_GraphObjectModuleFunctions);
}

PyObject* ZPyGraphObject::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_GraphObjectType));
}

PyObject* ZPyGraphObject::NewBound(ZGraphObject* object) {
  if (object == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_GraphObjectType);
  if (script == nullptr) return nullptr;
  Bind(reinterpret_cast<PyObject*>(script), object);
  object->AddRef();
  return reinterpret_cast<PyObject*>(script);
}

PyObject* ZPyGraphObject::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_GraphObjectMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}

void ZPyGraphObject::Dealloc(PyObject* self) {
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}
