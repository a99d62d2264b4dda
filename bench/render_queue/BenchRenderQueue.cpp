// The render queue: 10,000 items over 50 materials and 8 order keys queued and
// flushed (pass set-up through the back end over a no-op GL table, one Render
// call per item), against a plain std::sort of the same (key, material) pairs
// followed by a loop making the same calls. Both report items per second.
#include "platform/WhMessageBox.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderable.h"
#include "render/ZShaderPass.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

namespace {

constexpr int NumItems = 10000;
constexpr int NumMaterials = 50;
constexpr int NumKeys = 8;

// Every GL entry point does nothing and answers zero; contexts are made and made current.
template <auto* Variable, typename F> struct ZNoOp;
template <auto* Variable, typename R, typename... A> struct ZNoOp<Variable, R (*)(A...)> {
  static R Call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};
HGLRC FakeCreateContext(HDC) { return reinterpret_cast<HGLRC>(std::uintptr_t{0x1000}); }
BOOL FakeMakeCurrent(HDC, HGLRC) { return TRUE; }

void InstallNoOpTable() {
  ZGLResetEntryPoints();
#define WH_GL_GROUP(group)
#define WH_GL_ENTRY(group, type, name) ZGL::name = &ZNoOp<&ZGL::name, type>::Call;
#include "render/ZGLEntryPoints.inc"
  ZGL::wglCreateContext = &FakeCreateContext;
  ZGL::wglMakeCurrent = &FakeMakeCurrent;
}

class ZCountingObject : public ZRenderable {
public:
  void Render(int cookie, int pass) override { Sum += static_cast<std::uint64_t>(cookie + pass + 2); }
  const ZMatrix4& GetWorldMatrix() override { return ZMatrix4::Identity; }
  std::uint64_t Sum = 0;
};

struct ZItem {
  int Key;
  int Material;
  int Cookie;
};

// The back end on the no-op table, the front end on it, the materials and the items.
class ZQueueBench {
public:
  ZQueueBench() {
    WhSetMessageBoxBatch(true);
    InstallNoOpTable();
    BackEnd = new ZRenderBackEnd;
    ZRenderBackEnd::NumDevices += 1;
    BackEnd->SysMemMgr_p = new ZMemMgrSys("SysMemMgr");
    BackEnd->RC_p = new ZRenderContext(BackEnd, reinterpret_cast<HDC>(std::uintptr_t{0x2000}));
    ZRenderContext::Current_p = BackEnd->RC_p;
    RenderBackEnd_p = BackEnd;
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;

    std::mt19937 random(1234);
    for (int i = 0; i < NumMaterials; ++i) {
      ZMaterial* m = new ZMaterial();
      m->Priority = static_cast<int>(random() % 5);
      m->AddPass()->BlendFunc = static_cast<int>(random() % 3);
      Materials.push_back(m);
    }
    for (int i = 0; i < NumItems; ++i)
      Items.push_back({static_cast<int>(random() % NumKeys) * 10, static_cast<int>(random() % NumMaterials), i});
  }

  ~ZQueueBench() {
    for (ZMaterial* m : Materials)
      m->Release();
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    RenderBackEnd_p = nullptr;
    BackEnd->Release();
    ZRenderContext::Current_p = nullptr;
  }
  ZQueueBench(const ZQueueBench&) = delete;
  ZQueueBench& operator=(const ZQueueBench&) = delete;

  ZRenderBackEnd* BackEnd;
  ZRenderFrontEnd* FrontEnd;
  std::vector<ZMaterial*> Materials;
  std::vector<ZItem> Items;
  ZCountingObject Object;
};

ZQueueBench& Bench() {
  static ZQueueBench bench; // torn down before the resource leak report runs
  return bench;
}

void BM_QueueAndFlush(benchmark::State& state) {
  ZQueueBench& b = Bench();
  for (auto _ : state) {
    for (const ZItem& item : b.Items)
      b.FrontEnd->Submit(item.Key, &b.Object, b.Materials[static_cast<std::size_t>(item.Material)], item.Cookie);
    b.FrontEnd->Flush();
    b.FrontEnd->ResetStats();
  }
  benchmark::DoNotOptimize(b.Object.Sum);
  state.SetItemsProcessed(state.iterations() * NumItems);
}
BENCHMARK(BM_QueueAndFlush);

void BM_SortAndLoop(benchmark::State& state) {
  ZQueueBench& b = Bench();
  std::vector<ZItem> sorted;
  sorted.reserve(b.Items.size());
  for (auto _ : state) {
    sorted.assign(b.Items.begin(), b.Items.end());
    std::stable_sort(sorted.begin(), sorted.end(), [&b](const ZItem& x, const ZItem& y) {
      if (x.Key != y.Key) return x.Key < y.Key;
      const int px = b.Materials[static_cast<std::size_t>(x.Material)]->Priority;
      const int py = b.Materials[static_cast<std::size_t>(y.Material)]->Priority;
      if (px != py) return px < py;
      return x.Material < y.Material;
    });
    int lastKey = -1, lastMaterial = -1;
    for (const ZItem& item : sorted) {
      if (item.Key != lastKey || item.Material != lastMaterial) {
        ZMaterial* m = b.Materials[static_cast<std::size_t>(item.Material)];
        b.BackEnd->SetMaterialPass(m, 0, ZMatrix4::Identity);
        lastKey = item.Key;
        lastMaterial = item.Material;
      }
      b.Object.Render(item.Cookie, 0);
    }
  }
  benchmark::DoNotOptimize(b.Object.Sum);
  state.SetItemsProcessed(state.iterations() * NumItems);
}
BENCHMARK(BM_SortAndLoop);

} // namespace
