// A spray's per-frame update of 3000 live particles (point emitter held at its
// amount, three colour levels, spin, the frustum test against a scene camera,
// no modifiers) against a bare loop doing the same arithmetic on a flat array
// of the same records: ageing, motion, colour between levels, spin wrap and the
// six-plane test. Both report "particle" as time per particle; the target is a
// ratio of at most 1.5.
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "scene/ZCamera.h"
#include "scene/ZScene.h"
#include "scene/ZSceneEnvironment.h"
#include "scene/ZSpray.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int Count = 3000;
constexpr std::uint32_t FrameMs = 16;

class BenchEnvironment : public ZSceneEnvironment {
public:
  std::uint32_t GetGameTimeStepMs() const override { return StepMs; }
  bool IsFogOfWarOn() const override { return false; }
  bool GetLocalPlayerGroup(std::int32_t&) const override { return false; }
  std::uint32_t StepMs = 1000;
};

void Configure(ZSpray& spray) {
  spray.SetEmitterType(ZSprayEmitter_Point);
  spray.SetAmount(Count);
  spray.SetBirthRate(Count);
  spray.SetMaxTTL(1.0e6f);
  spray.SetStartSpeed(0.001f);
  spray.SetRotationAngle(90.0f);
  spray.ResetModulationLevel();
  spray.SetModulationLevel(1, 0.5f, 0.7f, 1.0f, 1.0f, 0.5f);
  spray.AddModulationLevel(0.0f, 0.0f, 0.2f, 1.0f, 0.5f);
}

void BM_SprayUpdate(benchmark::State& state) {
  WhSetMessageBoxBatch(true);
  ZSRand(1);
  BenchEnvironment environment;
  ZSceneEnvironment::Set(&environment);
  {
    ZScene scene;
    ZSpray* spray = new ZSpray();
    spray->SetSceneLink(&scene);
    spray->SetLocalPosition(15.0f, 0.0f, 15.0f);
    Configure(*spray);
    spray->Update(); // a first second fills it to its amount
    environment.StepMs = FrameMs;
    for (auto _ : state) {
      spray->Update();
      benchmark::DoNotOptimize(spray->VisibleCount);
    }
    state.counters["particle"] =
        benchmark::Counter(Count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["visible"] = spray->VisibleCount;
    spray->Release();
  }
  ZSceneEnvironment::Set(nullptr);
}

// The same records in a flat array and the same work, written out plainly.
struct Level {
  float Start, Duration, End;
  std::uint32_t Color;
};

void BM_SprayReference(benchmark::State& state) {
  WhSetMessageBoxBatch(true);
  ZSRand(1);
  BenchEnvironment environment;
  ZSceneEnvironment::Set(&environment);
  {
    ZScene scene;
    ZSpray source;
    source.SetLocalPosition(15.0f, 0.0f, 15.0f);
    Configure(source);
    source.Update();
    std::vector<ZSprayParticle> particles = source.Particles_v;
    std::vector<Level> levels;
    for (const ZSprayModulationLevel& l : source.ModulationLevels_v) levels.push_back({l.Start, l.Duration, l.End, l.Color});
    const ZFrustum frustum = scene.Camera_p->Frustum;
    const float dt = static_cast<float>(FrameMs) * 0.001f;
    const float spin = source.RotationAngle;
    const int g = static_cast<int>(levels.size()) - 1;
    std::uint32_t visible = 0;
    for (auto _ : state) {
      for (std::size_t i = 0; i < particles.size();) {
        ZSprayParticle& p = particles[i];
        p.Remaining -= dt;
        if (p.Remaining < 0.0f) {
          p = particles.back();
          particles.pop_back();
          continue;
        }
        p.Age = std::clamp((p.TTL - p.Remaining) / p.TTL, 0.0f, 1.0f);
        p.Position = p.PrevPosition + p.Velocity * dt;
        int k = 0;
        while (k < g && p.Age > levels[static_cast<std::size_t>(k)].End) ++k;
        const Level& a = levels[static_cast<std::size_t>(std::max(k - 1, 0))];
        const Level& b = levels[static_cast<std::size_t>(std::min(std::max(k - 1, 0) + 1, g))];
        if (a.Color == b.Color) {
          p.Color = a.Color;
        } else {
          const float q = (p.Age - b.Start) / b.Duration;
          std::uint32_t c = 0;
          for (int s = 0; s < 32; s += 8) {
            const float ca = static_cast<float>((a.Color >> s) & 0xFFu);
            const float cb = static_cast<float>((b.Color >> s) & 0xFFu);
            c |= (static_cast<std::uint32_t>(static_cast<int>((cb - ca) * q + ca)) & 0xFFu) << s;
          }
          p.Color = c;
        }
        ++i;
      }
      for (ZSprayParticle& p : particles) {
        p.Rotation += dt * spin;
        while (p.Rotation > 6.283178f) p.Rotation -= 6.283178f;
        while (p.Rotation < -6.283178f) p.Rotation += 6.283178f;
        p.PrevPosition = p.Position;
      }
      visible = 0;
      for (ZSprayParticle& p : particles) {
        bool inside = true;
        for (int s = 0; s < 6 && inside; ++s)
          if ((frustum.Mask & (1 << s)) != 0 && frustum.Planes[s].Distance(p.PrevPosition) < 0.0f) inside = false;
        p.Visible_b = inside;
        visible += inside ? 1u : 0u;
      }
      benchmark::DoNotOptimize(visible);
    }
    state.counters["particle"] =
        benchmark::Counter(Count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["visible"] = visible;
  }
  ZSceneEnvironment::Set(nullptr);
}

} // namespace

BENCHMARK(BM_SprayUpdate);
BENCHMARK(BM_SprayReference);
