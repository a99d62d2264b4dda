// Fuzz target for the lighting-file reader and the light grid it loads: the
// input is a lighting file read for a terrain of the vertex count the file
// states (so that the reader goes past the count), then, loaded into an empty
// holder, sampled at points inside, outside and on the edges of its grid.
#include "scene/terrain/ZLightingFile.h"
#include "scene/terrain/ZQuadTree.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t stated = 0;
  if (size >= 7) stated = std::size_t(data[3]) | (std::size_t(data[4]) << 8) | (std::size_t(data[5]) << 16) |
                          (std::size_t(data[6]) << 24);
  ZLightingFile file;
  if (file.Read(data, size, stated, ZVector3(-1, -1, -1), ZVector3(1, 1, 1)) == ZLightingFile::Loaded) {
    const std::uint64_t cells = std::uint64_t(file.GridDims[0]) * file.GridDims[1] * file.GridDims[2];
    if (file.LightColors_v.size() != stated || file.Cells_v.size() != cells) std::abort();
  }
  // An empty holder takes only files for no vertices; the rest is read and refused.
  ZQuadTree* tree = new ZQuadTree();
  if (tree->LoadLightingData(std::vector<unsigned char>(data, data + size))) {
    const float at[] = {-1e30f, -3.0f, 0.0f, 0.5f, 2.0f, 7.5f, 1e30f};
    volatile std::uint32_t sum = 0;
    for (float x : at)
      for (float y : at) sum = sum + tree->SampleLightGrid(ZVector3(x, y, -x), ZVector3(x, 1.0f, y));
  }
  tree->Release();
  return 0;
}
