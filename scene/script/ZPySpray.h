// The script type "Spray": stands for one particle spray. Made unbound by
// "Spray_CreateNew"; CreateInnerData makes the spray (one bound before is let
// go first). The script object owns one reference of its spray, which points
// back at it without owning it. Lookup: the spray's own rows, then the
// "GraphObjectBase" rows, then the "Resource" rows. Methods answer the int 0
// while the object is unbound or its arguments do not unpack; some of them
// print and clear the unpacking error first.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZSpray;

class ZPySpray {
public:
  static void InitModule();                             // adds "Spray_CreateNew" to "gamemodule" (ZGameModuleSlot_Spray)
  static void RegisterModuleSlots();                    // fills the spray's and the three modifier types' slots
  static PyObject* NewBound(ZSpray* spray);             // a new script object bound to the spray (one reference added), or null
  static ZSpray* GetSpray(PyObject* object);            // the spray of a bound Spray script object, else null
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Spray_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name);
  static void Dealloc(PyObject* self);                  // the spray forgets it and loses its reference
};
