// The skin modifier on 10,000 vertices with 4 influences each over 32 bones,
// beside a bare loop doing the same palette arithmetic on flat arrays (indices,
// weights, positions, normals and 32 matrices). "skin_ratio" is modifier /
// bare loop, the target at most 1.2.
#include "core/ZChunkFile.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a skinned mesh as a chunk stream in memory, loads it through the engine, and times the
// engine's skinning against a hand-written loop over the same vertices, influences and bone
// matrices. Get makes the shared Scene once, on first use: it fills the flat arrays while writing
// the same numbers into the stream, then copies the posed skin matrices out of the loaded bones.
// Each benchmark calls Get before its timed loop, which keeps the set-up out of the figures.
// ReleaseScene drops the mesh at exit.
constexpr int Vertices = 10000;
constexpr int Bones = 32;
constexpr int Influences = 4;

// Lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
std::string U32(std::uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)}; }
std::string F32(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return U32(u);
}
// The size field counts the payload alone, without the eight bytes of id and size before it.
std::string Chunk(std::uint32_t id, const std::string& payload) { return U32(id) + U32(static_cast<std::uint32_t>(payload.size())) + payload; }

// A bone record (plain kind) with two keyframes turned a little, and its children.
std::string Bone(int index, int children, int& next, std::mt19937& rng) {
  // One generator is threaded through all the bones, so the order of the draws decides the pose;
  // adding a draw changes every later bone.
  std::uniform_real_distribution<float> u(-0.2f, 0.2f);
  std::string s = U32(static_cast<std::uint32_t>(index)) + std::string(24, '\0') + U32(2);
  for (int k = 0; k < 2; ++k) {
    const float a = u(rng), c = std::cos(a), sn = std::sin(a);
    // Three rows of four: a turn about z by a, at most 0.2 radians either way, with the offset in
    // the last column.
    const float rows[12] = {c, -sn, 0, u(rng), sn, c, 0, 1.0f, 0, 0, 1, u(rng)};
    for (float f : rows) s += F32(f);
  }
  s += U32(static_cast<std::uint32_t>(children));
  // The child takes the old value of next as its index and next moves on, so a root 0 with 31
  // children numbers them 1 to 31.
  for (int i = 0; i < children; ++i) s += Bone(next++, 0, next, rng);
  return s;
}

struct Scene {
  ZGraphObject* Mesh = nullptr;
  // Obtained from Mesh and not released separately; null when the load failed.
  ZBone* Root = nullptr;
  // The bare loop's arrays.
  std::vector<float> Positions, Normals, Weights, Palette, Out, OutNormals;
  // Four entries per vertex, parallel to Weights: influence 1 of vertex 2 is at 4 * 2 + 1 = 9.
  std::vector<std::int32_t> Indices;
};

// Declared early because ReleaseScene calls Get, and Get registers ReleaseScene.
Scene& Get();

void ReleaseScene() {
  if (Get().Mesh != nullptr) Get().Mesh->Release();
  Get().Mesh = nullptr;
}

Scene& Get() {
  static Scene scene = [] {
    Scene s;
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> bone(0, Bones - 1);
    std::string vertices = U32(Vertices), normals = U32(Vertices), entries = U32(Vertices), numbers = U32(Vertices);
    for (int v = 0; v < Vertices; ++v) {
      const float p[3] = {u(rng), u(rng), u(rng)}, n[3] = {0, 1, 0};
      // 32 bytes a vertex: 12 of position, 4 of 0xFF and 16 of zero.
      vertices += F32(p[0]) + F32(p[1]) + F32(p[2]) + U32(0xFFFFFFFFu) + std::string(16, '\0');
      normals += F32(n[0]) + F32(n[1]) + F32(n[2]);
      s.Positions.insert(s.Positions.end(), p, p + 3);
      s.Normals.insert(s.Normals.end(), n, n + 3);
      std::string b = U32(Influences), w = U32(Influences);
      for (int k = 0; k < Influences; ++k) {
        // Bones are drawn independently, so a vertex may name one twice; the bare loop then simply
        // adds both shares. The four weights of 0.25 sum to 1.
        const int index = bone(rng);
        b += U32(static_cast<std::uint32_t>(index));
        w += F32(0.25f);
        s.Indices.push_back(index);
        s.Weights.push_back(0.25f);
      }
      entries += b + w;
      // Two bytes hold any vertex number here: 9999 is 0x270F, written as 0F 27.
      numbers += std::string{char(v & 0xFF), char(v >> 8)};
    }
    // A single triangle over vertices 0, 1 and 2, as 16-bit indices; the skinning cost comes from
    // the vertex count.
    const std::string indices = U32(3) + std::string{0, 0, 1, 0, 2, 0};
    const std::string skin = U32(0) + U32(0) + U32(0) + entries;
    int next = 1;
    const std::string skeleton = U32(1) + Bone(0, Bones - 1, next, rng);
    const std::string name = "skin";
    const std::string file = Chunk(128, U32(1) + U32(static_cast<std::uint32_t>(name.size())) + name) + Chunk(121, skin) +
                             Chunk(122, vertices + normals + indices) + Chunk(123, numbers + U32(0)) + Chunk(124, skeleton) +
                             Chunk(125, U32(1) + U32(0) + U32(Vertices) + U32(0) + U32(3) + U32(0));
    void* copy = std::malloc(file.size());
    std::memcpy(copy, file.data(), file.size());
    ZChunkFile stream;
    stream.AttachMemory(copy, file.size(), false);
    s.Mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
    s.Root = s.Mesh != nullptr ? s.Mesh->GetRootBone() : nullptr;
    if (s.Root != nullptr) {
      s.Root->SetFrame(1);
      // Matrices are appended in table order, so the bare loop relies on table entry i being the
      // bone that index i names in the influences.
      for (ZBone* b : s.Root->GetBoneTable()) {
        const ZMatrix4& m = b->GetSkinMatrix();
        s.Palette.insert(s.Palette.end(), m.m, m.m + 16);
      }
    }
    // Sized once here so that the bare loop never allocates while timed.
    s.Out.resize(s.Positions.size());
    s.OutNormals.resize(s.Normals.size());
    return s;
  }();
  // Registered once the scene is made, so that the mesh goes before the scene
  // and before the resource leak report at exit.
  static const bool releasing = std::atexit(ReleaseScene) == 0;
  (void)releasing;
  return scene;
}

