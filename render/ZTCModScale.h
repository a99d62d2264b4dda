// Texture-matrix modifier: scales the texture about its centre (0.5, 0.5). The
// scale factors can be changed later through the modifier's TCModScale script
// object, which every pass sharing the modifier sees from the next frame on.
//
// The modifier owns one reference of its script object (made on first use by
// GetPyObject); the script object holds no reference on the modifier. When the
// modifier goes first, it unbinds the script object, which then outlives it
// safely.
#pragma once

#include "core/ZPythonObject.h"
#include "render/ZTCMod.h"

class ZTCModScale : public ZTCMod {
public:
  using ScriptObjectMaker =
      PyObject* (*)(ZTCModScale* modifier); // a new script object bound to the modifier (a new reference), or null

  ZTCModScale();                 // factors 1, 1 (no change) until Set
  ZTCModScale(float u, float v); // the two factors
  ~ZTCModScale() override;       // unbinds the script object, then drops it

  int GetType() const override { return SCALE; }
  void Apply(ZMatrix4* M) const override; // M := M x T(-0.5, -0.5) x S(u, v, 1) x T(0.5, 0.5)
  virtual ZPythonObject
  GetPyObject(); // the script object, made on first use through the installed maker; None without one

  void Set(float u, float v) {
    U = u;
    V = v;
  } // new factors
  float GetU() const { return U; }
  float GetV() const { return V; }

  static void SetScriptObjectMaker(ScriptObjectMaker maker); // installed by the TCModScale script type

  ZPythonObject ScriptObject; // owns one reference of the script object; set to None by its deallocation

private:
  float U;
  float V;
};
