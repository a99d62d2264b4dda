/*
 * Puts a ZSound in the hands of scripts. Methods fetch the sound from the script object, parse
 * what they need and forward the call. The ZPySoundHolder templates do the reference counting, in
 * NewBound, CreateInnerData and Dealloc. What the ZSound call returns is dropped, so an answer of
 * 1 means that the call was made, not that DirectSound accepted it.
 */
#include "audio/ZPySound.h"

#include "audio/ZPySoundHolder.h"
#include "audio/ZSound.h"
#include "core/ZVector3.h"

using namespace ZPySoundHolder;

namespace {

PyMethodDef g_SoundMethods[] = {
    {"CreateInnerData", ZPySound::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"Play", ZPySound::Py_Play, METH_VARARGS, nullptr},
    {"Stop", ZPySound::Py_Stop, METH_VARARGS, nullptr},
    {"SetVolume", ZPySound::Py_SetVolume, METH_VARARGS, nullptr},
    {"SetPosition", ZPySound::Py_SetPosition, METH_VARARGS, nullptr},
    {"SetPan", ZPySound::Py_SetPan, METH_VARARGS, nullptr},
    {"SetFrequency", ZPySound::Py_SetFrequency, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_SoundType;

bool ReadyType() { return ZPyBinding::InitType(g_SoundType, "Sound", ZPySound::Dealloc, ZPySound::GetAttr); }

ZSound* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZSound>(self); }

PyObject* Answer(bool bound) { return bound ? One() : Zero(); }

} // namespace

// The qualified name is needed: a plain NewBound here would find this class's own member. The
// holder adds the reference that Dealloc gives back.
PyObject* ZPySound::NewBound(ZSound* sound) { return ReadyType() ? ZPySoundHolder::NewBound(g_SoundType, sound) : nullptr; }

ZSound* ZPySound::GetSound(PyObject* object) {
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_SoundType) return nullptr;
  return InnerOf(object);
}

PyObject* ZPySound::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_SoundMethods, self, name); }

// The sound forgets this object before tp_free runs; otherwise it would keep a pointer to freed
// memory. It lives on if others still hold references.
void ZPySound::Dealloc(PyObject* self) { ZPySoundHolder::Dealloc<ZSound>(self); }

// No AddRef is needed, unlike in NewBound, because the reference that comes with ZSound::Create is
// the one the script object keeps.
PyObject* ZPySound::Py_CreateInnerData(PyObject* self, PyObject*) { return CreateInnerData<ZSound>(self); }

PyObject* ZPySound::Py_Play(PyObject* self, PyObject* args) {
  ZSound* sound = InnerOf(self);
  int unused = 0;
  // The int is read and ignored, yet it must be there: Play() without it answers 0 and starts
  // nothing.
  if (sound == nullptr || !Parse(args, "i", &unused)) return Zero();
  sound->Play();
  return One();
}

PyObject* ZPySound::Py_Stop(PyObject* self, PyObject*) {
  ZSound* sound = InnerOf(self);
  if (sound != nullptr) sound->Stop();
  return Answer(sound != nullptr);
}

PyObject* ZPySound::Py_SetVolume(PyObject* self, PyObject* args) {
  ZSound* sound = InnerOf(self);
  int volume = 0;
  if (sound == nullptr || !Parse(args, "i", &volume)) return Zero();
  sound->SetVolume(volume);
  return One();
}

PyObject* ZPySound::Py_SetPosition(PyObject* self, PyObject* args) {
  ZSound* sound = InnerOf(self);
  double x = 0.0, y = 0.0, z = 0.0;
  if (sound == nullptr || !Parse(args, "fff", &x, &y, &z)) return Zero();
  sound->SetPosition(ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  return One();
}

PyObject* ZPySound::Py_SetPan(PyObject* self, PyObject* args) {
  ZSound* sound = InnerOf(self);
  int pan = 0;
  if (sound == nullptr || !Parse(args, "i", &pan)) return Zero();
  sound->SetPan(pan);
  return One();
}

PyObject* ZPySound::Py_SetFrequency(PyObject* self, PyObject* args) {
  ZSound* sound = InnerOf(self);
  int frequency = 0;
  if (sound == nullptr || !Parse(args, "i", &frequency)) return Zero();
  sound->SetFrequency(static_cast<DWORD>(frequency));
  return One();
}
