// (a) The music object's refill work (engine file callbacks, half writes, mixing
// on the manual device; no thread and no waits) against bare ov_read of the same
// generated 30 s piece, in decoded PCM bytes per second. (b) The mixer with 32
// voices (mono and stereo, 22,050 and 44,100 Hz, some 3D) per 1,024-frame block
// against a plain float loop doing the same interpolation and gains. (c) A
// buffer's SetVolume and 3D SetPosition while the output mixes in real time
// (SDL's dummy driver), with 1,000 voices playing against 1 voice; and, with
// 3,000 voices against 1, the calls that copy samples: the first load of a
// 0.5 s sound (plain and 3D), and a music object's Play and SetVolume while its
// streaming thread refills; Play also of a file of 20,000 links and again on a
// chained piece whose buffer has switched to its second link's format, each
// against Play of the one-link piece with one voice.
#include "audio/ZMusic.h"
#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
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
#include <ctime>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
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

// A device on the audio output (SDL opens one at a time) with that many
// looping 3D voices of a 1 s tone (one buffer and its duplicates).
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
    }
  }
  ~PlayingDevice() {
    for (IDirectSound3DBuffer* b : Buffers3D)
      if (b != nullptr) b->Release();
    for (IDirectSoundBuffer* b : Buffers) b->Release();
    if (Device_p != nullptr) Device_p->Release();
  }
  bool Ready() const { return !Buffers3D.empty() && Buffers3D.back() != nullptr; }
  IDirectSound* Device() const { return Device_p; }
  // The first count voices play, the others are stopped.
  void SetPlaying(std::size_t count) {
    for (std::size_t i = 0; i < Buffers.size(); ++i) i < count ? Buffers[i]->Play(0, 0, DSBPLAY_LOOPING) : Buffers[i]->Stop();
  }
  // The time of one SetVolume and SetPosition pair on the first voice, made at
  // a random moment against the output's pulls as a frame's sound updates are:
  // each of that many pairs after a pause of 0.2 to 1.2 ms. In nanoseconds, the
  // mean of the fastest 99% (a pair the scheduler preempts says nothing of the
  // device; one in six pairs waiting for a mix does).
  double CallPairNs(int pairs, std::mt19937& random) {
    std::uniform_int_distribution<int> pause(200, 1200);
    std::vector<double> times;
    for (int i = 0; i < pairs; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      const auto start = std::chrono::steady_clock::now();
      Buffers[0]->SetVolume(-100 * (i & 7));
      Buffers3D[0]->SetPosition(static_cast<float>(i & 15), 0.0f, 5.0f, DS3D_IMMEDIATE);
      times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const std::size_t kept = times.size() - times.size() / 100;
    double sum = 0.0;
    for (std::size_t i = 0; i < kept; ++i) sum += times[i];
    return sum / static_cast<double>(kept);
  }

private:
  IDirectSound* Device_p = nullptr;
  std::vector<IDirectSoundBuffer*> Buffers;
  std::vector<IDirectSound3DBuffer*> Buffers3D;
};

