// The main window's procedure driven with synthetic messages on a started game
// whose viewport is 2048 pixels wide (virtual-screen factor 0.5).
#include "tests/game/ZGameTestHost.h"

#include "core/ZConsoleOverlay.h"
#include "core/ZEngineWalk.h"
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "platform/WhCursor.h"
#include "platform/WhInput.h"
#include "platform/WhWindow.h"
#include "render/ZRenderBackEnd.h"
#include "scene/world/ZScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

// Each test needs the running game, and a failed assertion in SetUp skips its body. Game, window
// and key table belong to the process, so a test that changes them puts them back unless it ends
// the game.
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    ClearRecords();
  }
  // Read afresh on each call, since the handle becomes null once the window closes; a test that
  // closes it keeps its own copy.
  static HWND H() { return Window().Window_h; }
  static LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
  // Only the extended flag varies: the Control rows below use it to tell the right key (true) from
  // the left (false).
  static LPARAM KeyLParam(bool extended) { return WhMakeKeyLParam(1, 0x1D, extended, false, false, false); }
};

struct MessageCase {
  const char* Name;
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
  // Compared as a whole list, so an unexpected extra record fails too, and an empty list means the
  // scripts must hear nothing.
  std::vector<std::string> Expected; // records, in order
};

TEST_F(MainWindowTest, MessagesBecomeScriptMessages) {
  // Positions are halved and cut to whole numbers: 401 x 0.5 = 200.5 gives 200, and 301 gives 150.
  // The third number is the button and modifier mask from wParam: 1 for the left button, 2 for the
  // right, 4 for Shift, and 0 on a release. The wheel adds its signed delta as a fourth.
  const MessageCase cases[] = {
      {"left click scaled and truncated", WM_LBUTTONDOWN, MK_LBUTTON, At(401, 301), {"lbdown (200, 150, 1)"}},
      {"left release", WM_LBUTTONUP, 0, At(401, 301), {"lbup (200, 150, 0)"}},
      {"double click", WM_LBUTTONDBLCLK, MK_LBUTTON, At(100, 50), {"lbdblclk (50, 25, 1)"}},
      {"right click", WM_RBUTTONDOWN, MK_RBUTTON, At(2, 4), {"rbdown (1, 2, 2)"}},
      {"right release", WM_RBUTTONUP, 0, At(2, 4), {"rbup (1, 2, 0)"}},
      {"wheel towards the user", WM_MOUSEWHEEL, WhMakeWheelWParam(MK_SHIFT, -120), At(64, 32),
       {"wheel (32, 16, 4, -120)"}},
      {"middle button is not handled", WM_MBUTTONDOWN, MK_MBUTTON, At(10, 10), {}},
      {"right double click is not handled", WM_RBUTTONDBLCLK, MK_RBUTTON, At(10, 10), {}},
      {"key press", WM_KEYDOWN, 'A', KeyLParam(false), {"keydown 65"}},
      {"key release", WM_KEYUP, 'A', KeyLParam(false), {"keyup 65"}},
      {"Alt+F4 swallowed", WM_SYSKEYDOWN, VK_F4, KeyLParam(false), {}},
      {"system key without a raw key beeps", WM_SYSKEYDOWN, 'X', KeyLParam(false), {}},
  };
  for (const MessageCase& c : cases) {
    ClearRecords();
    // The beep counter keeps running across cases, so each one compares against the value just
    // before its message.
    const int beeps = WhMessageBeepCount();
    // SendMessage returns only after the window procedure has run, so the records can be read
    // straight away.
    const LRESULT result = SendMessageA(H(), c.Message, c.WParam, c.LParam);
    EXPECT_EQ(Records(), c.Expected) << c.Name;
    // Fatal, because an Alt+F4 that got through would close the window the remaining rows need.
    ASSERT_TRUE(IsWindow(H())) << c.Name;
    if (c.Message == WM_SYSKEYDOWN && c.WParam == static_cast<WPARAM>(VK_F4)) {
      EXPECT_EQ(result, 0) << c.Name;
    }
    if (c.Message == WM_SYSKEYDOWN && c.WParam == 'X') {
      EXPECT_EQ(WhMessageBeepCount(), beeps + 1) << c.Name;
    }
  }
}

