// The script type "GraphObjectBase": the script object of every scene object
// that has no script type of its own. It is made only by the object's
// GetPyObject, always bound, and owns one reference of its object; its method
// lookup goes through its own table and then the "Resource" type's. Scene object
// script types register here so that the bindings taking a graph object accept
// theirs too. Every method answers the int 0 while the object is unbound or its
// arguments do not unpack; animation methods make the object's animator first,
// except the callback ones, RunAnimationTime and AssignChainSound, which answer
// 0 on an object without one.
#pragma once

struct _object;
typedef struct _object PyObject;
struct _typeobject;
typedef struct _typeobject PyTypeObject;

class ZGraphObjectBase;
class ZUnitPart;

class ZPyGraphObjectBase {
public:
  static PyObject* NewBound(ZGraphObjectBase* object);  // a new script object bound to the object (one count added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then the Resource lookup; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // the object forgets it and loses the script object's count; then freed

  static void RegisterType(PyTypeObject* type);         // a script type whose objects stand for graph objects
  static ZGraphObjectBase* GetGraphObject(PyObject* object); // the graph object of a bound script object of such a type, else null

  // The unit code, built above the scene, tells which script values stand for units.
  using ProcessorLookup = ZUnitPart* (*)(PyObject* object);
  static void SetProcessorLookup(ProcessorLookup lookup);   // installed by the unit script types
  static ZUnitPart* GetProcessor(PyObject* object); // the unit of a bound unit script object, else null
};
