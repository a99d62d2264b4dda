// The cost of projected shadows in a frame: a flat terrain of 4 x 4 leaves
// (64 x 64 units) under 20 of the mesh tool's cubes, drawn offscreen at
// 640 x 480 through the scene's frame order (casters' shadow update, clear,
// the textures' read-back, terrain queue, flush, receivers released, glFinish). Frames with r_shadows off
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
#include "bench/common/BenchSceneWorld.h"
#include "core/ZChunkFile.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZCamera.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "scene/world/ZShadowMap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int Casters = 20;
constexpr int Leaves = 4; // per side

// The offscreen window, the back end, the scene with its terrain and the casters.
class ZShadowBench {
public:
  bool Open();
  void Close();
  void Frame(bool shadows, int motion); // one frame, to the end of its glFinish (motion: 0 still, 1 slide, 2 slide and turn)
  std::vector<unsigned char> Read() const; // the frame's pixels
  void Place(int step, int motion); // every caster where the step puts it (step 0: where it began)

private:
  ZBenchSceneWorld Base;
  ZScene* World = nullptr;
  std::vector<ZGraphObject*> Cubes;
  int Step = 0;
};

bool ZShadowBench::Open() {
  if (!Base.Open({"bench_shadows", W, H, true, Leaves, 16})) return false;
  World = Base.World;
  World->Camera_p->LookAt({32, 45, -8}, {32, 0, 30}, {0, 1, 0});

  for (int i = 0; i < Casters; ++i) {
    ZChunkFile stream(WH_DEMO_MESH_DIR "/cube.msh", ZChunkFile_Read, false);
    auto* cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
    if (cube == nullptr) return false;
    cube->SetMeshMaterial(0, Base.Body);
    cube->SetLocalPosition(8.0f + 12.0f * static_cast<float>(i % 5), 1.5f, 8.0f + 14.0f * static_cast<float>(i / 5));
    if (!World->LandscapeQuadTree_p->InsertGraphObject(cube, 0)) return false;
    Cubes.push_back(cube);
  }
  return true;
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
  Base.BackEnd->SetViewport(0, 0, W, H);
  Base.BackEnd->Clear(0xFF404040u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  tree->Update();
  // As the scene's frame does before it draws: the textures come back.
  ZShadowMap::FinishReadBacks();
  tree->AddToRenderQueue();
  Base.Front->Flush();
  tree->FlushShadows();
  ZGL::glFinish();
}

std::vector<unsigned char> ZShadowBench::Read() const {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(W) * H * 4);
  Base.BackEnd->ReadPixels(pixels.data());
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
  World = nullptr;
  Base.Close();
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
