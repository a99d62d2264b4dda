// The fuzz targets' reading of script values from the fuzz bytes: the bytes as
// a memory chunk stream, decoded value after value in the archive's encoding.
#pragma once

#include "core/ZArchiveCodec.h"
#include "core/ZChunkFile.h"
#include "core/ZPythonObject.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// A malloc'd copy of the bytes (never null, even for none), for ZChunkFile::AttachMemory to take over.
inline void* WhFuzzMallocCopy(const void* data, std::size_t size) {
  void* p = std::malloc(size > 0 ? size : 1);
  if (size > 0) std::memcpy(p, data, size);
  return p;
}

// Up to most values decoded from the bytes. A value that fails to decode ends
// the list when stopAtFailure, else it is kept as the reader left it (None for
// a malformed one) and decoding goes on behind it.
inline std::vector<ZPythonObject> WhFuzzDecodeValues(const std::uint8_t* data, std::size_t size, std::size_t most,
                                                      bool stopAtFailure) {
  std::vector<ZPythonObject> values;
  ZChunkFile reader;
  reader.AttachMemory(WhFuzzMallocCopy(data, size), size, false);
  while (reader.IsReady() && values.size() < most) {
    ZPythonObject value;
    if (!ZArchiveCodec::LoadPythonObject(reader, value) && stopAtFailure) break;
    values.push_back(value);
  }
  return values;
}
