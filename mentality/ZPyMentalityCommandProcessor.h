// The script type "MentalityCommandProcessor": the script object of a command
// processor. Its lookup goes through its own table and then the "Resource"
// type's. An object the engine made (NewBound) holds one count of its
// processor, whose holder keeps it until the processor shuts down; an object a
// script binds to a new processor (BindNew) owns that processor. Freeing the
// script object empties the processor's holder and releases its count. The unit
// and group script types register here, so that script values of theirs are
// taken for processors too.
#pragma once

struct _object;
typedef struct _object PyObject;
struct _typeobject;
typedef struct _typeobject PyTypeObject;
struct PyMethodDef;

class ZMentalityCommandProcessor;
class ZUnitPart;

class ZPyMentalityCommandProcessor {
public:
  static PyObject* NewBound(ZMentalityCommandProcessor* processor); // a new script object bound to the processor (one count added), or null
  static PyObject* NewUnbound();                                   // a new script object standing for nothing yet, or null
  static bool BindNew(PyObject* self, ZMentalityCommandProcessor* processor); // an unbound object takes the new processor (its one count); false when already bound
  static PyObject* GetAttr(PyObject* self, char* name);           // own table, then the Resource lookup
  static void Dealloc(PyObject* self);                            // the processor's holder emptied, its count released, then freed

  static void RegisterType(PyTypeObject* type);                   // a script type whose objects stand for processors
  static bool IsPlainObject(PyObject* object);                     // an object of this very type (not a unit's or a group's)
  static void InitModule();                                       // "MentalityCommandProcessor_CreateNew" in "gamemodule"
  static PyMethodDef* GetMethods();                               // the type's own table, in table order
  static ZMentalityCommandProcessor* GetProcessor(PyObject* object); // the processor of a bound script object of such a type, else null
  static ZUnitPart* GetPart(PyObject* object);                    // the same, as the scene takes units
};
