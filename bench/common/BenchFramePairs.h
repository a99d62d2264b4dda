// What the frame benchmarks share: a back end opened without its start-up
// report, and two sides' frames timed in alternation.
//
// Both sides' frames alternate (each timed alone, to the end of its glFinish,
// by the side's own callable), and which side goes first changes from pair to
// pair, so that a change in the machine's load falls on both alike and neither
// always follows the other. The figures are medians: of each side's frame
// times, and of the ratios of the frames drawn one after the other.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

class ZRenderBackEnd;
struct SDL_Window;

bool BenchInitBackEnd(ZRenderBackEnd& backEnd, SDL_Window* window, int width,
                      int height); // the back end's Init on the window, its report on standard output dropped

template <class Frame> double BenchTimedMs(Frame&& frame) { // milliseconds the callable takes
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  frame();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double BenchMedian(std::vector<double> values); // the middle value (the mean of the two middle ones); 0 when empty

class ZBenchFramePairs {
public:
  // warmUp pairs that do not count, then one pair for each pass of the benchmark's
  // loop; first and second draw one frame of their side and return its milliseconds.
  template <class First, class Second>
  void Run(benchmark::State& state, int warmUp, First&& first, Second&& second) {
    for (int i = 0; i < warmUp; ++i) Pair(i, first, second);
    First_v.clear();
    Second_v.clear();
    Ratios_v.clear();
    int i = 0;
    for (auto _ : state) Pair(i++, first, second);
  }

  double GetFirstMs() const { return BenchMedian(First_v); }   // median frame time of the first side
  double GetSecondMs() const { return BenchMedian(Second_v); } // median frame time of the second side
  double GetRatio() const { return BenchMedian(Ratios_v); }    // median of first over second, pair by pair

private:
  template <class First, class Second> void Pair(int i, First& first, Second& second) {
    double a, b;
    if (i % 2 == 0) {
      a = first();
      b = second();
    } else {
      b = second();
      a = first();
    }
    First_v.push_back(a);
    Second_v.push_back(b);
    Ratios_v.push_back(b > 0.0 ? a / b : 0.0);
  }

  std::vector<double> First_v, Second_v, Ratios_v;
};
