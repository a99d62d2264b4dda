// The script type "GraphObject": the script object of a mesh. The mesh's
// GetPyObject hands out one bound to it; "GraphObject_CreateNew" makes an
// unbound one, which CreateInnerData binds to a new empty mesh. A bound object
// owns one reference of its mesh, which keeps it as its script object without
// owning it. Lookup goes through the GraphObject table, then GraphObjectBase's
// and Resource's. Every method but CreateInnerData answers the int 0 while the
// object is unbound or its arguments do not unpack; vertex methods also for an
// index outside the vertices.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZGraphObject;

class ZPyGraphObject {
public:
  static void InitModule();                             // adds "GraphObject_CreateNew" to "gamemodule" (ZGameModuleSlot_GraphObject)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // GraphObject_CreateNew: a new unbound script object
  static PyObject* NewBound(ZGraphObject* object);     // a new script object bound to the mesh (one count added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then the GraphObjectBase lookup
  static void Dealloc(PyObject* self);                  // the mesh forgets it and loses the script object's count; then freed
};
