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
#include "tests/fixtures/WhVideoClipFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

// Writes an AVI clip of `count` solid pictures at `fps` a second; false on failure.
bool WriteClip(const std::string& path, int count, int fps = 10) {
  WhVideoClipSpec spec;
  spec.Count = count;
  spec.Fps = fps;
  return !WhWriteVideoClip(path, spec).empty();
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

  // Plays a clip of 15 minutes with the probe acting from inside its loop, and
  // answers what PlayVideo gave the script. A clip the action fails to end plays
  // on past the test's time limit.
  static ZPythonObject PlayLongClip(ProbeAction action) {
    const std::string file = Path("long.avi");
    EXPECT_TRUE(WriteClip(file, 900, 1));
    g_Probe.Action = action;
    PostMessageA(g_Probe_h, ProbeMessage, 0, 0);
    RunScript(("import gamemodule\nvideo_result = gamemodule.PlayVideo(r'" + file + "')").c_str());
    return Eval("video_result");
  }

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
  EXPECT_EQ(PlayLongClip(GetParam().Action).AsInt(), 1);
  EXPECT_TRUE(g_Probe.SurvivedLoneRelease); // a release without a press over the video skips nothing
  EXPECT_TRUE(g_Probe.Skipped);
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Inputs, VideoSkipTest,
                         ::testing::Values(SkipCase{"Key", ProbeAction::SkipKey},
                                           SkipCase{"LeftButton", ProbeAction::SkipLeftButton},
                                           SkipCase{"RightButton", ProbeAction::SkipRightButton}),
                         [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.Name); });

TEST_F(VideoTest, PopupDestroyedUnderThePlayerEndsTheLoopAndReleasesIt) {
  EXPECT_EQ(PlayLongClip(ProbeAction::PopupDestroyed).AsInt(), 1);
  EXPECT_TRUE(g_Probe.SawPlayer);
  ExpectIdle(); // the player was released after the loop
}

// The close only asks the game to end: the clip ends at once, the game stands
// until the main loop ends it.
TEST_F(VideoTest, ClosingTheMainWindowEndsTheClipAndAsksToQuit) {
  EXPECT_EQ(PlayLongClip(ProbeAction::MainWindowClosed).AsInt(), 1);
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
