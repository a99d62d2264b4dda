#pragma once

#include <Python.h>

// The script side of an engine object, made by a maker that the script folder
// (built above every other scene folder) sets at start-up. A folder below it
// asks here for its objects' script objects and never includes a script type.
// One maker per engine class T; a class without a maker gets no script object.
template <class T> class ZScriptFactory {
public:
  using Maker = PyObject* (*)(T* object);            // a new script object bound to the object (one reference), or null
  using Unbinder = void (*)(PyObject* script, T* object); // the script object no longer reaches the object

  static void SetMaker(Maker maker, Unbinder unbinder = nullptr) {
    Maker_s = maker;
    Unbinder_s = unbinder;
  }
  static PyObject* New(T* object) { return Maker_s != nullptr ? Maker_s(object) : nullptr; } // a new bound script object, or null
  static void Unbind(PyObject* script, T* object) {
    if (Unbinder_s != nullptr && script != nullptr) Unbinder_s(script, object);
  }

private:
  static inline constinit Maker Maker_s = nullptr;
  static inline constinit Unbinder Unbinder_s = nullptr;
};
