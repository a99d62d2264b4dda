/*
 * Gives scripts a ZSound3D to place, time and play. Calls run through InnerOf and Parse to the
 * engine object, and the ZPySoundHolder templates keep the reference on it. This layer also
 * converts units: scripts work in seconds, while the engine's RewindTo takes whole milliseconds
 * and its GetSoundLen gives them. Fractional script numbers are parsed as doubles and narrowed to
 * float where the engine wants floats.
 */
#include "audio/ZPySound3D.h"

#include "audio/ZPySoundHolder.h"
#include "audio/ZSound3D.h"
#include "core/ZVector3.h"

#include <cmath>

using namespace ZPySoundHolder;

namespace {

PyMethodDef g_Sound3DMethods[] = {
    {"CreateInnerData", ZPySound3D::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"Play", ZPySound3D::Py_Play, METH_VARARGS, nullptr},
    {"Stop", ZPySound3D::Py_Stop, METH_VARARGS, nullptr},
    {"SetDistances", ZPySound3D::Py_SetDistances, METH_VARARGS, nullptr},
    {"SetVolume", ZPySound3D::Py_SetVolume, METH_VARARGS, nullptr},
    {"SetPos", ZPySound3D::Py_SetPos, METH_VARARGS, nullptr},
    {"GetSoundLen", ZPySound3D::Py_GetSoundLen, METH_VARARGS, nullptr},
    {"RewindTo", ZPySound3D::Py_RewindTo, METH_VARARGS, nullptr},
    {"Disable3DProcessing", ZPySound3D::Py_Disable3DProcessing, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_Sound3DType;

bool ReadyType() { return ZPyBinding::InitType(g_Sound3DType, "Sound3D", ZPySound3D::Dealloc, ZPySound3D::GetAttr); }

ZSound3D* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZSound3D>(self); }

// Seconds to whole milliseconds, truncated; negative, not-a-number and huge times are held at the ends.
std::uint32_t Milliseconds(double seconds) {
  // 1.2345 seconds becomes 1234.5 here and 1234 after the cast at the end.
  const double ms = seconds * 1000.0;
  // Written as a negated test because not-a-number fails the comparison: ms <= 0.0 would let it
  // through to the cast, whose result is then undefined.
  if (!(ms > 0.0)) return 0;
  // This is the largest 32-bit value; casting a double beyond the range is undefined. 5000000
  // seconds, which is 5000000000 ms, stops here.
  if (ms >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(ms);
}

} // namespace

PyObject* ZPySound3D::NewBound(ZSound3D* sound) {
  return ReadyType() ? ZPySoundHolder::NewBound(g_Sound3DType, sound) : nullptr;
}

ZSound3D* ZPySound3D::GetSound(PyObject* object) {
  // A Sound object is refused as well: only this exact type has a ZSound3D behind Inner_p, and the
  // cast in InnerOf could not tell the difference.
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_Sound3DType) return nullptr;
  return InnerOf(object);
}

PyObject* ZPySound3D::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_Sound3DMethods, self, name); }

void ZPySound3D::Dealloc(PyObject* self) { ZPySoundHolder::Dealloc<ZSound3D>(self); }

PyObject* ZPySound3D::Py_CreateInnerData(PyObject* self, PyObject*) { return CreateInnerData<ZSound3D>(self); }

PyObject* ZPySound3D::Py_Play(PyObject* self, PyObject* args) {
  ZSound3D* sound = InnerOf(self);
  int loop = 0;
  if (sound == nullptr || !Parse(args, "i", &loop)) return Zero();
  sound->Play(loop != 0);
  return One();
}

PyObject* ZPySound3D::Py_Stop(PyObject* self, PyObject*) {
  ZSound3D* sound = InnerOf(self);
  if (sound == nullptr) return Zero();
  sound->Stop();
  return One();
}

PyObject* ZPySound3D::Py_SetDistances(PyObject* self, PyObject* args) {
  ZSound3D* sound = InnerOf(self);
  double minimum = 0.0, maximum = 0.0;
  if (sound == nullptr || !Parse(args, "ff", &minimum, &maximum)) return Zero();
  // Both distances go on as given; no sorting or clamping happens here.
  sound->SetDistances(static_cast<float>(minimum), static_cast<float>(maximum));
  return One();
}

PyObject* ZPySound3D::Py_SetVolume(PyObject* self, PyObject* args) {
  ZSound3D* sound = InnerOf(self);
  double v = 0.0;
  if (sound == nullptr || !Parse(args, "f", &v)) return Zero();
  sound->SetVolume(static_cast<float>(v));
  return One();
}

PyObject* ZPySound3D::Py_SetPos(PyObject* self, PyObject* args) {
  ZSound3D* sound = InnerOf(self);
  double x = 0.0, y = 0.0, z = 0.0;
  if (sound == nullptr || !Parse(args, "fff", &x, &y, &z)) return Zero();
  sound->SetPos(ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  return One();
}

PyObject* ZPySound3D::Py_GetSoundLen(PyObject* self, PyObject*) {
  ZSound3D* sound = InnerOf(self);
  if (sound == nullptr) return Zero();
  // The engine length is in milliseconds: 1500 gives 1.5. An unbound object answers the int 0, not
  // a float.
  return PyFloat_FromDouble(sound->GetSoundLen() * 0.001);
}

PyObject* ZPySound3D::Py_RewindTo(PyObject* self, PyObject* args) {
  ZSound3D* sound = InnerOf(self);
  double t = 0.0;
  if (sound == nullptr || !Parse(args, "f", &t)) return Zero();
  sound->RewindTo(Milliseconds(t));
  return One();
}

PyObject* ZPySound3D::Py_Disable3DProcessing(PyObject* self, PyObject*) {
  ZSound3D* sound = InnerOf(self);
  if (sound == nullptr) return Zero();
  // No argument is read, so a script cannot pass 0 to turn the processing back on.
  sound->Disable3D();
  return One();
}
