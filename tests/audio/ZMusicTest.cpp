// Streamed music. Most cases run without the streaming thread on the manual
// device: the test mixes frames (which signals the buffer's notifications) and
// runs the thread's pass itself, with no waits. The last cases run the real
// thread, one on SDL's dummy audio output in real time.
#include "audio/ZMusic.h"
#include "tests/audio/ZAudioTestDevice.h"

#include "platform/WhDirectSoundBuffer.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// A chained file: the first link's stream, then the second's.
std::vector<std::uint8_t> Chain(const WhOggSpec& first, const WhOggSpec& second) {
  std::vector<std::uint8_t> stream = WhMakeOgg(first);
  const std::vector<std::uint8_t> tail = WhMakeOgg(second);
  stream.insert(stream.end(), tail.begin(), tail.end());
  return stream;
}

// The pitch (rising zero crossings of the left channel, in Hz) and the RMS
// level of each 0.1 s window of a mix.
struct WhMixPitches {
  std::vector<double> Hz;
  std::vector<double> Level;
};
WhMixPitches WhPitchRuns(const std::vector<std::int16_t>& mix, DWORD rate) {
  WhMixPitches out;
  const std::size_t window = rate / 10;
  for (std::size_t from = 0; from + window <= mix.size() / 2; from += window) {
    std::size_t ups = 0;
    double sum = 0.0;
    for (std::size_t f = from; f < from + window; ++f) {
      if (f > from) ups += mix[2 * (f - 1)] < 0 && mix[2 * f] >= 0 ? 1 : 0;
      sum += static_cast<double>(mix[2 * f]) * mix[2 * f];
    }
    out.Hz.push_back(static_cast<double>(ups) * rate / static_cast<double>(window));
    out.Level.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return out;
}

class ZMusicTest : public ZAudioTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZAudioTest::SetUp());
    ZMusic::SetManualStreaming(true);
    ZMusic::SetWaitTime(0);
  }
  void TearDown() override {
    ZMusic::SetPassHook(nullptr, nullptr);
    Services.Device_p->WhSetMixHook(nullptr, nullptr);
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
    if (music.GetBuffer() == nullptr || music.GetBuffer()->Lock(from, bytes, &p1, &b1, &p2, &b2, 0) != DS_OK) return out;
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
  // Mixes in steps of the output's period, one streaming pass after each, until
  // the piece stops or the frames run out.
  std::vector<std::int16_t> PlayThrough(ZMusic& music, DWORD frames) {
    std::vector<std::int16_t> mix;
    for (DWORD done = 0; done < frames && music.IsPlaying(); done += 1024) {
      const std::vector<std::int16_t> step = Render(1024);
      mix.insert(mix.end(), step.begin(), step.end());
      ZMusic::RefillAll();
    }
    return mix;
  }
  // PlayThrough, then what follows the stop.
  std::vector<std::int16_t> PlayToTheEnd(ZMusic& music, DWORD frames) {
    std::vector<std::int16_t> mix = PlayThrough(music, frames);
    const std::vector<std::int16_t> after = Render(4096);
    mix.insert(mix.end(), after.begin(), after.end());
    return mix;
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
    const std::vector<std::int16_t> first = PlayThrough(*music, 4 * kHalfFrames);
    ASSERT_FALSE(music->IsPlaying());
    // The whole piece was heard: its last period is not silent.
    ASSERT_GE(first.size() / 2, piece.frames);
    const std::vector<std::int16_t> last(first.begin() + 2 * (piece.frames - 1024), first.begin() + 2 * piece.frames);
    EXPECT_GT(Rms(last).Left, 1000.0);
    Render(5000); // the stopped piece stays silent a while
    music->Play(false);
    EXPECT_EQ(firstDifference(PlayThrough(*music, 4 * kHalfFrames), first), -1) << "of " << first.size() / 2;
    // Stopped in the first half, in the second, and played again.
    for (const DWORD stopAt : {kHalfFrames / 2, kHalfFrames * 3 / 2}) {
      music->Play(false);
      PlayThrough(*music, stopAt);
      music->Stop();
      EXPECT_FALSE(music->IsPlaying());
      music->Play(false);
      EXPECT_EQ(firstDifference(PlayThrough(*music, 4 * kHalfFrames), first), -1) << "stopped at " << stopAt;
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

// A looping piece far shorter than a half, down to one sample frame: every pass
// fills its half with the piece over and over, sample for sample, yet rewinds
// the stream only a few times.
TEST_F(ZMusicTest, AShortLoopFillsItsHalvesWithFewRewinds) {
  const struct {
    const char* name;
    std::size_t frames;
    int channels;
  } pieces[] = {{"one.ogg", 1, 2}, {"tick.ogg", 777, 1}};
  for (const auto& piece : pieces) {
    SCOPED_TRACE(piece.name);
    const std::vector<std::uint8_t> stream = Ogg(piece.frames, piece.channels);
    const std::vector<std::uint8_t> pcm = WhDecodeOgg(stream);
    ASSERT_EQ(pcm.size(), piece.frames * piece.channels * 2);
    // What three halves of the ring hold, the piece repeated from its start.
    std::vector<std::uint8_t> repeated(3 * ZMusic::HalfSize);
    for (std::size_t i = 0; i < repeated.size(); ++i) repeated[i] = pcm[i % pcm.size()];
    ZMusic* music = ZMusic::Create(Write(piece.name, stream).c_str());
    music->Play(true);
    EXPECT_LE(music->GetRewindCount(), 4u);
    EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), Slice(repeated, 0, ZMusic::HalfSize));
    Render(1);
    ZMusic::RefillAll();
    EXPECT_EQ(Ring(*music, ZMusic::HalfSize, ZMusic::HalfSize), Slice(repeated, ZMusic::HalfSize, ZMusic::HalfSize));
    Render(ZMusic::HalfSize / (2 * piece.channels)); // into the second half
    ZMusic::RefillAll();
    EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), Slice(repeated, 2 * ZMusic::HalfSize, ZMusic::HalfSize));
    EXPECT_LE(music->GetRewindCount(), 12u);
    music->SetVolume(-100);
    EXPECT_TRUE(music->IsPlaying());
    delete music;
  }
}

