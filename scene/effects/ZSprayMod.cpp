#include "scene/effects/ZSprayMod.h"

#include "scene/script/ZPySprayMod.h"

ZPythonObject ZSprayMod::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(NewScriptObject());
}

void ZSprayMod::Apply(ZSpray&, float) {}

PyObject* ZSprayMod::NewScriptObject() { return ZPySprayMod::NewBound(this, ZPySprayMod::Kind_Plain); }
