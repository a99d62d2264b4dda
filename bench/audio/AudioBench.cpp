// (a) The music object's refill work (engine file callbacks, half writes, mixing
// on the manual device; no thread and no waits) against bare ov_read of the same
// generated 30 s piece, in decoded PCM bytes per second. (b) The mixer with 32
// voices (mono and stereo, 22,050 and 44,100 Hz, some 3D) per 1,024-frame block
// against a plain float loop doing the same interpolation and gains. (c) A
// buffer's SetVolume and 3D SetPosition while the output mixes in real time
// (SDL's dummy driver), with 1,000 voices playing against 1 voice.
#include "audio/ZMusic.h"
#include "audio/ZSoundServices.h"
#include "platform/WhDirectSound.h"
#include "platform/WhDirectSound3DBuffer.h"
#include "platform/WhDirectSoundBuffer.h"
#include "platform/WhSoundMixer.h"
#include "tests/fixtures/WhSoundFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

class BenchServices : public ZSoundServices {
public:
  bool IsSoundEnabled() const override { return true; }
  IDirectSound* GetDirectSound() const override { return Device_p; }
  IDirectSoundBuffer* GetPrimaryBuffer() const override { return nullptr; }
  IDirectSound* Device_p = nullptr;
};

const std::string& PiecePath() {
  static WhTempFolder* folder = new WhTempFolder();
  static std::string path = [] {
    WhOggSpec spec;
    spec.Frames = 44100 * 30;
    spec.Glide = true;
    const std::vector<std::uint8_t> bytes = WhMakeOgg(spec);
    return folder->Write("piece.ogg", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }();
  return path;
}

void BM_MusicRefill(benchmark::State& state) {
  BenchServices services;
  WhDirectSoundCreateManual(44100, &services.Device_p);
  ZSoundServices::Set(&services);
  ZMusic::SetManualStreaming(true);
  ZMusic::SetWaitTime(0);
  std::vector<std::int16_t> out(2 * 4096);
  std::int64_t bytes = 0;
  PiecePath(); // the piece is encoded before the timing starts
  for (auto _ : state) {
    ZMusic* music = ZMusic::Create(PiecePath().c_str());
    music->Play(false);
    while (music->IsPlaying()) {
      for (DWORD left = ZMusic::HalfSize / 4; left > 0;) {
        const DWORD n = left < 4096 ? left : 4096;
        services.Device_p->WhRender(out.data(), n);
        left -= n;
      }
      ZMusic::RefillAll();
      bytes += ZMusic::HalfSize;
    }
    delete music;
  }
  state.SetBytesProcessed(bytes);
  ZSoundServices::Set(nullptr);
  services.Device_p->Release();
}
BENCHMARK(BM_MusicRefill)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareOvRead(benchmark::State& state) {
  std::vector<char> buffer(4096);
  std::int64_t bytes = 0;
  PiecePath();
  for (auto _ : state) {
    OggVorbis_File file;
    if (ov_fopen(PiecePath().c_str(), &file) != 0) break;
    int bitstream = -1;
    for (;;) {
      const long got = ov_read(&file, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &bitstream);
      if (got <= 0) break;
      bytes += got;
    }
    ov_clear(&file);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BareOvRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct Voices {
  std::vector<std::vector<BYTE>> Samples;
  std::vector<WhMixVoice> List;
  std::vector<WhMixVoice*> Pointers;
  WhMixListener Listener;
  Voices() {
    for (int i = 0; i < 32; ++i) {
      WhMixVoice v;
      v.Channels = (i % 2) ? 2 : 1;
      v.SampleRate = (i % 4) < 2 ? 22050 : 44100;
      std::vector<BYTE> s(static_cast<std::size_t>(v.SampleRate) * v.Channels * 2);
      for (std::size_t k = 0; k + 1 < s.size(); k += 2) {
        const auto x = static_cast<std::int16_t>(8000.0 * std::sin(0.01 * k + i));
        s[k] = static_cast<BYTE>(x);
        s[k + 1] = static_cast<BYTE>(x >> 8);
      }
      Samples.push_back(std::move(s));
      v.SampleBytes = static_cast<DWORD>(Samples.back().size());
      v.Volume = -100 * (i % 7);
      v.Pan = 500 * (i % 5) - 1000;
      v.Playing_b = v.Looping_b = true;
      v.Has3D_b = i % 3 == 0;
      v.Position3D = {static_cast<double>(i % 5), 0.0, static_cast<double>(i)};
      List.push_back(v);
    }
    for (std::size_t i = 0; i < List.size(); ++i) {
      List[i].Samples_p = Samples[i].data();
      Pointers.push_back(&List[i]);
    }
  }
};

void BM_Mixer32Voices(benchmark::State& state) {
  Voices voices;
  std::vector<std::int16_t> out(2 * 1024);
  for (auto _ : state) {
    WhSoundMixer::Mix(voices.Listener, voices.Pointers.data(), voices.Pointers.size(), 44100, out.data(), 1024, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_Mixer32Voices);

// The reference: the same linear interpolation and per-channel gains, gains worked out once per block.
void BM_PlainLoop32Voices(benchmark::State& state) {
  Voices voices;
  std::vector<float> acc(2 * 1024);
  std::vector<std::int16_t> out(2 * 1024);
  std::vector<double> positions(32, 0.0);
  for (auto _ : state) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t v = 0; v < voices.List.size(); ++v) {
      const WhMixVoice& voice = voices.List[v];
      const WhMixGains g = WhSoundMixer::VoiceGains(voice, voices.Listener);
      const auto* s = reinterpret_cast<const std::int16_t*>(voice.Samples_p);
      const std::size_t frames = voice.SampleBytes / (2u * voice.Channels);
      const double step = static_cast<double>(voice.SampleRate) / 44100.0;
      double pos = positions[v];
      for (int i = 0; i < 1024; ++i) {
        const std::size_t f = static_cast<std::size_t>(pos);
        const std::size_t n = f + 1 < frames ? f + 1 : 0;
        const float frac = static_cast<float>(pos - f);
        const int c = voice.Channels - 1;
        const float l = s[f * voice.Channels] + (s[n * voice.Channels] - s[f * voice.Channels]) * frac;
        const float r = s[f * voice.Channels + c] + (s[n * voice.Channels + c] - s[f * voice.Channels + c]) * frac;
        acc[2 * i] += l * static_cast<float>(g.Left);
        acc[2 * i + 1] += r * static_cast<float>(g.Right);
        pos += step;
        if (pos >= frames) pos -= frames;
      }
      positions[v] = pos;
    }
    for (std::size_t k = 0; k < acc.size(); ++k)
      out[k] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, acc[k]))));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_PlainLoop32Voices);

