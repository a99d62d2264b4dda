// Colour generator: every vertex gets one constant red, green and blue and keeps
// its own alpha.
#pragma once

#include "render/ZColorGen.h"

class ZColorGenSetRGB : public ZColorGen {
public:
  ZColorGenSetRGB(float r, float g,
                  float b); // channels clamped to 0 ... 1, stored as bytes x 255 truncated; alpha byte 255

  int GetType() const override { return SETRGB; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const override; // rgb := the packed colour's, alpha kept

  std::uint32_t GetColor() const { return Color; } // the packed colour (alpha 255)

private:
  std::uint32_t Color;
};
