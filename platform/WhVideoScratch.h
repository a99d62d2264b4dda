// A picture buffer for libswscale. Its vector code reads and writes a little
// past the end of a row and past the last row, so it is only ever given buffers
// like this one: rows start 64-byte aligned, and a spare row and more follow the
// last one. Pictures are copied between these and tightly packed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class WhVideoScratch {
public:
  std::uint8_t* Prepare(int rowBytes, int rows) { // room for rows of rowBytes each; returns the first row
    Stride = (rowBytes + 63) & ~63;
    Bytes.resize(static_cast<size_t>(Stride) * static_cast<size_t>(rows + 1) + 128);
    const auto address = reinterpret_cast<std::uintptr_t>(Bytes.data());
    Offset = static_cast<size_t>((64 - address % 64) % 64);
    return Row(0);
  }
  std::uint8_t* Row(int y) { return Bytes.data() + Offset + static_cast<size_t>(Stride) * static_cast<size_t>(y); }
  int RowStride() const { return Stride; }

private:
  std::vector<std::uint8_t> Bytes;
  size_t Offset = 0;
  int Stride = 0;
};