// A device on the audio output with that many looping 3D voices of a 1 s tone
// (one buffer and its duplicates), all playing.
class PlayingDevice {
public:
  explicit PlayingDevice(int voices) {
    if (DirectSoundCreate(nullptr, &Device_p, nullptr) != DS_OK) return;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 44100;
    DSBUFFERDESC desc;
    desc.dwSize = WH_DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = 44100;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* first = nullptr;
    if (Device_p->CreateSoundBuffer(&desc, &first, nullptr) != DS_OK) return;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    if (first->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER) == DS_OK) {
      auto* samples = static_cast<std::int16_t*>(p1);
      for (DWORD i = 0; i < b1 / 2; ++i) samples[i] = static_cast<std::int16_t>(3000.0 * std::sin(0.05 * i));
      first->Unlock(p1, b1, p2, 0);
    }
    Buffers.push_back(first);
    for (int i = 1; i < voices; ++i) {
      IDirectSoundBuffer* copy = nullptr;
      if (Device_p->DuplicateSoundBuffer(first, &copy) == DS_OK) Buffers.push_back(copy);
    }
    for (IDirectSoundBuffer* b : Buffers) {
      void* out = nullptr;
      b->QueryInterface(IID_IDirectSound3DBuffer, &out);
      Buffers3D.push_back(static_cast<IDirectSound3DBuffer*>(out));
      b->Play(0, 0, DSBPLAY_LOOPING);
    }
  }
  ~PlayingDevice() {
    for (IDirectSound3DBuffer* b : Buffers3D)
      if (b != nullptr) b->Release();
    for (IDirectSoundBuffer* b : Buffers) b->Release();
    if (Device_p != nullptr) Device_p->Release();
  }
  bool Ready() const { return !Buffers3D.empty() && Buffers3D.back() != nullptr; }
  // Nanoseconds per SetVolume and SetPosition pair, over that many pairs.
  double CallPairNs(int pairs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
      const std::size_t k = static_cast<std::size_t>(i) % Buffers.size();
      Buffers[k]->SetVolume(-100 * (i & 7));
      Buffers3D[k]->SetPosition(static_cast<float>(i & 15), 0.0f, 5.0f, DS3D_IMMEDIATE);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / pairs;
  }

private:
  IDirectSound* Device_p = nullptr;
  std::vector<IDirectSoundBuffer*> Buffers;
  std::vector<IDirectSound3DBuffer*> Buffers3D;
};

void BM_SoundCallsRatio(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0); // real-time pulls without a sound card
  PlayingDevice one(1);
  PlayingDevice many(1000);
  if (!one.Ready() || !many.Ready()) {
    state.SkipWithError("no audio output");
    return;
  }
  double oneNs = 0.0, manyNs = 0.0;
  for (auto _ : state) {
    // Each turn spans about one output period of 23 ms, so the turns meet the mix at every phase.
    oneNs += one.CallPairNs(200000);
    manyNs += many.CallPairNs(200000);
  }
  const double turns = static_cast<double>(state.iterations());
  state.counters["ns_1_voice"] = oneNs / turns;
  state.counters["ns_1000_voices"] = manyNs / turns;
  state.counters["Ratio"] = manyNs / oneNs;
}
BENCHMARK(BM_SoundCallsRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
