// Plain sound effects on the manual device: the header, the buffer, levels and
// the setters, checked on the mixed frames.
#include "audio/ZSound.h"
#include "tests/audio/ZAudioTestDevice.h"

#include "core/ZVector3.h"

#include <cstring>

namespace {

// A full-scale-0.5 sine of 441 Hz at 44,100 Hz: RMS 0.5 x 32767 / sqrt(2).
constexpr double kToneRms = 0.5 * 32767.0 / 1.4142135623730951;

// The default of 44,100 frames is one second at this rate, so a 4,410-frame render stays well
// inside the tone and its RMS is not lowered by trailing silence.
WhWaveSpec Tone(int channels = 1, std::size_t frames = 44100) {
  WhWaveSpec s;
  s.Channels = channels;
  s.Rate = 44100;
  s.Frames = frames;
  return s;
}

// Each test registers the sounds it makes in Sounds, and teardown releases them, so a test that
// stops early at a failed ASSERT still gives them back.
class ZSoundTest : public ZAudioTest {
protected:
  // The result of loading is not checked here, so tests of failed loads can use this too; look at
  // GetBuffer() to learn whether a buffer exists. Each call rewrites the same tone.wav.
  ZSound* Load(const WhWaveSpec& spec) {
    ZSound* sound = ZSound::Create();
    sound->Load(WriteWave("tone.wav", spec).c_str());
    Sounds.push_back(sound);
    return sound;
  }
  void TearDown() override {
    // Sounds go first, while the base fixture is still set up.
    for (ZSound* s : Sounds) s->Release();
    ZAudioTest::TearDown();
  }
  // One entry stands for one Release(), so a clone needs its own entry and no sound may be added
  // twice.
  std::vector<ZSound*> Sounds;
};

TEST_F(ZSoundTest, HeaderFieldsMakeTheBufferFormat) {
  struct Case {
    int channels, rate, blockAlign, bits;
    WORD wantChannels;
    DWORD wantAverage;
  } cases[] = {
      {2, 44100, 4, 16, 2, 176400},
      {6, 44100, 4, 16, 2, 176400}, // more than 1 channel: stereo
      {1, 22050, 1, 8, 1, 22050},
  };
  for (const Case& c : cases) {
    // All other bytes stay 0, including the chunk tags, and ParseHeader is still expected to
    // succeed.
    std::vector<std::uint8_t> h(ZSound::HeaderSize, 0);
    // Writes the low n bytes of v in little-endian order: 44100 (0xAC44) in 4 bytes becomes 44 AC
    // 00 00.
    auto put = [&](int at, std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The byte rate at offset 28 is left at 0, so the expected average has to come from rate times
    // block align: 44100 x 4 = 176400.
    put(22, c.channels, 2);
    put(24, c.rate, 4);
    put(32, c.blockAlign, 2);
    put(34, c.bits, 2);
    put(40, 1000, 4);
    ZWaveHeader header;
    ASSERT_TRUE(ZSound::ParseHeader(h.data(), &header));
    EXPECT_EQ(header.DataSize, 1000u);
    WAVEFORMATEX f;
    ZSound::MakeFormat(header, &f);
    EXPECT_EQ(f.nChannels, c.wantChannels) << c.channels;
    EXPECT_EQ(f.nAvgBytesPerSec, c.wantAverage) << c.channels;
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  }
}

TEST_F(ZSoundTest, LevelsFollowVolumeAndPan) {
  // Volume and pan are in hundredths of a decibel: -600 gives 10^(-600/2000) = 0.501187, and a pan
  // of 1000 lowers the left side by 10 dB to 0.316228. At -10000 a channel is expected to be
  // silent.
  struct Case {
    LONG volume, pan;
    double left, right; // expected gains
  } cases[] = {
      {0, 0, 1.0, 1.0},
      {-600, 0, 0.501187, 0.501187},
      {-10000, 0, 0.0, 0.0},
      {0, -10000, 1.0, 0.0},
      {0, 1000, 0.316228, 1.0},
      {0, 10000, 0.0, 1.0},
  };
  ZSound* sound = Load(Tone());
  ASSERT_NE(sound->GetBuffer(), nullptr);
  for (const Case& c : cases) {
    EXPECT_TRUE(sound->SetVolume(c.volume));
    EXPECT_TRUE(sound->SetPan(c.pan));
    EXPECT_TRUE(sound->Play());
    const ZChannelLevels level = Rms(Render(4410));
    EXPECT_NEAR(level.Left, kToneRms * c.left, 60.0) << c.volume << " " << c.pan;
    EXPECT_NEAR(level.Right, kToneRms * c.right, 60.0) << c.volume << " " << c.pan;
  }
}

TEST_F(ZSoundTest, PlayRestartsStopSilencesAndDoubledFrequencyEndsEarly) {
  ZSound* sound = Load(Tone(1, 4410)); // 100 ms
  ASSERT_TRUE(sound->Play());
  Render(3000);
  // Without the restart only 1,410 frames would be left, and 4,000 rendered frames would reach
  // about 0.59 of the tone's RMS, below the 0.9 limit.
  EXPECT_TRUE(sound->Play()); // from the start again: 4410 frames left
  EXPECT_GT(Rms(Render(4000)).Left, kToneRms * 0.9);
  EXPECT_TRUE(sound->Stop());
  // 410 frames of the tone were still unplayed, so this silence comes from Stop() and not from the
  // end of the samples.
  EXPECT_EQ(Rms(Render(400)).Left, 0.0);
  EXPECT_TRUE(sound->Stop()); // not playing: nothing to do

  // Twice the sample rate uses up 4,410 samples in 2,205 output frames, which the 2,206-frame
  // render just covers.
  EXPECT_TRUE(sound->SetFrequency(88200));
  sound->Play();
  EXPECT_GT(Rms(Render(2206)).Left, kToneRms * 0.9);
  EXPECT_EQ(Rms(Render(400)).Left, 0.0); // half the frames took all the samples
}

TEST_F(ZSoundTest, AClonePlaysAtFullVolumeOnSharedSamples) {
  ZSound* sound = Load(Tone());
  // Muted before cloning, so the clone's volume of 0 shows that the setting is not carried over.
  sound->SetVolume(-10000);
  ZSound* clone = static_cast<ZSound*>(sound->Clone());
  Sounds.push_back(clone);
  EXPECT_TRUE(clone->IsLoaded());
  EXPECT_EQ(clone->GetName(), sound->GetName());
  EXPECT_EQ(clone->GetDataSize(), sound->GetDataSize());
  EXPECT_EQ(clone->GetVolume(), 0);
  sound->Play();
  clone->Play();
  EXPECT_NEAR(Rms(Render(4410)).Left, kToneRms, 60.0); // only the clone is heard
}

TEST_F(ZSoundTest, SetPositionFailsWithoutThreeDControl) {
  ZSound* sound = Load(Tone());
  // The refused call must also leave the sound audible at its normal level, which the render below
  // checks.
  EXPECT_FALSE(sound->SetPosition(ZVector3(1.0f, 2.0f, 3.0f)));
  sound->Play();
  EXPECT_NEAR(Rms(Render(4410)).Right, kToneRms, 60.0);
}

TEST_F(ZSoundTest, BadFilesLeaveTheSoundSilent) {
  // Missing file: loaded, no buffer; the setters report as the sound says.
  ZSound* missing = ZSound::Create();
  Sounds.push_back(missing);
  missing->Load(Folder.File("none.wav").c_str());
  EXPECT_TRUE(missing->IsLoaded());
  EXPECT_EQ(missing->GetBuffer(), nullptr);
  EXPECT_TRUE(missing->Play());
  EXPECT_TRUE(missing->Stop());
  EXPECT_TRUE(missing->SetVolume(-100));
  EXPECT_FALSE(missing->SetPan(100));
  EXPECT_FALSE(missing->SetFrequency(100));

  // A data size past the end of the file: the box, and no buffer is made.
  std::vector<std::uint8_t> bytes = WhMakeWave(Tone(1, 100));
  // Bytes 40 to 43 hold the little-endian data size, which becomes 0x7FFFFFFF, far more than the
  // 100 frames in the file.
  bytes[40] = 0xFF;
  bytes[41] = 0xFF;
  bytes[42] = 0xFF;
  bytes[43] = 0x7F;
  ZSound* shortFile = ZSound::Create();
  Sounds.push_back(shortFile);
  testing::internal::CaptureStderr();
  shortFile->Load(Folder.Write("short.wav", std::vector<unsigned char>(bytes.begin(), bytes.end())).c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error - DS - Reading Data"), std::string::npos);
  EXPECT_EQ(shortFile->GetBuffer(), nullptr);

  // A format the device refuses (12 bits) prints its console line; a header alone
  // (no data) gives a zero-sized buffer the device refuses as a parameter.
  WhWaveSpec twelve = Tone(1, 100);
  std::vector<std::uint8_t> odd = WhMakeWave(twelve);
  odd[34] = 12;
  ZSound* badFormat = ZSound::Create();
  Sounds.push_back(badFormat);
  badFormat->Load(Folder.Write("odd.wav", std::vector<unsigned char>(odd.begin(), odd.end())).c_str());
  EXPECT_EQ(badFormat->GetBuffer(), nullptr);
  ZSound* empty = Load(Tone(1, 0));
  EXPECT_EQ(empty->GetBuffer(), nullptr);
  // The whole list is compared in order, so it also proves that the missing and the short file
  // added no console line.
  EXPECT_EQ(Services.Lines, (std::vector<std::string>{"Error - DS - CreateSoundBuffer - DSERR_BADFORMAT",
                                                      "Error - DS - CreateSoundBuffer - DSERR_INVALIDPARAM"}));
  WhWriteFuzzSeed("wave", "short.wav", std::string(bytes.begin(), bytes.end()));
  WhWriteFuzzSeed("wave", "odd.wav", std::string(odd.begin(), odd.end()));
}

TEST_F(ZSoundTest, WhileSoundIsOffNothingTouchesTheDevice) {
  // Has to be cleared before Load(), which would otherwise create a buffer.
  Services.Enabled_b = false;
  ZSound* sound = Load(Tone());
  EXPECT_TRUE(sound->IsLoaded());
  EXPECT_EQ(sound->GetBuffer(), nullptr);
  EXPECT_TRUE(sound->Play());
  // Succeeds here, whereas the missing file with sound on makes SetPan fail: the off state is
  // reported as success even without a buffer.
  EXPECT_TRUE(sound->SetPan(100));
  EXPECT_TRUE(sound->SetPosition(ZVector3()));
  EXPECT_TRUE(sound->SetVolume(-300));
  // The volume is remembered although there is no buffer to apply it to.
  EXPECT_EQ(sound->GetVolume(), -300);
}

} // namespace
