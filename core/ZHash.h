// FNV-1a over plain bytes, for keys that a table compares whole only where the
// hashes agree. Words folds four bytes a step: for keys of floats and 32-bit
// words (matrices, rectangles), a quarter of the steps for the same sorting out.
// The values live in memory only; nothing stores them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ZHash {
  std::uint64_t Value = 14695981039346656037ull;

  void Bytes(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) Value = (Value ^ b[i]) * Prime;
  }
  void Words(const void* data, std::size_t n) { // n bytes, a multiple of 4
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      std::uint32_t w;
      std::memcpy(&w, b + i, sizeof w);
      Value = (Value ^ w) * Prime;
    }
  }
  template <class T> void Of(const T& v) { Bytes(&v, sizeof(v)); }

private:
  static constexpr std::uint64_t Prime = 1099511628211ull;
};
