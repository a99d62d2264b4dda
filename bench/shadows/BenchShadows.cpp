// The cost of projected shadows in a frame: a flat terrain of 4 x 4 leaves
// (64 x 64 units) under 20 of the mesh tool's cubes, drawn offscreen at
// 640 x 480 through the scene's frame order (casters' shadow update, clear,
// terrain queue, flush, receivers released, glFinish). Frames with r_shadows off
// and on alternate (ZBenchFramePairs); "ratio" is the median of the pairs' on
// over off (target: at most 1.3 for still casters, whose textures are drawn
// once; ground and cubes are textured as a map draws them). With /moving:1
// every caster slides sideways each frame: the sun sees the same cube, so the
// textures stay as drawn and only their projection follows. With /moving:2
// every caster also turns each frame, so every texture is drawn and blurred
// again each frame, all of them together in batches. Target for both: at most
// 2.0. The run fails unless the frame with shadows is the frame without,
// darkened where the shadows fall.
#include "bench/common/BenchFramePairs.h"
#include "core/ZChunkFile.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZDrawHelpers.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/ZCamera.h"
#include "scene/ZGraphObject.h"
#include "scene/ZMapWriter.h"
#include "scene/ZQuadTree.h"
#include "scene/ZQuadTreeNode.h"
#include "scene/ZScene.h"
#include "scene/ZSceneEnvironment.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int Casters = 20;
constexpr int Leaves = 4;    // per side
constexpr int LeafQuads = 16; // quads per leaf side, one unit each

// A running game's clock: the frame step the scene's update reads.
class ZBenchEnvironment : public ZSceneEnvironment {
public:
  ZBenchEnvironment() { Previous = Set(this); }
  ~ZBenchEnvironment() override { Set(Previous); }
  std::uint32_t GetGameTimeStepMs() const override { return 16; }
  bool IsFogOfWarOn() const override { return false; }
  bool GetLocalPlayerGroup(std::int32_t&) const override { return false; }

private:
  const ZSceneEnvironment* Previous = nullptr;
};

// A flat square of side leaves of LeafQuads quads, as a tree of four children a node.
ZMapWriter::Node FlatNode(ZMapWriter& map, int x0, int z0, int side) {
  ZMapWriter::Node node;
  node.Min = ZVector3(static_cast<float>(x0), 0, static_cast<float>(z0));
  node.Max = ZVector3(static_cast<float>(x0 + side * LeafQuads), 0, static_cast<float>(z0 + side * LeafQuads));
  if (side > 1) {
    node.Flag = 0;
    const int half = side / 2;
    for (int q = 0; q < 4; ++q)
      node.Children.push_back(FlatNode(map, x0 + (q & 1) * half * LeafQuads, z0 + (q >> 1) * half * LeafQuads, half));
    return node;
  }
  const std::uint32_t first = static_cast<std::uint32_t>(map.Vertices.size());
  for (int j = 0; j <= LeafQuads; ++j)
    for (int i = 0; i <= LeafQuads; ++i) {
      const float x = static_cast<float>(x0 + i), z = static_cast<float>(z0 + j);
      map.Vertices.push_back(ZVertex{x, 0.0f, z, 0xFFC0C0C0u, x, z, 0, 0});
      map.Normals.push_back(ZVector3(0, 1, 0));
    }
  const std::uint32_t at = static_cast<std::uint32_t>(map.Indices.size());
  const auto c = [](int a, int b) { return static_cast<std::uint16_t>(b * (LeafQuads + 1) + a); };
  for (int j = 0; j < LeafQuads; ++j)
    for (int i = 0; i < LeafQuads; ++i)
      for (std::uint16_t v : {c(i, j), c(i, j + 1), c(i + 1, j), c(i + 1, j), c(i, j + 1), c(i + 1, j + 1)})
        map.Indices.push_back(v);
  node.Layers[0].push_back(
      ZMapWriter::Batch{first, (LeafQuads + 1) * (LeafQuads + 1), at, LeafQuads * LeafQuads * 6, 0});
  return node;
}

ZMapWriter FlatTerrain() {
  ZMapWriter map;
  map.Materials = {ZString("bench")};
  map.Root = FlatNode(map, 0, 0, Leaves);
  return map;
}

