// The script type "MentalityGameObject": the script object of a unit body. Its
// lookup goes through its own table and then the MentalityCommandProcessor
// type's. An object the engine made (NewBound) holds one count of its unit,
// whose PyObject holder keeps it until the unit shuts down; freeing the script
// object empties that holder and releases the count.
#pragma once

struct _object;
typedef struct _object PyObject;
struct PyMethodDef;

class ZMentalityGameObject;

class ZPyMentalityGameObject {
public:
  static PyObject* NewBound(ZMentalityGameObject* unit); // a new script object bound to the unit (one count added), or null
  static PyObject* NewUnbound();                         // a new script object without unit, or null
  static bool BindNew(PyObject* self);                   // an unbound object of this type gets a new default unit; false otherwise
  static void InitModule();                              // "MentalityGameObject_CreateNew" in "gamemodule"
  static PyMethodDef* GetMethods();                      // the type's own table, in table order
  static PyObject* GetAttr(PyObject* self, char* name);  // own table, then the processor's lookup
  static void Dealloc(PyObject* self);                   // the unit's holder emptied, its count released, then freed
  static ZMentalityGameObject* GetUnit(PyObject* object); // the unit of a bound script object of this type, else null
};
