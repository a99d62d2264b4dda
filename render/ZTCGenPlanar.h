// Planar projection: four numbers that the back end's planar projected-texture
// set-up reads (offsets p0, p1 and divisors p2, p3). No per-vertex work.
#pragma once

#include "render/ZTCGen.h"

class ZTCGenPlanar : public ZTCGen {
public:
  ZTCGenPlanar(float p0, float p1, float p2, float p3); // the four values in the order of ShaderPass.SetTCGenPlanar

  int GetType() const override { return PLANAR; }
  void ProcessVertices(const ZMatrix4&, ZVertex*, const float*, int) const override {
  } // nothing: the card generates the coordinates

  float GetValue(int i) const { return (i >= 0 && i < 4) ? Values[i] : 0.0f; } // value p0 ... p3; 0 for another index
  const float* GetValues() const { return Values; }                            // the four values

private:
  float Values[4];
};
