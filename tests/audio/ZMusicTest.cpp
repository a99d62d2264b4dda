// Streamed music. Most cases run without the streaming thread on the manual
// device: the test mixes frames (which signals the buffer's notifications) and
// runs the thread's pass itself, with no waits. The last cases run the real
// thread, one on SDL's dummy audio output in real time.
#include "audio/ZMusic.h"
#include "tests/audio/ZAudioTestDevice.h"

#include "platform/WhDirectSoundBuffer.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr DWORD kHalfFrames = ZMusic::HalfSize / 4; // stereo 16-bit

std::vector<std::uint8_t> Ogg(std::size_t frames, int channels = 2) {
  WhOggSpec spec;
  spec.Frames = frames;
  spec.Channels = channels;
  spec.Glide = true; // no two stretches alike
  return WhMakeOgg(spec);
}

class ZMusicTest : public ZAudioTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZAudioTest::SetUp());
    ZMusic::SetManualStreaming(true);
    ZMusic::SetWaitTime(0);
  }
  void TearDown() override {
    ZMusic::DestroyAll();
    ZMusic::SetManualStreaming(false);
    ZMusic::SetWaitTime(10);
    ZMusic::EnableMusic(true);
    ZAudioTest::TearDown();
  }
  std::string Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    WhWriteFuzzSeed("music", name, std::string(bytes.begin(), bytes.end()));
    return Folder.Write(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }
  // The bytes of the buffer between the two offsets.
  static std::vector<std::uint8_t> Ring(ZMusic& music, DWORD from, DWORD bytes) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    std::vector<std::uint8_t> out;
    if (music.GetBuffer()->Lock(from, bytes, &p1, &b1, &p2, &b2, 0) != DS_OK) return out;
    out.assign(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + b1);
    music.GetBuffer()->Unlock(p1, 0, p2, 0);
    return out;
  }
  static std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    for (std::size_t i = 0; i < n && from + i < v.size(); ++i) out[i] = v[from + i];
    return out;
  }
  // Plays one half's worth of frames and runs the streaming pass.
  void PlayHalf() {
    Render(kHalfFrames);
    ZMusic::RefillAll();
  }
};

TEST_F(ZMusicTest, TheRingHoldsWhatTheDecoderGivesAndLoopsSeamlessly) {
  const std::vector<std::uint8_t> stream = Ogg(200000); // 800,000 bytes: over one half, under two
  const std::vector<std::uint8_t> pcm = WhDecodeOgg(stream);
  ASSERT_EQ(pcm.size(), 800000u);
  ZMusic* music = ZMusic::Create(Write("loop.ogg", stream).c_str());
  EXPECT_EQ(ZMusic::GetStreamCount(), 1);
  music->Play(true);
  ASSERT_TRUE(music->IsPlaying());
  EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), Slice(pcm, 0, ZMusic::HalfSize));
  Render(1); // playing starts at offset 0: the second half is free
  ZMusic::RefillAll();
  // The second half: the rest of the piece and, without a gap, its start again.
  std::vector<std::uint8_t> second = Slice(pcm, ZMusic::HalfSize, 300000);
  const std::vector<std::uint8_t> again = Slice(pcm, 0, 200000);
  second.insert(second.end(), again.begin(), again.end());
  EXPECT_EQ(Ring(*music, ZMusic::HalfSize, ZMusic::HalfSize), second);
  PlayHalf(); // the second half started: the first one is refilled
  EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), Slice(pcm, 200000, ZMusic::HalfSize));
  EXPECT_TRUE(music->IsPlaying());
}

TEST_F(ZMusicTest, AShortPieceEndsAfterItsHalfAndPlaysAgain) {
  const std::vector<std::uint8_t> stream = Ogg(44100, 1); // 88,200 bytes of mono
  ZMusic* music = ZMusic::Create(Write("short.ogg", stream).c_str());
  music->Play(false);
  ASSERT_TRUE(music->IsPlaying());
  const std::vector<std::uint8_t> pcm = WhDecodeOgg(stream);
  std::vector<std::uint8_t> padded = Slice(pcm, 0, ZMusic::HalfSize); // silence after the music
  EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), padded);
  const DWORD monoHalf = ZMusic::HalfSize / 2;
  EXPECT_GT(Rms(Render(44100)).Left, 1000.0);
  EXPECT_EQ(Rms(Render(monoHalf - 44100 - 10)).Left, 0.0);
  ZMusic::RefillAll();
  EXPECT_TRUE(music->IsPlaying());
  Render(20); // past the half: the stop event fires
  ZMusic::RefillAll();
  EXPECT_FALSE(music->IsPlaying());
  EXPECT_EQ(music->GetBuffer(), nullptr);
  music->Play(false);
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), padded);
}

