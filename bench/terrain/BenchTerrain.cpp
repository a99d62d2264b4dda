// The terrain quadtree's two hot paths against plain references on the same input:
// (a) loading a packed map (129 x 129 vertices in 256 leaves, no back end, no
//     materials and no textures, which only a back end loads) against reading
//     the file and unpacking it (fread + uncompress): the ratio is the reader's
//     own cost;
// (b) the frustum walk over a tree of 64, 1,024 or 16,384 leaves with a tenth
//     of them in view, against testing every leaf's box on the six planes.
#include "bench/common/BenchTerrainGrid.h"
#include "core/ZChunkFile.h"
#include "core/ZFrustum.h"
#include "core/ZMatrix4.h"
#include "scene/base/ZIntersection.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

ZMapWriter Terrain(int depth, int quads) {
  ZMapWriter map;
  map.Materials = {ZString("bench")};
  map.Root = BenchTerrainGrid(map, 0, 0, 1 << depth, quads, [](float x, float z) { return std::sin(x * 0.1f) * std::cos(z * 0.1f); });
  return map;
}

struct PackedMap {
  std::string Path;
  PackedMap() {
    Path = (std::filesystem::temp_directory_path() / "bench_terrain.map").string();
    Terrain(4, 8).WriteFile(Path.c_str(), true); // 16 x 16 leaves of 8 x 8 quads: 129 x 129 grid points
  }
  ~PackedMap() { std::filesystem::remove(Path); }
};

void BM_LoadPackedMap(benchmark::State& state) {
  static PackedMap map;
  for (auto _ : state) {
    ZChunkFile file(map.Path.c_str(), ZChunkFile_Read, true);
    ZQuadTree* tree = new ZQuadTree();
    benchmark::DoNotOptimize(tree->Load(file));
    tree->Release();
  }
}

void BM_ReadAndUnpackFile(benchmark::State& state) {
  static PackedMap map;
  for (auto _ : state) {
    std::FILE* f = std::fopen(map.Path.c_str(), "rb");
    std::vector<unsigned char> bytes(std::filesystem::file_size(map.Path));
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    const uLongf size = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uLongf>(bytes[11]) << 24;
    std::vector<unsigned char> plain(size);
    uLongf got = size;
    benchmark::DoNotOptimize(uncompress(plain.data(), &got, bytes.data() + 16, static_cast<uLong>(bytes.size() - 16)));
  }
}

// A tree of 4^depth leaves (one quad each, 4 units wide) and a frustum that holds a tenth of them.
struct WalkSetup {
  ZQuadTree* Tree = nullptr;
  std::vector<ZQuadTreeNode*> Leaves;
  ZFrustum Frustum;
  explicit WalkSetup(int depth) {
    const ZMapWriter map = Terrain(depth, 1);
    const std::string path = (std::filesystem::temp_directory_path() / "bench_walk.map").string();
    map.WriteFile(path.c_str(), false);
    ZChunkFile file(path.c_str(), ZChunkFile_Read, true);
    Tree = new ZQuadTree();
    Tree->Load(file);
    std::filesystem::remove(path);
    Collect(Tree->Root_p);
    // A box-shaped view over a strip of a tenth of the terrain's width (all of its depth).
    const float size = static_cast<float>(1 << depth);
    const float a = size * 0.45f, b = size * 0.55f;
    Frustum.Planes[0] = ZPlane3(ZVector3(1, 0, 0), -a);
    Frustum.Planes[1] = ZPlane3(ZVector3(-1, 0, 0), b);
    Frustum.Planes[2] = ZPlane3(ZVector3(0, 1, 0), 100);
    Frustum.Planes[3] = ZPlane3(ZVector3(0, -1, 0), 100);
    Frustum.Planes[4] = ZPlane3(ZVector3(0, 0, 1), 1);
    Frustum.Planes[5] = ZPlane3(ZVector3(0, 0, -1), size + 1);
  }
  ~WalkSetup() { Tree->Release(); }
  void Collect(ZQuadTreeNode* node) {
    bool leaf = true;
    for (ZQuadTreeNode* child : node->Children_p)
      if (child != nullptr) {
        leaf = false;
        Collect(child);
      }
    if (leaf) Leaves.push_back(node);
  }
};

bool Count(const ZQuadTreeVisit&, void* context) {
  ++*static_cast<int*>(context);
  return true;
}

void BM_FrustumWalk(benchmark::State& state) {
  WalkSetup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int visited = 0;
    setup.Tree->WalkFrustum(setup.Frustum, &Count, &visited);
    benchmark::DoNotOptimize(visited);
  }
  state.counters["leaves"] = static_cast<double>(setup.Leaves.size());
}

void BM_EveryLeafOnSixPlanes(benchmark::State& state) {
  WalkSetup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int visited = 0;
    for (ZQuadTreeNode* leaf : setup.Leaves) {
      bool behind = false;
      for (int k = 0; k < ZFrustum::PlaneCount && !behind; ++k) behind = IsBoxBehindPlane(setup.Frustum.Planes[k], leaf->TallBox);
      if (!behind) ++visited;
    }
    benchmark::DoNotOptimize(visited);
  }
  state.counters["leaves"] = static_cast<double>(setup.Leaves.size());
}

} // namespace

BENCHMARK(BM_LoadPackedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndUnpackFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrustumWalk)->Arg(3)->Arg(5)->Arg(7);
BENCHMARK(BM_EveryLeafOnSixPlanes)->Arg(3)->Arg(5)->Arg(7);
