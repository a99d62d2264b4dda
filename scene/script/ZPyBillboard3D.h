// The script type "Billboard3D": the scripts' handle on a camera-facing sprite.
// Made unbound by "Billboard3D_CreateNew"; CreateInnerData makes a new sprite
// owned by the script object (one reference). Lookup goes through the
// Billboard3D table, then GraphObjectBase's and Resource's. Every method
// answers the int 0 while the object is unbound; SetSize and SetColor answer 1
// even when their arguments do not unpack, SetMaterial 0 for anything but a
// bound Material script object.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZBillboard3D;

class ZPyBillboard3D {
public:
  static void InitModule();                             // adds "Billboard3D_CreateNew" to "gamemodule" (ZGameModuleSlot_Billboard3D)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Billboard3D_CreateNew: a new unbound script object
  static PyObject* NewBound(ZBillboard3D* sprite);      // a new script object bound to the sprite (one reference added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then GraphObjectBase's lookup
  static void Dealloc(PyObject* self);                  // the sprite forgets it and loses the script object's reference
  static ZBillboard3D* GetBillboard3D(PyObject* object); // the sprite of a bound Billboard3D script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);   // a new sprite bound (an earlier one let go); 1
  static PyObject* Py_SetSize(PyObject* self, PyObject* args);           // "ff" width, height
  static PyObject* Py_SetColor(PyObject* self, PyObject* args);          // "ffff"
  static PyObject* Py_SetMaterial(PyObject* self, PyObject* args);       // "O" bound Material
  static PyObject* Py_SetMaterialByName(PyObject* self, PyObject* args); // "s" material name
};
