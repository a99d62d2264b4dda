// The real program in a real X window (Xvfb): a key press and a click made with
// the X test extension reach the scripts' handlers, which then end the game; the
// program exits with code 0.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameTestHost.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

// Xlib's macros (None, True, Bool...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The X test extension's three calls, looked up at run time.
struct XTest {
  using KeyFn = int (*)(Display*, unsigned int, Bool, unsigned long);
  using ButtonFn = int (*)(Display*, unsigned int, Bool, unsigned long);
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  void* Library = nullptr;
  KeyFn Key = nullptr;
  ButtonFn Button = nullptr;
  MotionFn Motion = nullptr;

  bool Load() {
    Library = dlopen("libXtst.so.6", RTLD_NOW);
    if (Library == nullptr) return false;
    Key = reinterpret_cast<KeyFn>(dlsym(Library, "XTestFakeKeyEvent"));
    Button = reinterpret_cast<ButtonFn>(dlsym(Library, "XTestFakeButtonEvent"));
    Motion = reinterpret_cast<MotionFn>(dlsym(Library, "XTestFakeMotionEvent"));
    return Key != nullptr && Button != nullptr && Motion != nullptr;
  }
};

const char* const GameScript = R"(import gamemodule

Seen = set()

def Mark(name):
    Seen.add(name)
    with open(name, "w") as f:
        f.write(name)
    if "key" in Seen and "click" in Seen:
        gamemodule.HaltGame()

def OnKey(*args):
    if gamemodule.IsKeyPressed(0x4B):
        Mark("key")

def OnClick(x, y, flags):
    Mark("click")

def OnInitGame(*args):
    Mark("ready")

def Initialize():
    gamemodule.GetResourceTable().AddFromTextFile("data/resources.idx")
    gamemodule.RegisterMessageType(1, None)
    gamemodule.AddMessageHandler(1, 1, OnKey, None)
    gamemodule.RegisterMessageType(5, None)
    gamemodule.AddMessageHandler(5, 1, OnClick, None)
    gamemodule.RegisterMessageType(2, None)
    gamemodule.AddMessageHandler(2, 1, OnInitGame, None)
    return 1
)";

TEST(GameEndToEnd, KeyAndClickReachTheScriptsAndTheGameEnds) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (xvfb-run is missing)";
  XTest xtest;
  ASSERT_TRUE(xtest.Load()) << "the X test extension library is missing";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, GameScript);
  std::filesystem::create_directories(folder.File("documents"));
  bool sent = false;
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("ready"))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the window is mapped and drawn
    xtest.Motion(display, -1, 100, 100, 0);
    xtest.Button(display, 1, True, 0);
    xtest.Button(display, 1, False, 0);
    const unsigned int k = XKeysymToKeycode(display, XK_k);
    xtest.Key(display, k, True, 0);
    xtest.Key(display, k, False, 0);
    XFlush(display);
    sent = true;
    return false;
  };
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"WH_BATCH=1", "SDL_AUDIODRIVER=dummy", "XDG_DOCUMENTS_DIR=" + folder.File("documents"),
                                   "ASAN_OPTIONS=detect_leaks=0"},
                                  60000, poll);
  XCloseDisplay(display);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.File("key")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("click")));
}

} // namespace
