// The working colour of colour-map sampling: four floats. A packed colour
// 0xAABBGGRR converts byte by byte times 1/255; back, each component times 255
// is truncated into its byte through int32, keeping the low byte (a value
// outside 0..1 wraps; a non-finite one gives 0).
#pragma once

#include <cmath>
#include <cstdint>

struct ZColorRGBA {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

  static ZColorRGBA FromPacked(std::uint32_t c) { // bytes 0 to 3 as red, green, blue, alpha
    constexpr float k = 0.003921569f;
    return ZColorRGBA{static_cast<float>(c & 0xFFu) * k, static_cast<float>((c >> 8) & 0xFFu) * k,
                      static_cast<float>((c >> 16) & 0xFFu) * k, static_cast<float>((c >> 24) & 0xFFu) * k};
  }
  static std::uint32_t ToByte(float v) { // v x 255 truncated, low byte kept
    const float scaled = v * 255.0f;
    if (!std::isfinite(scaled) || scaled >= 2147483647.0f || scaled <= -2147483648.0f) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)) & 0xFFu;
  }
  std::uint32_t ToPacked() const { return ToByte(r) | ToByte(g) << 8 | ToByte(b) << 16 | ToByte(a) << 24; }

  ZColorRGBA operator+(const ZColorRGBA& o) const { return ZColorRGBA{r + o.r, g + o.g, b + o.b, a + o.a}; }
  ZColorRGBA operator*(float s) const { return ZColorRGBA{r * s, g * s, b * s, a * s}; }
  ZColorRGBA operator/(float s) const { return ZColorRGBA{r / s, g / s, b / s, a / s}; }
};
