/*
 * Decodes uncompressed 24-bit and 8-bit palette bitmaps into rows of three bytes per pixel, top
 * row first, with the colour bytes in file order. Read loads the file under a size limit and hands
 * the bytes to Parse, which checks header, palette and pixel range against the byte count before
 * copying from them. Failures go through Fail, which empties the picture and keeps the reason;
 * Problem puts that reason into a message, so it belongs after a failed Read or Parse.
 */
#include "landscape/ZLandscapeBmp.h"

#include "platform/WhFileRead.h"

#include <algorithm>
#include <cstdio>

namespace {

// Built byte by byte, so neither alignment nor the host's byte order matters: 36 04 00 00 (hex)
// gives 1078.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

unsigned ReadU16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12;  // the OS/2 1.x header: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kOs2Short = 16;   // the shortest header that starts like the Windows one (OS/2 2.x, 16 to 64 bytes)

} // namespace

// Keeps the pointer, not a copy, so the reason must outlive the object; string literals do.
bool ZLandscapeBmp::Fail(const char* why) {
  Error = why;
  Width = Height = BytesPerPixel = 0;
  Rows.clear();
  return false;
}

bool ZLandscapeBmp::Parse(const std::uint8_t* bytes, std::size_t size) {
  // The 18 bytes asked for cover both the pixel offset at 10 and the header size at 14.
  if (bytes == nullptr || size < kFileHeader + 4 || bytes[0] != 'B' || bytes[1] != 'M') return Fail("not a BMP file");
  const std::uint32_t offset = ReadU32(bytes + 10);
  const std::uint32_t header = ReadU32(bytes + kFileHeader);
  if (header > size - kFileHeader) return Fail("its header is cut short");
  const std::uint8_t* h = bytes + kFileHeader;
  std::int64_t w = 0, rows = 0;
  unsigned bits = 0;
  std::uint32_t compression = 0, colours = 0;
  std::size_t entryBytes = 4;
  if (header == kCoreHeader) {
    w = ReadU16(h + 4);
    rows = ReadU16(h + 6);
    bits = ReadU16(h + 10);
    entryBytes = 3;
  } else if (header >= kOs2Short) {
    // Read as signed, because a negative height marks rows stored top first.
    w = static_cast<std::int32_t>(ReadU32(h + 4));
    rows = static_cast<std::int32_t>(ReadU32(h + 8));
    bits = ReadU16(h + 14);
    // Shorter headers end before these fields, which then stay 0: uncompressed, with a full
    // palette.
    if (header >= 20) compression = ReadU32(h + 16);
    if (header >= 36) colours = ReadU32(h + 32);
  } else {
    return Fail("an unknown header");
  }
  if (compression != 0) return Fail("compressed pixels");
  if (bits != 24 && bits != 8) return Fail("neither 24-bit nor 8-bit palette pixels");
  const bool topDown = rows < 0;
  const std::int64_t height = topDown ? -rows : rows;
  if (w < 1 || height < 1) return Fail("no pixels");
  // Bounding both sides here comes before the size products below are formed.
  if (w > MaxSize || height > MaxSize) return Fail("larger than the largest bitmap");

  // The palette follows the header: colours entries, or all 256 when it says 0.
  std::uint8_t palette[256][3] = {};
  std::size_t paletteSize = 0;
  if (bits == 8) {
    paletteSize = colours == 0 || colours > 256 ? 256 : colours;
    const std::size_t from = kFileHeader + header;
    if (size < from || (size - from) / entryBytes < paletteSize) return Fail("its palette is cut short");
    for (std::size_t i = 0; i < paletteSize; ++i) std::copy_n(bytes + from + i * entryBytes, 3, palette[i]);
  }
  // File rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes at 24 bits,
  // stored as 16, and 5 bytes at 8 bits, stored as 8.
  const std::size_t fileStride = ((static_cast<std::size_t>(w) * bits / 8) + 3) & ~static_cast<std::size_t>(3);
  const std::size_t rowsSize = fileStride * static_cast<std::size_t>(height);
  // The offset is compared with the size first, since the unsigned subtraction would otherwise
  // wrap.
  if (offset < kFileHeader + header || size < offset || size - offset < rowsSize) return Fail("its pixel rows are cut short");

  Width = static_cast<int>(w);
  Height = static_cast<int>(height);
  BytesPerPixel = 3;
  const std::size_t stride = Stride();
  Rows.assign(stride * static_cast<std::size_t>(Height), 0);
  for (int r = 0; r < Height; ++r) {
    // In a bottom-up file of height 3, output row 0 comes from file row 2.
    const std::size_t fileRow = topDown ? static_cast<std::size_t>(r) : static_cast<std::size_t>(Height - 1 - r);
    const std::uint8_t* in = bytes + offset + fileStride * fileRow;
    std::uint8_t* out = Rows.data() + stride * static_cast<std::size_t>(r);
    if (bits == 24) {
      std::copy(in, in + static_cast<std::size_t>(Width) * 3, out);
      continue;
    }
    for (int x = 0; x < Width; ++x) {
      // A short palette leaves some indices undefined: with 16 entries, index 16 is refused. Fail
      // then also discards the rows already converted.
      if (in[x] >= paletteSize) return Fail("a pixel outside its palette");
      std::copy_n(palette[in[x]], 3, out + static_cast<std::size_t>(x) * 3);
    }
  }
  // Clears the reason left by an earlier failure of the same object.
  Error = nullptr;
  return true;
}

bool ZLandscapeBmp::Read(const char* path) {
  std::vector<std::uint8_t> bytes;
  const WhReadStatus status = WhReadFile(path != nullptr ? path : "", MaxFileBytes, bytes);
  // Set before Fail, which leaves this flag alone, so a caller can still tell an oversized file
  // from a missing one.
  TooLarge_b = status == WhReadStatus::TooLarge;
  if (TooLarge_b) return Fail("larger than the largest bitmap");
  if (status != WhReadStatus::Ok) return Fail("no such file");
  return Parse(bytes.data(), bytes.size());
}

std::string ZLandscapeBmp::Problem(const char* what, const char* path) const {
  char text[600];
  // A text too long for the buffer is cut at 599 characters and still terminated.
  std::snprintf(text, sizeof text, "cannot read %s '%s': %s (%d x %d at most; 24-bit, or 8-bit with a palette, uncompressed)",
                what, path != nullptr ? path : "", Error != nullptr ? Error : "unreadable", MaxSize, MaxSize);
  return text;
}
