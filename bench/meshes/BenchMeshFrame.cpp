// A frame of N clones of the mesh tool's textured sphere, all in view: ours
// (update, queue, draw through the back end, glFinish) against Irrlicht's
// OpenGL driver drawing the same vertices, indices and texture as N mesh scene
// nodes with lighting off. Both use a window of the same size on the same X
// display (run it under xvfb-run); each side makes its own window and context,
// one after the other. "frame_ratio" is our frame time over Irrlicht's (target:
// at most 1).
#include "core/ZChunkFile.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/ZGraphObject.h"

#include "bench/meshes/BenchMeshFramePeer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int TextureSize = 64;
constexpr int WarmUpFrames = 5;

using Clock = std::chrono::steady_clock;

// The sphere as the loader leaves it, and a checker texture.
struct SphereData {
  std::vector<ZVertex> Vertices;
  std::vector<ZVector3> Normals;
  std::vector<std::uint16_t> Indices;
  std::vector<unsigned char> Texels; // RGBA rows
  ZBenchMeshArrays Arrays;           // the same for the peer
  bool Ready = false;
  SphereData() {
    WhSetMessageBoxBatch(true);
    WhSetDebugOutputSink([](std::string_view) {});
    ZChunkFile file(WH_DEMO_MESH_DIR "/sphere.msh", ZChunkFile_Read, true);
    ZResource* resource = file.IsReady() ? ZGraphObject::CreateFromChunk(file, 0) : nullptr;
    if (resource == nullptr) return;
    const ZGraphObject::RenderData* data = static_cast<ZGraphObject*>(resource)->PeekRenderData();
    if (data != nullptr) {
      Vertices = data->Vertices_v;
      Normals = data->Normals_v;
      Indices = data->Indices_v;
    }
    resource->Release();
    for (int y = 0; y < TextureSize; ++y)
      for (int x = 0; x < TextureSize; ++x) {
        const unsigned char v = ((x / 8 + y / 8) % 2) != 0 ? 230 : 40;
        Texels.insert(Texels.end(), {v, v, v, 255});
      }
    Ready = !Vertices.empty() && Normals.size() == Vertices.size() && !Indices.empty();
    for (std::size_t i = 0; Ready && i < Vertices.size(); ++i) {
      const ZVertex& v = Vertices[i];
      Arrays.Positions.insert(Arrays.Positions.end(), {v.PosX, v.PosY, v.PosZ});
      Arrays.Normals.insert(Arrays.Normals.end(), {Normals[i].x, Normals[i].y, Normals[i].z});
      Arrays.TexCoords.insert(Arrays.TexCoords.end(), {v.U0, v.V0});
      Arrays.Colors.push_back(v.Color);
    }
    Arrays.Indices = Indices;
    Arrays.Texels = Texels;
    Arrays.TextureSize = TextureSize;
  }
};

const SphereData& Sphere() {
  static const SphereData data;
  return data;
}

// Clone i of n on a grid filling the view: x and y spread over the view at depth z.
void GridPlace(int i, int n, float& x, float& y, float& z) {
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
  const int cx = i % side, cy = (i / side) % side, cz = i / (side * side);
  z = 12.0f + 3.0f * static_cast<float>(cz);
  const float half = 0.35f * z; // inside a 90 degree view, with room for the radius
  const float step = side > 1 ? 2.0f * half / static_cast<float>(side - 1) : 0.0f;
  x = -half + step * static_cast<float>(cx);
  y = (-half + step * static_cast<float>(cy)) * 0.75f;
}

// A 90 degree perspective with the aspect of the window, near 1, far 200 (column-major).
void Perspective(float* m) {
  const float n = 1.0f, f = 200.0f;
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = static_cast<float>(H) / static_cast<float>(W);
  m[5] = 1.0f;
  m[10] = -(f + n) / (f - n);
  m[11] = -1.0f;
  m[14] = -2.0f * f * n / (f - n);
}

// Runs frame() until the state stops, after a warm-up; returns milliseconds per frame.
template <class Frame>
double TimeFrames(benchmark::State& state, Frame frame) {
  for (int i = 0; i < WarmUpFrames; ++i) frame();
  Clock::duration total{};
  std::int64_t frames = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    frame();
    total += Clock::now() - t0;
    ++frames;
  }
  return frames > 0 ? std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(frames) : 0.0;
}

// The scene state the back end clears and draws under (no wireframe).
class ZBenchSceneState : public ZRenderSceneState {
public:
  bool GetWireframe() const override { return false; }
  void SetWireframe(bool) override {}
};

