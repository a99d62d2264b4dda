// The video decoder, the player's timing and events, its window sink and the
// player driven by a real message loop. The clips are made here with FFmpeg's
// own encoders: solid-colour pictures at 10 a second in an AVI file.
#include "platform/WhVideoPlayer.h"
#include "platform/WhClock.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhVideoDecoder.h"
#include "platform/WhVideoFrameSink.h"
#include "platform/WhVideoWindowSink.h"
#include "platform/WhWindow.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhVideoClipFixture.h"

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class OffscreenVideo : public ::testing::Environment {
public:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override {
    WhResetWindowSystem();
    SDL_Quit();
  }
};
const auto* const kVideo = ::testing::AddGlobalTestEnvironment(new OffscreenVideo);

using Rgb = WhClipRgb;
const std::vector<Rgb>& kColours = WhClipColours();

const AVCodec* FixtureEncoder() { return WhVideoClipEncoder(); }

std::string WriteClip(const std::string& path, int count, int fps = 10, int w = 32, int h = 32, int zeroFrom = -1,
                      const std::vector<int>& stampsMs = {}) {
  WhVideoClipSpec spec;
  spec.Count = count;
  spec.Fps = fps;
  spec.Width = w;
  spec.Height = h;
  spec.ZeroFrom = zeroFrom;
  spec.StampsMs = stampsMs;
  return WhWriteVideoClip(path, spec);
}

bool Near(const unsigned char* px, const Rgb& want, int tolerance = 14) {
  return std::abs(px[0] - want.R) <= tolerance && std::abs(px[1] - want.G) <= tolerance &&
         std::abs(px[2] - want.B) <= tolerance;
}

const unsigned char* Centre(const WhVideoFrame& f) {
  return f.Rgba.data() + (static_cast<size_t>(f.Height / 2) * f.Width + f.Width / 2) * 4;
}

// Remembers every picture it is shown, with the clock reading at that moment.
class RecordingSink : public WhVideoFrameSink {
public:
  struct Shown {
    int Index;
    DWORD AtMs;
    unsigned char Centre[4];
    LONGLONG DueUs; // the picture's time as the decoder gave it
  };
  void ShowFrame(const WhVideoFrame& frame) override {
    Shown s{frame.Index, timeGetTime(), {}, frame.TimeUs};
    std::copy(Centre(frame), Centre(frame) + 4, s.Centre);
    Frames.push_back(s);
  }
  std::vector<Shown> Frames;
};

// How VideoTest::PlayOut drives a player.
struct Drive {
  DWORD StepCostMs = 0;                      // clock time a step costs besides the wait the player asks for
  int Steps = 0;                             // steps to take; 0: to the end of the clip (bounded)
  std::function<void()> AfterStep = nullptr; // called after each step's Advance, before the clock moves
};

class VideoTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (FixtureEncoder() == nullptr) GTEST_SKIP() << "this libavcodec has neither an MJPEG nor an MPEG-4 encoder";
    ClipPath = Temp.File("Clip.avi");
    ClipBytes = WriteClip(ClipPath, 10);
    ASSERT_FALSE(ClipBytes.empty());
    WhWriteFuzzSeed("video", "clip.avi", ClipBytes);
  }

  // Drives the player by its own answers: each step advances it, then moves
  // the clock by the wait it asked for and the step's cost, until nothing more
  // is due or the steps are taken. Returns the steps taken.
  int PlayOut(WhVideoPlayer& player, WhManualClock& clock, const Drive& drive = {}) {
    const int bound = drive.Steps > 0 ? drive.Steps : 2000;
    for (int i = 0; i < bound; ++i) {
      const DWORD wait = player.Advance();
      if (drive.AfterStep) drive.AfterStep();
      if (wait == WhVideoNoneDue) return i + 1;
      clock.AdvanceMilliseconds(wait + drive.StepCostMs);
    }
    if (drive.Steps == 0) ADD_FAILURE() << "playback did not end";
    return bound;
  }

  // Shows the clip at path through sink: renders it, runs the player and plays it out.
  ::testing::AssertionResult PlayClip(WhVideoPlayer& player, RecordingSink& sink, WhManualClock& clock,
                                      const std::string& path, const Drive& drive = {}) {
    player.SetFrameSink(&sink);
    if (!player.RenderFile(path.c_str())) return ::testing::AssertionFailure() << "RenderFile refused " << path;
    if (!player.Run()) return ::testing::AssertionFailure() << "Run failed";
    PlayOut(player, clock, drive);
    return ::testing::AssertionSuccess();
  }

  // Steps the player while it says the next picture is due at once (one decode
  // a step); returns the steps taken.
  int CatchUp(WhVideoPlayer& player) {
    int steps = 1;
    while (player.Advance() == 0 && steps < 100)
      ++steps;
    return steps;
  }

  std::vector<LONG> TakeEvents(WhVideoPlayer& player, std::vector<LONG_PTR>* params = nullptr) {
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (player.GetEvent(&code, &p1, &p2)) {
      codes.push_back(code);
      if (params != nullptr) params->push_back(p1);
      player.FreeEventParams(code, p1, p2);
    }
    return codes;
  }

  WhTempFolder Temp;
  std::string ClipPath;
  std::string ClipBytes;
  WhDebugCapture Debug; // keeps the decoder's complaints about bad clips out of the test output
};

// ---------------------------------------------------------------------------
// Decoder

TEST_F(VideoTest, DecoderGivesEveryPictureWithItsColourAndTime) {
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    WhVideoDecoder d;
    // File names go through the path helper: other case and backslashes find it.
    ASSERT_TRUE(fromMemory ? d.OpenMemory(reinterpret_cast<const unsigned char*>(ClipBytes.data()), ClipBytes.size())
                           : d.OpenFile((Temp.Path() + "\\CLIP.AVI").c_str()))
        << d.ErrorText();
    EXPECT_EQ(d.VideoWidth(), 32);
    EXPECT_EQ(d.VideoHeight(), 32);
    WhVideoFrame f;
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(d.DecodeFrame(f), WhVideoDecoder::Status::Frame) << "picture " << i << ": " << d.ErrorText();
      EXPECT_EQ(f.Index, i);
      EXPECT_EQ(f.TimeUs, i * 100000LL);
      EXPECT_EQ(f.DurationUs, 100000LL);
      ASSERT_EQ(f.Width, 32);
      ASSERT_EQ(f.Height, 32);
      ASSERT_EQ(f.Rgba.size(), 32u * 32u * 4u);
      const unsigned char* c = Centre(f);
      EXPECT_TRUE(Near(c, kColours[static_cast<size_t>(i)]))
          << "picture " << i << " is " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
      EXPECT_EQ(c[3], 255);
      EXPECT_TRUE(Near(f.Rgba.data(), kColours[static_cast<size_t>(i)])) << "corner of picture " << i;
    }
    EXPECT_EQ(d.DecodeFrame(f), WhVideoDecoder::Status::End);
    EXPECT_EQ(d.DecodeFrame(f), WhVideoDecoder::Status::End);
    EXPECT_EQ(d.FramesDecoded(), 10);
  }
}

