// Fuzz target for the map reader: the input is written to a file and read as a
// map (plain or packed) into a quadtree with no back end, interpreter or game.
#include "core/ZChunkFile.h"
#include "scene/terrain/ZQuadTree.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fuzz_map_" + std::to_string(getpid()) + ".map";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  ZChunkFile file(path.c_str(), ZChunkFile_Read, true);
  ZQuadTree* tree = new ZQuadTree();
  tree->Load(file);
  tree->Release();
  return 0;
}
