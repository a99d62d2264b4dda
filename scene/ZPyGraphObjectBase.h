// The script type "GraphObjectBase": the script object of every scene object
// that has no script type of its own. It is made only by the object's
// GetPyObject, always bound, and owns one reference of its object; its method
// lookup goes through its own table and then the "Resource" type's. Scene object
// script types register here so that the bindings taking a graph object accept
// theirs too.
#pragma once

struct _object;
typedef struct _object PyObject;
struct _typeobject;
typedef struct _typeobject PyTypeObject;

class ZGraphObjectBase;

class ZPyGraphObjectBase {
public:
  static PyObject* NewBound(ZGraphObjectBase* object);  // a new script object bound to the object (one count added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then the Resource lookup; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // the object forgets it and loses the script object's count; then freed

  static void RegisterType(PyTypeObject* type);         // a script type whose objects stand for graph objects
  static ZGraphObjectBase* GetGraphObject(PyObject* object); // the graph object of a bound script object of such a type, else null
};