// Whatever the bytes, opening fails or decoding ends within a bounded number of
// calls with pictures of the clip's size; nothing crashes, nothing hangs.
TEST_F(VideoTest, DecoderTurnsBadInputIntoCleanFailures) {
  std::mt19937 gen(12345);
  std::string noise(4096, '\0');
  for (char& ch : noise)
    ch = static_cast<char>(gen() & 0xFF);
  std::string riffNoise = ClipBytes.substr(0, 64) + noise; // a real AVI header followed by noise
  // A sound file: a container FFmpeg reads, but without a video stream.
  std::string wav = std::string("RIFF") + std::string("\x24\x08\0\0", 4) + "WAVEfmt " +
                    std::string("\x10\0\0\0\x01\0\x01\0", 8) + std::string("\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 12) +
                    "data" + std::string("\0\x08\0\0", 4) + std::string(2048, '\0');

  struct Case {
    std::string Name;
    std::string Bytes;
    bool MustFail;
  };
  std::vector<Case> cases = {{"empty", "", true},
                             {"noise", noise, true},
                             {"text", "just some text\n", true},
                             {"wav", wav, true},
                             {"avi_noise", riffNoise, false}};
  for (size_t cut : {size_t(8), size_t(64), size_t(200), ClipBytes.size() / 4, ClipBytes.size() / 2,
                     ClipBytes.size() * 3 / 4, ClipBytes.size() - 10})
    cases.push_back({"cut_" + std::to_string(cut), ClipBytes.substr(0, cut), cut <= 64});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WhWriteFuzzSeed("video", c.Name, c.Bytes);
    WhVideoDecoder d;
    const bool opened = d.OpenMemory(reinterpret_cast<const unsigned char*>(c.Bytes.data()), c.Bytes.size());
    if (!opened) {
      EXPECT_FALSE(d.ErrorText().empty());
      EXPECT_FALSE(d.IsOpen());
      continue;
    }
    EXPECT_FALSE(c.MustFail) << "opened";
    WhVideoFrame f;
    WhVideoDecoder::Status s = WhVideoDecoder::Status::Frame;
    int frames = 0;
    for (int i = 0; i < 50 && s == WhVideoDecoder::Status::Frame; ++i) {
      s = d.DecodeFrame(f);
      if (s != WhVideoDecoder::Status::Frame) break;
      ++frames;
      EXPECT_EQ(f.Width, 32);
      EXPECT_EQ(f.Height, 32);
      EXPECT_EQ(f.Rgba.size(), static_cast<size_t>(f.Width) * f.Height * 4);
    }
    EXPECT_NE(s, WhVideoDecoder::Status::Frame) << "decoding did not end";
    EXPECT_LE(frames, 10);
  }

  // The same through a file, and a file that is not there.
  WhVideoDecoder d;
  EXPECT_FALSE(d.OpenFile(Temp.File("missing.avi").c_str()));
  EXPECT_FALSE(d.ErrorText().empty());
  EXPECT_FALSE(d.OpenFile(Temp.Write("noise.avi", noise).c_str()));
  WhVideoFrame f;
  EXPECT_EQ(d.DecodeFrame(f), WhVideoDecoder::Status::Error);
}

