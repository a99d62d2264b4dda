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
// - BM_PerUnit: shadows off. For N = 200, 800 and 1,600 one scene has N units
//   on a square of the same density and another the same map and view without
//   units; "per_unit_us_N" is (median frame with the units - median frame
//   without) / N, and "flat_ratio" is that at 1,600 over that at 200 (target:
//   at most 1.3).
// - BM_DemoMap: shadows off, units anywhere on the whole 64 x 64 map (the demo
//   map's size) seen by one camera, so that the density doubles with the units:
//   a scene without units, one with 800 and one with 1,600. "demo_map_ratio" is
//   what the 1,600 add to the frame over what the 800 add (target: at most 3).
// The scenes of one benchmark draw in turns, windows of frames each
// (MedianFramesInTurns), so that a change in the machine's load falls on all alike.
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

// The window, the back end, and scenes of the same terrain, view and nodes map,
// each with a crowd of its own (or none), drawn one at a time.
class ZCrowdBench {
public:
  bool Open();
  int AddScene(float side); // its number, -1 when it cannot be made; its crowd's square, centred on the map
  bool AddUnits(int scene, int count);
  void Close();
  void Frame(int scene, bool shadows); // one frame of that scene, to the end of its glFinish
  int GetWalking(int scene) const;     // its units with a path to follow

private:
  struct ZCrowd {
    ZScene* World = nullptr;
    ZMap* Surface = nullptr; // the walkable ground, owned by the nodes map
    std::vector<ZMentalityGameObject*> Units;
    float Side = 0.0f, Low = 0.0f;
    float RandomIn() const { return Low + Side * static_cast<float>(ZRand()) / static_cast<float>(ZRAND_MAX); }
    void GiveGoal(ZMentalityGameObject* unit) const { unit->DirectTo(RandomIn(), 0.0f, RandomIn()); }
  };

  ZBenchSceneWorld Base;
  ZGraphObject* Figure = nullptr;
  std::vector<ZCrowd> Crowds;
};

bool ZCrowdBench::Open() {
  if (!Scripting) Scripting = std::make_unique<ZScripting>();
  ZMap::Install();
  if (!Base.Open({"bench_units", W, H, false, Leaves, StepMs})) return false;
  ZChunkFile stream(WH_DEMO_MESH_DIR "/demo_figure.msh", ZChunkFile_Read, false);
  Figure = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
  if (Figure == nullptr) return false;
  for (int i = 0; i < Figure->GetNumberOfSubs(); ++i) Figure->SetMeshMaterial(i, Base.Body);
  return true;
}

int ZCrowdBench::AddScene(float side) {
  ZCrowd crowd;
  crowd.World = Crowds.empty() ? Base.World : Base.AddScene();
  if (crowd.World == nullptr) return -1;
  crowd.Side = side;
  crowd.Low = 0.5f * (static_cast<float>(MapSide) - side);
  // One node of walkable ground in every cell.
  ZMap* map = new ZMap();
  map->CreateGrid(0.0f, 0.0f, MapSide - 1, MapSide - 1, 1.0f);
  crowd.Surface = new ZMap();
  crowd.Surface->Name = ZString("ground");
  crowd.Surface->Passability = 1;
  crowd.Surface->Parent_p = map;
  map->NamedMaps[ZString("ground")] = crowd.Surface;
  for (int i = 0; i < MapSide; ++i)
    for (int j = 0; j < MapSide; ++j) map->AddNode(i, j, 0.0f, ZString("ground"), crowd.Surface);
  crowd.World->LandscapeQuadTree_p->SetMapNode(map); // the scene deletes it

  const float centre = 0.5f * static_cast<float>(MapSide);
  crowd.World->Camera_p->LookAt({centre, 4.0f + 0.9f * side, centre - 0.9f * side}, {centre, 0, centre + 0.05f * side},
                                {0, 1, 0});
  Crowds.push_back(crowd);
  return static_cast<int>(Crowds.size()) - 1;
}

