// The bitmaps the random-map builder and its texturizer read: a 24-bit
// uncompressed bottom-up Windows BMP, checked against the bytes that are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct ZLandscapeBmp {
  static constexpr int MaxSize = 8192; // widest and highest bitmap read
  // The longest file read: the rows of the largest bitmap, whose stride needs no padding, and 64 KiB for
  // the headers and whatever lies before the rows.
  static constexpr std::size_t MaxFileBytes = std::size_t(65536) + std::size_t(MaxSize) * 3 * MaxSize;

  // Reads the bitmap from its file bytes: size, 3 bytes per pixel and the rows top row first, each of
  // Stride() bytes. False, with nothing kept, for anything but a complete 24-bit uncompressed bottom-up bitmap.
  bool Parse(const std::uint8_t* bytes, std::size_t size);
  // Parse of the whole file at path; false when it is no regular file, and false with TooLarge_b set
  // for a file longer than MaxFileBytes, of which nothing is read.
  bool Read(const char* path);
  std::size_t Stride() const { return (static_cast<std::size_t>(Width) * 3 + 3) & ~static_cast<std::size_t>(3); }
  const std::uint8_t* Pixel(int x, int y) const { return Rows.data() + static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x) * 3; } // blue, green, red

  int Width = 0;
  int Height = 0;
  int BytesPerPixel = 0;
  std::vector<std::uint8_t> Rows;
  bool TooLarge_b = false;
};
