// What the NetworkServer and NetworkClient script types share: a script object
// bound to an engine object that owns one reference of it (its ScriptObject),
// CreateInnerData that binds a new engine object marked as the script's own,
// DeleteInnerData that destroys only such an object and otherwise unbinds, so
// that the game manager's servers and clients are never freed under it. A
// destroyed object is discarded: retired at once, freed once no engine walk is open.
#pragma once

#include "core/ZEngineWalk.h"
#include "core/ZPyBinding.h"

template <class Engine>
struct ZPyLobbyBinding {
  static ZPythonObject ScriptObjectOf(Engine* engine, PyObject* (*newBound)(Engine*)) { // made on first use; the holder owns it
    if (engine->ScriptObject.GetObject() == nullptr) {
      engine->ScriptObject = ZPythonObject::Steal(newBound(engine));
    }
    return engine->ScriptObject;
  }

  static void Detach(Engine* engine) { // the engine object goes: its script object, if any, is left unbound
    // After the interpreter has been finalised its objects are gone: nothing to unbind.
    if (PyObject* o = Py_IsInitialized() ? engine->ScriptObject.GetObject() : nullptr) {
      reinterpret_cast<ZPyScriptObject*>(o)->Inner_p = nullptr;
      engine->ScriptObject.Clear();
    }
  }

  static void Discard(Engine* engine) { // retired now (unbound, closed), deleted once no engine walk is open
    if (engine == nullptr) return;
    engine->Retire();
    ZEngineWalk::DeferFree([engine] { delete engine; });
  }

  static PyObject* NewBound(PyTypeObject& type, bool ready, Engine* engine) { // a new script object, or null
    if (engine == nullptr || !ready) return nullptr;
    ZPyScriptObject* object = ZPyBinding::NewScriptObject(type);
    if (object == nullptr) return nullptr;
    object->Inner_p = engine;
    return reinterpret_cast<PyObject*>(object);
  }

  static void Unbind(PyObject* self) { // the engine object is left alone; a script-made one is destroyed
    Engine* engine = ZPyBinding::Inner<Engine>(self);
    reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
    if (engine == nullptr) return;
    if (engine->CreatedByScript_b) {
      // Gone for scripts now; freed once no engine walk that may hold it is open.
      // Retiring drops its reference; the caller's reference keeps self alive.
      Engine::Discard(engine);
    } else if (engine->ScriptObject.GetObject() == self) {
      engine->ScriptObject.Clear();
    }
  }

  static PyObject* CreateInnerData(PyObject* self, PyObject*) {
    Unbind(self);
    Engine* engine = new Engine();
    engine->CreatedByScript_b = true;
    reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = engine;
    engine->ScriptObject = self;
    return ZPyBinding::Result(ZPythonObject::PyOne);
  }

  static PyObject* DeleteInnerData(PyObject* self, PyObject*) {
    Unbind(self);
    return ZPyBinding::Result(ZPythonObject::PyOne);
  }

  static void Dealloc(PyObject* self) {
    Engine* engine = ZPyBinding::Inner<Engine>(self);
    if (engine != nullptr) engine->ScriptObject.Forget();
    Py_TYPE(self)->tp_free(self);
  }
};
