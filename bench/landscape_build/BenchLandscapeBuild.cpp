// The random-map builder's steps at grid sizes 64, 128 and 256 from one fixed
// start (the clock stopped, so every draw repeats): each run builds a map with
// water, roads, two lights and one object group up to its scene, and reports
// every step's processor time in milliseconds per 1,000 grid vertices. The grid steps and
// the shore fade do a fixed amount of work per vertex, so their figures should
// stay flat from 64 to 256; placement is printed at the end against its target
// (its figure at 256 within 2x of the one at 64); lighting is reported as it comes.
#include "landscape/ZLandscapeBuilder.h"
#include "landscape/ZLandscapeObjectLoader.h"
#include "platform/WhClock.h"
#include "platform/WhRandom.h"
#include "scene/mesh/ZGraphObject.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// An 8 x 8 24-bit bottom-up BMP of one colour with a lighter diagonal.
void WriteBmp(const std::string& path, std::uint32_t rgb) {
  const int w = 8, h = 8, stride = w * 3;
  std::string file(54 + static_cast<size_t>(stride) * h, '\0');
  auto u32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  u32(2, static_cast<std::uint32_t>(file.size()));
  u32(10, 54);
  u32(14, 40);
  u32(18, w);
  u32(22, h);
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = x == y ? rgb | 0x202020u : rgb;
      const size_t at = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      file[at] = static_cast<char>(c & 0xFF);
      file[at + 1] = static_cast<char>((c >> 8) & 0xFF);
      file[at + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
  std::ofstream(path, std::ios::binary) << file;
}

// Boxes of 1 x 1 x 1 standing on a five-vertex base.
class BoxLoader : public ZLandscapeObjectLoader {
public:
  ZResource* LoadGraphObject(const ZString&) override {
    ZGraphObject* model = new ZGraphObject();
    std::vector<ZVertex>& vertices = model->GetRenderData()->Vertices_v;
    vertices.push_back(ZVertex{0, 0, 0, 0, 0, 0, 0, 0});
    for (float y : {0.0f, 1.0f})
      for (float x : {-0.5f, 0.5f})
        for (float z : {-0.5f, 0.5f}) vertices.push_back(ZVertex{x, y, z, 0, 0, 0, 0, 0});
    return model;
  }
};

std::string Schema(int n, const std::string& folder) {
  const int c = n / 2;
  const std::string N = std::to_string(n), C = std::to_string(c);
  return "mapparms { size " + N + " texturesize 32 smoothpasses 2 minheight -3 maxheight 4 ambientcolor 0.2 0.2 0.25\n"
         " filtermtx 0 0 0 0 0 0 1 2 1 0 0 2 4 2 0 0 1 2 1 0 0 0 0 0 0 }\n"
         "domaincenter { pos " + C + " " + C + " size 10 base 1.5 }\n"
         "schema { textures { set grass \"" + folder + "/grass.bmp\" set sand \"" + folder + "/sand.bmp\"\n"
         "  setgs road \"" + folder + "/road.bmp\" set water \"" + folder + "/water.bmp\" }\n"
         "  terrainmapping { tex sand 0.9 0.85 0.7 1 -10 0.8 0 90 tex grass 0.5 0.7 0.3 1 0.8 20 0 90 }\n"
         "  waterparms { texture water color 0.2 0.4 0.6 0.8 } roadparms { texture road color 0.8 0.7 0.5 1 } }\n"
         "randrespawns { numrespawns 4 anglevariation 15 mindist " + std::to_string(n / 4) + " maxdist " +
         std::to_string(n / 3) + " minsize 6 maxsize 8 minbase 1.5 maxbase 2 }\n"
         "objects { datapath \"" + folder + "\" nametbl bench.tt\n"
         "  group { distmin 3 distmax 6 elevation 0.5 5 slope 0 40 set box 1 0.8 1.2 0 1 } }\n"
         "lights { light { type dir dir -0.4 -1 -0.3 color 1 0.95 0.85 }\n"
         "  light { type omni pos " + C + " 6 " + C + " color 0.8 0.6 0.3 range 30 atten 1 0.05 0 } }\n"
         "gameparms { multcolor 1 1 1 1 }\n";
}

// Milliseconds of this thread's processor time: the machine may be shared, so wall time would count others' work.
double ThreadMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Placement's milliseconds per 1,000 vertices and its objects by grid size, printed against the target once
// every size has run: placement grows with the map, so the figure at 256 stays within 2x of the one at 64.
struct PlacementFigure {
  double Milliseconds = 0.0;
  size_t Objects = 0;
  std::uint64_t Checksum = 0; // of the objects' keys, layers and transforms: a change to the search keeps it
};

std::uint64_t Checksum(const std::vector<ZLandscapePlacedObject>& objects) {
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
  };
  for (const ZLandscapePlacedObject& o : objects) {
    mix(o.Transform.m, sizeof o.Transform.m);
    mix(o.Key.c_str(), o.Key.length());
    mix(&o.Layer, sizeof o.Layer);
  }
  return hash;
}

