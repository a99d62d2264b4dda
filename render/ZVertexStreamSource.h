// Per-batch access to vertex data that does not live in one ZVertex array: the
// terrain's quadtree nodes implement it and hand themselves to the material's
// vertex deformers together with the batch being drawn.
//
// The base also keeps a list of records (an int and a byte buffer each) that the
// implementing class fills; the base frees them when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZVertexStreamSource {
public:
  struct Record {
    std::int32_t Value;
    std::vector<std::uint8_t> Buffer_v;
  };

  ZVertexStreamSource() = default; // no records
  virtual ~ZVertexStreamSource();  // frees every record and its buffer

  virtual int GetVertexCount(int batch) const = 0;                   // number of vertices in the batch
  virtual const float* GetPosition(int batch, int i) const = 0;      // x, y, z of vertex i of the batch
  virtual const std::uint32_t* GetColor(int batch, int i) const = 0; // packed colour 0xAABBGGRR of vertex i
  virtual const float* GetNormal(int batch, int i) const = 0;        // normal x, y, z of vertex i
  virtual const float* GetTexCoord0(int batch, int i) const = 0;     // first texture pair u0, v0 of vertex i
  virtual const float* GetTexCoord1(int batch, int i) const = 0;     // second texture pair u1, v1 of vertex i

  std::uint8_t* AddRecord(
      std::int32_t value,
      std::size_t bytes); // appends a record with a zeroed buffer of that size, returns the buffer (null when empty)
  int GetRecordCount() const { return static_cast<int>(Records_v.size()); } // number of records
  const Record* GetRecord(int index) const; // record at the index, null outside 0 ... count - 1
  void ClearRecords();                      // frees every record

private:
  std::vector<Record> Records_v;
};
