// Clips played over the running game's main window: to their end, skipped by
// a key or mouse button pressed and released over the video, a lone release
// that skips nothing, the popup destroyed under the player, and files that
// cannot be played. The clips are made here with FFmpeg's encoders.
#include "tests/game/ZGameTestHost.h"

#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "game/ZVideo.h"
#include "platform/WhClock.h"
#include "platform/WhInput.h"
#include "platform/WhWindow.h"
#include "tests/fixtures/WhTempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

// Writes an AVI clip of `count` grey-level pictures at 10 a second; false on failure.
bool WriteClip(const std::string& path, int count) {
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (enc == nullptr) enc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (enc == nullptr) return false;
  av_log_set_level(AV_LOG_ERROR);
  const int w = 32;
  const int h = 32;
  const AVPixelFormat pixFmt = enc->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "avi", path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(enc);
  c->width = w;
  c->height = h;
  c->time_base = AVRational{1, 10};
  c->framerate = AVRational{10, 1};
  c->pix_fmt = pixFmt;
  c->gop_size = 1;
  c->max_b_frames = 0;
  if ((oc->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(c, enc, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
  st->time_base = c->time_base;
  ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  frame->format = pixFmt;
  frame->width = w;
  frame->height = h;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, pixFmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  auto drain = [&]() {
    while (avcodec_receive_packet(c, pkt) == 0) {
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      ok = ok && av_interleaved_write_frame(oc, pkt) >= 0;
    }
  };
  for (int i = 0; ok && i < count; ++i) {
    std::fill(rgba.begin(), rgba.end(), static_cast<std::uint8_t>(40 + (i * 20) % 200));
    ok = av_frame_make_writable(frame) >= 0;
    const std::uint8_t* src[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, h, frame->data, frame->linesize);
    frame->pts = i;
    ok = ok && avcodec_send_frame(c, frame) >= 0;
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  if (ok) ok = av_write_trailer(oc) >= 0;
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

// What a probe window sees from inside PlayVideo's loop, and what it does there.
enum class ProbeAction { Watch, SkipKey, SkipLeftButton, SkipRightButton, PopupDestroyed, MainWindowClosed };

struct ProbeState {
  ProbeAction Action = ProbeAction::Watch;
  int Passes = 0;
  bool SawPopup = false;
  bool SawVideoFlag = false;
  bool SawPlayer = false;
  bool SurvivedLoneRelease = false;
  bool Skipped = false;
};
ProbeState g_Probe;
HWND g_Probe_h = nullptr;
constexpr UINT ProbeMessage = WM_USER + 7;
constexpr int LoneReleasePass = 2;
constexpr int SkipPass = 30;

void PushPress(HWND popup, bool down) {
  switch (g_Probe.Action) {
  case ProbeAction::SkipLeftButton: WhPushMouseButton(popup, SDL_BUTTON_LEFT, down, 10, 10); break;
  case ProbeAction::SkipRightButton: WhPushMouseButton(popup, SDL_BUTTON_RIGHT, down, 10, 10); break;
  default: WhPushKeyEvent(popup, SDL_SCANCODE_SPACE, down, SDLK_SPACE); break;
  }
}

// Runs once per pass through the video's loop while the popup stands.
LRESULT ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != ProbeMessage) return DefWindowProcA(window, message, wParam, lParam);
  const HWND popup = ZVideo::VideoWindow_h;
  ++g_Probe.Passes;
  g_Probe.SawPopup = g_Probe.SawPopup || popup != nullptr;
  g_Probe.SawVideoFlag = g_Probe.SawVideoFlag || ZApplication::Instance->VideoPlaying_b == 1;
  g_Probe.SawPlayer = g_Probe.SawPlayer || ZVideo::IsOpen();
  if (popup == nullptr) return 0;
  if (g_Probe.Action == ProbeAction::PopupDestroyed && g_Probe.Passes == 5) {
    DestroyWindow(popup); // as when the main window closes and takes its owned windows along, with no WM_CLOSE
    return 0;
  }
  if (g_Probe.Action == ProbeAction::MainWindowClosed && g_Probe.Passes == 5) {
    SendMessageA(Window().Window_h, WM_CLOSE, 0, 0); // the desktop's close while the clip plays
    return 0;
  }
  if (g_Probe.Action != ProbeAction::Watch && g_Probe.Action != ProbeAction::PopupDestroyed &&
      g_Probe.Action != ProbeAction::MainWindowClosed) {
    if (g_Probe.Passes == LoneReleasePass) PushPress(popup, false); // the release of a press made before the video
    if (g_Probe.Passes == SkipPass) {
      g_Probe.SurvivedLoneRelease = ZVideo::IsOpen();
      PushPress(popup, true);
      PushPress(popup, false);
      g_Probe.Skipped = true;
    }
  }
  PostMessageA(window, ProbeMessage, 0, 0);
  return 0;
}

class VideoTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    if (g_Probe_h == nullptr) {
      WNDCLASSA wc;
      wc.lpfnWndProc = &ProbeProc;
      wc.lpszClassName = "videotestprobe";
      RegisterClassA(&wc);
      g_Probe_h = CreateWindowExA(0, "videotestprobe", "probe", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(g_Probe_h, nullptr);
    }
    g_Probe = ProbeState();
  }

  static std::string Path(const char* name) { return Folder() + "/" + name; }

  // After every PlayVideo: nothing left open, the flag down, the main window up, no stray WM_QUIT.
  static void ExpectIdle() {
    EXPECT_FALSE(ZVideo::IsOpen());
    EXPECT_EQ(ZVideo::VideoWindow_h, nullptr);
    EXPECT_EQ(ZApplication::Instance->VideoPlaying_b, 0);
    EXPECT_TRUE(IsWindowVisible(Window().Window_h));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  }
};

TEST_F(VideoTest, ClipPlaysToItsEndWithTheVideoFlagSet) {
  const std::string file = Path("short.avi");
  ASSERT_TRUE(WriteClip(file, 5));
  g_Probe.Action = ProbeAction::Watch;
  PostMessageA(g_Probe_h, ProbeMessage, 0, 0);
  const DWORD start = timeGetTime();
  RunScript(("import gamemodule\nvideo_result = gamemodule.PlayVideo(r'" + file + "')").c_str());
  const DWORD took = timeGetTime() - start;
  const ZPythonObject result = Eval("video_result");
  EXPECT_EQ(result.GetType(), ZPythonObject::TypeInt);
  EXPECT_EQ(result.AsInt(), 1);
  EXPECT_TRUE(g_Probe.SawPopup);
  EXPECT_TRUE(g_Probe.SawVideoFlag);
  EXPECT_TRUE(g_Probe.SawPlayer);
  EXPECT_GE(took, 400u); // five pictures at 10 a second: it was played, not dropped
  ExpectIdle();
}

struct SkipCase {
  const char* Name;
  ProbeAction Action;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.Name; }

class VideoSkipTest : public VideoTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(VideoSkipTest, PressAndReleaseOverTheVideoEndIt) {
  const std::string file = Path("long.avi");
  ASSERT_TRUE(WriteClip(file, 300)); // 30 s
  g_Probe.Action = GetParam().Action;
  PostMessageA(g_Probe_h, ProbeMessage, 0, 0);
  const DWORD start = timeGetTime();
  RunScript(("import gamemodule\nvideo_result = gamemodule.PlayVideo(r'" + file + "')").c_str());
  const DWORD took = timeGetTime() - start;
  EXPECT_EQ(Eval("video_result").AsInt(), 1);
  EXPECT_TRUE(g_Probe.SurvivedLoneRelease); // a release without a press over the video skips nothing
  EXPECT_TRUE(g_Probe.Skipped);
  EXPECT_LT(took, 15000u);
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Inputs, VideoSkipTest,
                         ::testing::Values(SkipCase{"Key", ProbeAction::SkipKey},
                                           SkipCase{"LeftButton", ProbeAction::SkipLeftButton},
                                           SkipCase{"RightButton", ProbeAction::SkipRightButton}),
                         [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.Name); });

TEST_F(VideoTest, PopupDestroyedUnderThePlayerEndsTheLoopAndReleasesIt) {
  const std::string file = Path("long.avi");
  ASSERT_TRUE(WriteClip(file, 300)); // 30 s
  g_Probe.Action = ProbeAction::PopupDestroyed;
  PostMessageA(g_Probe_h, ProbeMessage, 0, 0);
  const DWORD start = timeGetTime();
  RunScript(("import gamemodule\nvideo_result = gamemodule.PlayVideo(r'" + file + "')").c_str());
  const DWORD took = timeGetTime() - start;
  EXPECT_EQ(Eval("video_result").AsInt(), 1);
  EXPECT_TRUE(g_Probe.SawPlayer);
  EXPECT_LT(took, 15000u);
  ExpectIdle(); // the player was released after the loop
}

// The close only asks the game to end: the clip ends at once, the game stands
// until the main loop ends it.
TEST_F(VideoTest, ClosingTheMainWindowEndsTheClipAndAsksToQuit) {
  const std::string file = Path("long.avi");
  ASSERT_TRUE(WriteClip(file, 300)); // 30 s
  g_Probe.Action = ProbeAction::MainWindowClosed;
  PostMessageA(g_Probe_h, ProbeMessage, 0, 0);
  const DWORD start = timeGetTime();
  RunScript(("import gamemodule\nvideo_result = gamemodule.PlayVideo(r'" + file + "')").c_str());
  EXPECT_LT(timeGetTime() - start, 15000u);
  EXPECT_EQ(Eval("video_result").AsInt(), 1);
  EXPECT_TRUE(g_Probe.SawPlayer);
  EXPECT_EQ(Game().Quit_b, 1);
  EXPECT_FALSE(Game().IsShutDown());
  ExpectIdle();
  Game().Quit_b = 0;
}

TEST_F(VideoTest, UnplayableFilesCloseAtOnceAndStillReturnOne) {
  const std::string missing = Path("missing.avi");
  const std::string garbage = Path("garbage.avi");
  {
    std::ofstream out(garbage, std::ios::binary);
    out << "RIFF\x10\x00\x00\x00" << "AVI LIST" << std::string(200, '\x7f');
  }
  const std::string truncated = Path("truncated.avi");
  const std::string whole = Path("whole.avi");
  ASSERT_TRUE(WriteClip(whole, 5));
  {
    const std::string bytes = WhTempFolder::Read(whole);
    std::ofstream out(truncated, std::ios::binary);
    out << bytes.substr(0, 64);
  }
  for (const std::string& file : {missing, garbage, truncated}) {
    SCOPED_TRACE(file);
    g_Probe = ProbeState();
    PostMessageA(g_Probe_h, ProbeMessage, 0, 0);
    RunScript(("import gamemodule\nvideo_result = gamemodule.PlayVideo(r'" + file + "')").c_str());
    const ZPythonObject result = Eval("video_result");
    EXPECT_EQ(result.GetType(), ZPythonObject::TypeInt);
    EXPECT_EQ(result.AsInt(), 1);
    ExpectIdle();
  }
}

} // namespace
