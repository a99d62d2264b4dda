// The script type "DomainShield": the scripts' handle on a dome shield. Made
// unbound by "DomainShield_CreateNew"; CreateInnerData makes a new shield owned
// by the script object (one reference). Lookup goes through the DomainShield
// table, then GraphObjectBase's and Resource's. Every method answers the int 0
// while the object is unbound or its arguments do not unpack (SetRadius and
// SetSubdivLevel then print the pending script error and clear it); setters
// only store values until the next Build.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZDomainShield;

class ZPyDomainShield {
public:
  static void InitModule();                             // adds "DomainShield_CreateNew" to "gamemodule" (ZGameModuleSlot_DomainShield)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // DomainShield_CreateNew: a new unbound script object
  static PyObject* NewBound(ZDomainShield* shield);     // a new script object bound to the shield (one reference added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then GraphObjectBase's lookup
  static void Dealloc(PyObject* self);                  // the shield forgets it and loses the script object's reference
  static ZDomainShield* GetShield(PyObject* object);    // the shield of a bound DomainShield script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // a new shield bound (an earlier one let go); 1
  static PyObject* Py_SetCenter(PyObject* self, PyObject* args);       // "fff"
  static PyObject* Py_SetRadius(PyObject* self, PyObject* args);       // "f"
  static PyObject* Py_SetUpVector(PyObject* self, PyObject* args);     // "fff"
  static PyObject* Py_SetRightVector(PyObject* self, PyObject* args);  // "fff"
  static PyObject* Py_SetMaterial(PyObject* self, PyObject* args);     // "O" bound Material
  static PyObject* Py_SetSubdivLevel(PyObject* self, PyObject* args);  // "f" truncated toward zero, limited to 2..172
  static PyObject* Py_Build(PyObject* self, PyObject* args);           // the dome of the current settings
};