// Units as a script makes them: a clone of the figure filed in the terrain,
// playing its walk, bound to a unit listed in the scene, placed on the nodes
// map at random in the square and sent to a goal.
bool ZCrowdBench::AddUnits(int scene, int count) {
  ZCrowd& crowd = Crowds[static_cast<std::size_t>(scene)];
  ZScene* world = crowd.World;
  for (int k = 0; k < count; ++k) {
    auto* body = static_cast<ZGraphObject*>(Figure->Clone());
    if (body == nullptr) return false;
    body->SetLocalPosition(crowd.RandomIn(), 0.0f, crowd.RandomIn());
    if (!world->InsertGraphObject(body, 0)) return false;
    ZGroupsAnimator* animator = body->GetGroupsAnimator(true);
    animator->AddAnimationChain(WalkChain, 0, 15);
    animator->SetChainFrameRate(WalkChain, 0, PosesPerSecond);
    animator->SetAnimation(WalkChain);
    auto* unit = new ZMentalityGameObject();
    unit->SetName(ZString(("unit" + std::to_string(crowd.Units.size())).c_str()));
    unit->SetGraphObject(body);
    body->Release();
    unit->ObjectType = 2;
    unit->Passability[crowd.Surface->Passability] = 1;
    unit->Scene_p = world;
    world->MentalObjects_vp.push_back(unit); // the scene's reference is the constructor's
    unit->AddRef();
    crowd.Units.push_back(unit);
    const ZVector3 at = ZMentalityTarget::WorldPosition(body);
    world->PlaceObject(unit, at, 0);
    crowd.GiveGoal(unit);
  }
  return true;
}

int ZCrowdBench::GetWalking(int scene) const {
  int walking = 0;
  for (ZMentalityGameObject* unit : Crowds[static_cast<std::size_t>(scene)].Units)
    walking += unit->PathFinder.GetPath() != nullptr ? 1 : 0;
  return walking;
}