// A piece longer than a half ends in either half: the mix is the piece sample
// for sample, then silence; nothing of the half before comes back while the
// stop is noticed.
TEST_F(ZMusicTest, AfterThePiecesLastSampleOnlySilence) {
  for (const std::size_t frames : {std::size_t{200000}, std::size_t{300000}}) {
    SCOPED_TRACE(frames);
    const std::vector<std::uint8_t> stream = Ogg(frames);
    const std::vector<std::uint8_t> pcm = WhDecodeOgg(stream);
    ASSERT_EQ(pcm.size(), frames * 4);
    ZMusic* music = ZMusic::Create(Write("long.ogg", stream).c_str());
    music->Play(false);
    const std::vector<std::int16_t> mix =
        PlayToTheEnd(*music, 4 * kHalfFrames);
    EXPECT_FALSE(music->IsPlaying());
    ASSERT_GT(mix.size(), 2 * frames);
    long wrong = -1;
    for (std::size_t i = 0; i < mix.size() && wrong < 0; ++i) {
      const std::int16_t want = i < 2 * frames ? static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8)) : 0;
      if (mix[i] != want) wrong = static_cast<long>(i / 2);
    }
    EXPECT_EQ(wrong, -1) << "the piece has " << frames << " frames";
    delete music;
  }
}

