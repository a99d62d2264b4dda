// Little-endian fields of stored records, read and written byte by byte.
#pragma once

#include <bit>
#include <cstdint>

inline void ZPutFloatLE(std::uint8_t* out, float f) { // writes the float's four bytes, lowest first
  const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
  out[0] = std::uint8_t(u);
  out[1] = std::uint8_t(u >> 8);
  out[2] = std::uint8_t(u >> 16);
  out[3] = std::uint8_t(u >> 24);
}

inline float ZGetFloatLE(const std::uint8_t* in) { // reads a float stored lowest byte first
  const std::uint32_t u = std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
                          (std::uint32_t(in[3]) << 24);
  return std::bit_cast<float>(u);
}
