// The script type "MentalityGroupObject": the script object of a unit group.
// Its lookup goes through its own table and then the MentalityCommandProcessor
// type's chain. An object the engine made (NewBound) holds one count of its
// group, whose own holder keeps it until the group shuts down; an object whose
// CreateInnerData bound a new group owns that group. Freeing the script object
// empties the group's holder and releases its count.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZMentalityGroupObject;

class ZPyMentalityGroupObject {
public:
  static PyObject* NewBound(ZMentalityGroupObject* group); // a new script object bound to the group (one count added), or null
  static PyObject* GetAttr(PyObject* self, char* name);    // own table, then the processor's chain
  static void Dealloc(PyObject* self);                     // the group's holder emptied, its count released, then freed
  static ZMentalityGroupObject* GetGroup(PyObject* object); // the group of a bound script object of this type, else null
};
