/*
 * Turns the bytes of a lighting file into colours and grid cells, and converts single cells to and
 * from their 120-byte record. Read walks the bytes once with a Cursor, checks each count against
 * what is left before it allocates, and gathers the results in locals. The members are replaced at
 * the very end, so a failed Read leaves the object as it was.
 */
#include "scene/terrain/ZLightingFile.h"

#include <cstring>

namespace {

std::uint32_t ReadU32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
         (std::uint32_t(in[3]) << 24);
}

void WriteU32(std::uint8_t* out, std::uint32_t value) {
  out[0] = std::uint8_t(value);
  out[1] = std::uint8_t(value >> 8);
  out[2] = std::uint8_t(value >> 16);
  out[3] = std::uint8_t(value >> 24);
}

// The number of cells when nx x ny x nz cells of 120 bytes fit in the bytes
// left; false when they do not (the product is checked step by step in 64 bits,
// so that no count can wrap it).
bool CellsFit(const std::uint32_t dims[3], std::size_t left, std::size_t& count) {
  // Counts whole cells: 2400 bytes left make room for 20. For 2 x 3 x 4, xy is 6 and 20 / 4 is 5,
  // so the grid is refused.
  const std::uint64_t room = static_cast<std::uint64_t>(left) / ZLightGridCell::RecordSize;
  const std::uint64_t xy = static_cast<std::uint64_t>(dims[0]) * dims[1];
  if (xy > room) return false;
  // The zero test guards the division; a grid with a zero dimension passes with 0 cells.
  if (dims[2] != 0 && xy > room / dims[2]) return false;
  count = static_cast<std::size_t>(xy * dims[2]);
  return true;
}

// A cursor over the file's bytes that refuses to read past their end.
class Cursor {
public:
  Cursor(const std::uint8_t* data, std::size_t size) : Data(data), Left(size) {}
  // A request that does not fit moves nothing and leaves the caller's pointer alone.
  bool Take(std::size_t count, const std::uint8_t*& at) {
    if (count > Left) return false;
    at = Data;
    Data += count;
    Left -= count;
    return true;
  }
  bool U32(std::uint32_t& value) {
    const std::uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    value = ReadU32(at);
    return true;
  }
  bool Vector(ZVector3& v) {
    std::uint32_t x, y, z;
    if (!U32(x) || !U32(y) || !U32(z)) return false;
    // The bits are copied, not converted, and only after all three words were read, so a failure
    // leaves v unchanged.
    std::memcpy(&v.x, &x, 4);
    std::memcpy(&v.y, &y, 4);
    std::memcpy(&v.z, &z, 4);
    return true;
  }
  std::size_t Remaining() const { return Left; }

private:
  const std::uint8_t* Data;
  std::size_t Left;
};

} // namespace

ZLightingFile::Result ZLightingFile::Read(const std::uint8_t* data, std::size_t size, std::size_t vertexCount,
                                          const ZVector3& rootMin, const ZVector3& rootMax) {
  Cursor in(data, size);
  const std::uint8_t* magic = nullptr;
  if (!in.Take(3, magic) || magic[0] != 'L' || magic[1] != 'T' || (magic[2] != '2' && magic[2] != '3'))
    return BadFormat;
  const int version = magic[2] - '0';
  std::uint32_t n = 0;
  if (!in.U32(n)) return BadFormat;
  // A well-formed file made for another terrain gets its own result, apart from BadFormat.
  if (n != vertexCount) return CountMismatch;
  // Checked before the vector is sized, so a false count cannot cause a huge allocation. It also
  // means the reads in the next loop cannot fail, which is why their results are ignored.
  if (static_cast<std::uint64_t>(n) * 4u > in.Remaining()) return BadFormat;
  std::vector<std::uint32_t> colours(n);
  for (std::uint32_t& c : colours) in.U32(c);
  ZVector3 gridMin = rootMin, gridMax = rootMax;
  // Version 2 stops at the first test, consumes no bytes and keeps the root box.
  if (version == 3 && (!in.Vector(gridMin) || !in.Vector(gridMax))) return BadFormat;
  std::uint32_t dims[3];
  if (!in.U32(dims[0]) || !in.U32(dims[1]) || !in.U32(dims[2])) return BadFormat;
  std::size_t cellCount = 0;
  if (!CellsFit(dims, in.Remaining(), cellCount)) return BadFormat;
  std::vector<ZLightGridCell> cells(cellCount);
  for (ZLightGridCell& cell : cells) {
    const std::uint8_t* at = nullptr;
    // Cannot fail, as CellsFit has already compared the cell count with the remaining bytes.
    in.Take(ZLightGridCell::RecordSize, at);
    cell.ReadRecord(at);
  }
  // Nothing below can fail, so the members change together or not at all.
  Version = version;
  LightColors_v.swap(colours);
  GridMin = gridMin;
  GridMax = gridMax;
  std::memcpy(GridDims, dims, sizeof dims);
  Cells_v.swap(cells);
  return Loaded;
}

void ZLightGridCell::ReadRecord(const std::uint8_t* data) {
  for (int e = 0; e < DirectionCount; ++e) Colors[e] = ReadU32(data + 4 * e);
  // The 27 colours take bytes 0 to 107; the point's three floats follow at 108, 112 and 116.
  const std::uint32_t x = ReadU32(data + 108), y = ReadU32(data + 112), z = ReadU32(data + 116);
  std::memcpy(&Point.x, &x, 4);
  std::memcpy(&Point.y, &y, 4);
  std::memcpy(&Point.z, &z, 4);
}

// Mirrors ReadRecord offset for offset, so the two must change together. The caller provides room
// for RecordSize bytes.
void ZLightGridCell::WriteRecord(std::uint8_t* out) const {
  for (int e = 0; e < DirectionCount; ++e) WriteU32(out + 4 * e, Colors[e]);
  std::uint32_t x, y, z;
  std::memcpy(&x, &Point.x, 4);
  std::memcpy(&y, &Point.y, 4);
  std::memcpy(&z, &Point.z, 4);
  WriteU32(out + 108, x);
  WriteU32(out + 112, y);
  WriteU32(out + 116, z);
}
