/*
 * Makes a modifier's script object on first request through the virtual NewScriptObject, so
 * derived modifiers bind their own type.
 */
#include "scene/effects/ZSprayMod.h"

#include "scene/base/ZScriptFactory.h"


ZPythonObject ZSprayMod::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(NewScriptObject());
}

void ZSprayMod::Apply(ZSpray&, float) {}

PyObject* ZSprayMod::NewScriptObject() { return ZScriptFactory<ZSprayMod>::New(this); }
