// Costs that must grow in step with a count, not with its square:
// - StringAppends: one ZString built from N appended lines of a message-queue
//   listing (a string grown to the exact length at each append copies its
//   whole text every time);
// - PrintMessageQueue: the listing of a unit with N queued orders, the script
//   call that builds such a string;
// - SetTimers: N script timers set while N others run (a free-id search that
//   rescans the timer list for each candidate id costs N^2 per timer).
// Fixtures are built before timing (the timers' again before each timed batch).
// "per_item" is the time per line, order or timer; the fitted BigO/RMS lines
// show the growth (linear: RMS of a few percent for oN).
#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "game/ZGameManager.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZMentalityEvent.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The one game manager, made once (it starts the interpreter the timers' callables need).
ZGameManager& Game() {
  static ZGameManager* game = new ZGameManager();
  return *game;
}

benchmark::Counter PerItem(std::int64_t n) {
  return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StringAppends(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const ZString line("    [12.500000, 3, 0]\n");
  for (auto _ : state) {
    ZString text;
    for (int i = 0; i < n; ++i) text.append(line);
    benchmark::DoNotOptimize(text.c_str());
  }
  state.SetComplexityN(n);
  state.counters["per_item"] = PerItem(n);
}
BENCHMARK(BM_StringAppends)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

void BM_PrintMessageQueue(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Game();
  ZMentalityCommandProcessor* unit = new ZMentalityCommandProcessor();
  for (int i = 0; i < n; ++i) unit->PostOrder(i & 0xFF, ZPythonObject::PyNone);
  for (auto _ : state) {
    const ZString text = unit->PrintMessageQueue();
    benchmark::DoNotOptimize(text.c_str());
  }
  unit->Release();
  state.SetComplexityN(n);
  state.counters["per_item"] = PerItem(n);
}
BENCHMARK(BM_PrintMessageQueue)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_SetTimers(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  ZGameManager& game = Game();
  const ZPythonObject callable = ZPythonObject::PyOne; // never called: no frame runs
  int last = 0;
  for (auto _ : state) {
    state.PauseTiming();
    game.ClearTimers();
    for (int i = 0; i < n; ++i) game.SetTimer(1.0f, callable);
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) last = game.SetTimer(1.0f, callable);
  }
  game.ClearTimers();
  if (last != 2 * n) state.SkipWithError("the ids are not 1 to 2n");
  state.SetComplexityN(n);
  state.counters["per_item"] = PerItem(n);
}
BENCHMARK(BM_SetTimers)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

} // namespace
