// Costs that must grow in step with a count, not with its square:
// - StringAppends: one ZString built from N appended lines of a message-queue
//   listing (a string grown to the exact length at each append copies its
//   whole text every time), beside a std::string built from the same lines in
//   the same iteration: past the caches both slow down per line with the
//   machine's memory, so the figure that holds is their ratio
//   ("vs_std_string", of the median times: it stays flat or falls across the
//   counts while ZString grows in step with the count, as std::string does);
// - PrintMessageQueue: the listing of a unit with N queued orders, the script
//   call that builds such a string;
// - SetTimers: N script timers set while N others run (a free-id search that
//   rescans the timer list for each candidate id costs N^2 per timer).
// Fixtures are built before timing (the timers' again before each timed batch).
// "per_item" is the time per line, order or timer; the fitted BigO/RMS lines
// show the growth of the other two (linear: RMS of a few percent for oN).
#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "game/ZGameManager.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZMentalityEvent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The one game manager, made once (it starts the interpreter the timers' callables need).
ZGameManager& Game() {
  static ZGameManager* game = new ZGameManager();
  return *game;
}

benchmark::Counter PerItem(std::int64_t n) {
  return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Both strings are timed in every iteration, in turns (which one goes first
// alternates), so that a busy machine slows both alike; both are freed only
// after both were built, so neither builds in the room the other just gave
// back. The ratio is that of the two medians, which leave out the iterations
// another program's burst fell on; the benchmark's own time is ZString's.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_StringAppends(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const ZString line("    [12.500000, 3, 0]\n");
  const std::string peerLine(line.c_str());
  std::vector<double> own, peer;
  bool ownFirst = true;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    ZString ownText;
    std::string peerText;
    const auto timeOwn = [&] {
      const auto start = Clock::now();
      for (int i = 0; i < n; ++i) ownText.append(line);
      benchmark::DoNotOptimize(ownText.c_str());
      own.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    };
    const auto timePeer = [&] {
      const auto start = Clock::now();
      for (int i = 0; i < n; ++i) peerText.append(peerLine);
      benchmark::DoNotOptimize(peerText.c_str());
      peer.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    };
    if (ownFirst) {
      timeOwn();
      timePeer();
    } else {
      timePeer();
      timeOwn();
    }
    ownFirst = !ownFirst;
    state.SetIterationTime(own.back());
  }
  const double ownMedian = Median(own), peerMedian = Median(peer);
  state.counters["per_item_ns"] = ownMedian * 1e9 / n;
  state.counters["std_per_item_ns"] = peerMedian * 1e9 / n;
  state.counters["vs_std_string"] = peerMedian > 0 ? ownMedian / peerMedian : 0;
}
BENCHMARK(BM_StringAppends)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->UseManualTime();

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
