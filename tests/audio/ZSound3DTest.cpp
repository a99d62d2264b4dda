// 3D sounds on the manual device: the RIFF parse, length and rewinding, the
// volume mapping, clone names, and placement heard through the device's
// listener set as the camera sets it (front = the camera's forward axis with z
// negated, top (0, -1, 0)).
#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "tests/audio/ZAudioTestDevice.h"

#include "core/ZVector3.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double kToneRms = 0.5 * 32767.0 / 1.4142135623730951;

WhWaveSpec Tone(std::size_t frames = 44100, int channels = 1, int rate = 44100) {
  WhWaveSpec s;
  s.Channels = channels;
  s.Rate = rate;
  s.Frames = frames;
  return s;
}

class ZSound3DTest : public ZAudioTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZAudioTest::SetUp());
    // A camera at the origin looking along +z.
    Listener_p->SetOrientation(0.0f, 0.0f, -1.0f, 0.0f, -1.0f, 0.0f, DS3D_DEFERRED);
    Listener_p->CommitDeferredSettings();
  }
  void TearDown() override {
    for (ZSound3D* s : Sounds) s->Release();
    ZSound3D::MuteAtMaxDistance = false;
    ZAudioTest::TearDown();
  }
  ZSound3D* Load(const WhWaveSpec& spec, const char* name = "tone.wav") {
    ZSound3D* sound = ZSound3D::Create();
    sound->Load(WriteWave(name, spec).c_str());
    Sounds.push_back(sound);
    return sound;
  }
  ZChannelLevels PlayAt(ZSound3D* sound, ZVector3 where) {
    sound->SetPos(where);
    Listener_p->CommitDeferredSettings();
    sound->Play(true);
    const ZChannelLevels l = Rms(Render(4410));
    sound->Stop();
    return l;
  }
  std::vector<ZSound3D*> Sounds;
};

TEST_F(ZSound3DTest, ParseWaveAcceptsAndRefusesLayouts) {
  struct Case {
    const char* what;
    WhWaveSpec spec;
    int cut;        // bytes cut off the end (-1: keep)
    int patchAt;    // byte to overwrite (-1: none)
    std::uint8_t patch;
    bool ok;
  };
  WhWaveSpec fmt18 = Tone(10), fmt40 = Tone(10), list = Tone(10), stereo = Tone(10, 2);
  fmt18.FormatSize = 18;
  fmt40.FormatSize = 40;
  list.ListChunkFirst = true;
  const Case cases[] = {
      {"plain", Tone(10), -1, -1, 0, true},
      {"format chunk of 18", fmt18, -1, -1, 0, true},
      {"format chunk of 40", fmt40, -1, -1, 0, true},
      {"LIST before data", list, -1, -1, 0, true},
      {"stereo", stereo, -1, -1, 0, true},
      {"3 channels", Tone(10), -1, 22, 3, false},
      {"zero rate", Tone(10), -1, 24, 0, false}, // 44100 = 0xAC44: both low bytes patched below
      {"zero block align", Tone(10), -1, 32, 0, false},
      {"data past the end", Tone(10), 1, -1, 0, false},
      {"not RIFF", Tone(10), -1, 0, 'X', false},
      {"not WAVEfmt", Tone(10), -1, 12, 'X', false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image = WhMakeWave(c.spec);
    if (c.cut > 0) image.resize(image.size() - c.cut);
    if (c.patchAt >= 0) {
      image[c.patchAt] = c.patch;
      if (c.patchAt == 24) image[25] = image[26] = 0;
    }
    ZWaveImage wave;
    EXPECT_EQ(ZSound3D::ParseWave(image.data(), image.size(), &wave), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(wave.DataSize, c.spec.Frames * c.spec.Channels * 2) << c.what;
      EXPECT_EQ(wave.DataOffset + wave.DataSize, image.size()) << c.what;
      EXPECT_EQ(wave.Format.cbSize, c.spec.FormatSize >= 18 ? c.spec.FormatSize - 18 : 0u) << c.what;
    }
    WhWriteFuzzSeed("wave", c.what, std::string(image.begin(), image.end()));
  }
  // A chunk size that would wrap 32-bit offsets.
  std::vector<std::uint8_t> image = WhMakeWave(list);
  image[36 + 4] = image[36 + 5] = image[36 + 6] = image[36 + 7] = 0xFF;
  ZWaveImage wave;
  EXPECT_FALSE(ZSound3D::ParseWave(image.data(), image.size(), &wave));
  EXPECT_FALSE(ZSound3D::ParseWave(image.data(), 19, &wave));
}

TEST_F(ZSound3DTest, LengthRewindAndVolumeArithmetic) {
  WAVEFORMATEX mono;
  mono.nBlockAlign = 2;
  mono.nSamplesPerSec = 22050;
  EXPECT_EQ(ZSound3D::LengthOf(441000, mono), 10000u);
  WAVEFORMATEX stereo;
  stereo.nBlockAlign = 4;
  stereo.nSamplesPerSec = 44100;
  EXPECT_EQ(ZSound3D::LengthOf(10584000, stereo), 60000u);
  EXPECT_EQ(ZSound3D::VolumeOf(1.0f), 0);
  EXPECT_EQ(ZSound3D::VolumeOf(0.5f), -5000);
  EXPECT_EQ(ZSound3D::VolumeOf(0.0f), -10000);
  EXPECT_EQ(ZSound3D::VolumeOf(-1e30f), INT32_MIN);

  ZSound3D* sound = Load(Tone(220500, 1, 22050)); // 441,000 bytes
  ASSERT_TRUE(sound->IsLoaded());
  EXPECT_EQ(sound->GetSoundLen(), 10000u);
  sound->RewindTo(2500);
  DWORD play = 0;
  sound->GetBuffer()->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 110250u);
  sound->SetVolume(0.5f);
  LONG v = 0;
  sound->GetBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -5000);
}

