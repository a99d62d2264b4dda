// Loading meshes: 100 of the mesh tool's files (bounds caches present) through
// the mesh loader, against a bare read of the same files' bytes, and against
// the vertex-cache optimiser alone on their indices. The figure that matters
// is (load - optimiser) / read: what the loader adds to reading the bytes.
#include "core/ZChunkFile.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "platform/WhTriStrip.h"
#include "scene/ZGraphObject.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

void BM_LoadMeshes(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& path : Meshes().Paths)
      if (ZResource* mesh = MeshFolder::Load(path)) mesh->Release();
}
BENCHMARK(BM_LoadMeshes)->Unit(benchmark::kMillisecond);

void BM_ReadMeshBytes(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& path : Meshes().Paths) {
      std::ifstream in(path, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadMeshBytes)->Unit(benchmark::kMillisecond);

void BM_OptimiserAlone(benchmark::State& state) {
  WhTriStrip kit;
  std::vector<WhPrimitiveGroup> groups;
  std::vector<std::uint16_t> remapped;
  std::vector<int> oldOfNew;
  for (auto _ : state)
    for (const auto& [indices, vertexCount] : Meshes().Lists) {
      kit.GenerateStrips(indices.data(), static_cast<int>(indices.size()), vertexCount, groups);
      if (!groups.empty()) WhTriStrip::RemapIndices(groups[0], vertexCount, remapped, oldOfNew);
      benchmark::DoNotOptimize(remapped.data());
    }
}
BENCHMARK(BM_OptimiserAlone)->Unit(benchmark::kMillisecond);

} // namespace