// A console the test opens and closes by hand.
class HandConsole : public ZConsoleOverlay {
public:
  void Print(const ZString&) override {}
  bool IsClosed() const override { return Closed_b; }
  void Update() override {}
  void Render() override {}
  // Starts closed, the state in which key presses go through to the scripts.
  bool Closed_b = true;
};

TEST_F(MainWindowTest, BattleKeysAreTypedAndAnOpenConsoleHoldsPressesBack) {
  // In a battle scene every key is also reported as typed. The keys go to a console
  // of their own whose filter records the key of codes 1 and 2 and lets codes 10
  // and 11 (argument 1 None) through to handlers that record their list.
  ZScene scene;
  scene.SetName("map01");
  // The scene and the console are locals that the game now points to, so both must be detached
  // before the test returns. The checks in between are all non-fatal, which guarantees that the
  // clean-up at the end is reached.
  Game().SetScene(&scene);
  HandConsole console;
  ZConsoleOverlay* const gameConsole = Game().Console_p;
  Game().Console_p = &console;
  // SetConsole returns the console that was current, which is kept for the way back. The type and
  // handlers are registered after the switch, so they belong to the new console and leave the test
  // game's own handlers alone.
  RunScript("import gamemodule\n"
            "def KeysOnly(key, name):\n"
            "    if key is None: return 1\n"
            "    gamemodule.Record('%s %r' % (name, key))\n"
            "    return 0\n"
            "def Listed(name):\n"
            "    def handle(keys):\n"
            "        gamemodule.Record('%s %r' % (name, keys))\n"
            "    return handle\n"
            "keys = gamemodule.NewConsole()\n"
            "previous = gamemodule.SetConsole(keys)\n"
            "gamemodule.RegisterMessageType(1, KeysOnly)\n"
            "for code, name in ((1, 'down'), (2, 'up'), (10, 'sys'), (11, 'typed')):\n"
            "    gamemodule.AddMessageHandler(1, code, Listed(name), name)\n");
  const LPARAM lParam = KeyLParam(false);
  // The handlers print the raw message as a list of message number, lParam and key, so the
  // expected text needs lParam in decimal. For 'Z' that gives [256, lParam, 90], 256 being
  // WM_KEYDOWN; 260 and 261 are the system key press and release.
  const std::string l = std::to_string(static_cast<int>(lParam));
  struct KeyCase {
    const char* Name;
    bool ConsoleOpen;
    UINT Message;
    std::vector<std::string> Expected;
  };
  // An open console holds back presses only. A release still arrives, so a key pressed before the
  // console opened does not look held afterwards.
  const KeyCase cases[] = {
      {"press", false, WM_KEYDOWN, {"down 90", "typed [256, " + l + ", 90]"}},
      {"release", false, WM_KEYUP, {"up 90"}},
      {"system key press", false, WM_SYSKEYDOWN, {"sys [260, " + l + ", 90]"}},
      {"system key release", false, WM_SYSKEYUP, {"sys [261, " + l + ", 90]"}},
      {"press with the console open", true, WM_KEYDOWN, {}},
      {"system key with the console open", true, WM_SYSKEYDOWN, {}},
      {"release with the console open", true, WM_KEYUP, {"up 90"}},
  };
  for (const KeyCase& c : cases) {
    console.Closed_b = !c.ConsoleOpen;
    ClearRecords();
    const int beeps = WhMessageBeepCount();
    SendMessageA(H(), c.Message, 'Z', lParam);
    EXPECT_EQ(Records(), c.Expected) << c.Name;
    // Here the system key has a handler for its raw form, so it must not beep, unlike the 'X' row
    // of the test above, and an open console must not make it beep either.
    EXPECT_EQ(WhMessageBeepCount(), beeps) << c.Name;
  }
  // The old console is made current first, so the one removed is not the one in use; a game left
  // without a current console would end.
  RunScript("gamemodule.SetConsole(previous)\n"
            "gamemodule.RemoveConsole(keys)\n");
  Game().Console_p = gameConsole;
  Game().SetScene(nullptr);
}