void ZCrowdBench::Frame(int scene, bool shadows) {
  ZCrowd& crowd = Crowds[static_cast<std::size_t>(scene)];
  ZRenderBackEnd::CurrentScene_p = crowd.World;
  crowd.World->Shadows_b = shadows ? 1 : 0;
  crowd.World->UpdateShadowCaster();
  Base.BackEnd->SetViewport(0, 0, W, H);
  Base.BackEnd->Clear(0xFF404040u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  crowd.World->Update();
  crowd.World->Render();
  // The script's part: whoever arrived gets the next goal.
  for (ZMentalityGameObject* unit : crowd.Units)
    if (unit->PathFinder.GetPath() == nullptr) crowd.GiveGoal(unit);
  ZGL::glFinish();
}

void ZCrowdBench::Close() {
  for (ZCrowd& crowd : Crowds) {
    for (ZMentalityGameObject* unit : crowd.Units) {
      unit->Shutdown();
      unit->Release();
    }
    crowd.Units.clear();
    if (crowd.World != nullptr)
      for (ZUnitPart*& listed : crowd.World->MentalObjects_vp) {
        if (listed != nullptr) listed->Release();
        listed = nullptr;
      }
  }
  Crowds.clear();
  if (Figure != nullptr) Figure->Release();
  Figure = nullptr;
  Base.Close();
}

float SquareOf(int units) { return std::sqrt(AreaPerUnit * static_cast<float>(units)); }

void BM_ShadowRatio(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ZCrowdBench bench;
  if (!bench.Open() || bench.AddScene(SquareOf(count)) != 0 || !bench.AddUnits(0, count)) {
    bench.Close();
    state.SkipWithError("no GL window, terrain or figure mesh");
    return;
  }
  ZBenchFramePairs pairs;
  pairs.Run(
      state, 5, [&] { return BenchTimedMs([&] { bench.Frame(0, true); }); },
      [&] { return BenchTimedMs([&] { bench.Frame(0, false); }); });
  state.counters["on_ms"] = pairs.GetFirstMs();
  state.counters["off_ms"] = pairs.GetSecondMs();
  state.counters["shadow_ratio"] = pairs.GetRatio();
  state.counters["walking"] = bench.GetWalking(0);
  bench.Close();
}

// The scenes' frames, taken in windows by turns: in each pass of the
// benchmark's loop every scene draws a window of frames, the first scene
// changing from pass to pass, so that a change in the machine's load falls on
// every scene alike. The first frames of a window do not count: they find the
// caches as the scene before left them, and a scene drawn alone would not.
// The medians of each scene's counted frames, in milliseconds.
constexpr int WindowFrames = 6, WindowWarmUp = 2;

std::vector<double> MedianFramesInTurns(benchmark::State& state, ZCrowdBench& bench, int scenes) {
  std::vector<std::vector<double>> ms(static_cast<std::size_t>(scenes));
  int pass = 0;
  for (auto _ : state) {
    for (int k = 0; k < scenes; ++k) {
      const int scene = (pass + k) % scenes;
      for (int f = 0; f < WindowFrames; ++f) {
        const double t = BenchTimedMs([&] { bench.Frame(scene, false); });
        if (f >= WindowWarmUp) ms[static_cast<std::size_t>(scene)].push_back(t);
      }
    }
    ++pass;
  }
  std::vector<double> medians;
  for (std::vector<double>& one : ms) medians.push_back(BenchMedian(std::move(one)));
  return medians;
}

void BM_PerUnit(benchmark::State& state) {
  // For each count a scene keeps the map and view without units and another
  // gets the crowd.
  constexpr int Counts[] = {200, 800, 1600};
  ZCrowdBench bench;
  bool made = bench.Open();
  for (int k = 0; k < 3 && made; ++k)
    made = bench.AddScene(SquareOf(Counts[k])) == 2 * k && bench.AddScene(SquareOf(Counts[k])) == 2 * k + 1 &&
           bench.AddUnits(2 * k + 1, Counts[k]);
  if (!made) {
    bench.Close();
    state.SkipWithError("no GL window, terrain or figure mesh");
    return;
  }
  const std::vector<double> ms = MedianFramesInTurns(state, bench, 6);
  double perUnit[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(Counts[k]);
    perUnit[k] = (ms[2 * k + 1] - ms[2 * k]) * 1000.0 / static_cast<double>(Counts[k]);
    state.counters["empty_ms_" + n] = ms[2 * k];
    state.counters["crowd_ms_" + n] = ms[2 * k + 1];
    state.counters["per_unit_us_" + n] = perUnit[k];
  }
  state.counters["walking_1600"] = bench.GetWalking(5);
  state.counters["flat_ratio"] = perUnit[0] > 0.0 ? perUnit[2] / perUnit[0] : 0.0;
  bench.Close();
}

constexpr int DemoMapUnits = 800;

void BM_DemoMap(benchmark::State& state) {
  // Scene 0 without units, scene 1 with 800, scene 2 with 1,600.
  ZCrowdBench bench;
  bool made = bench.Open();
  for (int k = 0; k < 3 && made; ++k) made = bench.AddScene(static_cast<float>(MapSide - 4)) == k;
  if (!made || !bench.AddUnits(1, DemoMapUnits) || !bench.AddUnits(2, 2 * DemoMapUnits)) {
    bench.Close();
    state.SkipWithError("no GL window, terrain or figure mesh");
    return;
  }
  const std::vector<double> ms = MedianFramesInTurns(state, bench, 3);
  state.counters["empty_ms"] = ms[0];
  state.counters["ms_800"] = ms[1];
  state.counters["ms_1600"] = ms[2];
  state.counters["walking_1600"] = bench.GetWalking(2);
  state.counters["demo_map_ratio"] = ms[1] > ms[0] ? (ms[2] - ms[0]) / (ms[1] - ms[0]) : 0.0;
  bench.Close();
}

} // namespace

BENCHMARK(BM_ShadowRatio)->ArgName("units")->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_PerUnit)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DemoMap)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Scripting.reset();
  return 0;
}
