// The back end on an offscreen Mesa context: a state setter through the
// context's cache against the same GL call made directly, and a draw of a
// 32-byte-vertex triangle list from system memory against the same client-array
// draw made directly.
#include "bench/common/BenchFramePairs.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int NumTriangles = 64;

// One window and back end for the whole run.
class ZBenchContext {
public:
  ZBenchContext() {
    WhSetMessageBoxBatch(true);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    WhGLPrepareWindowAttributes();
    Window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (Window == nullptr) return;
    BackEnd = new ZRenderBackEnd;
    if (!BenchInitBackEnd(*BackEnd, Window, 64, 64)) return;

    // Small triangles inside the window: the figure is the cost of the call, not of filling.
    for (int i = 0; i < NumTriangles; ++i) {
      const float x = -0.9f + 0.025f * static_cast<float>(i);
      Vertices.push_back(ZVertex{x, -0.5f, 0.0f, 0xFFFFFFFFu, 0, 0, 0, 0});
      Vertices.push_back(ZVertex{x + 0.02f, -0.5f, 0.0f, 0xFFFFFFFFu, 1, 0, 0, 0});
      Vertices.push_back(ZVertex{x, -0.48f, 0.0f, 0xFFFFFFFFu, 0, 1, 0, 0});
    }
    const auto bytes = static_cast<std::uint32_t>(Vertices.size() * sizeof(ZVertex));
    Buffer = BackEnd->CreateVertexBuffer(bytes, 0, ZMem_System);
    std::memcpy(Buffer->Lock(0, bytes, false), Vertices.data(), bytes);
    Buffer->Unlock();
    Ready = true;
  }
  ~ZBenchContext() {
    if (BackEnd != nullptr) {
      BackEnd->SetVertexBuffer(0, nullptr);
      if (Buffer != nullptr) Buffer->Release();
      BackEnd->Release();
    }
    if (Window != nullptr) SDL_DestroyWindow(Window);
    SDL_Quit();
  }

  bool Ready = false;
  SDL_Window* Window = nullptr;
  ZRenderBackEnd* BackEnd = nullptr;
  ZRenderBuffer* Buffer = nullptr;
  std::vector<ZVertex> Vertices;
};

ZBenchContext& Context() {
  static ZBenchContext context;
  return context;
}

bool Usable(benchmark::State& state) {
  if (Context().Ready) return true;
  state.SkipWithError("no offscreen GL context");
  return false;
}

void BM_FogEnd_Cached(benchmark::State& state) {
  if (!Usable(state)) return;
  ZRenderBackEnd* be = Context().BackEnd;
  be->SetFogEnd(250.0f);
  for (auto _ : state)
    be->SetFogEnd(250.0f); // the value GL already holds: no call
}
BENCHMARK(BM_FogEnd_Cached);

void BM_FogEnd_Direct(benchmark::State& state) {
  if (!Usable(state)) return;
  for (auto _ : state)
    ZGL::glFogf(GL_FOG_END, 250.0f);
}
BENCHMARK(BM_FogEnd_Direct);

void BM_FogEnd_CachedChanging(benchmark::State& state) {
  if (!Usable(state)) return;
  ZRenderBackEnd* be = Context().BackEnd;
  float v = 0.0f;
  for (auto _ : state) {
    be->SetFogEnd(v); // a new value every time: the cache's own cost on top of the GL call
    v += 1.0f;
  }
}
BENCHMARK(BM_FogEnd_CachedChanging);

void BM_FogEnable_Cached(benchmark::State& state) {
  if (!Usable(state)) return;
  ZRenderBackEnd* be = Context().BackEnd;
  be->SetFogEnable(false);
  for (auto _ : state)
    be->SetFogEnable(false);
}
BENCHMARK(BM_FogEnable_Cached);

void BM_FogEnable_Direct(benchmark::State& state) {
  if (!Usable(state)) return;
  for (auto _ : state)
    ZGL::glDisable(GL_FOG);
}
BENCHMARK(BM_FogEnable_Direct);

void BM_DrawList_BackEnd(benchmark::State& state) {
  if (!Usable(state)) return;
  ZRenderBackEnd* be = Context().BackEnd;
  be->SetVertexBuffer(0, Context().Buffer);
  for (auto _ : state)
    be->DrawPrimitive(ZPrim_TriangleList, 0, NumTriangles);
  ZGL::glFinish();
  be->SetVertexBuffer(0, nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawList_BackEnd);

void BM_DrawList_Direct(benchmark::State& state) {
  if (!Usable(state)) return;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(Context().Vertices.data());
  for (auto _ : state) {
    ZGL::glVertexPointer(3, GL_FLOAT, 32, base);
    ZGL::glColorPointer(4, GL_UNSIGNED_BYTE, 32, base + 12);
    ZGL::glTexCoordPointer(2, GL_FLOAT, 32, base + 16);
    ZGL::glDrawArrays(GL_TRIANGLES, 0, 3 * NumTriangles);
  }
  ZGL::glFinish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawList_Direct);

} // namespace