// A stream whose pictures stop decoding part way ends in an error after the good ones.
TEST_F(VideoTest, DecoderEndsWithAnErrorWhenTheStreamBreaksOff) {
  const std::string bytes = WriteClip(Temp.File("broken.avi"), WhVideoMaxBadPackets + 20, 10, 32, 32, 5);
  ASSERT_FALSE(bytes.empty());
  WhWriteFuzzSeed("video", "broken.avi", bytes);
  WhVideoDecoder d;
  ASSERT_TRUE(d.OpenMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << d.ErrorText();
  WhVideoFrame f;
  int frames = 0;
  WhVideoDecoder::Status s;
  while ((s = d.DecodeFrame(f)) == WhVideoDecoder::Status::Frame && frames < 100)
    ++frames;
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(s, WhVideoDecoder::Status::Error);
  EXPECT_LT(d.ErrorCode(), 0);
  EXPECT_EQ(d.DecodeFrame(f), WhVideoDecoder::Status::Error);
}

// ---------------------------------------------------------------------------
// Player: timing and events, without a window

TEST_F(VideoTest, PlayerShowsPictureNAtNTimes100MsAndCompletes) {
  WhManualClock clock;
  clock.Now = 5'000'000'000LL;
  WhScopedClock use(&clock);
  RecordingSink sink;
  WhVideoPlayer player;
  player.SetFrameSink(&sink);
  ASSERT_TRUE(player.RenderFile(ClipPath.c_str()));
  LONG w = 0, h = 0;
  ASSERT_TRUE(player.GetVideoWidth(&w));
  ASSERT_TRUE(player.GetVideoHeight(&h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_TRUE(sink.Frames.empty()) << "nothing is shown before the graph runs";

  ASSERT_TRUE(player.Run());
  EXPECT_EQ(player.GetState(), WhVideoState::Running);
  std::vector<DWORD> completeAt;
  PlayOut(player, clock, {.AfterStep = [&] {
            if (!TakeEvents(player).empty()) completeAt.push_back(timeGetTime());
          }});
  ASSERT_EQ(sink.Frames.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(sink.Frames[static_cast<size_t>(i)].Index, i);
    EXPECT_EQ(sink.Frames[static_cast<size_t>(i)].AtMs, 5000u + 100u * static_cast<DWORD>(i));
    EXPECT_TRUE(Near(sink.Frames[static_cast<size_t>(i)].Centre, kColours[static_cast<size_t>(i)]));
  }
  ASSERT_EQ(completeAt.size(), 1u);
  EXPECT_EQ(completeAt[0], 6000u);
  EXPECT_EQ(player.Advance(), WhVideoNoneDue);
  EXPECT_TRUE(TakeEvents(player).empty()) << "EC_COMPLETE is raised once";
}

// Pictures keep their own time stamps: a clip with a gap and one whose rate
// changes play their real length, each picture at its stamp.
TEST_F(VideoTest, PicturesAreShownAtTheirOwnTimeStamps) {
  const std::vector<std::vector<int>> clips = {
      {0, 100, 200, 300, 2500, 2600, 2700, 3100},          // a gap of 2.2 s
      {0, 40, 80, 120, 520, 920, 1320, 1360, 1400, 3000}}; // 25, then 2.5, then 25 a second, then one long one
  for (const std::vector<int>& stamps : clips) {
    SCOPED_TRACE(stamps.back());
    const std::string path = Temp.File("stamped.mkv");
    const std::string bytes = WriteClip(path, 0, 25, 32, 32, -1, stamps);
    ASSERT_FALSE(bytes.empty());
    WhWriteFuzzSeed("video", "stamped_" + std::to_string(stamps.back()) + ".mkv", bytes);

    WhVideoDecoder d;
    ASSERT_TRUE(d.OpenFile(path.c_str())) << d.ErrorText();
    WhVideoFrame f;
    for (size_t i = 0; i < stamps.size(); ++i) {
      ASSERT_EQ(d.DecodePicture(f), WhVideoDecoder::Status::Frame) << d.ErrorText();
      EXPECT_EQ(f.TimeUs, stamps[i] * 1000LL) << "picture " << i;
      EXPECT_EQ(f.Width, 32);
      ASSERT_NE(f.Coded, nullptr);
      if (i % 3 == 0) { // converted or not, each picture is its own
        ASSERT_TRUE(d.ConvertFrame(f)) << d.ErrorText();
        EXPECT_EQ(f.Coded, nullptr);
        ASSERT_EQ(f.Rgba.size(), 32u * 32u * 4u);
        EXPECT_TRUE(Near(Centre(f), kColours[i % kColours.size()])) << "picture " << i;
      }
    }
    EXPECT_EQ(d.DecodePicture(f), WhVideoDecoder::Status::End);

    WhManualClock clock;
    WhScopedClock use(&clock);
    RecordingSink sink;
    WhVideoPlayer player;
    ASSERT_TRUE(PlayClip(player, sink, clock, path));
    ASSERT_EQ(sink.Frames.size(), stamps.size());
    for (size_t i = 0; i < stamps.size(); ++i) {
      EXPECT_EQ(sink.Frames[i].AtMs, static_cast<DWORD>(stamps[i])) << "picture " << i;
      EXPECT_TRUE(Near(sink.Frames[i].Centre, kColours[i % kColours.size()])) << "picture " << i;
    }
    // Over after the last picture's own time, within one picture.
    EXPECT_GE(clock.Now, stamps.back() * 1'000'000LL);
    EXPECT_LE(clock.Now, (stamps.back() + 100) * 1'000'000LL);
    EXPECT_EQ(TakeEvents(player), std::vector<LONG>{EC_COMPLETE});
  }
}

TEST_F(VideoTest, PlayerEventsCarryCompletionStatus) {
  WhManualClock clock;
  WhScopedClock use(&clock);
  WhVideoPlayer player;
  RecordingSink sink;
  ASSERT_TRUE(PlayClip(player, sink, clock, ClipPath));
  std::vector<LONG_PTR> params;
  EXPECT_EQ(TakeEvents(player, &params), std::vector<LONG>{EC_COMPLETE});
  EXPECT_EQ(params, std::vector<LONG_PTR>{0});

  // A clip that breaks off: its good pictures, then EC_ERRORABORT and EC_COMPLETE with the error.
  const std::string broken = Temp.File("broken.avi");
  ASSERT_FALSE(WriteClip(broken, WhVideoMaxBadPackets + 20, 10, 32, 32, 5).empty());
  WhVideoPlayer second;
  RecordingSink sink2;
  const LONGLONG start = clock.Now;
  ASSERT_TRUE(PlayClip(second, sink2, clock, broken));
  params.clear();
  EXPECT_EQ(TakeEvents(second, &params), (std::vector<LONG>{EC_ERRORABORT, EC_COMPLETE}));
  ASSERT_EQ(params.size(), 2u);
  EXPECT_LT(params[0], 0);
  EXPECT_EQ(params[1], params[0]);
  EXPECT_EQ(sink2.Frames.size(), 5u);
  EXPECT_EQ(clock.Now - start, 500'000'000LL) << "the last good picture stays up for its time";
}

TEST_F(VideoTest, PlayerPausesStopsAndCatchesUp) {
  WhManualClock clock;
  WhScopedClock use(&clock);
  RecordingSink sink;
  WhVideoPlayer player;
  player.SetFrameSink(&sink);
  ASSERT_TRUE(player.RenderFile(ClipPath.c_str()));

  // Pause from stopped shows the first picture and holds it.
  ASSERT_TRUE(player.Pause());
  EXPECT_EQ(player.GetState(), WhVideoState::Paused);
  ASSERT_EQ(sink.Frames.size(), 1u);
  EXPECT_EQ(sink.Frames[0].Index, 0);
  clock.AdvanceMilliseconds(5000);
  EXPECT_EQ(player.Advance(), WhVideoNoneDue);
  EXPECT_EQ(sink.Frames.size(), 1u);

  // Run: picture 1 comes 100 ms later, not at once.
  ASSERT_TRUE(player.Run());
  EXPECT_EQ(player.Advance(), 100u);
  clock.AdvanceMilliseconds(250);
  CatchUp(player);
  ASSERT_EQ(sink.Frames.back().Index, 2);

  // Paused 1 s and stopped 2 s: neither counts as playing time.
  const size_t shownBeforePause = sink.Frames.size();
  ASSERT_TRUE(player.Pause());
  clock.AdvanceMilliseconds(1000);
  EXPECT_EQ(player.Advance(), WhVideoNoneDue);
  ASSERT_TRUE(player.Stop());
  EXPECT_EQ(player.GetState(), WhVideoState::Stopped);
  clock.AdvanceMilliseconds(2000);
  EXPECT_EQ(player.Advance(), WhVideoNoneDue);
  EXPECT_EQ(sink.Frames.size(), shownBeforePause + 1) << "pausing redraws the picture, stopping shows nothing new";
  EXPECT_TRUE(TakeEvents(player).empty());

  ASSERT_TRUE(player.Run());
  EXPECT_EQ(player.Advance(), 50u) << "picture 3 is due 300 ms into the clip";

  // Far behind: one picture is decoded per step (0: call again at once) and
  // only the picture now due is shown, the ones in between are dropped.
  clock.AdvanceMilliseconds(500); // clip time 750 ms
  EXPECT_EQ(CatchUp(player), 5) << "pictures 3 to 7, one a step";
  EXPECT_EQ(sink.Frames.back().Index, 7);
  EXPECT_TRUE(Near(sink.Frames.back().Centre, kColours[7]));
  EXPECT_EQ(sink.Frames[sink.Frames.size() - 2].Index, 2);

  // Hidden: nothing is shown, the clip still ends.
  ASSERT_TRUE(player.SetVisible(false));
  const size_t shownBeforeHide = sink.Frames.size();
  PlayOut(player, clock);
  EXPECT_EQ(sink.Frames.size(), shownBeforeHide);
  EXPECT_EQ(TakeEvents(player), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(VideoTest, PlayerRefusesWhatItCannotPlay) {
  const std::string noise = Temp.Write("noise.avi", std::string(3000, '\x5a'));
  // Playlists that name other files (the clip itself): nested resources are never opened.
  const std::string hls =
      Temp.Write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" + ClipPath +
                                  "\n#EXTINF:1.0,\nfile:" + ClipPath + "\n#EXT-X-ENDLIST\n");
  const std::string concat = Temp.Write("list.ffconcat", "ffconcat version 1.0\nfile Clip.avi\n");
  for (const std::string& file :
       {Temp.File("missing.avi"), noise, ClipPath.substr(0, ClipPath.size() - 1), hls, concat}) {
    SCOPED_TRACE(file);
    WhVideoPlayer player;
    EXPECT_FALSE(player.RenderFile(file.c_str()));
    EXPECT_FALSE(player.Run());
    EXPECT_FALSE(player.Pause());
    EXPECT_FALSE(player.Stop());
    LONG w = 0;
    EXPECT_FALSE(player.GetVideoWidth(&w));
    EXPECT_EQ(player.Advance(), WhVideoNoneDue);
    EXPECT_TRUE(TakeEvents(player).empty());
  }
  // A concat list naming the clip beside it, read from its folder: not followed.
  {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(Temp.Path());
    WhVideoPlayer player;
    EXPECT_FALSE(player.RenderFile("list.ffconcat"));
    std::filesystem::current_path(previous);
  }
  // Not a file name for FFmpeg to interpret: protocols are not reached.
  WhVideoPlayer player;
  EXPECT_FALSE(player.RenderFile(("file:" + ClipPath).c_str()));
  EXPECT_TRUE(player.RenderFile(ClipPath.c_str()));
  EXPECT_FALSE(player.RenderFile(ClipPath.c_str())) << "one clip per player";
}

// A clip larger than the player takes is refused at once, with its size and the limit in the message.
TEST_F(VideoTest, PlayerRefusesAClipAboveTheLargestSizeSayingWhy) {
  const std::string tall = Temp.File("tall.avi");
  ASSERT_FALSE(WriteClip(tall, 2, 10, 16, WhVideoMaxDimension + 16).empty());
  Debug.Clear();
  WhVideoPlayer player;
  EXPECT_FALSE(player.RenderFile(tall.c_str()));
  const std::string said = Debug.Text();
  EXPECT_NE(said.find("16 x " + std::to_string(WhVideoMaxDimension + 16)), std::string::npos) << said;
  EXPECT_NE(said.find("larger than the largest clip played"), std::string::npos) << said;
}

// Truncated clips play what they hold and then complete, in bounded time.
TEST_F(VideoTest, PlayerEndsTruncatedClips) {
  WhManualClock clock;
  WhScopedClock use(&clock);
  for (size_t cut : {ClipBytes.size() / 3, ClipBytes.size() / 2, ClipBytes.size() - 200, ClipBytes.size() - 10}) {
    SCOPED_TRACE(cut);
    const std::string path = Temp.Write("cut.avi", ClipBytes.substr(0, cut));
    RecordingSink sink;
    WhVideoPlayer player;
    player.SetFrameSink(&sink);
    if (!player.RenderFile(path.c_str())) continue;
    const LONGLONG start = clock.Now;
    ASSERT_TRUE(player.Run());
    PlayOut(player, clock);
    const std::vector<LONG> events = TakeEvents(player);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), EC_COMPLETE);
    EXPECT_LE(sink.Frames.size(), 10u);
    EXPECT_LE(clock.Now - start, 1'000'000'000LL);
  }
}

// Stamps that jump by more than a picture may wait (an hour forward in a
// joined MPEG-TS file or in a Matroska cluster, or back to the start in a file
// joined to itself) are a break: the picture after it is due one interval
// after the one before, the pictures after it keep their own spacing, and the
// clip plays about as long as one of the same picture count.
TEST_F(VideoTest, AJumpInTimeStampsIsABreakAndThePicturesKeepTheirSpacing) {
  std::vector<int> first, later;
  for (int i = 0; i < 10; ++i) {
    first.push_back(100 * i);
    later.push_back(3'600'000 + 100 * i);
  }
  auto piece = [&](const std::string& name, const std::vector<int>& stamps, const std::string& container) {
    WhVideoClipSpec spec;
    spec.Fps = 10;
    spec.StampsMs = stamps;
    spec.Container = container;
    return WhWriteVideoClip(Temp.File(name), spec);
  };
  const std::string tsFirst = piece("first.ts", first, "mpegts");
  const std::string tsLater = piece("later.ts", later, "mpegts");
  std::vector<int> jumped = first;
  jumped.insert(jumped.end(), later.begin(), later.end());
  const std::string mkv = piece("jumped.mkv", jumped, "");
  if (tsFirst.empty() || tsLater.empty()) GTEST_SKIP() << "this libavcodec has no MPEG-4 encoder";
  ASSERT_FALSE(mkv.empty());
  const struct {
    const char* Name;
    std::string Bytes;
  } clips[] = {{"forward.ts", tsFirst + tsLater}, {"back.ts", tsFirst + tsFirst}, {"forward.mkv", mkv}};
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.Name);
    const std::string path = Temp.Write(clip.Name, clip.Bytes);
    WhWriteFuzzSeed("video", std::string("jump_") + clip.Name, clip.Bytes);

    WhVideoDecoder d;
    ASSERT_TRUE(d.OpenFile(path.c_str())) << d.ErrorText();
    WhVideoFrame f;
    std::vector<LONGLONG> due;
    while (d.DecodePicture(f) == WhVideoDecoder::Status::Frame && due.size() < 100)
      due.push_back(f.TimeUs);
    ASSERT_EQ(due.size(), 20u) << d.ErrorText();
    std::vector<LONGLONG> steps;
    for (size_t i = 1; i < due.size(); ++i)
      steps.push_back(due[i] - due[i - 1]);
    EXPECT_EQ(steps, std::vector<LONGLONG>(19, 100'000));

    WhManualClock clock;
    WhScopedClock use(&clock);
    RecordingSink sink;
    WhVideoPlayer player;
    ASSERT_TRUE(PlayClip(player, sink, clock, path));
    EXPECT_EQ(TakeEvents(player), std::vector<LONG>{EC_COMPLETE});
    ASSERT_FALSE(sink.Frames.empty());
    std::vector<LONGLONG> shownDue;
    for (const RecordingSink::Shown& s : sink.Frames)
      shownDue.push_back(s.DueUs);
    EXPECT_EQ(shownDue, due) << "every picture is shown, each at the time the decoder gives";
    // 20 pictures at 10 a second: 2 s of playing time.
    const double ratio = static_cast<double>(sink.Frames.back().DueUs + 100'000) / 2'000'000.0;
    EXPECT_GE(ratio, 0.75);
    EXPECT_LE(ratio, 1.33);
  }
}

// The time code of each listed Matroska cluster (by its number from 0) set to
// 0, in its own width (the cluster's checksum is left stale, which readers
// ignore); the number of clusters changed.
int ZeroClusterTimes(std::string& mkv, const std::vector<int>& clusters) {
  int changed = 0, index = -1;
  const std::string clusterId = "\x1F\x43\xB6\x75";
  for (size_t at = mkv.find(clusterId); at != std::string::npos; at = mkv.find(clusterId, at + 4)) {
    // The cluster's size (a variable-length number), then its time code element (0xE7).
    size_t p = at + 4;
    const auto first = static_cast<unsigned char>(mkv[p]);
    int length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
    p += static_cast<size_t>(length);
    if (p + 6 < mkv.size() && static_cast<unsigned char>(mkv[p]) == 0xBF) p += 6; // the cluster's CRC-32 element
    if (p + 2 >= mkv.size() || static_cast<unsigned char>(mkv[p]) != 0xE7) continue;
    const size_t bytes = static_cast<unsigned char>(mkv[p + 1]) & 0x7F;
    if (bytes == 0 || bytes > 8 || p + 2 + bytes > mkv.size()) continue;
    if (std::find(clusters.begin(), clusters.end(), ++index) == clusters.end()) continue;
    for (size_t k = 0; k < bytes; ++k) mkv[p + 2 + k] = 0;
    ++changed;
  }
  return changed;
}

// An 8 s clip at 25 a second in clusters of under a second, in which some
// clusters' time codes are set to 0 (damaged): each such stretch steps back
// and then returns to the clip's own timeline, and the clip plays about its
// length, not the steps' length more.
TEST_F(VideoTest, AStretchOfStampsThatStepsBackAndReturnsPlaysTheClipsLength) {
  WhVideoClipSpec spec;
  spec.Fps = 25;
  for (int ms = 0; ms < 8000; ms += 40) spec.StampsMs.push_back(ms);
  spec.ClusterMs = 1000;
  const std::string clean = WhWriteVideoClip(Temp.File("clusters.mkv"), spec);
  ASSERT_FALSE(clean.empty());
  const struct {
    const char* Name;
    std::vector<int> Clusters;
  } clips[] = {{"one_back.mkv", {5}}, {"four_back.mkv", {2, 4, 6, 8}}};
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.Name);
    std::string bytes = clean;
    ASSERT_EQ(ZeroClusterTimes(bytes, clip.Clusters), static_cast<int>(clip.Clusters.size()));
    WhWriteFuzzSeed("video", std::string("return_") + clip.Name, bytes);
    WhManualClock clock;
    WhScopedClock use(&clock);
    RecordingSink sink;
    WhVideoPlayer player;
    ASSERT_TRUE(PlayClip(player, sink, clock, Temp.Write(clip.Name, bytes)));
    EXPECT_EQ(TakeEvents(player), std::vector<LONG>{EC_COMPLETE});
    ASSERT_EQ(sink.Frames.size(), 200u);
    const double ratio = static_cast<double>(sink.Frames.back().DueUs + 40'000) / 8'000'000.0;
    EXPECT_GE(ratio, 0.75);
    EXPECT_LE(ratio, 1.33);
  }
}

// Behind its clip, the player decodes one picture a step and shows one only
// when the picture up has been up WhVideoLateShowUs: by time, however many
// pictures that skips. Here a 100-a-second clip starts 1 s behind and each
// step costs 4 ms of the clock, so it catches up over about 170 pictures.
TEST_F(VideoTest, BehindThePlayerSkipsLatePicturesByTime) {
  const std::string path = Temp.File("fast.avi");
  ASSERT_FALSE(WriteClip(path, 300, 100, 16, 16).empty());
  WhManualClock clock;
  WhScopedClock use(&clock);
  RecordingSink sink;
  WhVideoPlayer player;
  player.SetFrameSink(&sink);
  ASSERT_TRUE(player.RenderFile(path.c_str()));
  ASSERT_TRUE(player.Run());
  ASSERT_EQ(sink.Frames.size(), 1u);
  clock.AdvanceMilliseconds(1000);
  PlayOut(player, clock, {.StepCostMs = 4});
  EXPECT_EQ(TakeEvents(player), std::vector<LONG>{EC_COMPLETE});

  // A late picture is one shown when the next was due already. Past the jump,
  // no two pictures are further apart than the hold and a step; late ones
  // are at least the hold apart.
  std::vector<DWORD> gaps, lateGaps;
  size_t late = 0;
  DWORD lastLateAt = 0;
  for (size_t i = 1; i < sink.Frames.size(); ++i) {
    const RecordingSink::Shown& s = sink.Frames[i];
    if (i > 1) gaps.push_back(s.AtMs - sink.Frames[i - 1].AtMs);
    if (static_cast<LONGLONG>(s.AtMs) * 1000 < s.DueUs + 10'000) continue;
    if (late++ > 0) lateGaps.push_back(s.AtMs - lastLateAt);
    lastLateAt = s.AtMs;
  }
  ASSERT_FALSE(gaps.empty());
  EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), WhVideoLateShowUs / 1000 + 4);
  EXPECT_GE(late, 4u);
  EXPECT_LE(late, 9u);
  if (!lateGaps.empty()) {
    EXPECT_GE(*std::min_element(lateGaps.begin(), lateGaps.end()), WhVideoLateShowUs / 1000);
  }
  EXPECT_EQ(sink.Frames.back().Index, 299);
  EXPECT_GT(sink.Frames.size(), 100u) << "on time again, every picture is shown";
}

// ---------------------------------------------------------------------------
// Pictures decoded side by side

struct Decoded {
  int Index;
  LONGLONG TimeUs, DurationUs;
  std::uint64_t Sum; // of the RGBA picture
  bool operator==(const Decoded&) const = default;
};

// Every picture of the clip and how the decoding ended.
std::vector<Decoded> DecodeAll(const std::string& bytes, int contexts, int* usedContexts,
                               WhVideoDecoder::Status* ended) {
  WhVideoDecoder d;
  d.SetDecodeContexts(contexts);
  std::vector<Decoded> out;
  if (!d.OpenMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    ADD_FAILURE() << d.ErrorText();
    return out;
  }
  *usedContexts = d.DecodeContexts();
  WhVideoFrame f;
  WhVideoDecoder::Status s;
  while ((s = d.DecodeFrame(f)) == WhVideoDecoder::Status::Frame && out.size() < 1000) {
    std::uint64_t sum = 1469598103934665603ULL;
    for (unsigned char c : f.Rgba)
      sum = (sum ^ c) * 1099511628211ULL;
    out.push_back({f.Index, f.TimeUs, f.DurationUs, sum});
  }
  *ended = s;
  return out;
}

// The decoder's own threads that are running (swscale's and SDL's are not counted).
int ThreadsNow() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = WhTempFolder::Read((e.path() / "comm").string());
    while (!name.empty() && name.back() == '\n')
      name.pop_back();
    n += name == WhVideoDecodeThreadName;
  }
  return n;
}

