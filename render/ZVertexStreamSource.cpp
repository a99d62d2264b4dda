/*
 * Stores the records that an implementing class attaches to its vertex data.
 */
#include "render/ZVertexStreamSource.h"

ZVertexStreamSource::~ZVertexStreamSource() { ClearRecords(); }

std::uint8_t* ZVertexStreamSource::AddRecord(std::int32_t value, std::size_t bytes) {
  Records_v.push_back(Record{value, std::vector<std::uint8_t>(bytes, 0)});
  std::vector<std::uint8_t>& buffer = Records_v.back().Buffer_v;
  if (buffer.empty()) return nullptr;
  // This pointer survives later AddRecord calls, because growing the list moves the buffers
  // without reallocating them; a Record pointer from GetRecord does not.
  return buffer.data();
}

const ZVertexStreamSource::Record* ZVertexStreamSource::GetRecord(int index) const {
  if (index < 0 || index >= GetRecordCount()) return nullptr;
  return &Records_v[static_cast<std::size_t>(index)];
}

void ZVertexStreamSource::ClearRecords() {
  Records_v.clear();
  Records_v.shrink_to_fit();
}