// The rows run in order on one key table and build on each other. The left button is never
// released, so the right button and letter rows still expect it down, and the last row expects the
// Q pressed just before it.
TEST_F(MainWindowTest, KeyTableFollowsKeysButtonsAndBothControls) {
  struct KeyCase {
    const char* Name;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    std::vector<int> Down; // entries set afterwards
    std::vector<int> Up;   // entries clear afterwards
  };
  // A Control message always carries VK_CONTROL; the side comes from the extended flag. Each press
  // must set the general entry and its own side but not the other, and each release must clear
  // both entries again.
  const KeyCase cases[] = {
      {"left Control", WM_KEYDOWN, VK_CONTROL, KeyLParam(false), {VK_CONTROL, VK_LCONTROL}, {VK_RCONTROL}},
      {"left Control up", WM_KEYUP, VK_CONTROL, KeyLParam(false), {}, {VK_CONTROL, VK_LCONTROL}},
      {"right Control", WM_KEYDOWN, VK_CONTROL, KeyLParam(true), {VK_CONTROL, VK_RCONTROL}, {VK_LCONTROL}},
      {"right Control up", WM_KEYUP, VK_CONTROL, KeyLParam(true), {}, {VK_CONTROL, VK_RCONTROL}},
      {"left button", WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1), {VK_LBUTTON}, {}},
      {"right button", WM_RBUTTONDOWN, MK_RBUTTON, At(1, 1), {VK_LBUTTON, VK_RBUTTON}, {}},
      {"a letter", WM_KEYDOWN, 'Q', KeyLParam(false), {'Q', VK_LBUTTON}, {}},
      {"codes past 255 change no state", WM_KEYDOWN, 300, KeyLParam(false), {'Q'}, {}},
  };
  for (const KeyCase& c : cases) {
    SendMessageA(H(), c.Message, c.WParam, c.LParam);
    for (int k : c.Down) EXPECT_TRUE(Game().IsKeyPressed(k)) << c.Name << " key " << k;
    for (int k : c.Up) EXPECT_FALSE(Game().IsKeyPressed(k)) << c.Name << " key " << k;
  }
  // Switching applications, either way, forgets every key held.
  for (WPARAM active : {WPARAM(0), WPARAM(1)}) {
    // Pressed again in each round, because the previous activation message cleared the table and
    // an empty one would prove nothing.
    SendMessageA(H(), WM_KEYDOWN, 'Q', KeyLParam(false));
    SendMessageA(H(), WM_ACTIVATEAPP, active, 0);
    // Walks all 256 entries, so buttons and Control keys left from the rows above are covered as
    // well as Q.
    for (int k = 0; k < 256; ++k) ASSERT_FALSE(Game().IsKeyPressed(k)) << "key " << k;
  }
}

TEST_F(MainWindowTest, VideoModeSendsNothingAndHidesTheCursor) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  // Gives the window a known cursor, so the end of the test can tell that it comes back after the
  // video.
  Window().SetCursor(arrow);
  App().VideoPlaying_b = 1;
  SendMessageA(H(), WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
  SendMessageA(H(), WM_KEYDOWN, 'A', KeyLParam(false));
  SendMessageA(H(), WM_MOUSEMOVE, 0, At(40, 40));
  EXPECT_TRUE(Records().empty());
  EXPECT_FALSE(Game().IsKeyPressed(VK_LBUTTON));
  // A result of 1 says the message was dealt with. It is the same in both modes, so GetCursor has
  // to show the difference: none during the video, the arrow after it.
  EXPECT_EQ(SendMessageA(H(), WM_SETCURSOR, 0, HTCLIENT), 1);
  EXPECT_EQ(GetCursor(), nullptr);
  // The application outlives this test, so the flag must not stay set.
  App().VideoPlaying_b = 0;
  EXPECT_EQ(SendMessageA(H(), WM_SETCURSOR, 0, HTCLIENT), 1);
  EXPECT_EQ(GetCursor(), arrow);
}