std::map<int, PlacementFigure>& PlacementFigures() {
  struct Report {
    std::map<int, PlacementFigure> Figures;
    ~Report() {
      if (Figures.empty()) return;
      std::printf("\nplacement, ms per 1,000 vertices:\n");
      for (const auto& [n, figure] : Figures)
        std::printf("  n = %d: %.3f (%zu objects, checksum %016llx)\n", n, figure.Milliseconds, figure.Objects,
                    static_cast<unsigned long long>(figure.Checksum));
      const auto small = Figures.find(64), large = Figures.find(256);
      if (small == Figures.end() || large == Figures.end() || !(small->second.Milliseconds > 0.0)) return;
      const double ratio = large->second.Milliseconds / small->second.Milliseconds;
      std::printf("target: n = 256 within 2x of n = 64: %.2fx, %s\n", ratio, ratio <= 2.0 ? "met" : "missed");
    }
  };
  static Report report;
  return report.Figures;
}

// The generation steps in the builder's order, each timed into its own entry.
void RunSteps(ZLandscapeBuilder& b, std::map<std::string, double>& ms) {
  auto step = [&ms](const char* name, const std::function<void()>& run) {
    const double start = ThreadMilliseconds();
    run();
    ms[name] += ThreadMilliseconds() - start;
  };
  b.CheckBuildStart();
  ZSRand(GetTickCount());
  const size_t n = static_cast<size_t>(b.GridSize);
  b.WaterVertices_v.assign(n * n, ZLandscapeVertex());
  b.WaterTriangles_v.assign(2 * (n - 1) * (n - 1), ZLandscapeTriangle());
  b.CellLayers_p.reset(new std::uint8_t[n * n]());
  b.CellMarks_p.reset(new std::int32_t[n * n]());
  step("heights", [&] { b.GenerateHeights(); });
  step("roads", [&] {
    b.FlattenDomainCenter();
    b.LayRespawnRoads();
    b.LayEntryRoads();
  });
  step("adjacency", [&] { b.BuildAdjacency(0); });
  b.GenerateWater();
  b.BuildAdjacency(1);
  b.ApplyHeightShapes();
  step("smooth", [&] { b.SmoothHeights(); });
  step("shore_fade", [&] { b.FadeWaterEdge(); });
  step("normals", [&] { b.ComputeNormals(); });
  step("texturize", [&] { b.Texturize(); });
  step("colours", [&] {
    for (int layer = 0; layer < 2; ++layer) {
      b.BlurColors(layer);
      b.FadeMapRim(layer);
      b.ScaleColors(layer);
    }
  });
  step("placement", [&] { b.PlaceObjects(); });
  step("quads", [&] {
    b.SplitGroundVertices();
    b.CollectGroundQuads();
    b.SplitWaterVertices();
    b.CollectWaterQuads();
  });
  step("scene_lighting", [&] { b.CreateScene(); });
}

void BM_LandscapeBuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("wh_bench_landscape_" + std::to_string(n));
  std::filesystem::create_directories(folder);
  WriteBmp((folder / "grass.bmp").string(), 0x40A040u);
  WriteBmp((folder / "sand.bmp").string(), 0xD0C090u);
  WriteBmp((folder / "road.bmp").string(), 0x807060u);
  WriteBmp((folder / "water.bmp").string(), 0x2050A0u);
  std::ofstream(folder / "bench.tt", std::ios::binary) << "box | \"a box\"\r\n";
  std::ofstream(folder / "map.pls", std::ios::binary) << Schema(n, folder.string());
  WhManualClock clock;
  clock.Now = 5000LL * 1000000;
  WhScopedClock use(&clock);
  BoxLoader loader;
  std::map<std::string, double> ms;
  size_t placed = 0;
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    ZLandscapeBuilder::NoiseTables().Unbuilt_b = 1;
    ZSRand(1); // the schema's random respawns are drawn while it is read
    ZLandscapeBuilder builder;
    builder.SetTexturizerLibrary(WH_TEXTURIZER);
    builder.SetObjectLoader(&loader);
    builder.SetBuildFunction([&](ZLandscapeBuilder& b) { RunSteps(b, ms); });
    builder.LoadSchema((folder / "map.pls").string().c_str(), "bench", nullptr);
    placed = builder.PlacedObjects_v.size();
    checksum = Checksum(builder.PlacedObjects_v);
    benchmark::DoNotOptimize(builder.Scene_p);
  }
  const double thousands = static_cast<double>(n) * n / 1000.0 * static_cast<double>(state.iterations());
  for (const auto& [name, total] : ms) state.counters[name] = total / thousands;
  state.counters["objects"] = static_cast<double>(placed);
  PlacementFigures()[n] = {ms["placement"] / thousands, placed, checksum};
  std::filesystem::remove_all(folder);
}

} // namespace

// Counters: milliseconds of processor time per 1,000 grid vertices of each step; "objects" is how many the placement made.
BENCHMARK(BM_LandscapeBuild)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
