// A crowd of walking skinned units, the frame a player meets: N clones of the
// mesh tool's walking figure, each a unit of the scene on a nodes map of one
// unit cells over a flat terrain of 64 x 64 units, given a new goal at random
// in their square each time they arrive. The frame is the game's: the casters'
// shadow update, clear, the scene's update (animation and root motion along the
// paths, the units' behaviour) and its render, to the end of a glFinish, in a
// window of 1024 x 768 on the X display (run it under tools/run-on-xvfb).
// Game time moves 40 ms a frame and the walk plays 30 poses a second, so every
// unit shows a new pose, moves and turns in every frame.
//
// - BM_ShadowRatio/units:N (N = 50, 200): frames with r_shadows on and off
//   alternate (ZBenchFramePairs); "shadow_ratio" is the median of the pairs' on
//   over off (target: at most 2.0). The units stand in a square whose area is
//   1.44 square units a unit.
// - BM_PerUnit/units:N (N = 200, 800, 1600): shadows off, on a square of the
//   same density; the same map's frame without units is timed first, and
//   "per_unit_us" is (median frame with the units - median frame without) / N
//   (target: flat within 30% from 200 to 1,600).
#include "bench/common/BenchFlatTerrain.h"
#include "bench/common/BenchFramePairs.h"
#include "bench/common/BenchSceneWorld.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhRandom.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZCamera.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 1024;
constexpr int H = 768;
constexpr int Leaves = 4; // per side
constexpr int MapSide = Leaves * BenchLeafQuads;
constexpr float AreaPerUnit = 1.44f;
constexpr std::uint32_t StepMs = 40;
constexpr float PosesPerSecond = 30.0f;
constexpr int WalkChain = 1;

// The engine's interpreter and dispatcher, which the units' events reach (a unit
// that waits for a crowded spot reports its target): made at the first
// benchmark and shut down by main once the runs end, as the game manager does
// it. Not at exit: the engine thread's own storage (the walk's queue of
// deferred freeings) is gone before static objects are destroyed.
struct ZScripting {
  ZMessageDispatcher* Dispatcher = nullptr;
  ZScripting() {
    Dispatcher = new ZMessageDispatcher();
    new ZPythonInterpreter();
    if (!Dispatcher->InitGameModule()) std::abort();
  }
  ~ZScripting() {
    Dispatcher->Shutdown();
    ZPythonInterpreter::Release();
    delete Dispatcher;
  }
};
std::unique_ptr<ZScripting> Scripting;

// The window, the back end, the scene with its terrain and nodes map, and the crowd.
class ZCrowdBench {
public:
  bool Open(float side); // the crowd's square, centred on the map
  bool AddUnits(int count);
  void Close();
  void Frame(bool shadows); // one frame, to the end of its glFinish
  int GetWalking() const;   // units with a path to follow

private:
  void GiveGoal(ZMentalityGameObject* unit);
  float RandomIn() { return Low + Side * static_cast<float>(ZRand()) / static_cast<float>(ZRAND_MAX); }

  ZBenchSceneWorld Base;
  ZScene* World = nullptr;
  ZMap* Surface = nullptr; // the walkable ground, owned by the nodes map
  ZGraphObject* Figure = nullptr;
  std::vector<ZMentalityGameObject*> Units;
  float Side = 0.0f, Low = 0.0f;
};

bool ZCrowdBench::Open(float side) {
  Side = side;
  Low = 0.5f * (static_cast<float>(MapSide) - side);
  if (!Scripting) Scripting = std::make_unique<ZScripting>();
  ZMap::Install();
  if (!Base.Open({"bench_units", W, H, false, Leaves, StepMs})) return false;
  World = Base.World;

  // One node of walkable ground in every cell.
  ZMap* map = new ZMap();
  map->CreateGrid(0.0f, 0.0f, MapSide - 1, MapSide - 1, 1.0f);
  Surface = new ZMap();
  Surface->Name = ZString("ground");
  Surface->Passability = 1;
  Surface->Parent_p = map;
  map->NamedMaps[ZString("ground")] = Surface;
  for (int i = 0; i < MapSide; ++i)
    for (int j = 0; j < MapSide; ++j) map->AddNode(i, j, 0.0f, ZString("ground"), Surface);
  World->LandscapeQuadTree_p->SetMapNode(map); // the scene deletes it

  const float centre = 0.5f * static_cast<float>(MapSide);
  World->Camera_p->LookAt({centre, 4.0f + 0.9f * side, centre - 0.9f * side}, {centre, 0, centre + 0.05f * side}, {0, 1, 0});

  ZChunkFile stream(WH_DEMO_MESH_DIR "/demo_figure.msh", ZChunkFile_Read, false);
  Figure = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
  if (Figure == nullptr) return false;
  for (int i = 0; i < Figure->GetNumberOfSubs(); ++i) Figure->SetMeshMaterial(i, Base.Body);
  return true;
}

