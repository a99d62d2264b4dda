// A clip played over a real X window (on an Xvfb of its own) goes on showing
// its pictures in their time whatever the desktop does to the windows during
// it: the main window raised and given the focus, the popup's focus taken and
// given back, an expose, a minimise and restore of the main window. The
// pictures are read back from the X server, as the player sees them.
#include "game/ZVideo.h"
#include "platform/WhWindow.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhVideoClipFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 10;
constexpr int kPictures = 40; // 4 s

Window XWindowOf(HWND window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Window* sdl = WhGetSDLWindow(window);
  if (sdl == nullptr || SDL_GetWindowWMInfo(sdl, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// The colour at the centre of the screen (where the popup lies over the main
// window), as one packed 0xRRGGBB value.
unsigned long CentrePixel(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), kWidth / 2, kHeight / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// The index of the clip's colour nearest to a pixel, or -1 when none is near
// (the main window's own black, say).
int ClipColour(unsigned long pixel) {
  const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
            b = static_cast<int>(pixel & 0xFF);
  const std::vector<WhClipRgb>& colours = WhClipColours();
  for (std::size_t i = 0; i < colours.size(); ++i)
    if (std::abs(colours[i].R - r) <= 20 && std::abs(colours[i].G - g) <= 20 && std::abs(colours[i].B - b) <= 20)
      return static_cast<int>(i);
  return -1;
}

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Watches the screen from a connection of its own while the clip plays on the
// main thread: waits for the clip's first pictures, does what the desktop
// does (from its own connection, as a window manager would), then records the
// colours shown until the popup is gone.
struct Watcher {
  std::function<void(Display*, Window mainX, Window popupX)> Event;
  Window MainX = 0;
  std::atomic<bool> Done{false};
  std::vector<int> Before, After; // clip colour indices read before and after the event, in order
  bool SawEvent = false;

  // The topmost window shown: the popup while the clip plays over the main window.
  static Window TopWindow(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    Window top = 0;
    for (unsigned i = 0; i < count; ++i) { // bottom first
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable) top = children[i];
    }
    if (children != nullptr) XFree(children);
    return top;
  }

  void Run() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a safety net
    // The sign that the clip plays: three different pictures seen.
    std::set<int> seen;
    while (!Done && seen.size() < 3 && std::chrono::steady_clock::now() < until) {
      const int c = ClipColour(CentrePixel(display));
      if (c >= 0) {
        seen.insert(c);
        Before.push_back(c);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Window popupX = TopWindow(display);
    if (!Done && popupX != 0 && popupX != MainX) {
      Event(display, MainX, popupX);
      XSync(display, False);
      SawEvent = true;
    }
    while (!Done && std::chrono::steady_clock::now() < until) {
      After.push_back(ClipColour(CentrePixel(display)));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
  }
};

class VideoWindowEventsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
    if (WhVideoClipEncoder() == nullptr) GTEST_SKIP() << "this libavcodec has neither an MJPEG nor an MPEG-4 encoder";
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    WhVideoClipSpec spec;
    spec.Count = kPictures;
    spec.Fps = kFps;
    spec.Width = 64;
    spec.Height = 48;
    Clip = Temp.File("clip.avi");
    ASSERT_FALSE(WhWriteVideoClip(Clip, spec).empty());
    WNDCLASSA wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "wyrmharbourtestmain";
    RegisterClassA(&wc);
    Main_h = CreateWindowExA(0, "wyrmharbourtestmain", "main", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(Main_h, nullptr);
    ShowWindow(Main_h, SW_SHOWNORMAL);
  }
  void TearDown() override {
    if (Main_h != nullptr) DestroyWindow(Main_h);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Plays the clip over the main window with the watcher doing its event;
  // returns the clip colours read after it.
  void Play(Watcher& watcher) {
    watcher.MainX = XWindowOf(Main_h);
    ASSERT_NE(watcher.MainX, 0u);
    std::thread watching([&] { watcher.Run(); });
    EXPECT_TRUE(ZVideo::PlayVideo(Main_h, Clip.c_str()));
    watcher.Done = true;
    watching.join();
    ASSERT_TRUE(watcher.SawEvent);
  }

  WhTempFolder Temp;
  std::string Clip;
  HWND Main_h = nullptr;
};

// Distinct clip pictures among the readings, and how many readings showed no
// picture of the clip.
std::pair<std::size_t, std::size_t> Count(const std::vector<int>& readings) {
  std::set<int> distinct;
  std::size_t none = 0;
  for (int c : readings) (c >= 0 ? (void)distinct.insert(c) : (void)++none);
  return {distinct.size(), none};
}

// What the desktop does during the clip, from a connection of its own.
TEST_F(VideoWindowEventsTest, TheClipGoesOnWhateverTheDesktopDoesToTheWindows) {
  const struct {
    const char* Name;
    std::function<void(Display*, Window mainX, Window popupX)> Event;
  } cases[] = {
      {"the main window raised and given the focus",
       [](Display* d, Window mainX, Window) {
         XRaiseWindow(d, mainX);
         XSetInputFocus(d, mainX, RevertToParent, CurrentTime);
       }},
      {"the main window raised", [](Display* d, Window mainX, Window) { XRaiseWindow(d, mainX); }},
      {"the focus taken from the popup and given back",
       [](Display* d, Window, Window popupX) {
         XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
         XSync(d, False);
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         XSetInputFocus(d, popupX, RevertToParent, CurrentTime);
       }},
      {"another program's window over the popup, then gone (an expose)",
       [](Display* d, Window, Window) {
         const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 0, 0);
         XMapRaised(d, cover);
         XSync(d, False);
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         XDestroyWindow(d, cover);
       }},
      {"the main window minimised and restored (unmapped and mapped again)",
       [](Display* d, Window mainX, Window) {
         XUnmapWindow(d, mainX);
         XSync(d, False);
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         XMapWindow(d, mainX);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Watcher watcher;
    watcher.Event = c.Event;
    Play(watcher);
    const auto [distinct, none] = Count(watcher.After);
    // About 3.5 s of a clip of ten colours at ten a second: every colour again and again.
    EXPECT_GE(distinct, 8u) << "of " << watcher.After.size() << " readings";
    EXPECT_LE(none, watcher.After.size() / 4);
  }
}

} // namespace
