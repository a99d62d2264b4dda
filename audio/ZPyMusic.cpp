/*
 * Lets scripts drive a ZMusic through a Python type. A script object carries its music in Inner_p;
 * a method takes it out with InnerOf, parses its arguments and forwards the call. The type object
 * is filled by ReadyType, so NewBound and GetMusic call that before they use g_MusicType.
 * CreateInnerData, DeleteInnerData and Dealloc leave the two-way link, Inner_p here and
 * ZMusic::ScriptObject there, to the Ownership template.
 */
#include "audio/ZPyMusic.h"

#include "audio/ZMusic.h"
#include "audio/ZPySoundHolder.h"

using namespace ZPySoundHolder;

namespace {

using Ownership = ZPyPlainOwnership<ZMusic, &ZMusic::ScriptObject>;

PyMethodDef g_MusicMethods[] = {
    {"CreateInnerData", ZPyMusic::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyMusic::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"Play", ZPyMusic::Py_Play, METH_VARARGS, nullptr},
    {"Stop", ZPyMusic::Py_Stop, METH_VARARGS, nullptr},
    {"SetVolume", ZPyMusic::Py_SetVolume, METH_VARARGS, nullptr},
    {"IsPlaying", ZPyMusic::Py_IsPlaying, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_MusicType;

bool ReadyType() { return ZPyBinding::InitType(g_MusicType, "Music", ZPyMusic::Dealloc, ZPyMusic::GetAttr); }

ZMusic* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZMusic>(self); }

} // namespace

PyObject* ZPyMusic::NewBound(ZMusic* music) {
  if (music == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_MusicType);
  // Only this side of the link is set: music->ScriptObject stays as it was, so storing the result
  // there is up to the caller.
  if (object != nullptr) object->Inner_p = music;
  return reinterpret_cast<PyObject*>(object);
}

ZMusic* ZPyMusic::GetMusic(PyObject* object) {
  // Py_TYPE reads through the pointer, so the null test comes first. The type must match exactly;
  // an object of a derived type gets null.
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_MusicType) return nullptr;
  return InnerOf(object);
}

PyObject* ZPyMusic::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_MusicMethods, self, name); }

void ZPyMusic::Dealloc(PyObject* self) { Ownership::Dealloc(self); }

PyObject* ZPyMusic::Py_CreateInnerData(PyObject* self, PyObject* args) { return Ownership::CreateInnerData(self, args); }

PyObject* ZPyMusic::Py_DeleteInnerData(PyObject* self, PyObject* args) { return Ownership::DeleteInnerData(self, args); }

PyObject* ZPyMusic::Py_Play(PyObject* self, PyObject* args) {
  ZMusic* music = InnerOf(self);
  int loop = 0;
  // A failed parse has its Python error cleared, so the script sees 0 and no exception.
  if (music == nullptr || !Parse(args, "i", &loop)) return Zero();
  music->Play(loop != 0);
  return One();
}

PyObject* ZPyMusic::Py_Stop(PyObject* self, PyObject*) {
  ZMusic* music = InnerOf(self);
  if (music == nullptr) return Zero();
  music->Stop();
  return One();
}

PyObject* ZPyMusic::Py_SetVolume(PyObject* self, PyObject* args) {
  ZMusic* music = InnerOf(self);
  int volume = 0;
  if (music == nullptr || !Parse(args, "i", &volume)) return Zero();
  music->SetVolume(volume);
  return One();
}

PyObject* ZPyMusic::Py_IsPlaying(PyObject* self, PyObject*) {
  ZMusic* music = InnerOf(self);
  if (music == nullptr) return Zero();
  // 0 has two meanings for a script: no music bound, or music that is not playing.
  return music->IsPlaying() ? One() : Zero();
}
