// A grid of packed colours (0xAABBGGRR) laid over the terrain of a map, which
// tints the lower vertices of the objects placed on it. Sampling blends the
// cell under the point with its existing neighbours, each weighted by sqrt(2)
// minus its distance in cell units; outside the unit square it answers grey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZChunkFile;

class ZColorMap {
public:
  static constexpr std::uint32_t Grey = 0xff7f7f7fu;

  ZColorMap() = default;                  // 0 x 0
  ~ZColorMap() { Free(); }
  ZColorMap(const ZColorMap&) = delete;
  ZColorMap& operator=(const ZColorMap&) = delete;

  void Allocate(int columns, int rows);   // the grid, zeroed; nothing when either count is not positive
  void Free();                            // 0 x 0
  bool LoadFromBF(ZChunkFile& reader);    // the grid of the reader's current chunk (id 0 packed, 1 float texels); false when its sizes do not fit the payload
  std::uint32_t Sample(float u, float v) const; // u along the rows, v along the columns, both 0..1
  std::uint32_t& At(int row, int column) { return Colors_v[Cell(row, column)]; } // the colour of a cell inside the grid
  std::uint32_t At(int row, int column) const { return Colors_v[Cell(row, column)]; }

  int Columns = 0;
  int Rows = 0;
  std::vector<std::uint32_t> Colors_v; // Rows x Columns colours, row after row, in one block

private:
  std::size_t Cell(int row, int column) const { // the place of a cell in Colors_v
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) + static_cast<std::size_t>(column);
  }
  bool ReadGrid(ZChunkFile& reader, bool floats); // counts and texels of one chunk
};