// A piece that stopped, at its end or by Stop, plays again from its start: the
// whole piece, mixed exactly as the first time.
TEST_F(ZMusicTest, APieceThatStoppedPlaysAgainInFull) {
  // Mixes in steps of the output's period, one streaming pass after each, until
  // the piece stops or the frames run out.
  const auto playThrough = [this](ZMusic& music, DWORD frames) {
    std::vector<std::int16_t> mix;
    for (DWORD done = 0; done < frames && music.IsPlaying(); done += 1024) {
      const std::vector<std::int16_t> step = Render(1024);
      mix.insert(mix.end(), step.begin(), step.end());
      ZMusic::RefillAll();
    }
    return mix;
  };
  // The first frame where two mixes differ, or -1 when they are the same.
  const auto firstDifference = [](const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) -> long {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
      if (i >= a.size() || i >= b.size() || a[i] != b[i]) return static_cast<long>(i / 2);
    return -1;
  };
  const struct {
    const char* name;
    std::size_t frames;
    int channels;
  } pieces[] = {{"mono.ogg", 60000, 1},       // under one half: the end is written with the start
                {"stereo.ogg", 200000, 2}};   // the end in the second half
  for (const auto& piece : pieces) {
    SCOPED_TRACE(piece.name);
    const std::vector<std::uint8_t> bytes = Ogg(piece.frames, piece.channels);
    ZMusic* music = ZMusic::Create(Write(piece.name, bytes).c_str());
    music->Play(false);
    const std::vector<std::int16_t> first = playThrough(*music, 4 * kHalfFrames);
    ASSERT_FALSE(music->IsPlaying());
    // The whole piece was heard: its last period is not silent.
    ASSERT_GE(first.size() / 2, piece.frames);
    const std::vector<std::int16_t> last(first.begin() + 2 * (piece.frames - 1024), first.begin() + 2 * piece.frames);
    EXPECT_GT(Rms(last).Left, 1000.0);
    Render(5000); // the stopped piece stays silent a while
    music->Play(false);
    EXPECT_EQ(firstDifference(playThrough(*music, 4 * kHalfFrames), first), -1) << "of " << first.size() / 2;
    // Stopped in the first half, in the second, and played again.
    for (const DWORD stopAt : {kHalfFrames / 2, kHalfFrames * 3 / 2}) {
      music->Play(false);
      playThrough(*music, stopAt);
      music->Stop();
      EXPECT_FALSE(music->IsPlaying());
      music->Play(false);
      EXPECT_EQ(firstDifference(playThrough(*music, 4 * kHalfFrames), first), -1) << "stopped at " << stopAt;
    }
    delete music;
  }
}

TEST_F(ZMusicTest, APieceEndingAtAHalfStillStops) {
  const std::vector<std::uint8_t> stream = Ogg(kHalfFrames); // exactly 500,000 bytes
  ZMusic* music = ZMusic::Create(Write("half.ogg", stream).c_str());
  music->Play(false);
  for (int i = 0; i < 6 && music->IsPlaying(); ++i) PlayHalf();
  EXPECT_FALSE(music->IsPlaying());
}

TEST_F(ZMusicTest, TheMusicSwitchAndTheVolume) {
  ZMusic* a = ZMusic::Create(Write("a.ogg", Ogg(50000)).c_str());
  ZMusic* b = ZMusic::Create(Write("b.ogg", Ogg(50000)).c_str());
  a->SetVolume(-300);
  a->Play(true);
  b->Play(true);
  ZMusic::EnableMusic(false);
  LONG va = 0, vb = 0;
  a->GetBuffer()->GetVolume(&va);
  b->GetBuffer()->GetVolume(&vb);
  EXPECT_EQ(va, -10000);
  EXPECT_EQ(vb, -10000);
  b->SetVolume(-700); // stored while music is off
  b->GetBuffer()->GetVolume(&vb);
  EXPECT_EQ(vb, -10000);
  ZMusic::EnableMusic(true);
  a->GetBuffer()->GetVolume(&va);
  b->GetBuffer()->GetVolume(&vb);
  EXPECT_EQ(va, -300);
  EXPECT_EQ(vb, -700);
  EXPECT_EQ(ZMusic::GetStreamCount(), 2);
}

