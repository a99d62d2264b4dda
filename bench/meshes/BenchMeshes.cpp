// Loading meshes: 100 of the mesh tool's files (bounds caches present) through
// the mesh loader, against a bare read of the same files' bytes, and against
// the vertex-cache optimiser alone on their indices. The figure that matters
// is (load - optimiser) / read: what the loader adds to reading the bytes.
#include "core/ZChunkFile.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "platform/WhTriStrip.h"
#include "scene/mesh/ZGraphObject.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MeshCount = 100;

// The tool's meshes copied 100 times into a folder of their own, each loaded once so that its cache exists.
class MeshFolder {
public:
  MeshFolder() {
    WhSetMessageBoxBatch(true);
    WhSetDebugOutputSink([](std::string_view) {});
    Folder = std::filesystem::temp_directory_path() / ("wh_bench_meshes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    const char* names[] = {"cube", "sphere", "twomat", "row", "subobject"};
    for (int i = 0; i < MeshCount; ++i) {
      const std::string source = std::string(WH_DEMO_MESH_DIR) + "/" + names[i % 5] + ".msh";
      const std::filesystem::path target = Folder / ("mesh" + std::to_string(i) + ".msh");
      std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
      Paths.push_back(target.string());
      if (ZResource* mesh = Load(Paths.back())) {
        Collect(static_cast<ZGraphObject*>(mesh));
        mesh->Release();
      }
    }
  }
  ~MeshFolder() { std::filesystem::remove_all(Folder); }

  static ZResource* Load(const std::string& path) {
    ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
    return file.IsReady() ? ZGraphObject::CreateFromChunk(file, 0) : nullptr;
  }

  // The index lists the loader hands the optimiser (per sub-mesh, with its vertex count).
  void Collect(ZGraphObject* mesh) {
    const ZGraphObject::RenderData* data = mesh->PeekRenderData();
    if (data != nullptr)
      for (const ZGraphObject::SubMesh& s : mesh->GetSubMeshes())
        Lists.push_back({std::vector<std::uint16_t>(data->Indices_v.begin() + s.FirstIndex,
                                                    data->Indices_v.begin() + s.FirstIndex + s.IndexCount),
                         s.VertexCount});
    for (int i = 0; i < mesh->GetNumberOfChildren(); ++i) Collect(static_cast<ZGraphObject*>(mesh->GetChild(i)));
  }

  std::filesystem::path Folder;
  std::vector<std::string> Paths;
  std::vector<std::pair<std::vector<std::uint16_t>, int>> Lists;
};

MeshFolder& Meshes() {
  static MeshFolder folder;
  return folder;
}

void LoadAll() {
  for (const std::string& path : Meshes().Paths)
    if (ZResource* mesh = MeshFolder::Load(path)) mesh->Release();
}

void ReadAll() {
  for (const std::string& path : Meshes().Paths) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes.data());
  }
}

// What the loader's vertex-cache step costs on the same meshes.
struct Optimiser {
  WhTriStrip Kit;
  std::vector<WhPrimitiveGroup> Groups;
  std::vector<std::uint16_t> Remapped;
  std::vector<int> OldOfNew;
  Optimiser() {
    Kit.SetCacheSize(16);
    Kit.SetListsOnly(true);
  }
  void RunAll() {
    for (const auto& [indices, vertexCount] : Meshes().Lists) {
      Kit.GenerateStrips(indices.data(), static_cast<int>(indices.size()), vertexCount, Groups);
      if (!Groups.empty()) WhTriStrip::RemapIndices(Groups[0], vertexCount, Remapped, OldOfNew);
      benchmark::DoNotOptimize(Remapped.data());
    }
  }
};

void BM_LoadMeshes(benchmark::State& state) {
  Meshes();
  for (auto _ : state) LoadAll();
}
BENCHMARK(BM_LoadMeshes)->Unit(benchmark::kMillisecond);

void BM_ReadMeshBytes(benchmark::State& state) {
  Meshes();
  for (auto _ : state) ReadAll();
}
BENCHMARK(BM_ReadMeshBytes)->Unit(benchmark::kMillisecond);

void BM_OptimiserAlone(benchmark::State& state) {
  Meshes();
  Optimiser optimiser;
  for (auto _ : state) optimiser.RunAll();
}
BENCHMARK(BM_OptimiserAlone)->Unit(benchmark::kMillisecond);

// The three in the same iterations, in turn first, so that a busy machine slows
// all of them; "load_ratio" is (load - optimiser) / read, the target at most 3.
void BM_LoadRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Meshes();
  Optimiser optimiser;
  Clock::duration times[3] = {};
  const std::function<void()> steps[3] = {LoadAll, ReadAll, [&optimiser] { optimiser.RunAll(); }};
  int first = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int step = (first + k) % 3;
      const Clock::time_point t0 = Clock::now();
      steps[step]();
      times[step] += Clock::now() - t0;
    }
    first = (first + 1) % 3;
  }
  const double n = static_cast<double>(state.iterations());
  auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["load_ms"] = ms(times[0]);
  state.counters["read_ms"] = ms(times[1]);
  state.counters["optimiser_ms"] = ms(times[2]);
  state.counters["load_ratio"] = ms(times[1]) > 0.0 ? (ms(times[0]) - ms(times[2])) / ms(times[1]) : 0.0;
}
BENCHMARK(BM_LoadRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
