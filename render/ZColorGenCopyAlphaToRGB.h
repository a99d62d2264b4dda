// Colour generator: red, green and blue of each vertex become its alpha.
#pragma once

#include "render/ZColorGen.h"

class ZColorGenCopyAlphaToRGB : public ZColorGen {
public:
  ZColorGenCopyAlphaToRGB() = default;

  int GetType() const override { return COPYALPHATORGB; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const override; // rgb := alpha per vertex
};
