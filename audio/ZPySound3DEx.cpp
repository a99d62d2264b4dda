/*
 * Lets scripts make and steer ambient emitters. A script object points at its emitter through
 * Inner_p and the emitter holds a reference on the script object, so a bound pair outlives the
 * script's own variable until the link is cut. GetOwner tells two kinds apart: free emitters,
 * which Release destroys, and those of a scene object, which it stops and unbinds. InitModule has
 * to run before scripts can call Sound3DEx_CreateNew, and an object made that way needs
 * CreateInnerData before it can make a sound.
 */
#include "audio/ZPySound3DEx.h"

#include "audio/ZPySoundHolder.h"
#include "audio/ZSound3DEx.h"
#include "core/ZPyDeleteBound.h"

using namespace ZPySoundHolder;

namespace {

PyMethodDef g_Sound3DExMethods[] = {
    {"CreateInnerData", ZPySound3DEx::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPySound3DEx::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"AddSound", ZPySound3DEx::Py_AddSound, METH_VARARGS, nullptr},
    {"SetVolume", ZPySound3DEx::Py_SetVolume, METH_VARARGS, nullptr},
    {"SetMinMaxDistances", ZPySound3DEx::Py_SetMinMaxDistances, METH_VARARGS, nullptr},
    {"Play", ZPySound3DEx::Py_Play, METH_VARARGS, nullptr},
    {"Stop", ZPySound3DEx::Py_Stop, METH_VARARGS, nullptr},
    {"SetMinMaxTime", ZPySound3DEx::Py_SetMinMaxTime, METH_VARARGS, nullptr},
    {"SetMinMaxVolume", ZPySound3DEx::Py_SetMinMaxVolume, METH_VARARGS, nullptr},
    {"SetPos", ZPySound3DEx::Py_SetPos, METH_VARARGS, nullptr},
    {"SetMuteAtMaxDist", ZPySound3DEx::Py_SetMuteAtMaxDist, METH_VARARGS, nullptr},
    {"GetMaxSoundLen", ZPySound3DEx::Py_GetMaxSoundLen, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_Sound3DExModuleFunctions[] = {
    {"Sound3DEx_CreateNew", ZPySound3DEx::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_Sound3DExType;

bool ReadyType() {
  return ZPyBinding::InitType(g_Sound3DExType, "Sound3DEx", ZPySound3DEx::Dealloc, ZPySound3DEx::GetAttr);
}

ZSound3DEx* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZSound3DEx>(self); }

// Two floats for a setter; false when unbound or they do not parse.
bool TwoFloats(PyObject* self, PyObject* args, ZSound3DEx*& emitter, float& a, float& b) {
  // emitter is written even when the answer is false, a and b only on success, so callers must
  // test the result before using them.
  emitter = InnerOf(self);
  double x = 0.0, y = 0.0;
  if (emitter == nullptr || !Parse(args, "ff", &x, &y)) return false;
  a = static_cast<float>(x);
  b = static_cast<float>(y);
  return true;
}

// Lets go of the bound emitter: a free one is destroyed; one a scene object owns
// is stopped and unbound and stays with its owner, whose list still holds it.
void Release(PyObject* self) {
  ZSound3DEx* emitter = InnerOf(self);
  // Unbound first, with the pointer kept in a local: while the emitter is torn down the script
  // object already reads as empty, and a second Release finds null and returns.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (emitter == nullptr) return;
  if (emitter->GetOwner() == nullptr) {
    emitter->Stop(); // silent at once; the memory waits for the engine's walks
    ZPyDeleteBound(emitter, &ZSound3DEx::ScriptObject); // drops its reference of this script object; the caller's keeps it alive
    return;
  }
  emitter->Stop();
  // Drops the emitter's reference on this script object. The caller of the running method still
  // holds one, so self stays valid until it returns.
  emitter->ScriptObject.Clear();
}

} // namespace

void ZPySound3DEx::InitModule() {
  // If the type cannot be made ready, Sound3DEx_CreateNew is not added to the module.
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_Sound3DExModuleFunctions);
}

PyObject* ZPySound3DEx::NewBound(ZSound3DEx* emitter) {
  if (emitter == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_Sound3DExType);
  // Takes no ownership and does not touch emitter->ScriptObject; the back link is the caller's to
  // set.
  if (object != nullptr) object->Inner_p = emitter;
  return reinterpret_cast<PyObject*>(object);
}

ZSound3DEx* ZPySound3DEx::GetEmitter(PyObject* object) {
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_Sound3DExType) return nullptr;
  return InnerOf(object);
}

PyObject* ZPySound3DEx::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_Sound3DExType));
}