// The offscreen window, the back end, the scene with its terrain and the casters.
class ZShadowBench {
public:
  bool Open();
  void Close();
  void Frame(bool shadows, int motion); // one frame, to the end of its glFinish (motion: 0 still, 1 slide, 2 slide and turn)
  std::vector<unsigned char> Read() const; // the frame's pixels
  void Place(int step, int motion); // every caster where the step puts it (step 0: where it began)

private:
  void SetMaterials(ZQuadTreeNode* node);
  SDL_Window* Window = nullptr;
  ZRenderBackEnd* BackEnd = nullptr;
  ZRenderFrontEnd* Front = nullptr;
  ZMaterial* White = nullptr;
  ZMaterial* Ground = nullptr;
  ZMaterial* Body = nullptr;
  ZTexture* Checker = nullptr;
  ZBenchEnvironment* Environment = nullptr;
  ZScene* World = nullptr;
  std::vector<ZGraphObject*> Cubes;
  std::string MapPath;
  int Step = 0;
};

bool ZShadowBench::Open() {
  WhSetMessageBoxBatch(true);
  WhSetDebugOutputSink([](std::string_view) {});
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  WhGLPrepareWindowAttributes();
  Window = SDL_CreateWindow("shadows", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (Window == nullptr) return false;
  BackEnd = new ZRenderBackEnd;
  RenderBackEnd_p = BackEnd;
  if (!BenchInitBackEnd(*BackEnd, Window, W, H)) return false;
  Front = new ZRenderFrontEnd();
  RenderFrontEnd_p = Front;
  White = new ZMaterial("white");
  White->AddPass();
  WhiteMaterial_p = White;

  Environment = new ZBenchEnvironment();
  World = new ZScene();
  ZRenderBackEnd::CurrentScene_p = World;
  World->SetSunDirection(ZVector3(-0.3f, -1.0f, 0.2f));
  MapPath = (std::filesystem::temp_directory_path() / "bench_shadows.map").string();
  if (!FlatTerrain().WriteFile(MapPath.c_str(), false)) return false;
  ZChunkFile file(MapPath.c_str(), ZChunkFile_Read, true);
  if (!World->LoadLandscape(file)) return false;
  // The load reads the switches from the configuration, where missing ones count
  // as on: the frame a player sees draws no debug aids (the shadows' prisms).
  World->Bounds_b = World->Paths_b = World->Debug_b = 0;
  World->Shadows_b = 1;
  World->FastShadows_b = 0;
  // Textured ground and bodies, as a map draws them.
  std::vector<unsigned char> texels;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const unsigned char v = static_cast<unsigned char>(((x / 16 + y / 16) % 2) != 0 ? 200 : 120);
      texels.insert(texels.end(), {v, static_cast<unsigned char>(v - 20), static_cast<unsigned char>(v - 40), 255});
    }
  Checker = new ZTexture();
  if (!Checker->CreateFromMemory(256, 256, 4, texels.data())) return false;
  Ground = new ZMaterial("ground");
  Ground->AddPass()->AddTextureObject(Checker);
  SetMaterials(World->LandscapeQuadTree_p->Root_p);
  Body = new ZMaterial("body");
  Body->AddPass()->AddTextureObject(Checker);
  Body->RecieveLighting = false;
  World->Camera_p->LookAt({32, 45, -8}, {32, 0, 30}, {0, 1, 0});

  for (int i = 0; i < Casters; ++i) {
    ZChunkFile stream(WH_DEMO_MESH_DIR "/cube.msh", ZChunkFile_Read, false);
    auto* cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
    if (cube == nullptr) return false;
    cube->SetMeshMaterial(0, Body);
    cube->SetLocalPosition(8.0f + 12.0f * static_cast<float>(i % 5), 1.5f, 8.0f + 14.0f * static_cast<float>(i / 5));
    if (!World->LandscapeQuadTree_p->InsertGraphObject(cube, 0)) return false;
    Cubes.push_back(cube);
  }
  return true;
}

void ZShadowBench::SetMaterials(ZQuadTreeNode* node) {
  if (node == nullptr) return;
  for (ZQuadTreeBatch* batch : node->AllBatches_vp) {
    if (batch->Material_p != nullptr) batch->Material_p->Release();
    Ground->AddRef();
    batch->Material_p = Ground;
  }
  for (ZQuadTreeNode* child : node->Children_p) SetMaterials(child);
}

