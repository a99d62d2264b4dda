// The bitmaps the random-map builder and its texturizer read: a 24-bit
// uncompressed bottom-up Windows BMP, checked against the bytes that are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct ZLandscapeBmp {
  static constexpr int MaxSize = 8192; // widest and highest bitmap read

  // Reads the bitmap from its file bytes: size, 3 bytes per pixel and the rows top row first, each of
  // Stride() bytes. False, with nothing kept, for anything but a complete 24-bit uncompressed bottom-up bitmap.
  bool Parse(const std::uint8_t* bytes, std::size_t size);
  bool Read(FILE* file); // Parse of the whole open file, which it closes; false for a null file
  std::size_t Stride() const { return (static_cast<std::size_t>(Width) * 3 + 3) & ~static_cast<std::size_t>(3); }
  const std::uint8_t* Pixel(int x, int y) const { return Rows.data() + static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x) * 3; } // blue, green, red

  int Width = 0;
  int Height = 0;
  int BytesPerPixel = 0;
  std::vector<std::uint8_t> Rows;
};