// A chained file whose second link has another channel count and rate: each
// link is heard at its own pitch and for its own length, the second right
// after the first; looping, the links take turns in their own formats.
TEST_F(ZMusicTest, EachLinkOfAChainedFilePlaysInItsOwnFormat) {
  // Sign changes from negative to not negative per second of the left channel.
  const auto pitch = [](const std::vector<std::int16_t>& mix, std::size_t from, std::size_t to) {
    std::size_t ups = 0;
    for (std::size_t f = from + 1; f < to; ++f) ups += mix[2 * (f - 1)] < 0 && mix[2 * f] >= 0 ? 1 : 0;
    return static_cast<double>(ups) * Rate / static_cast<double>(to - from);
  };
  // A stereo 44,100 Hz link at 441 Hz, then 2 s of a mono 22,050 Hz one at 300 Hz.
  const auto chain = [](std::size_t firstFrames) {
    WhOggSpec first;
    first.Frames = firstFrames;
    first.Frequency = 441.0;
    WhOggSpec second;
    second.Channels = 1;
    second.Rate = 22050;
    second.Frames = 2 * 22050;
    second.Frequency = 300.0;
    second.Serial = 2;
    return Chain(first, second);
  };
  const std::size_t linkFrames = 2 * 44100;
  for (const std::size_t firstFrames : {linkFrames, 2 * linkFrames}) { // its end in the first half, in the second
    SCOPED_TRACE(firstFrames);
    ZMusic* music = ZMusic::Create(Write("chained.ogg", chain(firstFrames)).c_str());
    music->Play(false);
    const std::vector<std::int16_t> mix = PlayToTheEnd(*music, 8 * kHalfFrames);
    EXPECT_FALSE(music->IsPlaying());
    // Where the music is heard: from the first frame to the last one above a whisper.
    std::size_t begin = mix.size() / 2, end = 0;
    for (std::size_t f = 0; f < mix.size() / 2; ++f) {
      if (std::abs(mix[2 * f]) > 200) {
        begin = std::min(begin, f);
        end = f + 1;
      }
    }
    ASSERT_LT(begin, end);
    EXPECT_LT(begin, 100u);
    // Both links, with at most 50 ms between them.
    EXPECT_GE(end - begin, firstFrames + linkFrames - 200);
    EXPECT_LE(end - begin, firstFrames + linkFrames + 2205);
    ASSERT_GE(end, linkFrames + 4410);
    EXPECT_NEAR(pitch(mix, begin + 4410, begin + firstFrames - 4410), 441.0, 5.0);
    EXPECT_NEAR(pitch(mix, end - linkFrames + 4410, end - 4410), 300.0, 5.0);
    delete music;
  }
  ZMusic* music = ZMusic::Create(Write("chained.ogg", chain(linkFrames)).c_str());
  music->Play(true);
  const std::vector<std::int16_t> mix = PlayThrough(*music, 4 * linkFrames);
  EXPECT_TRUE(music->IsPlaying());
  ASSERT_GE(mix.size(), 2 * 4 * linkFrames);
  for (std::size_t turn = 0; turn < 4; ++turn) // the middle of each link's turn
    EXPECT_NEAR(pitch(mix, turn * linkFrames + 22050, turn * linkFrames + 66150), turn % 2 == 0 ? 441.0 : 300.0,
                5.0)
        << "turn " << turn;
}