// A pool of contexts hands out the very pictures one context gives, in order,
// with the same times: a plain clip, one with a damaged picture in the middle
// (dropped, the rest play on to the end) and one whose stamps jump.
TEST_F(VideoTest, PooledContextsGiveThePicturesOfOneContextInOrder) {
  if (FixtureEncoder()->id != AV_CODEC_ID_MJPEG)
    GTEST_SKIP() << "the pool serves MJPEG; this libavcodec cannot write it";
  std::vector<int> jumping;
  for (int i = 0; i < 40; ++i)
    jumping.push_back(i < 20 ? 40 * i : 3'600'000 + 40 * i);
  struct Case {
    const char* Name;
    std::vector<int> Zeroed;
    std::vector<int> StampsMs;
    size_t Pictures;
  };
  const std::vector<Case> cases = {{"plain", {}, {}, 40},
                                   {"damaged", {17}, {}, 39},
                                   {"damaged_pair", {0, 21, 22}, {}, 37},
                                   {"jumping", {}, jumping, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WhVideoClipSpec spec;
    spec.Count = 40;
    spec.Fps = 25;
    spec.Width = 48;
    spec.Height = 40;
    spec.Pattern = true;
    spec.Zeroed = c.Zeroed;
    spec.StampsMs = c.StampsMs;
    const std::string bytes =
        WhWriteVideoClip(Temp.File(std::string(c.Name) + (c.StampsMs.empty() ? ".avi" : ".mkv")), spec);
    ASSERT_FALSE(bytes.empty());
    WhWriteFuzzSeed("video", std::string("pooled_") + c.Name, bytes);
    int oneUsed = 0, poolUsed = 0;
    WhVideoDecoder::Status oneEnd{}, poolEnd{};
    const std::vector<Decoded> one = DecodeAll(bytes, 1, &oneUsed, &oneEnd);
    const std::vector<Decoded> pooled = DecodeAll(bytes, 4, &poolUsed, &poolEnd);
    EXPECT_EQ(oneUsed, 1);
    EXPECT_EQ(poolUsed, 4);
    EXPECT_EQ(oneEnd, WhVideoDecoder::Status::End);
    EXPECT_EQ(poolEnd, WhVideoDecoder::Status::End);
    ASSERT_EQ(one.size(), c.Pictures);
    ASSERT_EQ(pooled.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i)
      EXPECT_EQ(pooled[i], one[i]) << "picture " << i;
    EXPECT_NE(one.front().Sum, one.back().Sum);
  }
}

// A paletted clip at 1280 x 720, whose AVI file gives the palette once, with
// its first packet: every context of the pool decodes with it, so every
// picture shows its colour (not black), as on one context.
TEST_F(VideoTest, EveryPooledContextDecodesWithTheStreamsPalette) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: the decoder uses one context";
  WhVideoClipSpec spec;
  spec.Count = 24;
  spec.Fps = 25;
  spec.Width = 1280;
  spec.Height = 720;
  spec.Paletted = true;
  const std::string bytes = WhWriteVideoClip(Temp.File("paletted.avi"), spec);
  ASSERT_FALSE(bytes.empty());
  for (const int contexts : {1, 0}) { // one context, then the pool the size calls for
    SCOPED_TRACE(contexts);
    WhVideoDecoder d;
    d.SetDecodeContexts(contexts);
    ASSERT_TRUE(d.OpenMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << d.ErrorText();
    EXPECT_EQ(d.DecodeContexts() > 1, contexts == 0);
    WhVideoFrame f;
    int pictures = 0;
    for (; d.DecodeFrame(f) == WhVideoDecoder::Status::Frame; ++pictures) {
      const Rgb& want = kColours[static_cast<size_t>(f.Index) % kColours.size()];
      EXPECT_TRUE(Near(Centre(f), want, 2)) << "picture " << f.Index << ": " << int(Centre(f)[0]) << ","
                                             << int(Centre(f)[1]) << "," << int(Centre(f)[2]);
    }
    EXPECT_EQ(pictures, spec.Count);
  }
}

// The pool's workers are gone once the player reaches the end of the clip, and
// when a clip is closed part way, whether by the decoder's Close or by the
// player going away.
TEST_F(VideoTest, PooledContextsAreJoinedAtTheEndAndOnClose) {
  if (FixtureEncoder()->id != AV_CODEC_ID_MJPEG)
    GTEST_SKIP() << "the pool serves MJPEG; this libavcodec cannot write it";
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: the player decodes on one context";
  WhManualClock clock;
  WhScopedClock use(&clock);
  const int before = ThreadsNow();
  EXPECT_EQ(before, 0);
  { // a small clip keeps up on one context and starts no workers
    WhVideoClipSpec small;
    small.Count = 3;
    const std::string smallPath = Temp.File("small.avi");
    ASSERT_FALSE(WhWriteVideoClip(smallPath, small).empty());
    WhVideoPlayer player;
    ASSERT_TRUE(player.RenderFile(smallPath.c_str()));
    EXPECT_EQ(ThreadsNow(), before) << "a small clip decodes on one context";
  }

  WhVideoClipSpec spec; // large enough for the pool
  spec.Width = 1280;
  spec.Height = 720;
  spec.Count = 30;
  spec.Pattern = true;
  const std::string path = Temp.File("pooled.avi");
  const std::string bytes = WhWriteVideoClip(path, spec);
  ASSERT_FALSE(bytes.empty());
  {
    RecordingSink sink;
    WhVideoPlayer player;
    player.SetFrameSink(&sink);
    ASSERT_TRUE(player.RenderFile(path.c_str()));
    EXPECT_GT(ThreadsNow(), before) << "the clip decodes on a pool";
    ASSERT_TRUE(player.Run());
    PlayOut(player, clock);
    EXPECT_EQ(sink.Frames.size(), 30u);
    EXPECT_EQ(ThreadsNow(), before) << "the end joins the workers";
  }
  {
    RecordingSink sink;
    WhVideoPlayer player;
    ASSERT_TRUE(PlayClip(player, sink, clock, path, {.Steps = 5}));
    EXPECT_GT(ThreadsNow(), before);
  }
  EXPECT_EQ(ThreadsNow(), before) << "a player gone mid-clip joins the workers";

  WhVideoDecoder d;
  d.SetDecodeContexts(3);
  ASSERT_TRUE(d.OpenMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  WhVideoFrame f;
  ASSERT_EQ(d.DecodePicture(f), WhVideoDecoder::Status::Frame);
  EXPECT_EQ(ThreadsNow(), before + 3);
  d.Close();
  EXPECT_EQ(ThreadsNow(), before) << "Close mid-clip joins the workers";
  EXPECT_NE(f.Coded, nullptr) << "a picture handed out outlives the pool";
  EXPECT_TRUE(d.ConvertFrame(f));
  EXPECT_EQ(f.Rgba.size(), static_cast<size_t>(spec.Width) * spec.Height * 4);
}

// ---------------------------------------------------------------------------
// Window sink

Uint32 PixelAt(SDL_Surface* s, int x, int y) {
  Uint8 r = 0, g = 0, b = 0;
  const auto* row = static_cast<const Uint8*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
  Uint32 value = 0;
  std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * s->format->BytesPerPixel, s->format->BytesPerPixel);
  SDL_GetRGB(value, s->format, &r, &g, &b);
  return (static_cast<Uint32>(r) << 16) | (static_cast<Uint32>(g) << 8) | b;
}

WhVideoFrame SolidFrame(int w, int h, Uint8 r, Uint8 g, Uint8 b) {
  WhVideoFrame f;
  f.Width = w;
  f.Height = h;
  f.Rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t p = 0; p < f.Rgba.size(); p += 4) {
    f.Rgba[p] = r;
    f.Rgba[p + 1] = g;
    f.Rgba[p + 2] = b;
    f.Rgba[p + 3] = 255;
  }
  return f;
}

