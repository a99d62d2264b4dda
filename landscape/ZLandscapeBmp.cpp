#include "landscape/ZLandscapeBmp.h"

#include "platform/WhFileRead.h"

#include <algorithm>

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

bool ZLandscapeBmp::Parse(const std::uint8_t* bytes, std::size_t size) {
  constexpr std::size_t headerEnd = 54;
  if (bytes == nullptr || size < headerEnd || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t offset = ReadU32(bytes + 10);
  const std::int32_t w = static_cast<std::int32_t>(ReadU32(bytes + 18));
  const std::int32_t h = static_cast<std::int32_t>(ReadU32(bytes + 22));
  const unsigned bits = static_cast<unsigned>(bytes[28]) | static_cast<unsigned>(bytes[29]) << 8;
  const std::uint32_t compression = ReadU32(bytes + 30);
  if (offset < headerEnd || bits != 24 || compression != 0) return false;
  if (w < 1 || h < 1 || w > MaxSize || h > MaxSize) return false;
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
  const std::size_t rowsSize = stride * static_cast<std::size_t>(h);
  if (size < static_cast<std::size_t>(offset) + rowsSize) return false;

  Width = w;
  Height = h;
  BytesPerPixel = 3;
  Rows.resize(rowsSize);
  for (std::int32_t r = 0; r < h; ++r) {
    const std::uint8_t* row = bytes + offset + stride * static_cast<std::size_t>(h - 1 - r);
    std::copy(row, row + stride, Rows.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(r)));
  }
  return true;
}

bool ZLandscapeBmp::Read(const char* path) {
  std::vector<std::uint8_t> bytes;
  const WhReadStatus status = WhReadFile(path != nullptr ? path : "", MaxFileBytes, bytes);
  TooLarge_b = status == WhReadStatus::TooLarge;
  return status == WhReadStatus::Ok && Parse(bytes.data(), bytes.size());
}