// A looping chained file played again once the buffer has switched to the
// second link's format: the piece starts over in the first link's format, and
// from then on the links take turns without a fall into silence.
TEST_F(ZMusicTest, PlayAgainAfterALinkSwitchStartsOverInTheFirstLinksFormat) {
  WhOggSpec first; // 330 Hz, 8,000 Hz mono, 1.5 s
  first.Channels = 1;
  first.Rate = 8000;
  first.Frames = 12000;
  first.Frequency = 330.0;
  WhOggSpec second; // 550 Hz, 48,000 Hz stereo, 1.5 s
  second.Rate = 48000;
  second.Frames = 72000;
  second.Frequency = 550.0;
  second.Serial = 2;
  ZMusic* music = ZMusic::Create(Write("switch.ogg", Chain(first, second)).c_str());
  music->Play(true);
  PlayThrough(*music, 2 * Rate); // half a second into the second link
  const WhMixPitches before = WhPitchRuns(Render(Rate / 4), Rate);
  ASSERT_NEAR(before.Hz.back(), 550.0, 15.0);
  music->Play(true);
  const std::vector<std::int16_t> mix = PlayThrough(*music, 12 * Rate);
  ASSERT_TRUE(music->IsPlaying());
  // Pitch and level in windows of 0.1 s: what was queued of the second link,
  // then the first link from its start at its own pitch, the second, and so on.
  const WhMixPitches runs = WhPitchRuns(mix, Rate);
  std::size_t silent = 0, at330 = 0, at550 = 0, firstAt330 = runs.Hz.size();
  for (std::size_t w = 0; w < runs.Hz.size(); ++w) {
    if (runs.Level[w] < 1000.0) ++silent;
    if (std::abs(runs.Hz[w] - 330.0) < 15.0) {
      ++at330;
      firstAt330 = std::min(firstAt330, w);
    }
    if (std::abs(runs.Hz[w] - 550.0) < 15.0) ++at550;
  }
  EXPECT_LE(silent, 2u) << "of " << runs.Hz.size() << " windows";
  EXPECT_LE(firstAt330, 12u); // once the second link's last queued second has played
  EXPECT_GE(at330, 40u);      // about half of what follows
  EXPECT_GE(at550, 40u);
  delete music;
}

// Bytes the process has read from files so far.
std::uint64_t BytesRead() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return 0;
  unsigned long long rchar = 0;
  const int got = std::fscanf(io, "rchar: %llu", &rchar);
  std::fclose(io);
  return got == 1 ? rchar : 0;
}

// A file of 20,000 short links (about 56 MB): opening it reads and keeps the
// first link's headers only, so Play and the first half read about what that
// half decodes from, not the file; the links then play one after the other.
TEST_F(ZMusicTest, AFileOfTwentyThousandLinksOpensByItsFirstLinks) {
  WhOggSpec spec;
  spec.Channels = 1;
  spec.Rate = 8000;
  spec.Frames = 800;
  const std::vector<std::uint8_t> link = WhMakeOgg(spec);
  const std::vector<std::uint8_t> linkPcm = WhDecodeOgg(link);
  ASSERT_EQ(linkPcm.size(), 1600u);
  const std::vector<std::uint8_t> chain = WhRepeatOggLink(link, 20000);
  const std::string path = Folder.Write("links.ogg", std::vector<unsigned char>(chain.begin(), chain.end()));
  ZMusic* music = ZMusic::Create(path.c_str());
  const std::uint64_t before = BytesRead();
  ASSERT_GT(before, 0u) << "no /proc/self/io";
  music->Play(true); // with the first pass: the first half written
  const std::uint64_t read = BytesRead() - before;
  ASSERT_TRUE(music->IsPlaying());
  // The half takes 313 links' samples, about 1.1 MB of the file.
  EXPECT_LT(read, 4u * 1024 * 1024) << "of " << chain.size();
  // The links one after the other, across the halves.
  std::vector<std::uint8_t> repeated(2 * ZMusic::HalfSize);
  for (std::size_t i = 0; i < repeated.size(); ++i) repeated[i] = linkPcm[i % linkPcm.size()];
  EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), Slice(repeated, 0, ZMusic::HalfSize));
  Render(64); // playing starts at offset 0: the second half is free
  ZMusic::RefillAll();
  EXPECT_EQ(Ring(*music, ZMusic::HalfSize, ZMusic::HalfSize), Slice(repeated, ZMusic::HalfSize, ZMusic::HalfSize));
  EXPECT_LT(BytesRead() - before, 8u * 1024 * 1024);
  delete music;
}

