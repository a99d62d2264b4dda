// A frame of N clones of the mesh tool's textured sphere, all in view: ours
// (clear, update, queue, draw through the back end, glFinish) against Irrlicht's
// OpenGL driver drawing the same vertices, indices and texture as N mesh scene
// nodes with lighting off. Both use a window of the same size on the same X
// display (run it under tools/run-on-xvfb); each side makes its own window and context,
// and their frames alternate. "frame_ratio" is our median frame time over
// Irrlicht's (target: at most 0.7). Each side's frame is also split into the
// processor time of the drawing thread (ours_thread_ms, irrlicht_thread_ms:
// our code, Mesa's vertex work and triangle binning) and that of the process's
// other threads meanwhile (ours_raster_ms, irrlicht_raster_ms: the side's own
// llvmpipe rasteriser threads, the other side's being idle), medians of the frames.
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
#include "scene/mesh/ZGraphObject.h"

#include "bench/common/BenchFramePairs.h"
#include "bench/meshes/BenchMeshFramePeer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr int TextureSize = 64;
constexpr int WarmUpFrames = 5;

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

// The scene state the back end clears and draws under (no wireframe).
class ZBenchSceneState : public ZRenderSceneState {
public:
  bool GetWireframe() const override { return false; }
  void SetWireframe(bool) override {}
};

// Ours: an SDL window with our back end and front end, N clones of one loaded sphere.
class ZBenchOurs {
public:
  ~ZBenchOurs() { Close(); }
  bool Open(int n);  // the window, the back end and the clones; false without a GL window
  void MakeCurrent(); // our context current again after the peer's
  void Frame();       // clear, update, queue, draw, glFinish
  void Present();     // swap
  void Close();

private:
  SDL_Window* Window = nullptr;
  SDL_GLContext Context = nullptr;
  ZRenderBackEnd* BackEnd = nullptr;
  ZRenderFrontEnd* Front = nullptr;
  ZTexture* Texture = nullptr;
  ZMaterial* Material = nullptr;
  ZGraphObject* Source = nullptr;
  std::vector<ZGraphObject*> Clones;
  ZBenchSceneState SceneState;
  float Projection[16];
  void (*Finish)() = nullptr;
};

bool ZBenchOurs::Open(int n) {
  WhGLPrepareWindowAttributes();
  Window = SDL_CreateWindow("ours", 0, 0, W, H, SDL_WINDOW_OPENGL);
  if (Window == nullptr) return false;
  BackEnd = new ZRenderBackEnd;
  if (!BenchInitBackEnd(*BackEnd, Window, W, H)) return false;
  Context = SDL_GL_GetCurrentContext();
  RenderBackEnd_p = BackEnd;
  ZRenderBackEnd::CurrentScene_p = &SceneState;
  Front = new ZRenderFrontEnd();
  RenderFrontEnd_p = Front;
  Texture = new ZTexture();
  Texture->CreateFromMemory(TextureSize, TextureSize, 4, Sphere().Texels.data());
  Material = new ZMaterial("bench");
  Material->AddPass()->AddTextureObject(Texture);
  Material->RecieveLighting = false; // as the peer draws: the vertex colours, unlit

  ZChunkFile file(WH_DEMO_MESH_DIR "/sphere.msh", ZChunkFile_Read, true);
  Source = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
  if (Source == nullptr) return false;
  Source->SetMeshMaterial(0, Material);
  for (int i = 0; i < n; ++i) {
    ZGraphObject* clone = static_cast<ZGraphObject*>(Source->Clone());
    float x, y, z;
    GridPlace(i, n, x, y, z);
    clone->SetLocalPosition(x, y, -z);
    clone->SetPriority(10);
    clone->SetInFrustum(true);
    Clones.push_back(clone);
  }
  Perspective(Projection);
  // Through the context's own entry point, as the back end calls GL.
  Finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
  return Finish != nullptr;
}