TEST(WhVideoWindowSink, DrawsScaledIntoItsRectangle) {
  SDL_Window* window = SDL_CreateWindow("sink", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  WhVideoWindowSink sink;
  const WhVideoFrame red = SolidFrame(8, 8, 220, 20, 20);

  sink.SetTarget(window, 0, 0, 64, 48, false); // stretched over the whole window
  sink.ShowFrame(red);
  SDL_Surface* s = SDL_GetWindowSurface(window);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PixelAt(s, 0, 0), 0xDC1414u);
  EXPECT_EQ(PixelAt(s, 63, 47), 0xDC1414u);

  sink.SetTarget(window, 0, 0, 64, 48, true); // a square letterboxed into 64 x 48: bars left and right
  sink.ShowFrame(SolidFrame(8, 8, 20, 200, 20));
  s = SDL_GetWindowSurface(window);
  EXPECT_EQ(PixelAt(s, 2, 24), 0x000000u);
  EXPECT_EQ(PixelAt(s, 61, 24), 0x000000u);
  EXPECT_EQ(PixelAt(s, 32, 24), 0x14C814u);
  EXPECT_EQ(PixelAt(s, 9, 1), 0x14C814u);

  sink.SetTarget(window, 40, 30, 100, 100, false); // clipped to the window; the rest is left alone
  sink.ShowFrame(SolidFrame(4, 4, 20, 20, 200));
  s = SDL_GetWindowSurface(window);
  EXPECT_EQ(PixelAt(s, 63, 47), 0x1414C8u);
  EXPECT_EQ(PixelAt(s, 39, 29), 0x14C814u);

  WhVideoFrame bad = SolidFrame(8, 8, 1, 2, 3);
  bad.Rgba.resize(10); // fewer bytes than its size says: not drawn
  sink.ShowFrame(bad);
  EXPECT_EQ(sink.FramesShown(), 3);
  SDL_DestroyWindow(window);
}

