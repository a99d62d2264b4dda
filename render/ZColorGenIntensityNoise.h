// Colour generator: one random grey around the first vertex's red, with a random
// alpha around its alpha, drawn once per call and written to every vertex.
#pragma once

#include "render/ZColorGen.h"

class ZColorGenIntensityNoise : public ZColorGen {
public:
  ZColorGenIntensityNoise(float intensity, float alpha); // amplitudes, each x 255 truncated (not clamped)

  int GetType() const override { return INTENSITYNOISE; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                       int count) const override; // one noisy grey and alpha for all vertices

  std::int32_t GetIntensityAmplitude() const { return IntensityAmplitude; }
  std::int32_t GetAlphaAmplitude() const { return AlphaAmplitude; }

private:
  std::int32_t IntensityAmplitude;
  std::int32_t AlphaAmplitude;
};
