/*
 * Offsets the first vertex's red and alpha by one random draw each, intensity before alpha, and
 * fills the whole array with the result. The first colour is read before the loop overwrites it.
 */
#include "render/ZColorGenIntensityNoise.h"

#include "platform/WhRandom.h"
#include "render/ZVertex.h"

ZColorGenIntensityNoise::ZColorGenIntensityNoise(float intensity, float alpha)
    : IntensityAmplitude(Amplitude(intensity)), AlphaAmplitude(Amplitude(alpha)) {}

void ZColorGenIntensityNoise::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count) const {
  if (vertices == nullptr || count <= 0) return;
  const std::uint32_t first = vertices[0].Color;
  // The remainder is at most 254: with amplitude 25 the highest offset is 12700 / 256 - 25 = 24.
  const int q1 = ZRand() % 255;
  const std::uint32_t grey =
      static_cast<std::uint32_t>(NoiseChannel(static_cast<int>(first & 0xFFu), IntensityAmplitude, q1));
  const int q2 = ZRand() % 255;
  const std::uint32_t alpha =
      static_cast<std::uint32_t>(NoiseChannel(static_cast<int>(first >> 24), AlphaAmplitude, q2));
  const std::uint32_t color = grey | (grey << 8) | (grey << 16) | (alpha << 24);
  for (int i = 0; i < count; ++i)
    vertices[i].Color = color;
}
