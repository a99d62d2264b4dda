// The nodes-map build (ZScene::BuildNodesMap at the loaders' cell of 0.5: a
// vertical ray per cell through the terrain quadtree, every hit filed into the
// map) against its floor on the same map: the same vertical rays cast against
// the same triangles, with the same widened triangle test, through one flat
// uniform grid of triangle lists over the whole map, with no tree walk and no
// nodes map. Maps: the demo landscape as the build writes it (64 x 64 units in
// 16 leaves), and a generated 256 x 256 terrain of 256 leaves.
//
// "BM_Ratio_*" time both sides alternately in the same iterations and report
// ours_us and floor_us per 1,000 cells and "ratio" (ours over the floor; target 1).
#include "bench/common/BenchTerrainGrid.h"
#include "core/ZChunkFile.h"
#include "core/ZRay3.h"
#include "mentality/ZMap.h"
#include "platform/WhDebugOutput.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float Cell = 0.5f;

std::string WriteGeneratedMap() {
  ZMapWriter map;
  map.Materials = {ZString("bench_ground")};
  map.GridWords[0] = map.GridWords[1] = 256;
  map.Bounds[1] = map.Bounds[3] = 256.0f;
  map.Root = BenchTerrainGrid(map, 0, 0, 16, 16, [](float x, float z) { return 4.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f); });
  const std::string path = (std::filesystem::temp_directory_path() / "bench_nodes_map_256.map").string();
  map.WriteFile(path.c_str(), false);
  return path;
}

// One map loaded into a scene, with the cells its build casts rays in and the
// floor's flat grid of triangle lists.
struct Fixture {
  ZScene Scene;
  ZQuadTree* Tree = nullptr;
  float MinX = 0, MaxX = 0, MinZ = 0, MaxZ = 0;
  std::vector<std::pair<float, float>> Columns; // the cells inside the building circle
  struct Triangle {
    const ZQuadTreeBatch* Batch;
    std::uint64_t At;
  };
  static constexpr float Margin = 0.02f; // the widening of a triangle's x-z bounds
  int SideX = 0, SideZ = 0;
  float GridX = 0, GridZ = 0, InvX = 1, InvZ = 1;
  std::vector<std::vector<Triangle>> Lists; // one unit a cell

  explicit Fixture(const std::string& path) {
    ZMap::Install();
    ZChunkFile file(path.c_str(), ZChunkFile_Read, true);
    {
      // The demo map carries its textures, which only a render back end loads;
      // the build needs the geometry alone, so their refusals are not the bench's output.
      WhDebugCapture refusals;
      if (!Scene.LoadLandscape(file)) return;
    }
    Tree = Scene.LandscapeQuadTree_p;
    Tree->GetMapBounds(MinX, MaxX, MinZ, MaxZ);
    const float cx = (MinX + MaxX) * 0.5f, cz = (MinZ + MaxZ) * 0.5f, r = std::max(MaxX - MinX, MaxZ - MinZ) * 0.5f;
    for (int i = 0;; ++i) {
      const float x = MinX + static_cast<float>(i) * Cell;
      if (!(x < MaxX)) break;
      for (int j = 0;; ++j) {
        const float z = MinZ + static_cast<float>(j) * Cell;
        if (!(z < MaxZ)) break;
        if ((x - cx) * (x - cx) + (z - cz) * (z - cz) <= r * r) Columns.emplace_back(x, z);
      }
    }
    // Cells of about one unit from one margin below the map to one above it, so
    // that a quad's widened triangles fall into as few cells as they can.
    SideX = std::max(1, static_cast<int>(std::ceil(MaxX - MinX)));
    SideZ = std::max(1, static_cast<int>(std::ceil(MaxZ - MinZ)));
    GridX = MinX - Margin;
    GridZ = MinZ - Margin;
    InvX = static_cast<float>(SideX) / (MaxX - MinX + 2 * Margin);
    InvZ = static_cast<float>(SideZ) / (MaxZ - MinZ + 2 * Margin);
    Lists.resize(static_cast<std::size_t>(SideX) * SideZ);
    File(Tree->Root_p);
  }
  bool Ok() const { return Tree != nullptr && !Columns.empty(); }

