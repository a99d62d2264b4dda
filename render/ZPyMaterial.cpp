/*
 * Lets scripts build and edit materials. A script object carries a material in Inner_p and owes it
 * one reference; NewBound and CreateInnerData take that reference and Unbind returns it. A method
 * call fetches the material with InnerOf, unpacks its arguments, changes or reads the material
 * directly, and answers with a Python value, mostly 1 for done and 0 for refused.
 * RegisterScriptTypes has to run before the engine classes can make script objects through the
 * functions given to them here, and InitModule then offers the factory to scripts.
 */
#include "render/ZPyMaterial.h"

#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZResourceTable.h"
#include "render/ZMaterial.h"
#include "render/ZPyShaderPass.h"
#include "render/ZPyTCModScale.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"

#include <cstdio>

namespace {

// The strings are the names scripts look up, odd spellings included, so changing one breaks the
// scripts that use it. The row of nulls ends the table and must stay last.
PyMethodDef g_MaterialMethods[] = {
    {"CreateInnerData", ZPyMaterial::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"GetNumberOfPasses", ZPyMaterial::Py_GetNumberOfPasses, METH_VARARGS, nullptr},
    {"GetPass", ZPyMaterial::Py_GetPass, METH_VARARGS, nullptr},
    {"RemovePass", ZPyMaterial::Py_RemovePass, METH_VARARGS, nullptr},
    {"GetName", ZPyMaterial::Py_GetName, METH_VARARGS, nullptr},
    {"SetName", ZPyMaterial::Py_SetName, METH_VARARGS, nullptr},
    {"AddVertexDeformerWave_Sin", ZPyMaterial::Py_AddVertexDeformerWave_Sin, METH_VARARGS, nullptr},
    {"SetPriority", ZPyMaterial::Py_SetPriority, METH_VARARGS, nullptr},
    {"GetPriority", ZPyMaterial::Py_GetPriority, METH_VARARGS, nullptr},
    {"ChangeName", ZPyMaterial::Py_ChangeName, METH_VARARGS, nullptr},
    {"Duplicate", ZPyMaterial::Py_Duplicate, METH_VARARGS, nullptr},
    {"SetCastShadows", ZPyMaterial::Py_SetCastShadows, METH_VARARGS, nullptr},
    {"SetRecieveShadows", ZPyMaterial::Py_SetRecieveShadows, METH_VARARGS, nullptr},
    {"SetShadowAlphaTest", ZPyMaterial::Py_SetShadowAlphaTest, METH_VARARGS, nullptr},
    {"SetShadowAlphaFunc", ZPyMaterial::Py_SetShadowAlphaFunc, METH_VARARGS, nullptr},
    {"SetShadowAlphaRef", ZPyMaterial::Py_SetShadowAlphaRef, METH_VARARGS, nullptr},
    {"SetShadowTexture", ZPyMaterial::Py_SetShadowTexture, METH_VARARGS, nullptr},
    {"SetRecieveLighting", ZPyMaterial::Py_SetRecieveLighting, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// These functions go into the module rather than onto an object, which is how a script gets its
// first unbound Material.
PyMethodDef g_MaterialModuleFunctions[] = {
    {"Material_CreateNew", ZPyMaterial::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_MaterialType;

// Creation goes through this check first. When it fails, NewBound and CreateNew return null and
// InitModule adds nothing.
bool ReadyType() { return ZPyBinding::InitType(g_MaterialType, "Material", ZPyMaterial::Dealloc, ZPyMaterial::GetAttr); }

ZMaterial* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZMaterial>(self); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* None() { return ZPyBinding::Result(ZPythonObject::PyNone); }

// Unpacks one int argument; false (the error cleared) when it does not parse.
bool ParseInt(PyObject* args, int* value) {
  if (ZPythonObject(args).ParseArgs("i", value)) return true;
  ZPyBinding::ClearError(0);
  return false;
}

bool ParseFloat(PyObject* args, float* value) {
  // ParseArgs is given the address of a double for "f" throughout this code, unlike Python's own
  // PyArg_ParseTuple, where "f" fills a float. Passing a float here would not match the other
  // calls, so the value is narrowed afterwards. On failure *value keeps what the caller put there.
  double d = 0.0;
  if (!ZPythonObject(args).ParseArgs("f", &d)) {
    ZPyBinding::ClearError(0);
    return false;
  }
  *value = static_cast<float>(d);
  return true;
}

bool ParseString(PyObject* args, const char** value) {
  // A parse that succeeds but leaves a null pointer counts as a failure, so callers can use the
  // string without testing it.
  if (ZPythonObject(args).ParseArgs("s", value) && *value != nullptr) return true;
  ZPyBinding::ClearError(0);
  return false;
}

// Sets a flag of the bound material from one int argument (any non-zero value is true).
PyObject* SetFlag(PyObject* self, PyObject* args, bool ZMaterial::*flag) {
  // The pointer to member lets the boolean setters share one body. An argument of 2 or -1 stores
  // true and 0 stores false; the answer 1 means the flag was stored, not that it is now true.
  ZMaterial* material = InnerOf(self);
  int value = 0;
  if (material == nullptr || !ParseInt(args, &value)) return Zero();
  material->*flag = value != 0;
  return One();
}

// Lets go of the bound material: it forgets this script object and loses its reference.
void Unbind(PyObject* self) {
  ZMaterial* material = InnerOf(self);
  // The pointer is cleared before the material is told or released, so code reached from the
  // release finds this object unbound. It also makes a second Unbind harmless: that one reads null
  // and returns early.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (material == nullptr) return;
  material->ForgetScriptObject();
  material->Release();
}

PyObject* MakeMaterialObject(ZMaterial* material) { return ZPyMaterial::NewBound(material); }
PyObject* MakePassObject(ZShaderPass* pass) { return ZPyShaderPass::NewBound(pass); }

} // namespace

// Hands function pointers in two directions: the makers go to the engine classes, which cannot
// build a script object without them, and the InitModule functions go to the dispatcher's slots.
// InitModule is not called from here.
void ZPyMaterial::RegisterScriptTypes() {
  ZMaterial::SetScriptObjectMaker(&MakeMaterialObject);
  ZShaderPass::SetScriptObjectMaker(&MakePassObject);
  ZPyTCModScale::InstallMaker();
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Material, &ZPyMaterial::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_ShaderPass, &ZPyShaderPass::InitModule);
}

void ZPyMaterial::InitModule() {
  // If the type cannot be set up, the factory is not added, so scripts do not see a function that
  // could only fail.
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_MaterialModuleFunctions);
}

ZMaterial* ZPyMaterial::GetMaterial(PyObject* object) {
  // The type test comes first because InnerOf reinterprets the object's memory; on another kind of
  // object it would read something that is not Inner_p.
  if (!IsMaterialObject(object)) return nullptr;
  return InnerOf(object);
}

// No ReadyType call is needed: objects of this type come only from functions that have already
// passed it, so before that no object can match.
bool ZPyMaterial::IsMaterialObject(PyObject* object) { return object != nullptr && Py_TYPE(object) == &g_MaterialType; }

// Takes a reference but does not call AttachScriptObject, unlike Py_CreateInnerData. Recording the
// new object in the material is left to whoever asked for it.
PyObject* ZPyMaterial::NewBound(ZMaterial* material) {
  if (material == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_MaterialType);
  if (object == nullptr) return nullptr;
  object->Inner_p = material;
  material->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

// Both parameters are ignored, so a script may pass any arguments. The object starts with no
// material, and its methods answer 0 until CreateInnerData is called.
PyObject* ZPyMaterial::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_MaterialType));
}