// Ours: an SDL window with our back end and front end, N clones of one loaded sphere.
double RunOurs(benchmark::State& state, int n) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video (run under xvfb-run)");
    return 0.0;
  }
  WhGLPrepareWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("ours", 0, 0, W, H, SDL_WINDOW_OPENGL);
  ZRenderBackEnd* backEnd = window != nullptr ? new ZRenderBackEnd : nullptr;
  // The start-up report is not part of the figures.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, 1);
  const bool ok = backEnd != nullptr && backEnd->Init(window, W, H, 4, false);
  std::fflush(stdout);
  if (saved >= 0) ::dup2(saved, 1);
  if (saved >= 0) ::close(saved);
  if (devNull >= 0) ::close(devNull);
  double ms = 0.0;
  if (ok) {
    RenderBackEnd_p = backEnd;
    ZBenchSceneState sceneState;
    ZRenderBackEnd::CurrentScene_p = &sceneState;
    ZRenderFrontEnd* front = new ZRenderFrontEnd();
    RenderFrontEnd_p = front;
    ZTexture* texture = new ZTexture();
    texture->CreateFromMemory(TextureSize, TextureSize, 4, Sphere().Texels.data());
    ZMaterial* material = new ZMaterial("bench");
    material->AddPass()->AddTextureObject(texture);

    ZChunkFile file(WH_DEMO_MESH_DIR "/sphere.msh", ZChunkFile_Read, true);
    ZGraphObject* source = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    std::vector<ZGraphObject*> clones;
    if (source != nullptr) {
      source->SetMeshMaterial(0, material);
      for (int i = 0; i < n; ++i) {
        ZGraphObject* clone = static_cast<ZGraphObject*>(source->Clone());
        float x, y, z;
        GridPlace(i, n, x, y, z);
        clone->SetLocalPosition(x, y, -z);
        clone->SetPriority(10);
        clone->SetInFrustum(true);
        clones.push_back(clone);
      }
    }
    float projection[16];
    Perspective(projection);
    // Through the context's own entry point, as the back end calls GL.
    using FinishFunction = void (*)();
    const FinishFunction finish = reinterpret_cast<FinishFunction>(SDL_GL_GetProcAddress("glFinish"));
    ms = TimeFrames(state, [&] {
      backEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
      backEnd->SetTransform(ZTransform_Projection, projection);
      backEnd->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
      for (ZGraphObject* clone : clones) clone->Update();
      for (ZGraphObject* clone : clones) clone->AddToRenderQueue();
      front->Flush();
      finish();
      backEnd->SwapBuffers();
    });
    for (ZGraphObject* clone : clones) clone->Release();
    if (source != nullptr) source->Release();
    material->Release();
    texture->Release();
    delete front;
    RenderFrontEnd_p = nullptr;
    ZRenderBackEnd::CurrentScene_p = nullptr;
    backEnd->SetVertexBuffer(0, nullptr);
    backEnd->SetIndexBuffer(nullptr);
  } else {
    state.SkipWithError("no GL window (run under xvfb-run)");
  }
  if (backEnd != nullptr) backEnd->Release();
  RenderBackEnd_p = nullptr;
  if (window != nullptr) SDL_DestroyWindow(window);
  SDL_Quit();
  return ms;
}

// Frame times by side (0 ours, 1 Irrlicht) and N, for the ratios printed at the end.
// Each benchmark runs once with a fixed frame count: every run makes a window and
// a context, and the X server takes only so many clients.
std::map<std::pair<int, int>, double> g_FrameMs;

void BM_FrameOurs(benchmark::State& state) {
  if (!Sphere().Ready) return state.SkipWithError("no sphere mesh");
  const int n = static_cast<int>(state.range(0));
  const double ms = RunOurs(state, n);
  state.counters["frame_ms"] = ms;
  g_FrameMs[{0, n}] = ms;
}
BENCHMARK(BM_FrameOurs)->Arg(200)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameOurs)->Arg(2000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameIrrlicht(benchmark::State& state) {
  if (!Sphere().Ready) return state.SkipWithError("no sphere mesh");
  const int n = static_cast<int>(state.range(0));
  ZBenchFrameTimer timer = [](benchmark::State& st, void (*frame)(void*), void* context) {
    return TimeFrames(st, [frame, context] { frame(context); });
  };
  const double ms = IrrlichtFrameMs(state, Sphere().Arrays, n, W, H, GridPlace, timer);
  state.counters["frame_ms"] = ms;
  g_FrameMs[{1, n}] = ms;
}
BENCHMARK(BM_FrameIrrlicht)->Arg(200)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameIrrlicht)->Arg(2000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const int n : {200, 2000}) {
    const auto ours = g_FrameMs.find({0, n});
    const auto irrlicht = g_FrameMs.find({1, n});
    if (ours == g_FrameMs.end() || irrlicht == g_FrameMs.end() || irrlicht->second <= 0.0) continue;
    std::printf("frame_ratio N=%d: %.3f (ours %.3f ms, Irrlicht %.3f ms; target <= 1)\n", n, ours->second / irrlicht->second,
                ours->second, irrlicht->second);
  }
  return 0;
}
