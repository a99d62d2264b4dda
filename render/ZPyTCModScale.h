// The script type "TCModScale": stands for one texture scale modifier so that a
// script can change its factors later. A modifier handed out by a pass keeps the
// script object in its holder and the script object holds no reference on it;
// a modifier made by CreateInnerData belongs to no pass and is owned by the
// script object alone. Every method answers the int 0 while the object is
// unbound (also once its modifier is gone) or when its arguments do not parse.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZTCModScale;

class ZPyTCModScale {
public:
  static void InstallMaker();                            // makes ZTCModScale::GetPyObject use this type
  static PyObject* NewBound(ZTCModScale* modifier);      // a new script object bound to the modifier (no reference on it), or null
  static ZTCModScale* FromObject(PyObject* object);      // the bound modifier of a TCModScale object, null for anything else
  static PyObject* GetAttr(PyObject* self, char* name);  // method lookup over the TCModScale table; AttributeError when no row matches
  static void Dealloc(PyObject* self);                   // the modifier's holder is set to None (or the own modifier released)

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // binds a new modifier of no pass (factors 1, 1); 1
  static PyObject* Py_Set(PyObject* self, PyObject* args);             // "ff": the two factors; 1
};