PyObject* ZPyMaterial::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_MaterialMethods, self, name); }

void ZPyMaterial::Dealloc(PyObject* self) {
  // Unbinding must precede tp_free, since Inner_p lives in the memory that tp_free gives back.
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyMaterial::Py_CreateInnerData(PyObject* self, PyObject*) {
  // The earlier material goes first. If this object held its last reference it is gone for good,
  // together with whatever the script had set on it.
  Unbind(self);
  ZMaterial* material = new ZMaterial(); // its first reference belongs to this script object
  // There is no AddRef here, unlike NewBound: the count starts at one, and that one is what Unbind
  // later releases. An extra reference would keep the material alive for ever.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = material;
  material->AttachScriptObject(self);
  return One();
}

PyObject* ZPyMaterial::Py_GetNumberOfPasses(PyObject* self, PyObject*) {
  ZMaterial* material = InnerOf(self);
  // An unbound object and a material without passes both answer 0, so a script cannot tell them
  // apart by this number.
  if (material == nullptr) return Zero();
  return PyLong_FromSize_t(material->Passes_vp.size());
}

PyObject* ZPyMaterial::Py_GetPass(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  int index = 0;
  if (material == nullptr || !ParseInt(args, &index)) return Zero();
  const std::size_t count = material->Passes_vp.size();
  // Asking for the index just past the end creates the pass, so a script can build a material by
  // asking for 0, 1, 2 in turn. With 2 passes, index 2 appends a third with its depth writes off;
  // on an empty material, index 0 appends a first pass that keeps its default DepthMask.
  if (index >= 0 && static_cast<std::size_t>(index) == count) {
    ZShaderPass* pass = material->AddPass();
    if (count > 0) pass->DepthMask = false; // later passes draw over the first without depth writes
  }
  // The size is read again because AddPass may have just lengthened the list. Starting from 2
  // passes, index 2 now gets through, while 3 and -1 answer None.
  if (index < 0 || static_cast<std::size_t>(index) >= material->Passes_vp.size()) return None();
  return ZPyBinding::Result(material->Passes_vp[static_cast<std::size_t>(index)]->GetPyObject());
}

PyObject* ZPyMaterial::Py_RemovePass(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  int index = 0;
  if (material == nullptr || !ParseInt(args, &index)) return Zero();
  // A negative index also ends in this assertion, although its text names only the upper bound.
  // The list is untouched in either case.
  if (index < 0 || static_cast<std::size_t>(index) >= material->Passes_vp.size()) {
    AssertFailed("nPass < Brother_p->Passes_vp.size()", __FILE__, __LINE__, "ZPyMaterial::Py_RemovePass");
    return Zero();
  }
  ZShaderPass* pass = material->Passes_vp[static_cast<std::size_t>(index)];
  // Later passes move down by one: after removing index 0 of three, the former pass 1 answers to
  // index 0. A script that removes several by number should go from the highest down.
  material->Passes_vp.erase(material->Passes_vp.begin() + index);
  pass->OwnerMaterial_p = nullptr; // a script may keep the pass alive
  // The release comes last because it may destroy the pass, after which clearing OwnerMaterial_p
  // would write to freed memory.
  pass->Release();
  return One();
}

PyObject* ZPyMaterial::Py_GetName(PyObject* self, PyObject*) {
  ZMaterial* material = InnerOf(self);
  if (material == nullptr) return Zero();
  return ZPyBinding::Result(ZPythonObject(material->GetName().c_str()));
}

PyObject* ZPyMaterial::Py_SetName(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  const char* name = nullptr;
  if (material == nullptr || !ParseString(args, &name)) return Zero();
  material->SetName(ZString(name));
  return One();
}

PyObject* ZPyMaterial::Py_AddVertexDeformerWave_Sin(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  if (material == nullptr) return Zero();
  double base = 0.0, amplitude = 0.0, phase = 0.0, frequency = 0.0, x = 0.0, y = 0.0, z = 0.0;
  // All seven numbers are required, in this order; the last three form the direction, which is
  // passed on as given, without being normalised here.
  if (!ZPythonObject(args).ParseArgs("fffffff", &base, &amplitude, &phase, &frequency, &x, &y, &z)) {
    ZPyBinding::ClearError(0);
    return Zero();
  }
  const float direction[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  material->AddVertexDeformerWave_Sin(static_cast<float>(base), static_cast<float>(amplitude),
                                      static_cast<float>(phase), static_cast<float>(frequency), direction);
  return One();
}

PyObject* ZPyMaterial::Py_SetPriority(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  if (material == nullptr) return Zero();
  int value = 0;
  if (!ZPythonObject(args).ParseArgs("i", &value)) {
    // This setter parses for itself instead of using ParseInt, because it wants the error reported
    // rather than dropped. When ClearError returns true, fflush(nullptr) flushes all open output
    // streams so the message appears at once.
    if (ZPyBinding::ClearError(1)) std::fflush(nullptr);
    return Zero();
  }
  material->Priority = value;
  return One();
}

PyObject* ZPyMaterial::Py_GetPriority(PyObject* self, PyObject*) {
  ZMaterial* material = InnerOf(self);
  // 0 is also a valid priority, so this answer alone does not show that the object is unbound.
  if (material == nullptr) return Zero();
  return PyLong_FromLong(material->Priority);
}

PyObject* ZPyMaterial::Py_ChangeName(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  const char* name = nullptr;
  if (material == nullptr || !ParseString(args, &name)) return Zero();
  material->ChangeName(name);
  return One();
}

PyObject* ZPyMaterial::Py_Duplicate(PyObject* self, PyObject*) {
  ZMaterial* material = InnerOf(self);
  if (material == nullptr) return Zero();
  ZMaterial* copy = material->Duplicate();
  // The count goes from 1 for the new copy to 2 once the script object holds it, then back to 1
  // after Release. Releasing first would drop it to 0 and destroy the copy before a script object
  // could take hold of it.
  ZPythonObject object = copy->GetPyObject(); // the script object adds its own reference
  copy->Release();                            // which is then the copy's only one
  return ZPyBinding::Result(object);
}

PyObject* ZPyMaterial::Py_SetCastShadows(PyObject* self, PyObject* args) { return SetFlag(self, args, &ZMaterial::CastShadows); }

PyObject* ZPyMaterial::Py_SetRecieveShadows(PyObject* self, PyObject* args) {
  return SetFlag(self, args, &ZMaterial::RecieveShadows);
}

PyObject* ZPyMaterial::Py_SetShadowAlphaTest(PyObject* self, PyObject* args) {
  return SetFlag(self, args, &ZMaterial::ShadowAlphaTest);
}

PyObject* ZPyMaterial::Py_SetShadowAlphaFunc(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  int value = 0;
  if (material == nullptr || !ParseInt(args, &value)) return Zero();
  // Both ends of the range are allowed. Unlike the comparison setters of ShaderPass, a value that
  // is too large is refused without an assertion.
  if (value < ZCmp_Never || value > ZCmp_Always) return Zero(); // it indexes the back end's comparison table
  material->ShadowAlphaFunc = value;
  return One();
}

PyObject* ZPyMaterial::Py_SetShadowAlphaRef(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  float value = 0.0f;
  if (material == nullptr || !ParseFloat(args, &value)) return Zero();
  material->ShadowAlphaRef = value;
  return One();
}

PyObject* ZPyMaterial::Py_SetShadowTexture(PyObject* self, PyObject* args) {
  ZMaterial* material = InnerOf(self);
  const char* name = nullptr;
  if (material == nullptr || !ParseString(args, &name)) return Zero();
  // The old texture goes before the new one is looked up, so a name that cannot be found leaves
  // the material with no shadow texture instead of the previous one. The pointer is nulled at once
  // so that it never dangles during the load.
  if (material->ShadowTexture != nullptr) material->ShadowTexture->Release();
  material->ShadowTexture = nullptr;
  ZResourceTable* table = ZResourceTable::GetActive();
  ZResource* found = table != nullptr ? table->LoadResource(name, true, "") : nullptr;
  // The table can return any class of resource, so the class id is what makes the cast to ZTexture
  // below valid. The rejected resource is released because the lookup's reference belongs to this
  // function.
  if (found != nullptr && found->GetClassId() != ZGraphObjClassId_Texture) {
    found->Release(); // something else is filed under that key
    found = nullptr;
  }
  ZTexture* t = static_cast<ZTexture*>(found);
  // A missing texture is reported but is not a refusal: the call still answers 1, with
  // ShadowTexture left null.
  if (t == nullptr) {
    AssertFailed("t", __FILE__, __LINE__, "ZPyMaterial::Py_SetShadowTexture");
    std::printf("warning: texture not found: %s\n", name);
  }
  // The reference obtained from the lookup passes to the material, so no AddRef follows; the next
  // call of this method releases it.
  material->ShadowTexture = t;
  return One();
}

PyObject* ZPyMaterial::Py_SetRecieveLighting(PyObject* self, PyObject* args) {
  return SetFlag(self, args, &ZMaterial::RecieveLighting);
}
