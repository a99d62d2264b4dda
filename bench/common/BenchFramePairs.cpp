/*
 * Silences standard output at descriptor level while the back end starts, and reduces timing
 * samples to a median.
 */
#include "bench/common/BenchFramePairs.h"

#include "render/ZRenderBackEnd.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool BenchInitBackEnd(ZRenderBackEnd& backEnd, SDL_Window* window, int width, int height) {
  // The start-up report is not part of the figures.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, 1);
  const bool ok = backEnd.Init(window, width, height, 4, false);
  // Flushed while descriptor 1 still points at /dev/null; later, the buffered report would reach
  // the real output.
  std::fflush(stdout);
  if (saved >= 0) ::dup2(saved, 1);
  if (saved >= 0) ::close(saved);
  if (devNull >= 0) ::close(devNull);
  return ok;
}

double BenchMedian(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // Four values give m = 2, so indices 1 and 2 are averaged; three give index 1.
  const std::size_t m = values.size() / 2;
  return values.size() % 2 != 0 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}
