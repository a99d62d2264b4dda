// The script types of the spray modifiers: "SprayMod" (the plain modifier,
// reached only through Spray.GetModifier), "SprayModDeflector",
// "SprayModGravity" and "SprayModRotate", the last three made unbound by their
// "_CreateNew" functions. A script object owns one reference of its modifier;
// the modifier points back at it without owning it. Each type looks its
// methods up in its own table only ("__methods__" and "__doc__" answered too).
// Methods answer the int 0 while the object is unbound or its arguments do not
// unpack, else the int 1 unless said otherwise.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZSprayMod;

class ZPySprayMod {
public:
  enum Kind { Kind_Plain, Kind_Deflector, Kind_Gravity, Kind_Rotate, KindCount };

  static void InitDeflectorModule(); // adds "SprayModDeflector_CreateNew" (ZGameModuleSlot_SprayModDeflector)
  static void InitGravityModule();   // adds "SprayModGravity_CreateNew" (ZGameModuleSlot_SprayModGravity)
  static void InitRotateModule();    // adds "SprayModRotate_CreateNew" (ZGameModuleSlot_SprayModRotate)
  static void RegisterModuleSlots(); // fills the three slots of the dispatcher

  static PyObject* NewBound(ZSprayMod* modifier, Kind kind); // a new script object of the kind's type bound to the modifier (one reference added), or null
  static ZSprayMod* GetModifier(PyObject* object);           // the modifier of a bound script object of one of the four types, else null
};
