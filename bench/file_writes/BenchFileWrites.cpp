// Files written through the one writer into a folder of 1,000 files and into
// one of 100,000: writing a file does not list its folder (only the first write
// into a folder in a process does, which the warm-up makes before the timing), so
// the cost per file is the same. Each iteration writes 200 new files into each
// folder, the two sides interleaved; "cost_ratio" is the large folder's cost per
// file over the small one's (1 is the same), "first_write_ms" the one-off listing
// of the large folder at its first write.
#include "platform/WhFileReplacement.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FilesPerIteration = 200;

// A folder filled with count small files, made before any timing.
std::string MakeFolder(const std::string& root, const char* name, int count) {
  const std::string folder = root + "/" + name;
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    const std::string path = folder + "/material_" + std::to_string(i) + ".py";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fputs("x = 1\n", f);
    std::fclose(f);
  }
  return folder;
}

// Writes the next 200 new files into folder; the time they took.
Clock::duration WriteBatch(const std::string& folder, int& serial) {
  static const std::string text(2048, 'm');
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < FilesPerIteration; ++i) {
    const std::string path = folder + "/Written_" + std::to_string(serial++) + ".py";
    if (!WhReplaceFile(path, text.data(), text.size())) std::abort();
  }
  return Clock::now() - start;
}

void BM_WriteIntoLargeFolderRatio(benchmark::State& state) {
  char pattern[] = "/tmp/wh-bench-writes-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::string root = pattern;
  const std::string small = MakeFolder(root, "small", 1000);
  const std::string large = MakeFolder(root, "large", 100000);
  int smallSerial = 0, largeSerial = 0;
  // The first write into each folder lists it, once per process.
  const Clock::time_point first = Clock::now();
  WhReplaceFile(large + "/first.py", "1", 1);
  const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  WhReplaceFile(small + "/first.py", "1", 1);
  Clock::duration smallTime{}, largeTime{};
  bool smallFirst = true;
  for (auto _ : state) {
    if (smallFirst) {
      smallTime += WriteBatch(small, smallSerial);
      largeTime += WriteBatch(large, largeSerial);
    } else {
      largeTime += WriteBatch(large, largeSerial);
      smallTime += WriteBatch(small, smallSerial);
    }
    smallFirst = !smallFirst;
  }
  const double files = static_cast<double>(state.iterations()) * FilesPerIteration;
  const double smallUs = std::chrono::duration<double, std::micro>(smallTime).count() / files;
  const double largeUs = std::chrono::duration<double, std::micro>(largeTime).count() / files;
  state.counters["small_us_per_file"] = smallUs;
  state.counters["large_us_per_file"] = largeUs;
  state.counters["cost_ratio"] = smallUs > 0.0 ? largeUs / smallUs : 0.0;
  state.counters["first_write_ms"] = firstMs;
  fs::remove_all(root);
}
BENCHMARK(BM_WriteIntoLargeFolderRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
