// A spray modifier: a small shared resource that a spray applies to its
// particles in every step, after emission. One modifier may serve several
// sprays; it keeps no state of any of them. Modifiers are never cloned. The
// plain modifier changes nothing; the deflector, gravity and rotate modifiers
// derive from it.
#pragma once

#include "core/ZResource.h"

class ZSpray;

class ZSprayMod : public ZResource {
public:
  ZSprayMod() = default;                       // reference count 1, held by its creator

  ZPythonObject GetPyObject() override;        // the script object of the modifier's own type, made on first use
  ~ZSprayMod() override = default;
  ZResource* Clone() override { return nullptr; } // never copied
  int GetClassId() const override { return ZGraphObjClassId_SprayMod; }
  virtual void Apply(ZSpray& spray, float dt); // changes the spray's particles over a step; nothing here

protected:
  virtual PyObject* NewScriptObject();         // a new script object of the class's own type bound to this modifier (one reference added)
};
