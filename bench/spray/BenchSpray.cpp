// A spray's per-frame update of 3000 live particles (point emitter held at its
// amount, three colour levels, spin, the frustum test against a scene camera,
// no modifiers) against a bare loop doing the same arithmetic on a flat array
// of the same records: ageing, motion, colour between levels, spin wrap and the
// six-plane test. Both report "particle" as time per particle; BM_SprayRatio
// runs both in the same iterations and reports "spray_ratio" (spray / bare loop).
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/effects/ZSpray.h"
#include "scene/world/ZScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Every benchmark's set-up: a spray in a scene with its camera, filled to its
// amount by a first update of a second, then stepping one frame an update;
// body(spray, scene) runs the benchmark, and the spray and scene go after it.
template <class Body> void WithFilledSpray(Body body) {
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
    body(*spray, scene);
    spray->Release();
  }
  ZSceneEnvironment::Set(nullptr);
}

void BM_SprayUpdate(benchmark::State& state) {
  WithFilledSpray([&](ZSpray& spray, ZScene&) {
    for (auto _ : state) {
      spray.Update();
      benchmark::DoNotOptimize(spray.VisibleCount);
    }
    state.counters["particle"] =
        benchmark::Counter(Count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["visible"] = spray.VisibleCount;
  });
}

// The same records in a flat array and the same work, written out plainly.
struct Level {
  float Start, Duration, End;
  std::uint32_t Color;
};

// The bare loop's state: the records copied from a filled spray, its levels,
// the camera's frustum and the step.
struct Reference {
  std::vector<ZSprayParticle> Particles;
  std::vector<Level> Levels;
  ZFrustum Frustum;
  float Dt = static_cast<float>(FrameMs) * 0.001f;
  float Spin = 0.0f;
  std::uint32_t Visible = 0;

  Reference(const ZSpray& source, const ZFrustum& frustum) : Particles(source.Particles_v), Frustum(frustum), Spin(source.RotationAngle) {
    for (const ZSprayModulationLevel& l : source.ModulationLevels_v) Levels.push_back({l.Start, l.Duration, l.End, l.Color});
  }

  void Update() {
    const float dt = Dt, spin = Spin;
    const int g = static_cast<int>(Levels.size()) - 1;
    std::vector<ZSprayParticle>& particles = Particles;
    const std::vector<Level>& levels = Levels;
    const ZFrustum frustum = Frustum;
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
    std::uint32_t visible = 0;
    for (ZSprayParticle& p : particles) {
      bool inside = true;
      for (int s = 0; s < 6 && inside; ++s)
        if ((frustum.Mask & (1 << s)) != 0 && frustum.Planes[s].Distance(p.PrevPosition) < 0.0f) inside = false;
      p.Visible_b = inside;
      visible += inside ? 1u : 0u;
    }
    Visible = visible;
    benchmark::DoNotOptimize(Visible);
  }
};

void BM_SprayReference(benchmark::State& state) {
  WithFilledSpray([&](ZSpray& source, ZScene& scene) {
    Reference reference(source, scene.Camera_p->Frustum);
    for (auto _ : state) reference.Update();
    state.counters["particle"] =
        benchmark::Counter(Count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["visible"] = reference.Visible;
  });
}

// Both updates in the same iterations, in turn first, so that a busy machine
// slows both alike; "spray_ratio" is spray / bare loop.
void BM_SprayRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  WithFilledSpray([&](ZSpray& spray, ZScene& scene) {
    Reference reference(spray, scene.Camera_p->Frustum);
    Clock::duration own{}, bare{};
    bool ownFirst = true;
    for (auto _ : state) {
      for (int k = 0; k < 2; ++k) {
        const bool runOwn = (k == 0) == ownFirst;
        const Clock::time_point t0 = Clock::now();
        if (runOwn) {
          spray.Update();
          benchmark::DoNotOptimize(spray.VisibleCount);
        } else {
          reference.Update();
        }
        (runOwn ? own : bare) += Clock::now() - t0;
      }
      ownFirst = !ownFirst;
    }
    const double n = static_cast<double>(state.iterations()) * Count;
    auto ns = [n](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
    state.counters["spray_ns"] = ns(own);
    state.counters["bare_ns"] = ns(bare);
    state.counters["spray_ratio"] = ns(bare) > 0.0 ? ns(own) / ns(bare) : 0.0;
    state.counters["visible"] = spray.VisibleCount;
    if (spray.VisibleCount != reference.Visible) state.SkipWithError("the spray and the bare loop see different particles");
  });
}

} // namespace

BENCHMARK(BM_SprayUpdate);
BENCHMARK(BM_SprayReference);
BENCHMARK(BM_SprayRatio)->MinTime(1.0);