void Modifier(Scene& s) {
  // The pose stays at frame 1 between calls, so the flag is raised before each update instead of
  // waiting for a pose change.
  s.Root->SkinDirty_b = true;
  s.Root->UpdateModifiers();
  benchmark::DoNotOptimize(s.Mesh->PeekScratchBuffer());
}

void Bare(Scene& s) {
  const float* pal = s.Palette.data();
  for (int v = 0; v < Vertices; ++v) {
    const float x = s.Positions[3 * v], y = s.Positions[3 * v + 1], z = s.Positions[3 * v + 2];
    const float nx0 = s.Normals[3 * v], ny0 = s.Normals[3 * v + 1], nz0 = s.Normals[3 * v + 2];
    float px = 0, py = 0, pz = 0, nx = 0, ny = 0, nz = 0;
    for (int k = 0; k < Influences; ++k) {
      // Each matrix takes 16 floats, so bone 31 starts at 496 of 512.
      const float* m = pal + 16 * s.Indices[static_cast<std::size_t>(Influences * v + k)];
      const float w = s.Weights[static_cast<std::size_t>(Influences * v + k)];
      // A row vector times the matrix, with the translation in elements 12 to 14. Normals below
      // leave the translation out and are not rescaled to unit length.
      px += w * (x * m[0] + y * m[4] + z * m[8] + m[12]);
      py += w * (x * m[1] + y * m[5] + z * m[9] + m[13]);
      pz += w * (x * m[2] + y * m[6] + z * m[10] + m[14]);
      nx += w * (nx0 * m[0] + ny0 * m[4] + nz0 * m[8]);
      ny += w * (nx0 * m[1] + ny0 * m[5] + nz0 * m[9]);
      nz += w * (nx0 * m[2] + ny0 * m[6] + nz0 * m[10]);
    }
    s.Out[3 * v] = px;
    s.Out[3 * v + 1] = py;
    s.Out[3 * v + 2] = pz;
    s.OutNormals[3 * v] = nx;
    s.OutNormals[3 * v + 1] = ny;
    s.OutNormals[3 * v + 2] = nz;
  }
  benchmark::DoNotOptimize(s.Out.data());
  benchmark::DoNotOptimize(s.OutNormals.data());
}

void BM_SkinModifier(benchmark::State& state) {
  Scene& s = Get();
  if (s.Root == nullptr) {
    state.SkipWithError("the skinned mesh did not load");
    return;
  }
  for (auto _ : state) Modifier(s);
}
BENCHMARK(BM_SkinModifier)->Unit(benchmark::kMicrosecond);

void BM_BareLoop(benchmark::State& state) {
  Scene& s = Get();
  for (auto _ : state) Bare(s);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);

// Both in the same iterations, in turn first, so that a busy machine slows both.
void BM_SkinRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Scene& s = Get();
  if (s.Root == nullptr) {
    state.SkipWithError("the skinned mesh did not load");
    return;
  }
  Clock::duration modifier{}, bare{};
  bool first = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      // With first true, k = 0 runs the modifier and k = 1 the bare loop; with first false the
      // order swaps. Either way both run once per iteration.
      const bool runModifier = (k == 0) == first;
      const Clock::time_point t0 = Clock::now();
      if (runModifier)
        Modifier(s);
      else
        Bare(s);
      (runModifier ? modifier : bare) += Clock::now() - t0;
    }
    first = !first;
  }
  const double n = static_cast<double>(state.iterations());
  // Mean microseconds per iteration, so 120 against 100 gives a ratio of 1.2.
  auto us = [n](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
  state.counters["modifier_us"] = us(modifier);
  state.counters["bare_us"] = us(bare);
  state.counters["skin_ratio"] = us(bare) > 0.0 ? us(modifier) / us(bare) : 0.0;
}
BENCHMARK(BM_SkinRatio)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
