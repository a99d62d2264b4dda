// Numbers that come from scripts or files, brought into the range of a 32-bit
// int before they become one: a float outside it (or NaN) would make the
// conversion undefined, and a sum of two ints may leave it.
#pragma once

#include <cstdint>

constexpr std::int32_t ZIntMax = 0x7FFFFFFF;
constexpr std::int32_t ZIntMin = -0x7FFFFFFF - 1;

// the value held at the nearer end of the int range
constexpr std::int32_t ZClampToInt(std::int64_t v) {
  return v > ZIntMax ? ZIntMax : v < ZIntMin ? ZIntMin : static_cast<std::int32_t>(v);
}

// truncated toward zero and held at the nearer end of the int range; NaN gives 0
constexpr std::int32_t ZTruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return ZIntMax;
  if (v <= -2147483648.0) return ZIntMin;
  return static_cast<std::int32_t>(v);
}

// a + b without overflow, held at the nearer end of the int range
constexpr std::int32_t ZAddClamped(std::int32_t a, std::int32_t b) {
  return ZClampToInt(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b));
}
