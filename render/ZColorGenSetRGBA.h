// Colour generator: every vertex gets one constant colour.
#pragma once

#include "render/ZColorGen.h"

class ZColorGenSetRGBA : public ZColorGen {
public:
  ZColorGenSetRGBA(float r, float g, float b, float a); // channels clamped to 0 ... 1, stored as bytes x 255 truncated

  int GetType() const override { return SETRGBA; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const override; // each colour := the packed colour

  std::uint32_t GetColor() const { return Color; } // the packed colour

private:
  std::uint32_t Color;
};
