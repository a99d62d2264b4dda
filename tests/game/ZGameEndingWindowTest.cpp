// The real program in a real X window (Xvfb): the desktop's close (the window
// manager's WM_DELETE_WINDOW) arrives while the first map loads from the
// GM_INITGAME handler. The map load's message pump sees the close, which only
// asks: the game ends from the main loop with status 0, no sanitizer report, and
// the game script's exit handler finds its module's names.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameEndingFolder.h"

#include "game/ZMainWindow.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Xlib's macros (None, True, Bool...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The top-level window titled like the game's, or 0.
Window FindGameWindow(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, ZMainWindow::Title) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// What a window manager sends when the user closes the window.
void SendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(GameEndingWindow, ClosingTheWindowWhileTheFirstMapLoadsEndsTheGameCleanly) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/run-on-xvfb)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  WhTempFolder folder;
  ZGameEnding::WriteFolder(folder,
                           "def OnInitGame(*args):\n"
                           "    MakeScene('closemap')\n"
                           "def Initialize():\n"
                           "    return Start(OnInitGame)\n",
                           nullptr);
  bool sent = false;
  auto poll = [&]() {
    if (!std::filesystem::exists(folder.File("loading"))) return true;
    const Window window = FindGameWindow(display);
    if (window == 0) return true;
    SendDeleteWindow(display, window);
    sent = true;
    folder.Write("sent", "1");
    return false;
  };
  const std::string errors = folder.File("errors.txt");
  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"WH_BATCH=1", "SDL_AUDIODRIVER=dummy", "XDG_DOCUMENTS_DIR=" + folder.File("documents"),
                                   "ASAN_OPTIONS=detect_leaks=0"},
                                  60000, poll, "", errors);
  XCloseDisplay(display);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  const std::string report = WhTempFolder::Read(errors);
  EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
  EXPECT_EQ(report.find("runtime error"), std::string::npos) << report;
  EXPECT_EQ(WhTempFolder::Read(folder.File("farewell")), ZGameEnding::Farewell);
}

} // namespace
