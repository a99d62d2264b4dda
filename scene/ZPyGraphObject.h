// The script type "GraphObject": the script object of a mesh. It is made only
// by the mesh's GetPyObject, always bound, and owns one reference of its mesh;
// its method lookup goes through its own table and then on to the
// "GraphObjectBase" type's.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZGraphObject;

class ZPyGraphObject {
public:
  static PyObject* NewBound(ZGraphObject* object);     // a new script object bound to the mesh (one count added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then the GraphObjectBase lookup
};
