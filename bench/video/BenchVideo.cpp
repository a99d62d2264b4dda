// Play time over clip length of a 3 s clip at 25 pictures a second, from 320 x 240
// to 4096 x 4096, and of a 3 s 2048 x 2048 clip at 150 a second, played as the game plays it: the player driven step by
// step by its own answers (as its pump does), each picture drawn by the window
// sink into a 1024 x 768 window (SDL's offscreen driver). The clips (a pattern
// that changes every picture, every picture a key picture) are written before
// timing, in MJPEG (codec 0, whose decoder here has no threads), and the 150 a
// second one also in MPEG-4 part 2 (codec 1, frame threads) and H.264 (codec 2,
// frame and slice threads; skipped without an encoder for it).
// - ratio: wall time from Run to EC_COMPLETE over the clip's length (target <= 1.1);
// - first_step_ms: the first step (the decoder's threads start), longest_step_ms:
//   the longest step after it, the most a skip key waits while the clip plays;
// - refused: 1 when the player refuses the clip (too large), which then has no ratio.
#include "platform/WhVideoPlayer.h"
#include "platform/WhVideoWindowSink.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhVideoClipFixture.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kSeconds = 3;

SDL_Window* Window() {
  static SDL_Window* window = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_Init(SDL_INIT_VIDEO);
    return SDL_CreateWindow("video bench", 0, 0, 1024, 768, SDL_WINDOW_HIDDEN);
  }();
  return window;
}

const char* const kCodecs[] = {"", "mpeg4", "libx264"};

std::string Clip(int w, int h, int fps, int codec) {
  static WhTempFolder* folder = new WhTempFolder();
  const std::string path = folder->File("clip_" + std::to_string(w) + "x" + std::to_string(h) + "_" +
                                        std::to_string(fps) + "_" + std::to_string(codec) + ".avi");
  if (WhTempFolder::Read(path).empty()) {
    WhVideoClipSpec spec;
    spec.Count = kSeconds * fps;
    spec.Fps = fps;
    spec.Width = w;
    spec.Height = h;
    spec.Pattern = true;
    spec.Codec = kCodecs[codec];
    WhWriteVideoClip(path, spec);
  }
  return path;
}

void BM_PlayClip(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int fps = static_cast<int>(state.range(2));
  const int codec = static_cast<int>(state.range(3));
  const std::string path = Clip(w, h, fps, codec);
  if (WhTempFolder::Read(path).empty()) {
    state.SkipWithError("no encoder for this codec");
    return;
  }
  SDL_Window* window = Window();
  if (window == nullptr) {
    state.SkipWithError("no offscreen window");
    return;
  }
  double ratio = 0.0, longestMs = 0.0, firstMs = 0.0;
  bool refused = false;
  for (auto _ : state) {
    WhVideoWindowSink sink;
    sink.SetTarget(window, 0, 0, 1024, 768, true);
    WhVideoPlayer player;
    player.SetFrameSink(&sink);
    const auto start = std::chrono::steady_clock::now();
    if (!player.RenderFile(path.c_str())) {
      refused = true;
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      continue;
    }
    player.Run();
    for (;;) {
      const auto before = std::chrono::steady_clock::now();
      const DWORD wait = player.Advance();
      const double stepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
      if (firstMs == 0.0)
        firstMs = stepMs;
      else
        longestMs = std::max(longestMs, stepMs);
      if (wait == WhVideoNoneDue) break;
      if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(wait, WhVideoMaxPumpSleepMs)));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ratio = seconds / kSeconds;
    state.SetIterationTime(seconds);
  }
  state.counters["ratio"] = ratio;
  state.counters["first_step_ms"] = firstMs;
  state.counters["longest_step_ms"] = longestMs;
  state.counters["refused"] = refused ? 1.0 : 0.0;
}
BENCHMARK(BM_PlayClip)
    ->ArgNames({"w", "h", "fps", "codec"})
    ->Args({320, 240, 25, 0})
    ->Args({1920, 1080, 25, 0})
    ->Args({2048, 2048, 25, 0})
    ->Args({2048, 2048, 150, 0})
    ->Args({2048, 2048, 150, 1})
    ->Args({2048, 2048, 150, 2})
    ->Args({4096, 4096, 25, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