  int CellOf(float v, float minimum, float inverse, int side) const {
    return std::clamp(static_cast<int>(std::floor((v - minimum) * inverse)), 0, side - 1);
  }
  int CellX(float x) const { return CellOf(x, GridX, InvX, SideX); }
  int CellZ(float z) const { return CellOf(z, GridZ, InvZ, SideZ); }
  void File(ZQuadTreeNode* node) {
    if (node == nullptr) return;
    const std::vector<ZVertex>& vertices = Tree->Vertices_v;
    const std::vector<std::uint16_t>& indices = Tree->Indices_v;
    for (const ZQuadTreeBatch* batch : node->AllBatches_vp)
      for (std::uint64_t at = batch->FirstIndex; at + 2 < std::uint64_t(batch->FirstIndex) + batch->IndexCount; at += 3) {
        float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
        for (int c = 0; c < 3; ++c) {
          const ZVertex& v = vertices[batch->FirstVertex + indices[at + c]];
          x0 = std::min(x0, v.PosX), x1 = std::max(x1, v.PosX), z0 = std::min(z0, v.PosZ), z1 = std::max(z1, v.PosZ);
        }
        for (int z = CellZ(z0 - Margin); z <= CellZ(z1 + Margin); ++z)
          for (int x = CellX(x0 - Margin); x <= CellX(x1 + Margin); ++x)
            Lists[static_cast<std::size_t>(z) * SideX + x].push_back(Triangle{batch, at});
      }
    for (ZQuadTreeNode* child : node->Children_p) File(child);
  }

  // The floor: every column's ray against the triangles of its cell; the hits counted.
  std::size_t CastFloor() const {
    std::size_t hits = 0;
    for (const auto& [x, z] : Columns) {
      const ZRay3 ray(ZVector3(x, -100.0f, z), ZVector3(0.0f, 1.0f, 0.0f));
      for (const Triangle& t : Lists[static_cast<std::size_t>(CellZ(z)) * SideX + CellX(x)]) {
        ZVector3 point;
        if (ZQuadTreeNode::RayMeetsTerrainTriangle(ray, *Tree, *t.Batch, t.At, point)) ++hits;
      }
    }
    return hits;
  }
  bool BuildOurs() { return Scene.BuildNodesMap(Cell); }
};

Fixture& DemoMap() {
  static Fixture fixture(WH_DEMO_MAP);
  return fixture;
}

Fixture& GeneratedMap() {
  static const std::string path = WriteGeneratedMap();
  static Fixture fixture(path);
  return fixture;
}

void RunRatio(benchmark::State& state, Fixture& fixture) {
  if (!fixture.Ok()) {
    state.SkipWithError("the map did not load");
    return;
  }
  // Each side is timed on the thread's own CPU clock, so that time the thread
  // spends waiting for a core on a busy machine counts on neither side.
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec);
  };
  std::chrono::nanoseconds oursTime{}, floorTime{};
  fixture.BuildOurs(); // the column indices are made here, as on a map's first build
  benchmark::DoNotOptimize(fixture.CastFloor());
  bool oursFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool ours = (side == 0) == oursFirst;
      const std::chrono::nanoseconds t0 = now();
      if (ours)
        benchmark::DoNotOptimize(fixture.BuildOurs());
      else
        benchmark::DoNotOptimize(fixture.CastFloor());
      (ours ? oursTime : floorTime) += now() - t0;
    }
    oursFirst = !oursFirst;
  }
  const double perThousand = 1000.0 / (static_cast<double>(state.iterations()) * static_cast<double>(fixture.Columns.size()));
  const double oursUs = std::chrono::duration<double, std::micro>(oursTime).count() * perThousand;
  const double floorUs = std::chrono::duration<double, std::micro>(floorTime).count() * perThousand;
  state.counters["cells"] = static_cast<double>(fixture.Columns.size());
  state.counters["ours_us"] = oursUs;
  state.counters["floor_us"] = floorUs;
  state.counters["ratio"] = floorUs > 0.0 ? oursUs / floorUs : 0.0;
}

void BM_Ratio_DemoMap(benchmark::State& state) { RunRatio(state, DemoMap()); }
BENCHMARK(BM_Ratio_DemoMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Ratio_Generated256(benchmark::State& state) { RunRatio(state, GeneratedMap()); }
BENCHMARK(BM_Ratio_Generated256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
