#include "render/ZTCModScale.h"

#include "core/ZMatrix4.h"
#include "core/ZPyBinding.h"

namespace {
ZTCModScale::ScriptObjectMaker g_Maker = nullptr;
}

ZTCModScale::ZTCModScale() : U(1.0f), V(1.0f) {}

ZTCModScale::ZTCModScale(float u, float v) : U(u), V(v) {}

ZTCModScale::~ZTCModScale() {
  // Every script object starts with the ZPyScriptObject layout; clearing its
  // engine pointer first leaves it unbound when the holder lets it go.
  if (ScriptObject.IsValid()) reinterpret_cast<ZPyScriptObject*>(ScriptObject.GetObject())->Inner_p = nullptr;
}

void ZTCModScale::Apply(ZMatrix4* M) const {
  if (M == nullptr) return;
  // T(-0.5, -0.5) x S(u, v, 1) x T(0.5, 0.5) as one matrix: the scale with the
  // centre kept in place.
  ZMatrix4 S;
  S.m[0] = U;
  S.m[5] = V;
  S.m[12] = 0.5f - 0.5f * U;
  S.m[13] = 0.5f - 0.5f * V;
  M->Multiply(S, *M);
}

ZPythonObject ZTCModScale::GetPyObject() {
  if (ScriptObject.GetObject() != nullptr) return ScriptObject;
  if (g_Maker == nullptr) return ZPythonObject();
  PyObject* fresh = g_Maker(this);
  if (fresh == nullptr) return ZPythonObject();
  ScriptObject = ZPythonObject::Steal(fresh);
  return ScriptObject;
}

void ZTCModScale::SetScriptObjectMaker(ScriptObjectMaker maker) { g_Maker = maker; }
