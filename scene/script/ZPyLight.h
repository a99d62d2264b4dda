// The script type "Light": the scripts' handle on a dynamic light. Made unbound
// by "Light_CreateNew"; CreateInnerData makes a new light owned by the script
// object (one reference), which the light keeps as its script object without
// owning it. Lights made by the engine hand out a bound one from GetPyObject.
// Lookup goes through the Light table, then GraphObjectBase's and Resource's.
// Every method answers the int 0 while the object is unbound or its arguments
// do not unpack; setters answer 1.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZLight;

class ZPyLight {
public:
  static void InitModule();                             // adds "Light_CreateNew" to "gamemodule" (ZGameModuleSlot_Light)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Light_CreateNew: a new unbound script object
  static PyObject* NewBound(ZLight* light);             // a new script object bound to the light (one reference added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then GraphObjectBase's lookup
  static void Dealloc(PyObject* self);                  // the light forgets it and loses the script object's reference
  static ZLight* GetLight(PyObject* object);            // the light of a bound Light script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // a new light bound (an earlier one let go); 1
  static PyObject* Py_GetType(PyObject* self, PyObject* args);     // int
  static PyObject* Py_GetColor(PyObject* self, PyObject* args);    // [r, g, b]
  static PyObject* Py_GetDirection(PyObject* self, PyObject* args); // [x, y, z]
  static PyObject* Py_GetRange(PyObject* self, PyObject* args);    // float
  static PyObject* Py_GetAtten(PyObject* self, PyObject* args);    // [constant, linear, quadratic]
  static PyObject* Py_GetTheta(PyObject* self, PyObject* args);    // float radians
  static PyObject* Py_GetPhi(PyObject* self, PyObject* args);      // float radians
  static PyObject* Py_GetFalloff(PyObject* self, PyObject* args);  // float
  static PyObject* Py_SetType(PyObject* self, PyObject* args);     // "i"
  static PyObject* Py_SetColor(PyObject* self, PyObject* args);    // "fff"
  static PyObject* Py_SetDirection(PyObject* self, PyObject* args); // "fff"
  static PyObject* Py_SetPosition(PyObject* self, PyObject* args); // "fff": the local position
  static PyObject* Py_SetRange(PyObject* self, PyObject* args);    // "f"
  static PyObject* Py_SetAtten(PyObject* self, PyObject* args);    // "fff"
  static PyObject* Py_SetAtten2(PyObject* self, PyObject* args);   // "ff" near, far
  static PyObject* Py_SetTheta(PyObject* self, PyObject* args);    // "f" radians
  static PyObject* Py_SetPhi(PyObject* self, PyObject* args);      // "f" radians
  static PyObject* Py_SetFalloff(PyObject* self, PyObject* args);  // "f"
};