// Units as a script makes them: a clone of the figure filed in the terrain,
// playing its walk, bound to a unit listed in the scene, placed on the nodes
// map at random in the square and sent to a goal.
bool ZCrowdBench::AddUnits(int count) {
  for (int k = 0; k < count; ++k) {
    auto* body = static_cast<ZGraphObject*>(Figure->Clone());
    if (body == nullptr) return false;
    body->SetLocalPosition(RandomIn(), 0.0f, RandomIn());
    if (!World->InsertGraphObject(body, 0)) return false;
    ZGroupsAnimator* animator = body->GetGroupsAnimator(true);
    animator->AddAnimationChain(WalkChain, 0, 15);
    animator->SetChainFrameRate(WalkChain, 0, PosesPerSecond);
    animator->SetAnimation(WalkChain);
    auto* unit = new ZMentalityGameObject();
    unit->SetName(ZString(("unit" + std::to_string(Units.size())).c_str()));
    unit->SetGraphObject(body);
    body->Release();
    unit->ObjectType = 2;
    unit->Passability[Surface->Passability] = 1;
    unit->Scene_p = World;
    World->MentalObjects_vp.push_back(unit); // the scene's reference is the constructor's
    unit->AddRef();
    Units.push_back(unit);
    const ZVector3 at = ZMentalityTarget::WorldPosition(body);
    World->PlaceObject(unit, at, 0);
    GiveGoal(unit);
  }
  return true;
}

void ZCrowdBench::GiveGoal(ZMentalityGameObject* unit) { unit->DirectTo(RandomIn(), 0.0f, RandomIn()); }

int ZCrowdBench::GetWalking() const {
  int walking = 0;
  for (ZMentalityGameObject* unit : Units) walking += unit->PathFinder.GetPath() != nullptr ? 1 : 0;
  return walking;
}

void ZCrowdBench::Frame(bool shadows) {
  World->Shadows_b = shadows ? 1 : 0;
  World->UpdateShadowCaster();
  Base.BackEnd->SetViewport(0, 0, W, H);
  Base.BackEnd->Clear(0xFF404040u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  World->Update();
  World->Render();
  // The script's part: whoever arrived gets the next goal.
  for (ZMentalityGameObject* unit : Units)
    if (unit->PathFinder.GetPath() == nullptr) GiveGoal(unit);
  ZGL::glFinish();
}

void ZCrowdBench::Close() {
  for (ZMentalityGameObject* unit : Units) {
    unit->Shutdown();
    unit->Release();
  }
  Units.clear();
  if (World != nullptr)
    for (ZUnitPart*& listed : World->MentalObjects_vp) {
      if (listed != nullptr) listed->Release();
      listed = nullptr;
    }
  if (Figure != nullptr) Figure->Release();
  Figure = nullptr;
  World = nullptr;
  Base.Close();
}

float SquareOf(int units) { return std::sqrt(AreaPerUnit * static_cast<float>(units)); }

void BM_ShadowRatio(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ZCrowdBench bench;
  if (!bench.Open(SquareOf(count)) || !bench.AddUnits(count)) {
    bench.Close();
    state.SkipWithError("no GL window, terrain or figure mesh");
    return;
  }
  ZBenchFramePairs pairs;
  pairs.Run(
      state, 5, [&] { return BenchTimedMs([&] { bench.Frame(true); }); },
      [&] { return BenchTimedMs([&] { bench.Frame(false); }); });
  state.counters["on_ms"] = pairs.GetFirstMs();
  state.counters["off_ms"] = pairs.GetSecondMs();
  state.counters["shadow_ratio"] = pairs.GetRatio();
  state.counters["walking"] = bench.GetWalking();
  bench.Close();
}

void BM_PerUnit(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ZCrowdBench bench;
  if (!bench.Open(SquareOf(count))) {
    bench.Close();
    state.SkipWithError("no GL window, terrain or figure mesh");
    return;
  }
  // The same map and view without units first.
  const auto frames = [&](int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) ms.push_back(BenchTimedMs([&] { bench.Frame(false); }));
    return BenchMedian(ms);
  };
  frames(5);
  const double empty = frames(static_cast<int>(state.max_iterations));
  if (!bench.AddUnits(count)) {
    bench.Close();
    state.SkipWithError("the units could not be made");
    return;
  }
  frames(5);
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(BenchTimedMs([&] { bench.Frame(false); }));
  const double crowd = BenchMedian(ms);
  state.counters["empty_ms"] = empty;
  state.counters["crowd_ms"] = crowd;
  state.counters["per_unit_us"] = (crowd - empty) * 1000.0 / static_cast<double>(count);
  state.counters["walking"] = bench.GetWalking();
  bench.Close();
}

} // namespace

BENCHMARK(BM_ShadowRatio)->ArgName("units")->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_PerUnit)->ArgName("units")->Arg(200)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Scripting.reset();
  return 0;
}
