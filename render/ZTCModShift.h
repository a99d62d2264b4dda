// Texture-matrix modifier: a fixed shift of the texture coordinates.
#pragma once

#include "render/ZTCMod.h"

class ZTCModShift : public ZTCMod {
public:
  ZTCModShift(float u, float v) : U(u), V(v) {}

  int GetType() const override { return SHIFT; }
  void Apply(ZMatrix4* M) const override; // M[12] += u, M[13] += v

  float GetU() const { return U; }
  float GetV() const { return V; }

private:
  float U;
  float V;
};
