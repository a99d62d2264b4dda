// A skinned mesh described to the test writer, made from its bytes in memory.
#pragma once

#include "core/ZChunkFile.h"
#include "scene/mesh/ZGraphObject.h"
#include "tests/fixtures/WhMeshFixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

// The mesh with one reference for the caller, or null when the engine refuses the bytes.
inline ZGraphObject* LoadSkinnedMesh(const WhSkinnedMeshSpec& spec) {
  const std::string bytes = WhSkinnedMesh(spec);
  // The stream owns its copy (the file's 8-byte header left out, as a chunk reader sees it).
  void* copy = std::malloc(bytes.size() - 8);
  std::memcpy(copy, bytes.data() + 8, bytes.size() - 8);
  ZChunkFile stream;
  stream.AttachMemory(copy, bytes.size() - 8, false);
  return static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
}