// A chained file whose first link is a single audio page: the first play
// begins with it, before the second link, as every later play does.
TEST_F(ZMusicTest, AChainedFilesShortFirstLinkIsHeardOnTheFirstPlay) {
  WhOggSpec first;
  first.Frames = 2048;
  first.Frequency = 441.0;
  first.Amplitude = 0.6;
  WhOggSpec second;
  second.Frames = 44100;
  second.Frequency = 300.0;
  second.Amplitude = 0.2;
  second.Serial = 2;
  const std::string path = Write("short-first.ogg", Chain(first, second));
  // The loudest sample among the first link's frames (from the first heard
  // one), and how many frames are heard in all, on the file's first play.
  const auto play = [&] {
    ZMusic* music = ZMusic::Create(path.c_str());
    music->Play(false);
    const std::vector<std::int16_t> mix = PlayToTheEnd(*music, 8 * kHalfFrames);
    delete music;
    std::size_t begin = mix.size() / 2, end = 0;
    for (std::size_t f = 0; f < mix.size() / 2; ++f) {
      if (std::abs(mix[2 * f]) > 200) {
        begin = std::min(begin, f);
        end = f + 1;
      }
    }
    int loudest = 0;
    for (std::size_t f = begin; f < begin + 1500 && f < mix.size() / 2; ++f) loudest = std::max(loudest, std::abs(static_cast<int>(mix[2 * f])));
    return std::make_pair(loudest, end > begin ? end - begin : 0);
  };
  const auto [loudest, heard] = play();
  EXPECT_GT(loudest, 16000); // the first link's level, above all the second can reach
  EXPECT_GE(heard, 2048u + 44100u - 200u);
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
    // The thread writes the first half and starts the buffer, then writes the
    // second half on its own once playing begins (the bound is a safety net).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (DWORD status = 0; (status & DSBSTATUS_PLAYING) == 0 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::recursive_mutex> hold(ZMusic::StreamLock());
      if (IDirectSoundBuffer* buffer = music->GetBuffer()) buffer->GetStatus(&status); // made by the first pass
    }
    Render(1);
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

// Holds a party (the streaming thread in a pass, or a pull in its mix) where
// its hook is called, once asked (after letting that many calls through): the
// hook tells the test it is there and waits for the test to let it go on. A
// call that waited for the holder would keep the test from letting go: the
// hook gives up after a long bound, and says so.
struct Gate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool HoldNext_b = false;
  int Skip = 0;
  bool Inside_b = false;
  bool Released_b = false;
  bool GaveUp_b = false;
  static void Hook(void* context) {
    Gate* gate = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> hold(gate->Lock);
    if (!gate->HoldNext_b) return;
    if (gate->Skip > 0) {
      --gate->Skip;
      return;
    }
    gate->HoldNext_b = false;
    gate->Inside_b = true;
    gate->Changed.notify_all();
    if (!gate->Changed.wait_for(hold, std::chrono::seconds(30), [gate] { return gate->Released_b; }))
      gate->GaveUp_b = true;
    gate->Inside_b = false;
  }
  void HoldNext(int skip = 0) {
    std::lock_guard<std::mutex> hold(Lock);
    HoldNext_b = true;
    Skip = skip;
    Released_b = false;
  }
  void WaitInside() {
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, [this] { return Inside_b; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(Lock);
    Released_b = true;
    Changed.notify_all();
  }
  bool GaveUp() {
    std::lock_guard<std::mutex> hold(Lock);
    return GaveUp_b;
  }
};