TEST_F(ZSound3DTest, ClonesAreNumberedAndShareTheSamples) {
  ZSound3D::ResetCloneCounter();
  ZSound3D* sound = Load(Tone(4410), "a.wav");
  ZSound3D* clones[3];
  for (ZSound3D*& c : clones) {
    c = static_cast<ZSound3D*>(sound->Clone());
    Sounds.push_back(c);
  }
  EXPECT_EQ(clones[2]->GetName(), ZString((Folder.File("a.wav") + "<duplicated> 2").c_str()));
  EXPECT_TRUE(clones[0]->IsLoaded());
  EXPECT_NE(clones[0]->Get3DBuffer(), nullptr);
  EXPECT_EQ(clones[0]->GetSoundLen(), 100u);
  // A name at the capacity stays at the capacity.
  ZSound3D* longName = Load(Tone(10), (std::string(480, 'n') + ".wav").c_str());
  ZSound3D* clone = static_cast<ZSound3D*>(longName->Clone());
  Sounds.push_back(clone);
  EXPECT_EQ(clone->GetName().length(), ZSound3D::NameCapacity);
}

TEST_F(ZSound3DTest, PlacementIsHeardThroughTheListener) {
  ZSound3D* sound = Load(Tone());
  sound->SetDistances(1.0f, 1000.0f);
  const ZChannelLevels right = PlayAt(sound, ZVector3(5.0f, 0.0f, 0.0f));
  EXPECT_GT(right.Right, right.Left * 4.0);
  const ZChannelLevels left = PlayAt(sound, ZVector3(-5.0f, 0.0f, 0.0f));
  EXPECT_GT(left.Left, left.Right * 4.0);
  // Straight ahead: -6 dB for each doubling of the distance past the minimum.
  const double at2 = PlayAt(sound, ZVector3(0.0f, 0.0f, 2.0f)).Left;
  const double at4 = PlayAt(sound, ZVector3(0.0f, 0.0f, 4.0f)).Left;
  EXPECT_NEAR(at2, kToneRms / 2.0, 40.0);
  EXPECT_NEAR(at4 / at2, 0.5, 0.02);
}

TEST_F(ZSound3DTest, SettingsWaitForTheCommit) {
  ZSound3D* sound = Load(Tone());
  sound->SetPos(ZVector3(0.0f, 0.0f, 8.0f));
  Listener_p->CommitDeferredSettings();
  sound->Play(true);
  const double far = Rms(Render(2205)).Left;
  sound->SetPos(ZVector3(0.0f, 0.0f, 1.0f)); // not committed yet
  EXPECT_NEAR(Rms(Render(2205)).Left, far, 20.0);
  D3DVECTOR at;
  sound->Get3DBuffer()->GetPosition(&at);
  EXPECT_EQ(at.z, -8.0f); // z negated
  Listener_p->CommitDeferredSettings();
  EXPECT_NEAR(Rms(Render(2205)).Left, kToneRms, 60.0);

  sound->SetPos(ZVector3(100.0f, 0.0f, 0.0f));
  EXPECT_TRUE(sound->Disable3D());
  Listener_p->CommitDeferredSettings();
  const ZChannelLevels atListener = Rms(Render(2205));
  EXPECT_NEAR(atListener.Left, kToneRms, 60.0);
  EXPECT_NEAR(atListener.Right, kToneRms, 60.0);
}

