/*
 * Offsets each byte of the first vertex's colour by its own random draw, assembles the new colour
 * in the same byte positions and then fills the array with it.
 */
#include "render/ZColorGenNoise.h"

#include "platform/WhRandom.h"
#include "render/ZVertex.h"

ZColorGenNoise::ZColorGenNoise(float r, float g, float b, float a)
    : Amplitudes{Amplitude(r), Amplitude(g), Amplitude(b), Amplitude(a)} {}

void ZColorGenNoise::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count) const {
  if (vertices == nullptr || count <= 0) return;
  const std::uint32_t first = vertices[0].Color;
  std::uint32_t color = 0;
  for (int channel = 0; channel < 4; ++channel) { // red, green, blue, alpha: one draw each, in this order
    const int base = static_cast<int>((first >> (8 * channel)) & 0xFFu);
    const int q = ZRand() % 255;
    // With base 100 and amplitude 51, q = 0 gives 49 and q = 254 gives 150.
    color |= static_cast<std::uint32_t>(NoiseChannel(base, Amplitudes[channel], q)) << (8 * channel);
  }
  for (int i = 0; i < count; ++i)
    vertices[i].Color = color;
}
