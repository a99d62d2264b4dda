// Fuzz target for the chunk-file reader: the input is read as a file (plain or
// packed, from the file and loaded whole) and as attached memory, and every
// chunk is descended into to a bounded depth, reading values from its payload.
#include "core/ZChunkFile.h"
#include "fuzz/WhFuzzScriptValues.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kMaxDepth = 5;

// Reads a few values from the read position the way payload handlers do.
void ReadValues(ZChunkFile& f) {
  std::int32_t i = 0;
  std::uint32_t u = 0;
  char small[8];
  char large[256];
  unsigned char bytes[12];
  ZString text;
  f.ReadInt(&i);
  f.ReadString(small, sizeof(small));
  f.ReadInt(&u);
  f.ReadString(text);
  f.ReadBytes(bytes, sizeof(bytes));
  f.ReadString(large, sizeof(large));
  f.IsEnd();
  f.Tell();
}

void WalkLevel(ZChunkFile& f, int depth);

// A payload that mixes values and chunks: values, then the chunks that follow.
void WalkMixed(ZChunkFile& raw, int depth) {
  if (depth > kMaxDepth) return;
  ReadValues(raw);
  raw.Seek(0);
  std::int32_t count = 0;
  raw.ReadInt(&count);
  for (int guard = 0; raw.IsReady() && guard < 4096; ++guard) {
    ZChunkFile rec;
    const bool withHeader = (guard & 1) != 0;
    if (!raw.ExtractNextChunkTo(rec, withHeader, (guard & 2) != 0)) break;
    if (rec.IsReady() && rec.GetChunkId() == 0)
      WalkMixed(rec, depth + 1);
    else
      WalkLevel(rec, depth + 1);
  }
}

void WalkLevel(ZChunkFile& f, int depth) {
  for (int guard = 0; f.IsReady() && guard < 1 << 20; ++guard) {
    f.GetChunkId();
    ReadValues(f);
    if (depth < kMaxDepth) {
      ZChunkFile child;
      if (f.CopyChunkTo(child, false)) WalkLevel(child, depth + 1);
      ZChunkFile raw;
      if (f.CopyChunkTo(raw, true)) WalkMixed(raw, depth + 1);
    }
    f.NextChunk();
  }
}

// One scratch file per process, removed at exit (kept in a plain array, which
// outlives the exit handlers).
char g_TempPath[512];

const char* TempPath() {
  if (g_TempPath[0] == '\0') {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(g_TempPath, sizeof(g_TempPath), "%s/fuzz_chunkfile_%ld.bin",
                  dir != nullptr && dir[0] != '\0' ? dir : "/tmp", static_cast<long>(::getpid()));
    std::atexit([] { std::remove(g_TempPath); });
  }
  return g_TempPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* path = TempPath();
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) return 0;

  for (bool loadWhole : {false, true}) {
    ZChunkFile f(path, ZChunkFile_Read, loadWhole); // packed or plain
    f.GetHeaderWord1();
    WalkLevel(f, 0);
    // Reset turns it into a reader of the file's start (or of nothing when loaded).
    f.Reset();
    f.Seek(8);
    WalkMixed(f, kMaxDepth - 1);
  }
  {
    ZChunkFile plain;
    plain.Open(path, ZChunkFile_Read, false); // a packed file read as plain
    WalkLevel(plain, kMaxDepth - 2);
  }
  {
    ZChunkFile m;
    m.AttachMemory(WhFuzzMallocCopy(data, size), size, false);
    WalkLevel(m, 0);
    ZChunkFile raw;
    raw.AttachMemory(WhFuzzMallocCopy(data, size), size, true);
    WalkMixed(raw, 0);
  }
  return 0;
}
