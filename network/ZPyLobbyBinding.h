// What the NetworkServer and NetworkClient script types share: a script object
// bound to an engine object that owns one reference of it (its ScriptObject),
// CreateInnerData that binds a new engine object marked as the script's own,
// DeleteInnerData that destroys only such an object and otherwise unbinds, so
// that the game manager's servers and clients are never freed under it.
#pragma once

#include "core/ZPyBinding.h"

template <class Engine>
struct ZPyLobbyBinding {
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
      delete engine; // drops its reference; the caller's reference keeps self alive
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