void ZShadowBench::Place(int step, int motion) {
  Step = step;
  for (std::size_t i = 0; i < Cubes.size(); ++i) {
    const float dx = 0.02f * static_cast<float>(Step % 50);
    const float turn = motion == 2 ? 0.05f * static_cast<float>(Step % 126) : 0.0f;
    ZMatrix4 local;
    local.m[0] = local.m[10] = std::cos(turn);
    local.m[2] = std::sin(turn);
    local.m[8] = -std::sin(turn);
    local.m[12] = 8.0f + 12.0f * static_cast<float>(i % 5) + dx;
    local.m[13] = 1.5f;
    local.m[14] = 8.0f + 14.0f * static_cast<float>(i / 5);
    Cubes[i]->SetLocalMatrix(local);
  }
}

void ZShadowBench::Frame(bool shadows, int motion) {
  ZQuadTree* tree = World->LandscapeQuadTree_p;
  World->Shadows_b = shadows ? 1 : 0;
  if (motion != 0) Place(++Step, motion);
  World->UpdateShadowCaster();
  BackEnd->SetViewport(0, 0, W, H);
  BackEnd->Clear(0xFF404040u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  tree->Update();
  tree->AddToRenderQueue();
  Front->Flush();
  tree->FlushShadows();
  ZGL::glFinish();
}

std::vector<unsigned char> ZShadowBench::Read() const {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(W) * H * 4);
  BackEnd->ReadPixels(pixels.data());
  return pixels;
}

// Pixels of the frame with shadows darker than without, and whether none is lighter.
int ShadowedPixels(const std::vector<unsigned char>& off, const std::vector<unsigned char>& on, bool& onlyDarker) {
  int darker = 0;
  onlyDarker = true;
  for (std::size_t i = 0; i + 3 < off.size(); i += 4) {
    bool below = false;
    for (std::size_t c = 0; c < 3; ++c) {
      if (on[i + c] > off[i + c]) onlyDarker = false;
      if (on[i + c] < off[i + c]) below = true;
    }
    if (below) ++darker;
  }
  return darker;
}

void ZShadowBench::Close() {
  for (ZGraphObject* cube : Cubes) cube->Release();
  Cubes.clear();
  delete World;
  World = nullptr;
  delete Environment;
  Environment = nullptr;
  ZRenderBackEnd::CurrentScene_p = nullptr;
  for (ZMaterial** m : {&Body, &Ground, &White})
    if (*m != nullptr) {
      (*m)->Release();
      *m = nullptr;
    }
  WhiteMaterial_p = nullptr;
  if (Checker != nullptr) Checker->Release();
  Checker = nullptr;
  delete Front;
  Front = nullptr;
  RenderFrontEnd_p = nullptr;
  if (BackEnd != nullptr) {
    BackEnd->SetVertexBuffer(0, nullptr);
    BackEnd->SetIndexBuffer(nullptr);
    BackEnd->Release();
    BackEnd = nullptr;
    RenderBackEnd_p = nullptr;
  }
  if (Window != nullptr) SDL_DestroyWindow(Window);
  Window = nullptr;
  SDL_Quit();
  if (!MapPath.empty()) std::filesystem::remove(MapPath);
}

void BM_ShadowFrame(benchmark::State& state) {
  const int motion = static_cast<int>(state.range(0));
  ZShadowBench bench;
  if (!bench.Open()) {
    bench.Close();
    state.SkipWithError("no offscreen GL context, terrain or cube mesh");
    return;
  }
  // The warm-up makes the textures and warms the caches.
  ZBenchFramePairs pairs;
  pairs.Run(
      state, 5, [&] { return BenchTimedMs([&] { bench.Frame(true, motion); }); },
      [&] { return BenchTimedMs([&] { bench.Frame(false, motion); }); });
  state.counters["on_ms"] = pairs.GetFirstMs();
  state.counters["off_ms"] = pairs.GetSecondMs();
  state.counters["ratio"] = pairs.GetRatio();
  // The check's two frames see the casters where they began.
  bench.Place(0, motion);
  bench.Frame(false, 0);
  const std::vector<unsigned char> off = bench.Read();
  bench.Frame(true, 0);
  bool onlyDarker = false;
  const int shadowed = ShadowedPixels(off, bench.Read(), onlyDarker);
  state.counters["shadowed_px"] = shadowed;
  if (shadowed == 0 || !onlyDarker) state.SkipWithError("the frame with shadows is not the frame without, darkened");
  bench.Close();
}

} // namespace

BENCHMARK(BM_ShadowFrame)->ArgName("moving")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
