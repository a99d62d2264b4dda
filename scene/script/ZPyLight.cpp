/*
 * Gives scripts a light they can create, aim and tune. Light_CreateNew makes an empty script
 * object, and CreateInnerData must then give it a light before the getters and setters do more
 * than answer 0. Lights that already exist are wrapped by NewBound instead. Attribute lookup tries
 * the light table and then GraphObjectBase, so a light script object also has the general
 * placement and visibility methods. Every path that binds a light leaves the script object owning
 * one reference, which Unbind gives back.
 */
#include "scene/script/ZPyLight.h"

#include "core/ZPyBinding.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/world/ZLight.h"

namespace {

// These rows are searched before GraphObjectBase's, so CreateInnerData and SetPosition here hide
// the rows of the same names there. The null row ends the table.
PyMethodDef g_LightMethods[] = {
    {"CreateInnerData", ZPyLight::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"GetType", ZPyLight::Py_GetType, METH_VARARGS, nullptr},
    {"GetColor", ZPyLight::Py_GetColor, METH_VARARGS, nullptr},
    {"GetDirection", ZPyLight::Py_GetDirection, METH_VARARGS, nullptr},
    {"GetRange", ZPyLight::Py_GetRange, METH_VARARGS, nullptr},
    {"GetAtten", ZPyLight::Py_GetAtten, METH_VARARGS, nullptr},
    {"GetTheta", ZPyLight::Py_GetTheta, METH_VARARGS, nullptr},
    {"GetPhi", ZPyLight::Py_GetPhi, METH_VARARGS, nullptr},
    {"GetFalloff", ZPyLight::Py_GetFalloff, METH_VARARGS, nullptr},
    {"SetType", ZPyLight::Py_SetType, METH_VARARGS, nullptr},
    {"SetColor", ZPyLight::Py_SetColor, METH_VARARGS, nullptr},
    {"SetDirection", ZPyLight::Py_SetDirection, METH_VARARGS, nullptr},
    {"SetPosition", ZPyLight::Py_SetPosition, METH_VARARGS, nullptr},
    {"SetRange", ZPyLight::Py_SetRange, METH_VARARGS, nullptr},
    {"SetAtten", ZPyLight::Py_SetAtten, METH_VARARGS, nullptr},
    {"SetAtten2", ZPyLight::Py_SetAtten2, METH_VARARGS, nullptr},
    {"SetTheta", ZPyLight::Py_SetTheta, METH_VARARGS, nullptr},
    {"SetPhi", ZPyLight::Py_SetPhi, METH_VARARGS, nullptr},
    {"SetFalloff", ZPyLight::Py_SetFalloff, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_LightModuleFunctions[] = {
    {"Light_CreateNew", ZPyLight::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_LightType;

// Called before each use of the type record. Registration follows only a successful InitType, and
// repeating it adds no second entry.
bool ReadyType() {
  if (!ZPyBinding::InitType(g_LightType, "Light", ZPyLight::Dealloc, ZPyLight::GetAttr)) return false;
  ZPyGraphObjectBase::RegisterType(&g_LightType); // scene methods taking a graph object take lights
  return true;
}

// Light script objects point at the resource part, like every graph object's,
// so that the GraphObjectBase and Resource methods read the same pointer.
ZLight* InnerOf(PyObject* self) {
  // The casts go down one class at a time from the resource part, the reverse of what Bind stores.
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZLight*>(static_cast<ZGraphObjectBase*>(resource)) : nullptr;
}

// Changes the pointer only and no reference count, so each caller must balance the count itself.
void Bind(PyObject* self, ZLight* light) {
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = light != nullptr ? static_cast<ZResource*>(light) : nullptr;
}

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

PyObject* List3(float a, float b, float c) {
  ZPythonObject list;
  list.BuildList("fff", static_cast<double>(a), static_cast<double>(b), static_cast<double>(c));
  return ZPyBinding::Result(list);
}

// Lets go of the bound light: it forgets this script object and loses its reference.
void Unbind(PyObject* self) {
  // The light is read before the pointer is cleared and released last. A script object without a
  // light passes through with no effect, so CreateInnerData and Dealloc can call this
  // unconditionally.
  ZLight* light = InnerOf(self);
  Bind(self, nullptr);
  if (light == nullptr) return;
  light->ForgetScriptObject();
  light->Release();
}

// The field is chosen at compile time through the member pointer, so one body serves Range, Theta,
// Phi and Falloff. An unbound object answers the int 0, not the float 0.0.
template <float ZLight::*Field> PyObject* GetFloat(PyObject* self) {
  ZLight* light = InnerOf(self);
  if (light == nullptr) return Zero();
  return PyFloat_FromDouble(static_cast<double>(light->*Field));
}

// A setter of one float argument.
template <void (ZLight::*Setter)(float)> PyObject* SetFloat(PyObject* self, PyObject* args) {
  ZLight* light = InnerOf(self);
  double v = 0.0;
  // The letter f fills a double, which is narrowed only for the setter. On a bad argument the
  // setter is not called and the light keeps its value.
  if (light == nullptr || !ZPythonObject(args).ParseArgs("f", &v)) return Zero();
  (light->*Setter)(static_cast<float>(v));
  return One();
}

// A setter of three float arguments.
template <class Apply> PyObject* SetThree(PyObject* self, PyObject* args, Apply apply) {
  ZLight* light = InnerOf(self);
  double x = 0.0, y = 0.0, z = 0.0;
  // All three numbers must unpack before apply runs, so a light never gets only part of a new
  // colour or direction.
  if (light == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &y, &z)) return Zero();
  apply(*light, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  return One();
}

} // namespace

// If the type cannot be readied, Light_CreateNew is not offered to scripts at all.
void ZPyLight::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_LightModuleFunctions);
}

PyObject* ZPyLight::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_LightType));
}

