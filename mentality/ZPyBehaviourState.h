// The script type "BehaviourState": the script object of a behaviour state. The
// state keeps its script object and the script object points back at the state;
// freeing the script object only empties the state's holder, and deleting the
// state unbinds it (its methods then fail).
#pragma once

#include "core/ZPythonObject.h"

class ZBehaviourState;

class ZPyBehaviourState {
public:
  static PyObject* NewBound(ZBehaviourState* state);    // a new script object bound to the state, or null
  static PyObject* GetAttr(PyObject* self, char* name); // the own table
  static void Dealloc(PyObject* self);                  // a still bound state forgets it
  static void Unbind(ZPythonObject& holder);            // the state is going: its script object stands for nothing, the holder lets go
  static ZBehaviourState* GetState(PyObject* object);   // the state of a bound BehaviourState object, else null
};
