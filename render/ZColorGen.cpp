#include "render/ZColorGen.h"

#include <cmath>
#include <limits>

std::uint8_t ZColorGen::ColorByte(float value) {
  if (std::isnan(value)) value = 1.0f;
  if (value < 0.0f) value = 0.0f;
  if (value > 1.0f) value = 1.0f;
  return static_cast<std::uint8_t>(value * 255.0f);
}

std::uint32_t ZColorGen::PackColor(float r, float g, float b, float a) {
  return static_cast<std::uint32_t>(ColorByte(r)) | (static_cast<std::uint32_t>(ColorByte(g)) << 8) |
         (static_cast<std::uint32_t>(ColorByte(b)) << 16) | (static_cast<std::uint32_t>(ColorByte(a)) << 24);
}

std::int32_t ZColorGen::Amplitude(float value) {
  // A script may pass any float; the conversion saturates instead of leaving
  // the integer range.
  const double scaled = static_cast<double>(value) * 255.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

int ZColorGen::NoiseChannel(int base, std::int32_t amplitude, int q) {
  // Worked in 64 bits so that large amplitudes cannot overflow; C++ division
  // rounds toward zero as the formula wants.
  const std::int64_t a = amplitude;
  std::int64_t value = static_cast<std::int64_t>(base) + (static_cast<std::int64_t>(q) * a * 2) / 256 - a;
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<int>(value);
}