TEST_F(ZSound3DTest, MuteAtMaximumDistanceComesFromTheFlagAtCreation) {
  ZSound3D* held = Load(Tone(), "held.wav");
  ZSound3D::MuteAtMaxDistance = true;
  ZSound3D* muted = Load(Tone(), "muted.wav");
  ZSound3D::MuteAtMaxDistance = false;
  for (ZSound3D* s : {held, muted}) s->SetDistances(1.0f, 10.0f);
  EXPECT_GT(PlayAt(held, ZVector3(0.0f, 0.0f, 20.0f)).Left, 100.0);
  EXPECT_EQ(PlayAt(muted, ZVector3(0.0f, 0.0f, 20.0f)).Left, 0.0);
}

TEST_F(ZSound3DTest, UnloadableFilesAndSoundOff) {
  std::vector<std::uint8_t> three = WhMakeWave(Tone(10));
  three[22] = 3;
  ZSound3D* bad = ZSound3D::Create();
  Sounds.push_back(bad);
  bad->Load(Folder.Write("three.wav", std::vector<unsigned char>(three.begin(), three.end())).c_str());
  EXPECT_FALSE(bad->IsLoaded());
  EXPECT_EQ(bad->GetBuffer(), nullptr);
  bad->Play(false); // nothing to play
  EXPECT_FALSE(bad->Disable3D());

  Services.Enabled_b = false;
  ZSound3D* off = Load(Tone());
  EXPECT_TRUE(off->IsLoaded());
  EXPECT_EQ(off->GetBuffer(), nullptr);
  EXPECT_EQ(off->GetName(), ZString("<not initialized>"));
  off->SetVolume(0.25f);
  EXPECT_EQ(off->GetVolume(), -7500);
}

TEST_F(ZSound3DTest, OnlyRegularFilesWithinTheCapAreRead) {
  // A folder of a sound's name, and a well-formed sound followed by more bytes
  // than a sound buffer holds (a sparse file: no disk is used).
  std::filesystem::create_directories(Folder.File("folder.wav"));
  const std::string large = WriteWave("large.wav", Tone(10));
  std::filesystem::resize_file(large, ZSound3D::MaxFileBytes + 1);
  for (const std::string& path : {Folder.File("folder.wav"), large, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    ZSound3D* sound = ZSound3D::Create();
    Sounds.push_back(sound);
    sound->Load(path.c_str());
    EXPECT_FALSE(sound->IsLoaded());
    EXPECT_EQ(sound->GetBuffer(), nullptr);
  }
  EXPECT_TRUE(Load(Tone(10), "small.wav")->IsLoaded());
}

} // namespace

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
std::uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// The peak resident size starts again from the present one.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

} // namespace

// A long sound is held once while it loads, by the 3D sounds' loader and the
// plain sounds' one alike: the peak above what the process held before stays
// under one and a half times its samples, and the buffer holds them all.
TEST_F(ZSound3DTest, ALongSoundIsHeldOnceWhileItLoads) {
  WhWaveSpec spec = Tone(2u << 20); // 4 MB of mono 16-bit samples
  spec.Frequency = 0.0;             // noise: every piece differs
  const std::vector<std::uint8_t> image = WhMakeWave(spec);
  const std::string path = Folder.Write("long.wav", std::vector<unsigned char>(image.begin(), image.end()));
  const std::uint64_t bytes = std::uint64_t(spec.Frames) * 2;
  struct Loader {
    const char* Name;
    IDirectSoundBuffer* (*Load)(const std::string&, ZSoundResource**);
  } loaders[] = {
      {"3D sound", [](const std::string& p, ZSoundResource** out) {
         ZSound3D* s = ZSound3D::Create();
         s->Load(p.c_str());
         *out = s;
         return s->GetBuffer();
       }},
      {"sound", [](const std::string& p, ZSoundResource** out) {
         ZSound* s = ZSound::Create();
         s->Load(p.c_str());
         *out = s;
         return s->GetBuffer();
       }},
  };
  for (const Loader& l : loaders) {
    SCOPED_TRACE(l.Name);
    ASSERT_TRUE(ResetPeak());
    const std::uint64_t before = StatusBytes("VmRSS");
    ZSoundResource* sound = nullptr;
    IDirectSoundBuffer* buffer = l.Load(path, &sound);
    const std::uint64_t peak = StatusBytes("VmHWM");
    ASSERT_NE(buffer, nullptr);
    ASSERT_GT(before, 0u);
    EXPECT_LT(static_cast<double>(peak - before), 1.5 * static_cast<double>(bytes));
    void *part1 = nullptr, *part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(bytes1, bytes);
    EXPECT_EQ(std::memcmp(part1, image.data() + 44, bytes1), 0);
    buffer->Unlock(part1, 0, part2, 0);
    sound->Release();
  }
}