// A frame that still holds the decoder's picture (planar YUV, as decoders give
// it) is drawn from that picture, scaled straight into the surface: its RGBA
// pixels are neither needed nor read.
TEST(WhVideoWindowSink, DrawsTheDecodersPictureStraight) {
  SDL_Window* window = SDL_CreateWindow("sink", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  WhVideoWindowSink sink;
  ASSERT_TRUE(sink.ConvertsCodedPictures());
  std::shared_ptr<AVFrame> picture(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = 32;
  picture->height = 32;
  ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
  // Limited-range BT.601 for RGB (220, 20, 20): Y 85, U 98, V 216.
  const int planes[3][2] = {{85, 32}, {98, 16}, {216, 16}};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < planes[p][1]; ++y)
      std::memset(picture->data[p] + static_cast<ptrdiff_t>(y) * picture->linesize[p], planes[p][0],
                  static_cast<size_t>(planes[p][1]));
  WhVideoFrame frame;
  frame.Width = 32;
  frame.Height = 32;
  frame.Coded = picture;
  sink.SetTarget(window, 0, 0, 64, 48, false);
  sink.ShowFrame(frame);
  EXPECT_EQ(sink.FramesShown(), 1);
  SDL_Surface* s = SDL_GetWindowSurface(window);
  ASSERT_NE(s, nullptr);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{32, 24}, std::pair{63, 47}}) {
    const Uint32 pixel = PixelAt(s, x, y);
    EXPECT_NEAR(static_cast<int>(pixel >> 16), 220, 6) << x << "," << y;
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 20, 6) << x << "," << y;
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 20, 6) << x << "," << y;
  }
  SDL_DestroyWindow(window);
}

