// The script type "Resource": the script object of every resource, and the end
// of the method lookup of the graph-object and unit script types. The script
// object owns one count of its resource.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZResource;

class ZPyResource {
public:
  static PyObject* NewBound(ZResource* resource);      // a new script object bound to the resource (one count added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // method lookup over the Resource table; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // the resource forgets it, loses the script object's count, then the object is freed

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // an unbound object gets a new plain resource; 1 (0 when already bound)
  static PyObject* Py_GetClassId(PyObject* self, PyObject* args);      // the class id; 0 when unbound
  static PyObject* Py_SetName(PyObject* self, PyObject* args);         // "s": the own name; 1, 0 when unbound or on a bad argument
  static PyObject* Py_GetName(PyObject* self, PyObject* args);         // the own name; 0 when unbound
};