// With the real thread held inside a pass (before it decodes) and a pull held
// inside its mix, every music call returns, and what it asked holds once the
// pass goes on: the volume and the switch are on the buffer at once; a Play on
// the open stream drops what the held pass decodes from the old position, so
// the next half written is the piece from its start; a Stop closes at once and
// a Play then opens the piece anew, which the held pass of the closed stream
// does not touch.
TEST_F(ZMusicTest, CallsDuringAPassInFlightNeitherWaitForItNorLoseToIt) {
  ZMusic::SetManualStreaming(false);
  ZMusic::SetWaitTime(10);
  Gate pass;
  ZMusic::SetPassHook(&Gate::Hook, &pass);
  const std::vector<std::uint8_t> stream = Ogg(200000); // 800,000 bytes
  const std::vector<std::uint8_t> pcm = WhDecodeOgg(stream);
  ZMusic* music = ZMusic::Create(Write("loop.ogg", stream).c_str());
  ZMusic* other = ZMusic::Create(Write("other.ogg", Ogg(50000)).c_str());
  const auto volume = [&] {
    LONG v = 1;
    music->GetBuffer()->GetVolume(&v);
    return v;
  };
  // Waits for the thread's work (the bound is a safety net).
  const auto waitFor = [](const auto& done) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !done() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  const auto playing = [&] {
    DWORD status = 0;
    std::lock_guard<std::recursive_mutex> hold(ZMusic::StreamLock());
    return music->GetBuffer() != nullptr && music->GetBuffer()->GetStatus(&status) == DS_OK &&
           (status & DSBSTATUS_PLAYING) != 0;
  };
  // A half of the ring once a pass has written it over the silence of a new buffer.
  const auto halfOnceWritten = [&](DWORD offset) {
    const std::vector<std::uint8_t> silence(ZMusic::HalfSize, 0);
    std::vector<std::uint8_t> half = silence;
    waitFor([&] {
      std::lock_guard<std::recursive_mutex> hold(ZMusic::StreamLock());
      half = Ring(*music, offset, ZMusic::HalfSize);
      return !half.empty() && half != silence;
    });
    return half;
  };

  pass.HoldNext(1); // the first pass writes half 0 and starts the buffer; the next one is held
  music->Play(true);
  pass.WaitInside(); // it would decode from offset 500,000 of the piece
  ASSERT_TRUE(playing());
  EXPECT_EQ(Ring(*music, 0, ZMusic::HalfSize), Slice(pcm, 0, ZMusic::HalfSize));
  Gate mix;
  mix.HoldNext();
  Services.Device_p->WhSetMixHook(&Gate::Hook, &mix);
  std::vector<std::int16_t> heldOut(256 * 2);
  std::thread pull([&] { Services.Device_p->WhRender(heldOut.data(), 256); });
  mix.WaitInside();
  music->SetVolume(-700);
  EXPECT_EQ(volume(), -700);
  ZMusic::EnableMusic(false);
  EXPECT_EQ(volume(), DSBVOLUME_MIN);
  ZMusic::EnableMusic(true);
  EXPECT_EQ(volume(), -700);
  other->Play(false);
  EXPECT_TRUE(other->IsPlaying());
  other->Stop();
  EXPECT_FALSE(other->IsPlaying());
  music->Play(true); // the start again
  mix.Release();
  pull.join();
  pass.Release();
  EXPECT_FALSE(pass.GaveUp());
  EXPECT_FALSE(mix.GaveUp());
  Render(1); // playing reaches offset 0 (again): half 1 is free
  EXPECT_EQ(halfOnceWritten(ZMusic::HalfSize), Slice(pcm, 0, ZMusic::HalfSize)); // not pcm from offset 500,000 on
  EXPECT_TRUE(music->IsPlaying());

  pass.HoldNext();
  pass.WaitInside();
  music->Stop();
  EXPECT_FALSE(music->IsPlaying());
  EXPECT_EQ(music->GetBuffer(), nullptr);
  music->Play(false); // opens the file only: the held thread opens the stream and makes the buffer
  ASSERT_TRUE(music->IsPlaying());
  EXPECT_EQ(music->GetBuffer(), nullptr);
  pass.Release();
  EXPECT_FALSE(pass.GaveUp());
  EXPECT_EQ(halfOnceWritten(0), Slice(pcm, 0, ZMusic::HalfSize));
  EXPECT_EQ(volume(), -700);
  ASSERT_TRUE(waitFor(playing));
  Render(1);
  EXPECT_EQ(halfOnceWritten(ZMusic::HalfSize), Slice(pcm, ZMusic::HalfSize, ZMusic::HalfSize)); // the rest, then silence
  EXPECT_TRUE(music->IsPlaying());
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
