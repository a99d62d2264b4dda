// Fuzz target for the texture chunk reader, up to the GL upload: the input is a
// run of chunks as a map's resources chunk holds them; every texture chunk in it
// is read and checked the way the texture creator does before it uploads.
#include "core/ZChunkFile.h"
#include "render/ZTextureChunk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  void* copy = std::malloc(size > 0 ? size : 1);
  if (size > 0) std::memcpy(copy, data, size);
  ZChunkFile level;
  if (!level.AttachMemory(copy, size, false)) return 0;
  do {
    ZChunkFile reader;
    if (!level.CopyChunkTo(reader, false)) break;
    ZTextureChunk chunk;
    if (chunk.Read(reader)) {
      // What the upload would be handed: exactly width x height x components bytes.
      const std::size_t need = static_cast<std::size_t>(chunk.Width) * chunk.Height * chunk.Components;
      if (chunk.Pixels_v.size() != need) std::abort();
      volatile unsigned sum = 0;
      for (unsigned char b : chunk.Pixels_v) sum = sum + b;
    }
  } while (level.NextChunk());
  return 0;
}