void ZBenchOurs::MakeCurrent() {
  // The peer's context is let go on its own connection first; SDL takes the
  // peer's context switch for none, so it is told to let go too.
  BenchReleaseCurrentGLX();
  SDL_GL_MakeCurrent(Window, nullptr);
  SDL_GL_MakeCurrent(Window, Context);
}

void ZBenchOurs::Frame() {
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  BackEnd->SetTransform(ZTransform_Projection, Projection);
  BackEnd->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  for (ZGraphObject* clone : Clones) clone->Update();
  for (ZGraphObject* clone : Clones) clone->AddToRenderQueue();
  Front->SetOcclusionView(1, ZMatrix4::Identity.m, Projection); // as a scene's frame culls against its camera
  Front->Flush();
  Finish();
}

void ZBenchOurs::Present() { BackEnd->SwapBuffers(); }

void ZBenchOurs::Close() {
  if (Context != nullptr) MakeCurrent();
  for (ZGraphObject* clone : Clones) clone->Release();
  Clones.clear();
  if (Source != nullptr) Source->Release();
  if (Material != nullptr) Material->Release();
  if (Texture != nullptr) Texture->Release();
  Source = nullptr;
  Material = nullptr;
  Texture = nullptr;
  delete Front;
  Front = nullptr;
  RenderFrontEnd_p = nullptr;
  ZRenderBackEnd::CurrentScene_p = nullptr;
  if (BackEnd != nullptr) {
    BackEnd->SetVertexBuffer(0, nullptr);
    BackEnd->SetIndexBuffer(nullptr);
    BackEnd->Release();
  }
  BackEnd = nullptr;
  RenderBackEnd_p = nullptr;
  Context = nullptr;
  if (Window != nullptr) SDL_DestroyWindow(Window);
  Window = nullptr;
}

// The figures of one N: median frame times, and the median of the frame pairs' ratios.
struct ZBenchFigures {
  double OursMs;
  double IrrlichtMs;
  double Ratio;
  double OursThreadMs, IrrlichtThreadMs; // processor time of the drawing thread
  double OursRasterMs, IrrlichtRasterMs; // and of the other threads meanwhile
};

// Processor milliseconds of a side's frames: the calling thread's, and the rest of the process's.
class ZBenchCpuSplit {
public:
  template <class Frame> void Measure(Frame&& frame) {
    const double thread0 = Now(CLOCK_THREAD_CPUTIME_ID), process0 = Now(CLOCK_PROCESS_CPUTIME_ID);
    frame();
    const double thread = Now(CLOCK_THREAD_CPUTIME_ID) - thread0;
    Thread_v.push_back(thread);
    Others_v.push_back(Now(CLOCK_PROCESS_CPUTIME_ID) - process0 - thread);
  }
  void DropFirst(std::size_t n) {
    n = std::min(n, Thread_v.size());
    Thread_v.erase(Thread_v.begin(), Thread_v.begin() + static_cast<std::ptrdiff_t>(n));
    Others_v.erase(Others_v.begin(), Others_v.begin() + static_cast<std::ptrdiff_t>(n));
  }
  double GetThreadMs() const { return BenchMedian(Thread_v); }
  double GetOthersMs() const { return BenchMedian(Others_v); }

private:
  static double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  std::vector<double> Thread_v, Others_v;
};
std::map<int, ZBenchFigures> g_Figures; // by N, for the lines printed at the end

