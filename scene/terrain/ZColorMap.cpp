/*
 * Holds a colour grid, fills it from a map chunk and blends colours out of it. LoadFromBF picks
 * the texel form by chunk id and empties the old grid before ReadGrid checks the counts, allocates
 * and reads row by row. A failed read therefore leaves an empty map, for which Sample answers
 * grey. Both texel forms end as packed colours, so Sample deals with one form only.
 */
#include "scene/terrain/ZColorMap.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZLittleEndian.h"
#include "scene/base/ZColorRGBA.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds the value byte by byte, so the result does not depend on the machine's byte order: 7f 7f
// 7f ff gives 0xff7f7f7f.
std::uint32_t ReadLE32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) | (std::uint32_t(in[3]) << 24);
}

} // namespace

void ZColorMap::Allocate(int columns, int rows) {
  // A refused size leaves the present grid and its counts untouched.
  if (columns <= 0 || rows <= 0) return;
  Colors_v.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), 0u);
  Columns = columns;
  Rows = rows;
}

void ZColorMap::Free() {
  Colors_v.clear();
  Colors_v.shrink_to_fit();
  Columns = 0;
  Rows = 0;
}

bool ZColorMap::ReadGrid(ZChunkFile& reader, bool floats) {
  std::int32_t columns = 0, rows = 0;
  if (!reader.ReadInt(&columns) || !reader.ReadInt(&rows)) return false;
  const std::uint64_t payloadEnd = reader.GetDataOffset() + reader.GetChunkSize();
  const std::uint64_t at = reader.Tell();
  // Clamped to 0 when the reader already stands past the payload, since the unsigned difference
  // would otherwise wrap to a huge number.
  const std::uint64_t left = payloadEnd > at ? payloadEnd - at : 0;
  const std::uint64_t texel = floats ? 16u : 4u;
  // The signs are tested before the counts are cast to unsigned. A packed grid of 3 by 2 needs 3 *
  // 2 * 4 = 24 bytes left.
  if (columns <= 0 || rows <= 0 ||
      static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows) * texel > left)
    return false;
  Allocate(columns, rows);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(columns) * texel);
  // Here at is the index of a row's first cell, and the buffer holds a single row.
  for (std::size_t at = 0; at < Colors_v.size(); at += static_cast<std::size_t>(columns)) {
    if (!reader.ReadBytes(bytes.data(), bytes.size())) {
      // A short read drops the rows already filled, so no half-read grid remains.
      Free();
      return false;
    }
    std::uint32_t* row = Colors_v.data() + at;
    for (std::size_t i = 0; i < static_cast<std::size_t>(columns); ++i) {
      if (!floats) {
        row[i] = ReadLE32(bytes.data() + 4 * i);
        continue;
      }
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = ZGetFloatLE(bytes.data() + 16 * i + 4 * k);
      row[i] = ZColorRGBA{c[0], c[1], c[2], c[3]}.ToPacked();
    }
  }
  return true;
}

bool ZColorMap::LoadFromBF(ZChunkFile& reader) {
  switch (reader.GetChunkId()) {
  case 0:
    Free();
    return ReadGrid(reader, false);
  case 1:
    AssertFailed("0", "ZColorMap", __LINE__, "ZColorMap::LoadFromBF");
    Free();
    return ReadGrid(reader, true);
  default:
    return true; // another form: the map keeps what it has
  }
}

std::uint32_t ZColorMap::Sample(float u, float v) const {
  if (Colors_v.empty() || !std::isfinite(u) || !std::isfinite(v)) return Grey;
  if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return Grey;
  if (u == 0.0f && v == 0.0f) return Colors_v[0];
  // With 4 rows, u = 1 gives 3.999: cell 3 with du = 0.999, not a cell 4 that does not exist.
  const float fu = u * (static_cast<float>(Rows) - 0.001f);
  const float fv = v * (static_cast<float>(Columns) - 0.001f);
  // From 32,769 cells on, count - 0.001 rounds back to the count in single
  // precision, so 1 would land one cell past the last: kept in the last cell.
  const int i = std::min(static_cast<int>(fu), Rows - 1);
  const int j = std::min(static_cast<int>(fv), Columns - 1);
  const float du = fu - static_cast<float>(i);
  const float dv = fv - static_cast<float>(j);
  // The diagonal of a cell, the farthest a neighbour can be, so a weight sinks to about 0 there.
  // At du = dv = 0 the cell itself weighs 1.414, the two beside it 0.414 each and the diagonal one
  // 0, so its share is about 63 percent.
  constexpr float reach = 1.4142135f;
  const bool down = i < Rows - 1;
  const bool right = j < Columns - 1;
  ZColorRGBA sum;
  float weights = 0.0f;
  auto add = [&](int row, int column, float w) {
    sum = sum + ZColorRGBA::FromPacked(At(row, column)) * w;
    weights += w;
  };
  add(i, j, reach - std::sqrt(du * du + dv * dv));
  if (down) add(i + 1, j, reach - std::sqrt((1.0f - du) * (1.0f - du) + dv * dv));
  if (right) add(i, j + 1, reach - std::sqrt(du * du + (1.0f - dv) * (1.0f - dv)));
  if (down && right) add(i + 1, j + 1, reach - std::sqrt((1.0f - du) * (1.0f - du) + (1.0f - dv) * (1.0f - dv)));
  if (!(weights > 0.0f)) return At(i, j); // the far corner of a last cell that has no neighbours
  // Dividing by the weights really added keeps the brightness at the borders, where neighbours are
  // left out.
  return (sum / weights).ToPacked();
}
