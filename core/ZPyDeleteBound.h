// How a plain engine object that scripts reach is deleted (a camera, an ambient
// emitter, a preferences proxy, music): the script object its member holds is
// unbound and let go of at once, so every method answers as unbound from then
// on, and the memory goes through ZEngineWalk once the engine's walks end. The
// object may still be in use further up the stack: a binding of its own whose
// argument conversion, dictionary lookup or collection ran the deleting script.
#pragma once

#include "core/ZEngineWalk.h"
#include "core/ZPyBinding.h"

template <class Engine> void ZPyDeleteBound(Engine* engine, ZPythonObject Engine::*member) {
  if (engine == nullptr) return;
  ZPythonObject& holder = engine->*member;
  if (PyObject* object = holder.GetObject())
    if (ZPyBinding::Inner<Engine>(object) == engine) reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
  holder.Clear();
  ZEngineWalk::DeferFree([engine] { delete engine; });
}
