// Reading chunk files beside the bare work underneath: a packed file (open, walk
// every chunk, read its payload) against a plain read of the same bytes plus one
// zlib inflate, and a plain chunk file against a plain read of its bytes. The
// interleaved "Ratio" benchmarks time both sides in the same iterations and report
// "throughput_ratio" (the reader's throughput over the bare one; 1 is as fast).
#include "core/ZChunkFile.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// A chunk file of 2048 chunks (64 bytes to 16 KiB each, about 16 MiB in all)
// whose payloads pack about as well as mesh and texture data do, written plain and
// packed into a folder of its own.
struct Fixture {
  std::string Folder;
  std::string PlainPath;
  std::string PackedPath;
  std::size_t UnpackedSize = 0;
  std::size_t PayloadBytes = 0;
  std::uint32_t LargestChunk = 0;

  Fixture() {
    char folder[] = "/tmp/wh-bench-chunkfile-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    Folder = folder;
    PlainPath = Folder + "/plain.chunks";
    PackedPath = Folder + "/packed.chunks";

    Bytes file;
    PutU32(file, 1);
    PutU32(file, 0);
    std::uint32_t state = 20261215;
    auto next = [&state] {
      state = state * 214013u + 2531011u;
      return (state >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 2048; ++i) {
      const std::uint32_t size = 64 + next() % (16384 - 64);
      PutU32(file, 100 + static_cast<std::uint32_t>(i % 40));
      PutU32(file, size);
      std::uint32_t value = next();
      for (std::uint32_t b = 0; b < size; ++b) {
        if (next() % 8 == 0) value = next(); // runs with some noise
        file.push_back(static_cast<unsigned char>(value + (b & 3)));
      }
      PayloadBytes += size;
      if (size > LargestChunk) LargestChunk = size;
    }
    UnpackedSize = file.size();
    WriteFile(PlainPath, file);

    uLongf packedSize = compressBound(static_cast<uLong>(file.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, file.data(), static_cast<uLong>(file.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
      std::abort();
    packed.resize(packedSize);
    Bytes out = {'W', 'H', 'P', 'A', 'C', 'K', 'E', 'R'};
    PutU32(out, static_cast<std::uint32_t>(file.size()));
    PutU32(out, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    WriteFile(PackedPath, out);
  }
  ~Fixture() {
    std::remove(PlainPath.c_str());
    std::remove(PackedPath.c_str());
    ::rmdir(Folder.c_str());
  }
};

const Fixture& GetFixture() {
  static const Fixture fixture;
  return fixture;
}

// Ours: every chunk's payload read through the chunk file; the payload bytes read.
std::size_t WalkChunkFile(ZChunkFile& file, Bytes& buffer) {
  std::size_t read = 0;
  while (file.IsReady()) {
    const std::uint32_t size = file.GetChunkSize();
    if (!file.ReadBytes(buffer.data(), size)) std::abort();
    benchmark::DoNotOptimize(buffer.data());
    read += size;
    file.NextChunk();
  }
  return read;
}

std::size_t ReadPacked(Bytes& buffer) {
  ZChunkFile file(GetFixture().PackedPath.c_str(), ZChunkFile_Read, true);
  return WalkChunkFile(file, buffer);
}

std::size_t ReadPlain(Bytes& buffer, bool loadWhole) {
  ZChunkFile file;
  if (!file.Open(GetFixture().PlainPath.c_str(), ZChunkFile_Read, loadWhole)) std::abort();
  return WalkChunkFile(file, buffer);
}

// The bare work: the whole file read in one go (and for the packed file, inflated
// in one call).
Bytes ReadWhole(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  Bytes bytes(static_cast<std::size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return bytes;
}

std::size_t BarePacked() {
  const Bytes packed = ReadWhole(GetFixture().PackedPath);
  Bytes out(GetFixture().UnpackedSize);
  uLongf outSize = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &outSize, packed.data() + 16, static_cast<uLong>(packed.size() - 16)) != Z_OK) std::abort();
  benchmark::DoNotOptimize(out.data());
  return outSize;
}

std::size_t BarePlain() {
  const Bytes bytes = ReadWhole(GetFixture().PlainPath);
  benchmark::DoNotOptimize(bytes.data());
  return bytes.size();
}

Bytes& PayloadBuffer() {
  static Bytes buffer(GetFixture().LargestChunk);
  return buffer;
}

void BM_PackedChunkFile(benchmark::State& state) {
  PayloadBuffer(); // the fixture is made before the timing starts
  for (auto _ : state) benchmark::DoNotOptimize(ReadPacked(PayloadBuffer()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GetFixture().UnpackedSize));
}
BENCHMARK(BM_PackedChunkFile)->Unit(benchmark::kMillisecond);

void BM_PackedBareReadAndInflate(benchmark::State& state) {
  PayloadBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(BarePacked());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GetFixture().UnpackedSize));
}
BENCHMARK(BM_PackedBareReadAndInflate)->Unit(benchmark::kMillisecond);

void BM_PlainChunkFileLoadedWhole(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadPlain(PayloadBuffer(), true));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GetFixture().UnpackedSize));
}
BENCHMARK(BM_PlainChunkFileLoadedWhole)->Unit(benchmark::kMillisecond);

void BM_PlainChunkFileStreamed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadPlain(PayloadBuffer(), false));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GetFixture().UnpackedSize));
}
BENCHMARK(BM_PlainChunkFileStreamed)->Unit(benchmark::kMillisecond);

void BM_PlainBareRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BarePlain());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * GetFixture().UnpackedSize));
}
BENCHMARK(BM_PlainBareRead)->Unit(benchmark::kMillisecond);

// Both sides alternately in the same iterations, so that a busy machine slows both.
template <class Ours, class Bare>
void RunRatio(benchmark::State& state, Ours ours, Bare bare) {
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, bareTime{};
  bool oursFirst = true;
  // The fixture is made and both sides run once before the timing starts, so
  // that no one-off cost (compressing the fixture, the first reads) counts.
  PayloadBuffer();
  benchmark::DoNotOptimize(ours());
  benchmark::DoNotOptimize(bare());
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(oursFirst ? ours() : bare());
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(oursFirst ? bare() : ours());
    const Clock::time_point t2 = Clock::now();
    (oursFirst ? oursTime : bareTime) += t1 - t0;
    (oursFirst ? bareTime : oursTime) += t2 - t1;
    oursFirst = !oursFirst;
  }
  const double n = static_cast<double>(state.iterations());
  const double oursMs = std::chrono::duration<double, std::milli>(oursTime).count() / n;
  const double bareMs = std::chrono::duration<double, std::milli>(bareTime).count() / n;
  state.counters["ours_ms"] = oursMs;
  state.counters["bare_ms"] = bareMs;
  state.counters["throughput_ratio"] = oursMs > 0.0 ? bareMs / oursMs : 0.0;
}

void BM_PackedRatio(benchmark::State& state) {
  RunRatio(state, [] { return ReadPacked(PayloadBuffer()); }, [] { return BarePacked(); });
}
BENCHMARK(BM_PackedRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PlainRatio(benchmark::State& state) {
  RunRatio(state, [] { return ReadPlain(PayloadBuffer(), true); }, [] { return BarePlain(); });
}
BENCHMARK(BM_PlainRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The plain file read chunk by chunk from the file (the resource table's index
// files are read so) against the same bare read.
void BM_PlainStreamedRatio(benchmark::State& state) {
  RunRatio(state, [] { return ReadPlain(PayloadBuffer(), false); }, [] { return BarePlain(); });
}
BENCHMARK(BM_PlainStreamedRatio)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