// A close that comes while the engine walks its data or runs a script only
// asks: the game stands until the main loop closes the window (also during a video).
TEST_F(MainWindowTest, AClosingOnlyAsksAndTheMainLoopEndsTheGame) {
  // Kept because Window_h is null once the main loop has closed the window, and IsWindow still has
  // to be asked about the old handle.
  HWND h = H();
  const struct {
    const char* Name;
    void (*Ask)();
  } asks[] = {
      {"the desktop's close", [] { SendMessageA(H(), WM_CLOSE, 0, 0); }},
      {"the window closed inside a walk", [] {
         // The walk lasts until the lambda returns, so Close runs inside it, while the checks in
         // the loop below run after it has ended and show that the request was not carried out
         // then either.
         ZEngineWalk walk;
         Window().Close();
       }},
      {"the shut-down inside a walk", [] {
         ZEngineWalk walk;
         Game().ShutdownGame();
       }},
  };
  for (const auto& ask : asks) {
    // Cleared before each request, so the 1 checked below comes from that request and not from the
    // one before.
    Game().Quit_b = 0;
    ask.Ask();
    EXPECT_EQ(Game().Quit_b, 1) << ask.Name;
    EXPECT_FALSE(Game().IsShutDown()) << ask.Name;
    EXPECT_TRUE(IsWindow(h)) << ask.Name;
    EXPECT_NE(RenderBackEnd_p, nullptr) << ask.Name;
  }
  Game().Quit_b = 0;
  App().VideoPlaying_b = 1;
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(Game().Quit_b, 1);
  EXPECT_FALSE(Game().IsShutDown());
  // Quit_b is already 1, so the loop finds it and closes the window itself; only now do the game,
  // the window and the render back end go.
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_Quit);
  EXPECT_TRUE(Game().IsShutDown());
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(Window().Window_h, nullptr);
  EXPECT_EQ(RenderBackEnd_p, nullptr);
  App().VideoPlaying_b = 0;
}

// A plain TEST without the fixture: ChooseDisplayMode is static and works from its arguments
// alone, so no game is started.
TEST(MainWindowDisplayMode, FromTheCommandLine) {
  char a0[] = "wyrmharbour", w[] = "800", h[] = "600", b4[] = "4", b2[] = "2", b3[] = "3", zero[] = "0";
  struct ModeCase {
    const char* Name;
    std::vector<char*> Argv;
    int DesktopBits;
    bool Ok;
    ZMainWindow::DisplayMode Expected;
  };
  // With fewer than four arguments the size is 1024 x 768 and the depth follows the desktop: 32
  // bits give 4 bytes per pixel, 16 give 2, and 8 is refused. With four or more the desktop does
  // not matter, as the windowed row with 8 bits shows; a depth of 3 or a width of 0 is refused. A
  // fifth argument of 0 selects a window.
  const ModeCase cases[] = {
      {"no arguments, 32-bit desktop", {a0}, 32, true, {1024, 768, 4, true}},
      {"no arguments, 16-bit desktop", {a0}, 16, true, {1024, 768, 2, true}},
      {"no arguments, other depth", {a0}, 8, false, {}},
      {"windowed mode", {a0, w, h, b4, zero}, 8, true, {800, 600, 4, false}},
      {"full screen by default", {a0, w, h, b2}, 32, true, {800, 600, 2, true}},
      {"too few arguments take the default", {a0, w, h}, 32, true, {1024, 768, 4, true}},
      {"bad depth", {a0, w, h, b3}, 32, false, {}},
      {"zero width", {a0, zero, h, b4}, 32, false, {}},
  };
  for (const ModeCase& c : cases) {
    ZMainWindow::DisplayMode mode;
    // Copied because the row is const, while the call needs a char** to modifiable entries.
    std::vector<char*> argv = c.Argv;
    const bool ok = ZMainWindow::ChooseDisplayMode(static_cast<int>(argv.size()), argv.data(), c.DesktopBits, mode);
    EXPECT_EQ(ok, c.Ok) << c.Name;
    // After a refusal the contents of mode are not checked; only the return value counts.
    if (!c.Ok) continue;
    EXPECT_EQ(mode.Width, c.Expected.Width) << c.Name;
    EXPECT_EQ(mode.Height, c.Expected.Height) << c.Name;
    EXPECT_EQ(mode.BytesPerPixel, c.Expected.BytesPerPixel) << c.Name;
    EXPECT_EQ(mode.FullScreen, c.Expected.FullScreen) << c.Name;
  }
}

} // namespace