PyObject* ZPySound3DEx::GetAttr(PyObject* self, char* name) {
  return ZPyBinding::FindMethod(g_Sound3DExMethods, self, name);
}

void ZPySound3DEx::Dealloc(PyObject* self) {
  // Forget, not the Clear used in Release: this object's count is already zero, so there is no
  // reference left to give back. The emitter itself goes on.
  if (ZSound3DEx* emitter = InnerOf(self)) emitter->ScriptObject.Forget();
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPySound3DEx::Py_CreateInnerData(PyObject* self, PyObject*) {
  // Must come before the new emitter is stored: Release works on whatever Inner_p holds and would
  // otherwise destroy the new one.
  Release(self);
  ZSound3DEx* emitter = new ZSound3DEx();
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = emitter;
  // This assignment takes the reference that keeps the script object alive, so dropping the
  // script's variable does not silence the emitter; DeleteInnerData does.
  emitter->ScriptObject = self;
  return One();
}

PyObject* ZPySound3DEx::Py_DeleteInnerData(PyObject* self, PyObject*) {
  // Answers 1 even when nothing was bound, unlike the setters.
  Release(self);
  return One();
}

PyObject* ZPySound3DEx::Py_AddSound(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = InnerOf(self);
  const char* name = nullptr;
  if (emitter == nullptr || !Parse(args, "s", &name)) return Zero();
  // name points at text owned by the arguments, so it is good for this call only.
  emitter->AddSound(name);
  return One();
}

PyObject* ZPySound3DEx::Py_SetVolume(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = InnerOf(self);
  double v = 0.0;
  if (emitter == nullptr || !Parse(args, "f", &v)) return Zero();
  emitter->SetVolume(static_cast<float>(v));
  return One();
}

PyObject* ZPySound3DEx::Py_SetMinMaxDistances(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = nullptr;
  float a = 0.0f, b = 0.0f;
  if (!TwoFloats(self, args, emitter, a, b)) return Zero();
  emitter->SetMinMaxDistances(a, b);
  return One();
}

PyObject* ZPySound3DEx::Py_Play(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = InnerOf(self);
  int loop = 0;
  if (emitter == nullptr || !Parse(args, "i", &loop)) return Zero();
  emitter->Play(loop != 0);
  return One();
}

PyObject* ZPySound3DEx::Py_Stop(PyObject* self, PyObject*) {
  ZSound3DEx* emitter = InnerOf(self);
  if (emitter == nullptr) return Zero();
  emitter->Stop();
  return One();
}

PyObject* ZPySound3DEx::Py_SetMinMaxTime(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = nullptr;
  float a = 0.0f, b = 0.0f;
  if (!TwoFloats(self, args, emitter, a, b)) return Zero();
  emitter->SetMinMaxTime(a, b);
  return One();
}

PyObject* ZPySound3DEx::Py_SetMinMaxVolume(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = nullptr;
  float a = 0.0f, b = 0.0f;
  if (!TwoFloats(self, args, emitter, a, b)) return Zero();
  emitter->SetMinMaxVolume(a, b);
  return One();
}

PyObject* ZPySound3DEx::Py_SetPos(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = InnerOf(self);
  double x = 0.0, y = 0.0, z = 0.0;
  if (emitter == nullptr || !Parse(args, "fff", &x, &y, &z)) return Zero();
  emitter->SetPosition(ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  return One();
}

PyObject* ZPySound3DEx::Py_SetMuteAtMaxDist(PyObject* self, PyObject* args) {
  ZSound3DEx* emitter = InnerOf(self);
  int flag = 0;
  if (emitter == nullptr || !Parse(args, "i", &flag)) return Zero();
  // The int goes on as parsed, without the comparison with 0 that Play makes.
  emitter->SetMuteAtMaxDistance(flag);
  return One();
}

PyObject* ZPySound3DEx::Py_GetMaxSoundLen(PyObject* self, PyObject*) {
  ZSound3DEx* emitter = InnerOf(self);
  if (emitter == nullptr) return Zero();
  // Already in seconds, so there is no factor of 0.001 as in the Sound3D type.
  return PyFloat_FromDouble(emitter->GetMaxSoundLen());
}