// Both sides open at once, their frames alternating (ZBenchFramePairs), each
// timed after its context is made current. The swap that shows a frame is not
// timed, since the X server paces swaps at its own rate. Each benchmark runs
// once with a fixed frame count: every run makes two windows and contexts, and
// the X server takes only so many clients.
void BM_Frame(benchmark::State& state) {
  if (!Sphere().Ready) return state.SkipWithError("no sphere mesh");
  const int n = static_cast<int>(state.range(0));
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return state.SkipWithError("no X11 video (run under tools/run-on-xvfb)");
  {
    ZBenchOurs ours;
    ZBenchIrrlicht* peer = nullptr;
    if (!ours.Open(n)) {
      state.SkipWithError("no GL window (run under tools/run-on-xvfb)");
    } else if ((peer = IrrlichtOpen(Sphere().Arrays, n, W, H, GridPlace)) == nullptr) {
      state.SkipWithError("no Irrlicht OpenGL device (run under tools/run-on-xvfb)");
    } else {
      ZBenchCpuSplit oursCpu, peerCpu;
      auto oursFrame = [&] {
        ours.MakeCurrent();
        double ms = 0.0;
        oursCpu.Measure([&] { ms = BenchTimedMs([&] { ours.Frame(); }); });
        ours.Present();
        return ms;
      };
      auto peerFrame = [&] {
        IrrlichtMakeCurrent(peer);
        double ms = 0.0;
        peerCpu.Measure([&] { ms = BenchTimedMs([&] { IrrlichtFrame(peer); }); });
        IrrlichtPresent(peer);
        return ms;
      };
      ZBenchFramePairs pairs;
      pairs.Run(state, WarmUpFrames, oursFrame, peerFrame);
      oursCpu.DropFirst(WarmUpFrames); // each side drew one frame in each warm-up pair
      peerCpu.DropFirst(WarmUpFrames);
      // Both sides must have drawn the same picture: the spheres, textured and unlit.
      ours.MakeCurrent();
      ours.Frame();
      const int oursLit = BenchLitPixels(W, H);
      IrrlichtMakeCurrent(peer);
      IrrlichtFrame(peer);
      const int peerLit = BenchLitPixels(W, H);
      state.counters["ours_lit"] = oursLit;
      state.counters["irrlicht_lit"] = peerLit;
      if (peerLit == 0 || std::abs(oursLit - peerLit) > peerLit / 50)
        state.SkipWithError("the two sides drew different pictures");
      const ZBenchFigures f{pairs.GetFirstMs(),      pairs.GetSecondMs(),    pairs.GetRatio(),
                            oursCpu.GetThreadMs(),   peerCpu.GetThreadMs(),  oursCpu.GetOthersMs(),
                            peerCpu.GetOthersMs()};
      state.counters["ours_ms"] = f.OursMs;
      state.counters["irrlicht_ms"] = f.IrrlichtMs;
      state.counters["frame_ratio"] = f.Ratio;
      state.counters["ours_thread_ms"] = f.OursThreadMs;
      state.counters["irrlicht_thread_ms"] = f.IrrlichtThreadMs;
      state.counters["ours_raster_ms"] = f.OursRasterMs;
      state.counters["irrlicht_raster_ms"] = f.IrrlichtRasterMs;
      g_Figures[n] = f;
    }
    if (peer != nullptr) IrrlichtClose(peer);
  }
}
BENCHMARK(BM_Frame)->Arg(200)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame)->Arg(2000)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The peer draws through GLX on the X display, so ours must use the same
  // server: SDL's X11 driver only, started once for both benchmarks (a video
  // start that fell through to another driver left the two sides on different
  // window systems, and the peer's context switch then failed).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
  if (!video) std::fprintf(stderr, "bench_mesh_frame: no X11 video: %s\n", SDL_GetError());
  benchmark::RunSpecifiedBenchmarks();
  if (video) SDL_Quit();
  benchmark::Shutdown();
  for (const auto& [n, f] : g_Figures)
    std::printf("frame_ratio N=%d: %.3f (median of frame pairs; ours %.3f ms, Irrlicht %.3f ms; target <= 0.7; "
                "processor ms in the drawing thread %.2f / %.2f, in the rasteriser threads %.2f / %.2f)\n",
                n, f.Ratio, f.OursMs, f.IrrlichtMs, f.OursThreadMs, f.IrrlichtThreadMs, f.OursRasterMs,
                f.IrrlichtRasterMs);
  return 0;
}