// Times of calls that copy samples, in nanoseconds.
struct CopyCallTimes {
  std::vector<double> LoadSound3D, LoadSound, MusicPlay, MusicSetVolume, MusicPlayLinks, MusicReplay;
  std::vector<double> MusicPlayCpu; // the calling thread's processor time in Play: its own decoding
};

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double Elapsed(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The mean of the fastest 99%: a call that meets a mix only now and then (a
// mix of 3,000 voices takes a part of each pull's period) counts by its share,
// while the rare call the scheduler preempts says nothing of the device.
double Mean(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t kept = times.size() - times.size() / 100;
  double sum = 0.0;
  for (std::size_t i = 0; i < kept; ++i) sum += times[i];
  return kept == 0 ? 0.0 : sum / static_cast<double>(kept);
}

const std::string& HalfSecondWave() {
  static WhTempFolder* folder = new WhTempFolder();
  static std::string path = [] {
    WhWaveSpec spec;
    spec.Channels = 2;
    spec.Rate = 44100;
    spec.Frames = 22050; // 88,200 bytes: two pieces of the loader
    const std::vector<std::uint8_t> bytes = WhMakeWave(spec);
    return folder->Write("half.wav", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }();
  return path;
}

// 20,000 links of 0.1 s (8,000 Hz mono), about 56 MB.
const std::string& LongChainPath() {
  static WhTempFolder* folder = new WhTempFolder();
  static std::string path = [] {
    WhOggSpec spec;
    spec.Channels = 1;
    spec.Rate = 8000;
    spec.Frames = 800;
    const std::vector<std::uint8_t> bytes = WhRepeatOggLink(WhMakeOgg(spec), 20000);
    return folder->Write("links.ogg", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }();
  return path;
}

// A link of 0.2 s at 8,000 Hz mono, then one of 2 s at 48,000 Hz stereo.
const std::string& SwitchPath() {
  static WhTempFolder* folder = new WhTempFolder();
  static std::string path = [] {
    WhOggSpec first;
    first.Channels = 1;
    first.Rate = 8000;
    first.Frames = 1600;
    first.Frequency = 330.0;
    WhOggSpec second;
    second.Rate = 48000;
    second.Frames = 96000;
    second.Frequency = 550.0;
    second.Serial = 2;
    std::vector<std::uint8_t> bytes = WhMakeOgg(first);
    const std::vector<std::uint8_t> tail = WhMakeOgg(second);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return folder->Write("switch.ogg", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }();
  return path;
}

// The time of one Play of a new music object on the file; the object is
// deleted after a short while of streaming.
double TimePlay(const std::string& path, std::mt19937& random, std::vector<double>* cpu = nullptr) {
  std::uniform_int_distribution<int> wait(1000, 3000);
  ZMusic* music = ZMusic::Create(path.c_str());
  const double cpuStart = ThreadCpuNs();
  const auto start = std::chrono::steady_clock::now();
  music->Play(true);
  const double ns = Elapsed(start);
  if (cpu != nullptr) cpu->push_back(ThreadCpuNs() - cpuStart);
  std::this_thread::sleep_for(std::chrono::microseconds(wait(random)));
  delete music;
  return ns;
}

// The time of Play on the chained piece once its buffer plays the second link
// (the streaming thread made it anew: a buffer other than the first); 0 when
// the switch was not seen within a bound.
double TimeReplayAfterSwitch() {
  ZMusic* music = ZMusic::Create(SwitchPath().c_str());
  music->Play(true);
  IDirectSoundBuffer* first = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (; first == nullptr && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    first = music->GetBuffer();
  IDirectSoundBuffer* now = first;
  for (; now == first && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
    now = music->GetBuffer();
  double ns = 0.0;
  if (now != first && now != nullptr) {
    const auto start = std::chrono::steady_clock::now();
    music->Play(true);
    ns = Elapsed(start);
  }
  delete music;
  return ns;
}

// Each load is the first of a new sound (its buffer made and filled); each
// music object plays the 30 s piece with the streaming thread running, and has
// its volume set at random moments of its first refills.
void TimeCopyCalls(int loads, int pieces, int volumes, std::mt19937& random, CopyCallTimes* times) {
  std::uniform_int_distribution<int> pause(200, 1200);
  for (int i = 0; i < loads; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ZSound3D* sound3D = ZSound3D::Create();
    auto start = std::chrono::steady_clock::now();
    sound3D->Load(HalfSecondWave().c_str());
    times->LoadSound3D.push_back(Elapsed(start));
    sound3D->Release();
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ZSound* sound = ZSound::Create();
    start = std::chrono::steady_clock::now();
    sound->Load(HalfSecondWave().c_str());
    times->LoadSound.push_back(Elapsed(start));
    sound->Release();
  }
  for (int i = 0; i < 5 * pieces; ++i) {
    times->MusicPlay.push_back(TimePlay(PiecePath(), random, &times->MusicPlayCpu));
    times->MusicPlayLinks.push_back(TimePlay(LongChainPath(), random));
  }
  for (int i = 0; i < pieces / 2; ++i)
    if (const double ns = TimeReplayAfterSwitch(); ns > 0.0) times->MusicReplay.push_back(ns);
  std::uniform_int_distribution<int> wait(1000, 8000);
  for (int i = 0; i < pieces; ++i) {
    ZMusic* music = ZMusic::Create(PiecePath().c_str());
    music->Play(true);
    for (int k = 0; k < volumes; ++k) {
      std::this_thread::sleep_for(std::chrono::microseconds(wait(random)));
      const auto start = std::chrono::steady_clock::now();
      music->SetVolume(-100 * (k & 7));
      times->MusicSetVolume.push_back(Elapsed(start));
    }
    delete music;
  }
}

constexpr int kManyVoices = 3000;

void BM_SoundCallsRatio(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0); // real-time pulls without a sound card
  PlayingDevice device(kManyVoices);
  if (!device.Ready()) {
    state.SkipWithError("no audio output");
    return;
  }
  BenchServices services;
  services.Device_p = device.Device();
  const ZSoundServices* previous = ZSoundServices::Set(&services);
  ZMusic::SetManualStreaming(false);
  ZMusic::SetWaitTime(10);
  PiecePath();
  LongChainPath();
  SwitchPath();
  HalfSecondWave();
  std::mt19937 random(7);
  double oneNs = 0.0, manyNs = 0.0;
  CopyCallTimes one, many;
  for (auto _ : state) {
    device.SetPlaying(1);
    oneNs += device.CallPairNs(1000, random);
    TimeCopyCalls(200, 8, 40, random, &one);
    device.SetPlaying(1000);
    manyNs += device.CallPairNs(1000, random);
    device.SetPlaying(kManyVoices);
    TimeCopyCalls(200, 8, 40, random, &many);
  }
  ZSoundServices::Set(previous);
  const double turns = static_cast<double>(state.iterations());
  state.counters["ns_1_voice"] = oneNs / turns;
  state.counters["ns_1000_voices"] = manyNs / turns;
  state.counters["Ratio"] = manyNs / oneNs;
  const auto report = [&](const char* name, const std::vector<double>& a, const std::vector<double>& b) {
    const double at1 = Mean(a), atMany = Mean(b);
    state.counters[std::string("ms1_") + name] = at1 / 1e6;
    state.counters[std::string("ms3000_") + name] = atMany / 1e6;
    state.counters[std::string("max3000_") + name] = *std::max_element(b.begin(), b.end()) / 1e6;
    state.counters[std::string("Ratio_") + name] = atMany / at1;
  };
  report("LoadSound3D", one.LoadSound3D, many.LoadSound3D);
  report("LoadSound", one.LoadSound, many.LoadSound);
  report("MusicPlay", one.MusicPlay, many.MusicPlay);
  report("MusicSetVolume", one.MusicSetVolume, many.MusicSetVolume);
  // Against the one-link Play with one voice.
  const double play1 = Mean(one.MusicPlay);
  const auto against = [&](const char* name, const std::vector<double>& times) {
    if (times.empty()) {
      state.counters[std::string("Ratio_") + name] = -1.0; // not measured: the switch was not seen
      return;
    }
    state.counters[std::string("ms_") + name] = Mean(times) / 1e6;
    state.counters[std::string("Ratio_") + name] = Mean(times) / play1;
  };
  against("MusicPlay20000Links_1", one.MusicPlayLinks);
  against("MusicPlay20000Links_3000", many.MusicPlayLinks);
  against("MusicReplayAfterSwitch_1", one.MusicReplay);
  against("MusicReplayAfterSwitch_3000", many.MusicReplay);
  state.counters["cpu_ms1_MusicPlay"] = Mean(one.MusicPlayCpu) / 1e6;
  state.counters["cpu_ms3000_MusicPlay"] = Mean(many.MusicPlayCpu) / 1e6;
}
BENCHMARK(BM_SoundCallsRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
