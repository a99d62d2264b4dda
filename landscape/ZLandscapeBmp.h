// The bitmaps the random-map builder and its texturizer read: an uncompressed
// Windows or OS/2 BMP of 24-bit pixels or 8-bit palette indices, bottom-up or
// top-down, checked against the bytes that are there. Whatever the form, the
// pixels are kept as 24-bit rows, top row first (palette indices as their
// colours).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ZLandscapeBmp {
  static constexpr int MaxSize = 8192; // widest and highest bitmap read
  // The longest file read: the rows of the largest bitmap, whose stride needs no padding, and 64 KiB for
  // the headers and whatever lies before the rows.
  static constexpr std::size_t MaxFileBytes = std::size_t(65536) + std::size_t(MaxSize) * 3 * MaxSize;

  // Reads the bitmap from its file bytes: size, 3 bytes per pixel and the rows top row first, each of
  // Stride() bytes. False, with nothing kept and Error saying why, for a form not read or bytes missing.
  bool Parse(const std::uint8_t* bytes, std::size_t size);
  // Parse of the whole file at path; false when it is no regular file, and false with TooLarge_b set
  // for a file longer than MaxFileBytes, of which nothing is read.
  bool Read(const char* path);
  // The one message for a bitmap that failed: "cannot read <what> '<path>': <why> (the forms read)".
  std::string Problem(const char* what, const char* path) const;
  std::size_t Stride() const { return (static_cast<std::size_t>(Width) * 3 + 3) & ~static_cast<std::size_t>(3); }
  const std::uint8_t* Pixel(int x, int y) const { return Rows.data() + static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x) * 3; } // blue, green, red

  int Width = 0;
  int Height = 0;
  int BytesPerPixel = 0;
  std::vector<std::uint8_t> Rows;
  bool TooLarge_b = false;
  const char* Error = nullptr; // why the last Parse or Read failed

private:
  bool Fail(const char* why);
};