TEST_F(ZMusicTest, BadFilesStayClosedOrEndInBoundedTime) {
  std::vector<std::uint8_t> truncated = Ogg(200000);
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> corrupt = Ogg(200000);
  for (std::size_t i = corrupt.size() / 3; i < corrupt.size(); i += 97) corrupt[i] ^= 0x5A;
  const std::vector<std::uint8_t> garbage(5000, 0x4F);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"truncated.ogg", truncated}, {"corrupt.ogg", corrupt}, {"garbage.ogg", garbage},
               {"empty.ogg", Ogg(0)}, {"nothing.ogg", {}}};
  for (const Case& c : cases) {
    // Looping, every pass returns (what still decodes plays on); once, the piece ends.
    ZMusic* music = ZMusic::Create(Write(c.name, c.bytes).c_str());
    music->Play(true);
    for (int i = 0; i < 6 && music->IsPlaying(); ++i) PlayHalf();
    music->Stop();
    music->Play(false);
    for (int i = 0; i < 12 && music->IsPlaying(); ++i) PlayHalf();
    EXPECT_FALSE(music->IsPlaying()) << c.name;
    delete music;
  }
  ZMusic* missing = ZMusic::Create(Folder.File("missing.ogg").c_str());
  missing->Play(true);
  EXPECT_FALSE(missing->IsPlaying());
}

TEST_F(ZMusicTest, WhileSoundIsOffNothingOpens) {
  Services.Enabled_b = false;
  ZMusic* music = ZMusic::Create(Write("a.ogg", Ogg(50000)).c_str());
  music->Play(true);
  EXPECT_FALSE(music->IsPlaying());
  music->SetVolume(-100);
  EXPECT_EQ(music->GetVolume(), -100);
}

TEST_F(ZMusicTest, TheLastObjectEndsTheThreadAndANewOneStartsAnother) {
  ZMusic::SetManualStreaming(false);
  ZMusic::SetWaitTime(10);
  const std::string path = Write("loop.ogg", Ogg(200000));
  for (int generation = 0; generation < 2; ++generation) {
    ZMusic* music = ZMusic::Create(path.c_str());
    music->Play(true);
    Render(1);
    // The thread writes the second half on its own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::uint8_t> second;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard<std::recursive_mutex> hold(ZMusic::StreamLock());
        second = Ring(*music, ZMusic::HalfSize, 4);
      }
      if (second != std::vector<std::uint8_t>(4, 0)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(second, std::vector<std::uint8_t>(4, 0)) << generation;
    delete music; // joins the thread
    EXPECT_EQ(ZMusic::GetStreamCount(), 0);
  }
}

// On SDL's dummy output in real time: a piece of 0.5 s, padded to one half
// (about 2.8 s), then stopped. The output plays no faster than real time; how
// much later than 2.8 s the stop comes is the scheduler's affair (where the
// stop falls is the manual cases' concern), so the wait is only a safety net.
TEST(ZMusicOutput, AShortPieceEndsOnTheDummyOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  IDirectSound* device = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  ZAudioTestServices services;
  services.Device_p = device;
  const ZSoundServices* previous = ZSoundServices::Set(&services);
  WhTempFolder folder;
  WhOggSpec spec;
  spec.Frames = 22050;
  const std::vector<std::uint8_t> bytes = WhMakeOgg(spec);
  const std::string path = folder.Write("short.ogg", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  ZMusic* music = ZMusic::Create(path.c_str());
  music->Play(false);
  EXPECT_TRUE(music->IsPlaying());
  const auto start = std::chrono::steady_clock::now();
  while (music->IsPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(music->IsPlaying());
  EXPECT_GT(seconds, 2.0);
  delete music;
  ZSoundServices::Set(previous);
  device->Release();
}

} // namespace
