// Colour generator: one random colour around the first vertex's colour, drawn
// once per call (four numbers from the shared generator) and written to every
// vertex.
#pragma once

#include "render/ZColorGen.h"

class ZColorGenNoise : public ZColorGen {
public:
  ZColorGenNoise(float r, float g, float b, float a); // amplitudes per channel, each x 255 truncated (not clamped)

  int GetType() const override { return NOISE; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const override; // one noisy colour for all vertices

  std::int32_t GetAmplitude(int channel) const {
    return (channel >= 0 && channel < 4) ? Amplitudes[channel] : 0;
  } // red, green, blue, alpha

private:
  std::int32_t Amplitudes[4];
};