// Drawing a picture leaves the thread's GL context (the engine's) current.
TEST(WhVideoWindowSink, LeavesTheCurrentGLContextAlone) {
  SDL_Window* main = SDL_CreateWindow("main", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(main, nullptr) << SDL_GetError();
  SDL_GLContext context = SDL_GL_CreateContext(main);
  ASSERT_NE(context, nullptr) << SDL_GetError();
  ASSERT_EQ(SDL_GL_MakeCurrent(main, context), 0);
  SDL_Window* popup = SDL_CreateWindow("popup", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(popup, nullptr);
  WhVideoWindowSink sink;
  sink.SetTarget(popup, 0, 0, 32, 32, false);
  sink.ShowFrame(SolidFrame(4, 4, 200, 20, 20));
  EXPECT_EQ(sink.FramesShown(), 1);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
  EXPECT_EQ(SDL_GL_GetCurrentWindow(), main);
  SDL_DestroyWindow(popup);
  SDL_GL_MakeCurrent(main, nullptr);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(main);
}

// ---------------------------------------------------------------------------
// Player in a message loop: an owned popup plays the clip over its client area
// until EC_COMPLETE, or until a key or mouse press and release in it.

struct PopupState {
  WhVideoPlayer* Player = nullptr;
  int PressCount = 0;
  bool Completed = false;
  bool Skipped = false;
};
PopupState gPopup;

constexpr UINT kNotify = WM_APP + 1;

LRESULT PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DESTROY: PostQuitMessage(0); return 0;
  case WM_KEYDOWN:
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN: gPopup.PressCount = 1; break;
  case WM_KEYUP:
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
    if (gPopup.PressCount != 0) {
      gPopup.PressCount = 0;
      gPopup.Skipped = true;
      DestroyWindow(window);
      return 0;
    }
    break;
  case kNotify: {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (gPopup.Player != nullptr && gPopup.Player->GetEvent(&code, &p1, &p2)) {
      gPopup.Player->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_USERABORT) {
        gPopup.Completed = true;
        DestroyWindow(window);
        break;
      }
    }
    return 0;
  }
  default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class VideoWindowTest : public VideoTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VideoTest::SetUp());
    if (IsSkipped() || HasFatalFailure()) return;
    WhResetWindowSystem();
    WNDCLASSEXA wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &PopupProc;
    wc.lpszClassName = "videotestpopup";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    MakePopup();
  }
  void TearDown() override { WhResetWindowSystem(); }

  void MakePopup() {
    gPopup = PopupState{};
    Popup = CreateWindowExA(0, "videotestpopup", "videotestpopup", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 64, 48, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(Popup, nullptr);
    ShowWindow(Popup, SW_SHOWNORMAL);
  }

  // Sets the player up over the popup as the playback code does and starts it.
  void Start(WhVideoPlayer& player) {
    gPopup.Player = &player;
    ASSERT_TRUE(player.RenderFile(ClipPath.c_str()));
    ASSERT_TRUE(player.SetOwner(Popup));
    ASSERT_TRUE(player.SetWindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    ASSERT_TRUE(player.SetNotifyWindow(Popup, kNotify, 0));
    RECT r;
    GetClientRect(Popup, &r);
    ASSERT_TRUE(player.SetWindowPosition(0, 0, r.right, r.bottom));
    EXPECT_TRUE(player.SetMessageDrain(Popup));
    player.SetFullScreenMode(true);
    ASSERT_TRUE(player.Run());
  }

  // The nested loop: every window's messages until WM_QUIT (bounded).
  void Loop() {
    MSG msg;
    for (int i = 0; i < 100000; ++i) {
      const BOOL r = GetMessageA(&msg, nullptr, 0, 0);
      if (r == 0 || r == -1) return;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    ADD_FAILURE() << "the loop did not end";
  }

  HWND Popup = nullptr;
};

TEST_F(VideoWindowTest, PlaysToTheEndInAMessageLoop) {
  WhManualClock clock;
  WhScopedClock use(&clock);
  WhVideoPlayer player;
  Start(player);
  SDL_Surface* s = SDL_GetWindowSurface(WhGetSDLWindow(Popup));
  ASSERT_NE(s, nullptr);
  const Uint32 first = PixelAt(s, 32, 24);
  EXPECT_NEAR(static_cast<int>(first >> 16), kColours[0].R, 14);
  EXPECT_NEAR(static_cast<int>((first >> 8) & 0xFF), kColours[0].G, 14);
  // The square clip is letterboxed in the 64 x 48 popup.
  EXPECT_EQ(PixelAt(s, 2, 24), 0u);

  Loop();
  EXPECT_TRUE(gPopup.Completed);
  EXPECT_FALSE(gPopup.Skipped);
  EXPECT_FALSE(IsWindow(Popup));
  // The pump waited by the clock: the loop ended once the clip's second was over.
  EXPECT_GE(clock.Now, 1'000'000'000LL);
  EXPECT_LT(clock.Now, 1'000'000'000LL + WhVideoMaxPumpSleepMs * 1'000'000LL);
}

TEST_F(VideoWindowTest, PressAndReleaseInThePopupSkipTheClip) {
  struct Case {
    const char* Name;
    std::function<void(HWND)> Input;
    bool Skips;
  };
  const std::vector<Case> cases = {
      {"key",
       [](HWND w) {
         WhPushKeyEvent(w, SDL_SCANCODE_SPACE, true, SDLK_SPACE);
         WhPushKeyEvent(w, SDL_SCANCODE_SPACE, false, SDLK_SPACE);
       },
       true},
      {"left button",
       [](HWND w) {
         WhPushMouseButton(w, SDL_BUTTON_LEFT, true, 10, 10);
         WhPushMouseButton(w, SDL_BUTTON_LEFT, false, 10, 10);
       },
       true},
      {"release only", [](HWND w) { WhPushKeyEvent(w, SDL_SCANCODE_RETURN, false, SDLK_RETURN); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!IsWindow(Popup)) MakePopup();
    WhManualClock clock;
    WhScopedClock use(&clock);
    WhVideoPlayer player;
    Start(player);
    c.Input(Popup);
    Loop();
    EXPECT_EQ(gPopup.Skipped, c.Skips);
    EXPECT_EQ(gPopup.Completed, !c.Skips);
    if (c.Skips)
      EXPECT_LT(clock.Now, 200'000'000LL) << "skipped at once";
    else
      EXPECT_GE(clock.Now, 1'000'000'000LL);
    gPopup.Player = nullptr;
  }
}

TEST_F(VideoWindowTest, OwnerDestroyedUnderTheVideoAbortsIt) {
  WhManualClock clock;
  WhScopedClock use(&clock);
  WhVideoPlayer player;
  Start(player);
  gPopup.Player = nullptr;
  DestroyWindow(Popup);
  clock.AdvanceMilliseconds(100);
  EXPECT_EQ(player.Advance(), WhVideoNoneDue);
  EXPECT_EQ(player.GetState(), WhVideoState::Stopped);
  EXPECT_EQ(TakeEvents(player), std::vector<LONG>{EC_USERABORT});
  EXPECT_FALSE(player.SetOwner(Popup)) << "a dead window is no owner";
  EXPECT_FALSE(player.SetNotifyWindow(Popup, kNotify, 0));
  EXPECT_FALSE(player.SetWindowStyle(WS_POPUP));
  EXPECT_FALSE(player.SetMessageDrain(reinterpret_cast<HWND>(0x1234)));
}

} // namespace
