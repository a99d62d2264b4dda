// Colour generator: every vertex gets one constant colour, and vertices outside
// the height band low ... high are blacked out (mode 1) or made transparent
// (any other mode).
#pragma once

#include "render/ZColorGen.h"

class ZColorGenHeightBand : public ZColorGen {
public:
  ZColorGenHeightBand(float r, float g, float b, float a, float low, float high,
                      int mode); // channels clamped to 0 ... 1

  int GetType() const override { return HEIGHTBAND; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const override; // the colour, then the band test on y

  std::uint32_t GetColor() const { return Color; }
  float GetLow() const { return Low; }
  float GetHigh() const { return High; }
  int GetMode() const { return Mode; }

private:
  std::uint32_t Color;
  float Low;
  float High;
  std::int32_t Mode;
};