// Adds a reference because the light already belongs to someone else, unlike CreateInnerData,
// which takes over the first reference of a light it has just made. It comes after the allocation,
// so a failure leaves the count unchanged.
PyObject* ZPyLight::NewBound(ZLight* light) {
  if (light == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_LightType);
  if (script == nullptr) return nullptr;
  Bind(reinterpret_cast<PyObject*>(script), light);
  light->AddRef();
  return reinterpret_cast<PyObject*>(script);
}

PyObject* ZPyLight::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_LightMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // Stops on a pending error too, so that the base lookup is not run on top of it.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}

// The light must be let go before the memory is freed, since Unbind still reads and writes the
// script object.
void ZPyLight::Dealloc(PyObject* self) {
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

// The exact type is checked before the inner pointer is read as a light, so other graph objects
// give null, as does a Light script object that has none yet.
ZLight* ZPyLight::GetLight(PyObject* object) {
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_LightType) return nullptr;
  return InnerOf(object);
}

// A second call does not reset the present light but swaps in a new one; the earlier light lives
// on if something else still holds a reference. The new light is told of this script object so
// that the two stay linked until Unbind.
PyObject* ZPyLight::Py_CreateInnerData(PyObject* self, PyObject*) {
  Unbind(self);
  ZLight* light = new ZLight(); // its one reference is this script object's
  Bind(self, light);
  light->AttachScriptObject(self);
  return One();
}

PyObject* ZPyLight::Py_GetType(PyObject* self, PyObject*) {
  ZLight* light = InnerOf(self);
  if (light == nullptr) return Zero();
  return PyLong_FromLong(light->Type);
}

PyObject* ZPyLight::Py_GetColor(PyObject* self, PyObject*) {
  ZLight* light = InnerOf(self);
  if (light == nullptr) return Zero();
  return List3(light->Color[0], light->Color[1], light->Color[2]);
}

PyObject* ZPyLight::Py_GetDirection(PyObject* self, PyObject*) {
  ZLight* light = InnerOf(self);
  if (light == nullptr) return Zero();
  return List3(light->Direction.x, light->Direction.y, light->Direction.z);
}

PyObject* ZPyLight::Py_GetRange(PyObject* self, PyObject*) { return GetFloat<&ZLight::Range>(self); }

PyObject* ZPyLight::Py_GetAtten(PyObject* self, PyObject*) {
  ZLight* light = InnerOf(self);
  if (light == nullptr) return Zero();
  return List3(light->Atten[0], light->Atten[1], light->Atten[2]);
}

PyObject* ZPyLight::Py_GetTheta(PyObject* self, PyObject*) { return GetFloat<&ZLight::Theta>(self); }

PyObject* ZPyLight::Py_GetPhi(PyObject* self, PyObject*) { return GetFloat<&ZLight::Phi>(self); }

PyObject* ZPyLight::Py_GetFalloff(PyObject* self, PyObject*) { return GetFloat<&ZLight::Falloff>(self); }

PyObject* ZPyLight::Py_SetType(PyObject* self, PyObject* args) {
  ZLight* light = InnerOf(self);
  int type = 0;
  if (light == nullptr || !ZPythonObject(args).ParseArgs("i", &type)) return Zero();
  // The number is passed on without a range check here.
  light->SetType(type);
  return One();
}

PyObject* ZPyLight::Py_SetColor(PyObject* self, PyObject* args) {
  return SetThree(self, args, [](ZLight& light, float r, float g, float b) { light.SetColor(r, g, b); });
}

PyObject* ZPyLight::Py_SetDirection(PyObject* self, PyObject* args) {
  return SetThree(self, args, [](ZLight& light, float x, float y, float z) { light.SetDirection(ZVector3(x, y, z)); });
}

PyObject* ZPyLight::Py_SetPosition(PyObject* self, PyObject* args) {
  // Sets the local position, whereas the SetPosition it hides in GraphObjectBase writes the world
  // matrix. GetPosition still comes from there and reads the world matrix, so for a light under a
  // moved parent the two need not agree.
  return SetThree(self, args, [](ZLight& light, float x, float y, float z) { light.SetLocalPosition(x, y, z); });
}

PyObject* ZPyLight::Py_SetRange(PyObject* self, PyObject* args) { return SetFloat<&ZLight::SetRange>(self, args); }

PyObject* ZPyLight::Py_SetAtten(PyObject* self, PyObject* args) {
  return SetThree(self, args, [](ZLight& light, float c, float l, float q) { light.SetAtten(c, l, q); });
}

// Has its own body because neither SetFloat nor SetThree fits two numbers. The near distance comes
// first, and the order of the two is not checked here.
PyObject* ZPyLight::Py_SetAtten2(PyObject* self, PyObject* args) {
  ZLight* light = InnerOf(self);
  double nearDistance = 0.0, farDistance = 0.0;
  if (light == nullptr || !ZPythonObject(args).ParseArgs("ff", &nearDistance, &farDistance)) return Zero();
  light->SetAtten2(static_cast<float>(nearDistance), static_cast<float>(farDistance));
  return One();
}

PyObject* ZPyLight::Py_SetTheta(PyObject* self, PyObject* args) { return SetFloat<&ZLight::SetTheta>(self, args); }

PyObject* ZPyLight::Py_SetPhi(PyObject* self, PyObject* args) { return SetFloat<&ZLight::SetPhi>(self, args); }

PyObject* ZPyLight::Py_SetFalloff(PyObject* self, PyObject* args) { return SetFloat<&ZLight::SetFalloff>(self, args); }
