/*
 * Checks a Win32-style window and message API that runs on top of SDL. Tests create windows
 * through the shared fixture, then either post messages directly or push synthetic SDL events and
 * drain the queue. The window procedures append what they receive to the list behind WhRecorded(),
 * and the assertions compare that list, along with the return values, against the expected Win32
 * behaviour. Because that list also collects creation messages, tests that index or count from a
 * given point clear it first. SDL is started once for the whole program, before the first test,
 * and shut down after the last.
 */
#include "WhWindowTestSupport.h"

#include "platform/WhGLContext.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Every test of this program runs with SDL's offscreen video driver: real SDL
// windows (with GL through EGL) and no display server.
class OffscreenVideo : public ::testing::Environment {
public:
  // The driver variable must be set before SDL_Init, because SDL picks its video driver during
  // that call; the final 1 overrides a value already in the environment.
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  // The window system is reset while SDL is still running, since its windows are backed by SDL
  // windows that SDL_Quit would pull away from under it.
  void TearDown() override {
    WhResetWindowSystem();
    SDL_Quit();
  }
};
// Registration happens during static initialization, so the environment is in place before the
// tests run. GoogleTest takes ownership of the object and deletes it, so it must not be deleted
// here.
const auto* const kVideo = ::testing::AddGlobalTestEnvironment(new OffscreenVideo);

// The unusual result 42 lets a test prove that the procedure's return value travels back through
// SendMessageA and DispatchMessageA, and that this procedure rather than another one ran.
LRESULT ReturnsFortyTwo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WhRecorded().push_back({window, message, wParam, lParam});
  if (message == WM_USER + 1) return 42;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Returning -1 from WM_CREATE is how a Win32 procedure vetoes its own creation; other messages,
// including the WM_DESTROY that follows, are recorded and handled by default.
LRESULT RefusesCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WhRecorded().push_back({window, message, wParam, lParam});
  if (message == WM_CREATE) return -1;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Swallows Alt+F4 the way the game's main window does.
LRESULT SwallowsAltF4(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WhRecorded().push_back({window, message, wParam, lParam});
  // Returning here keeps the key press from DefWindowProcA, whose default handling of Alt+F4 would
  // lead to WM_CLOSE. The press is still recorded first.
  if (message == WM_SYSKEYDOWN && wParam == VK_F4) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

// The default style leaves out CS_DBLCLKS, so classes registered through this helper get plain
// presses instead of double-click messages unless a caller passes another style. The result is
// false when registration is refused, for example for a name already taken.
bool RegisterProc(const char* name, WNDPROC proc, UINT style = CS_OWNDC) {
  WNDCLASSEXA wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  return RegisterClassExA(&wc) != 0;
}

// Keeps what WM_CREATE carried (its CREATESTRUCTA lives only during the call).
CREATESTRUCTA g_Created;
// The structure is copied before the call is passed on, so a test can inspect it after creation
// has returned; the recording itself is left to WhRecordingProc.
LRESULT KeepsCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) g_Created = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
  return WhRecordingProc(window, message, wParam, lParam);
}

// Keeps the low 32 bits as an unsigned value, so an lParam with bit 31 set, such as 0xC01E0001,
// compares equal to its literal whether or not it was sign-extended.
DWORD Lp(const WhRecordedMessage& m) { return static_cast<DWORD>(m.LParam); }

} // namespace

using WhWindowQueue = WhWindowFixture;
using WhWindowInput = WhWindowFixture;

TEST_F(WhWindowQueue, PostedMessagesComeInOrderAndPeekWithoutRemovalLeavesThem) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 10, 100));
  ASSERT_TRUE(PostMessageA(w, WM_USER + 2, 20, 200));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 3, 30, 300)); // a thread message
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u) << "PM_NOREMOVE leaves the message first in line";
  // The filter covers the second and third messages, so the earlier of those two is returned while
  // WM_USER + 1 stays at the head of the queue.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2u) << "a range filter passes over other messages";

  // None of the peeks above removed anything, so all three messages must still come out, in the
  // order they were posted.
  const UINT expected[] = {WM_USER + 1, WM_USER + 2, WM_USER + 3};
  for (UINT m : expected) {
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, m);
  }
  // msg still holds the last one removed, the thread message, which carries a null window along
  // with its own parameters.
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 30u);
  EXPECT_EQ(msg.lParam, 300);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WhWindowQueue, QuitComesAfterEverythingElseAndEndsGetMessage) {
  HWND w = MakeWindow();
  // The quit request is made before the ordinary message on purpose: if it were queued like a
  // normal message, it would come out first.
  PostQuitMessage(7);
  PostMessageA(w, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER) << "a quit request waits until the queue is otherwise empty";
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  // The peek above left WM_QUIT pending, so GetMessageA can still collect it; its result of 0 is
  // what ends a message loop, and wParam carries the exit code 7.
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is returned once";
  // An invalid window filter must fail at once with -1. The queue is empty by now, so a call that
  // waited instead would hang the test.
  EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(0x7777), 0, 0), -1);
}

TEST_F(WhWindowQueue, GetMessageWaitsForAMessagePostedFromAnotherThread) {
  HWND w = MakeWindow();
  // The delay gives the main thread time to block inside GetMessageA before the message arrives.
  // The test does not depend on it: a message posted earlier would simply be waiting.
  std::thread poster([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageA(w, WM_APP + 1, 5, 6);
  });
  MSG msg;
  // A non-fatal check is used because a fatal one would leave the test before join, and destroying
  // a thread that is still joinable terminates the program.
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
  poster.join();
  EXPECT_EQ(msg.message, WM_APP + 1u);
  EXPECT_EQ(msg.hwnd, w);
}

TEST_F(WhWindowQueue, SendMessageCallsTheProcedureAtOnceAndDispatchRoutesByWindow) {
  ASSERT_TRUE(RegisterProc("Other", &ReturnsFortyTwo));
  HWND a = MakeWindow();
  HWND b = MakeWindow("other");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Drops the messages sent during creation, so the indices below count from the first
  // SendMessageA.
  WhRecorded().clear();
  EXPECT_EQ(SendMessageA(b, WM_USER + 1, 1, 2), 42);
  ASSERT_EQ(WhRecorded().size(), 1u) << "sent before SendMessage returned, without the queue";
  EXPECT_EQ(WhRecorded()[0].Window, b);

  // One message for each window, removed and dispatched in turn: entry 1 of the record belongs to
  // a and entry 2 to b, after the sent message at entry 0.
  PostMessageA(a, WM_USER + 5, 0, 0);
  PostMessageA(b, WM_USER + 1, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageA(&msg);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(&msg), 42) << "the message went to the second window's procedure";
  ASSERT_EQ(WhRecorded().size(), 3u);
  EXPECT_EQ(WhRecorded()[1].Window, a);
  EXPECT_EQ(WhRecorded()[1].Message, WM_USER + 5u);
  EXPECT_EQ(WhRecorded()[2].Window, b);

  // A message without a window has no procedure to run, so dispatching it yields 0. Sending to an
  // unknown handle also yields 0, and posting to one reports failure.
  MSG thread{};
  thread.message = WM_USER;
  EXPECT_EQ(DispatchMessageA(&thread), 0);
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x5555), WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x5555), WM_USER, 0, 0));
}

TEST_F(WhWindowQueue, WindowsCarryTheirCreationDataAndTheirSDLWindow) {
  ASSERT_TRUE(RegisterProc("Keeps", &KeepsCreation));
  int marker = 0;
  HWND w = MakeWindow("KEEPS", &marker); // class names ignore case
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(WhRecordedOf(WM_CREATE).size(), 1u);
  // The pointer handed to MakeWindow must arrive unchanged in the creation data, which is how a
  // procedure gets hold of its owner object during WM_CREATE.
  EXPECT_EQ(g_Created.lpCreateParams, static_cast<void*>(&marker));
  EXPECT_EQ(g_Created.cx, 100);
  EXPECT_EQ(g_Created.style, static_cast<LONG>(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));

  // The setter returns the previous value, which is 0 for a new window; the read through
  // GWL_USERDATA shows that both index names reach the same slot.
  EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&marker)), 0);
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&marker));

  SDL_Window* sdl = WhGetSDLWindow(w);
  ASSERT_NE(sdl, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL, 0u);
  EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
  // The mapping is checked in both directions, since input events arrive with an SDL window and
  // have to find their way back to the handle.
  EXPECT_EQ(WhWindowFromSDL(sdl), w);
  EXPECT_EQ(WhWindowFromHandle(w), sdl) << "the GL layer finds the same SDL window";
  RECT rc;
  ASSERT_TRUE(GetClientRect(w, &rc));
  EXPECT_EQ(rc.right, 100);
  EXPECT_EQ(rc.bottom, 100);

  EXPECT_FALSE(IsWindowVisible(w));
  // ShowWindow reports whether the window was visible before the call, not whether it succeeded:
  // false on the first show, true on the hide that follows.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));

  // The name differs from the existing RecordingClass only in case, so it counts as a duplicate
  // and registration returns 0.
  WNDCLASSEXA again;
  again.lpfnWndProc = &WhRecordingProc;
  again.lpszClassName = "recordingCLASS";
  EXPECT_EQ(RegisterClassExA(&again), 0) << "a class name is registered once";
  EXPECT_FALSE(UnregisterClassA("Keeps", nullptr)) << "a window of the class still exists";
}

// A refused window sees exactly WM_CREATE and then WM_DESTROY, and the caller gets null. An
// unknown class name gives null too. Unregistering succeeds at the end because no window of the
// class is left, unlike in the previous test.
TEST_F(WhWindowQueue, CreationRefusedByTheProcedureDestroysTheWindow) {
  ASSERT_TRUE(RegisterProc("Refuses", &RefusesCreation));
  EXPECT_EQ(MakeWindow("Refuses"), nullptr);
  ASSERT_EQ(WhRecorded().size(), 2u);
  EXPECT_EQ(WhRecorded()[0].Message, WM_CREATE);
  EXPECT_EQ(WhRecorded()[1].Message, WM_DESTROY);
  EXPECT_EQ(MakeWindow("NoSuchClass"), nullptr);
  EXPECT_TRUE(UnregisterClassA("Refuses", nullptr));
}

TEST_F(WhWindowQueue, DestroyingAWindowDestroysItsOwnedWindowsAndDropsTheirMessages) {
  HWND owner = MakeWindow();
  HWND popup = CreateWindowExA(0, "RecordingClass", "popup", WS_POPUP, 0, 0, 50, 50, owner, nullptr, nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  // One message is queued for each window and one for the thread, so the check at the end can tell
  // dropped messages from kept ones.
  PostMessageA(popup, WM_USER, 0, 0);
  PostMessageA(owner, WM_USER, 0, 0);
  PostMessageA(nullptr, WM_USER + 9, 0, 0);
  WhRecorded().clear();
  // WM_CLOSE's default processing destroys the window.
  EXPECT_EQ(SendMessageA(owner, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(IsWindow(popup));
  auto destroyed = WhRecordedOf(WM_DESTROY);
  ASSERT_EQ(destroyed.size(), 2u);
  EXPECT_EQ(destroyed[0].Window, popup) << "owned windows go first";
  EXPECT_EQ(destroyed[1].Window, owner);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 9u) << "only the thread message is left";
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // The handle is already dead, so destroying it a second time fails instead of sending WM_DESTROY
  // again.
  EXPECT_FALSE(DestroyWindow(owner));
}

TEST_F(WhWindowInput, MouseMovesAndClicksBecomeMouseMessages) {
  ASSERT_TRUE(RegisterProc("NoDoubleClicks", &WhRecordingProc));
  HWND w = MakeWindow();
  HWND plain = MakeWindow("NoDoubleClicks");
  WhRecorded().clear();
  ASSERT_TRUE(WhPushMouseMotion(w, 401, 301));
  WhDrainQueue();
  ASSERT_EQ(WhRecorded().size(), 2u);
  EXPECT_EQ(WhRecorded()[0].Message, WM_SETCURSOR) << "the cursor is asked for before the move";
  EXPECT_EQ(WhRecorded()[0].WParam, reinterpret_cast<WPARAM>(w));
  // The lParam of WM_SETCURSOR holds the message that caused it in the high word and the hit-test
  // code in the low word.
  EXPECT_EQ(Lp(WhRecorded()[0]), (static_cast<DWORD>(WM_MOUSEMOVE) << 16) | HTCLIENT);
  EXPECT_EQ(WhRecorded()[1].Message, WM_MOUSEMOVE);
  // Client coordinates are packed with y above x: 301 is 0x012D and 401 is 0x0191.
  EXPECT_EQ(Lp(WhRecorded()[1]), 0x012D0191u);
  EXPECT_EQ(WhRecorded()[1].WParam, 0u);

  // Shift held, then a double click: down, up, double click, up.
  WhPushKeyEvent(w, SDL_SCANCODE_LSHIFT, true, SDLK_LSHIFT, KMOD_LSHIFT);
  // The last argument is SDL's click count; the second press carries 2, which is what turns it
  // into WM_LBUTTONDBLCLK. Shift is never released, so it shows in the flags of all the button
  // messages below.
  WhPushMouseButton(w, SDL_BUTTON_LEFT, true, 10, 20, 1);
  WhPushMouseButton(w, SDL_BUTTON_LEFT, false, 10, 20, 1);
  WhPushMouseButton(w, SDL_BUTTON_LEFT, true, 10, 20, 2);
  WhPushMouseButton(w, SDL_BUTTON_LEFT, false, 10, 20, 2);
  WhPushMouseButton(w, SDL_BUTTON_RIGHT, true, 11, 21, 1);
  WhPushMouseButton(plain, SDL_BUTTON_LEFT, true, 5, 5, 2);
  WhRecorded().clear();
  WhDrainQueue();
  std::vector<WhRecordedMessage> mouse;
  // Keeps just the button messages, since the Shift press and the cursor requests are recorded as
  // well.
  for (const auto& r : WhRecorded())
    if (r.Message >= WM_LBUTTONDOWN && r.Message <= WM_MBUTTONDBLCLK) mouse.push_back(r);
  ASSERT_EQ(mouse.size(), 6u);
  const UINT kinds[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_LBUTTONDOWN};
  // The flags describe the state after the event: a press includes its own button, a release does
  // not. The right button is still held when the last press arrives, so that entry has both
  // buttons and Shift.
  const WPARAM flags[] = {MK_LBUTTON | MK_SHIFT, MK_SHIFT,
                          MK_LBUTTON | MK_SHIFT, MK_SHIFT,
                          MK_RBUTTON | MK_SHIFT, MK_LBUTTON | MK_RBUTTON | MK_SHIFT};
  for (size_t i = 0; i < mouse.size(); ++i) {
    EXPECT_EQ(mouse[i].Message, kinds[i]) << i;
    EXPECT_EQ(mouse[i].WParam, flags[i]) << i;
  }
  EXPECT_EQ(mouse[5].Window, plain) << "a class without CS_DBLCLKS gets a plain press";
  EXPECT_EQ(Lp(mouse[4]), (21u << 16) | 11u);
  // Neither the right button nor the last left press was released, so both key states still report
  // down after the queue is drained.
  EXPECT_NE(GetKeyState(VK_RBUTTON) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
}

TEST_F(WhWindowInput, WheelCarriesTheSignedDeltaAndTheScreenPosition) {
  HWND w = MakeWindow();
  // Wheel messages carry screen coordinates, unlike moves and clicks. With the window at (30, 40)
  // and the pointer at (5, 6) inside it, the expected position is (35, 46).
  SDL_SetWindowPosition(WhGetSDLWindow(w), 30, 40);
  WhPushMouseMotion(w, 5, 6);
  WhPushMouseWheel(w, -1);
  WhPushMouseWheel(w, 2);
  WhDrainQueue();
  auto wheel = WhRecordedOf(WM_MOUSEWHEEL);
  ASSERT_EQ(wheel.size(), 2u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].WParam), -120) << "one notch towards the user";
  EXPECT_EQ(GET_KEYSTATE_WPARAM(wheel[0].WParam), 0);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].LParam), 35);
  EXPECT_EQ(GET_Y_LPARAM(wheel[0].LParam), 46);
  // Each notch is worth 120, so two notches in one event give a single message with 240.
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].WParam), 240);
}

TEST_F(WhWindowInput, KeysBecomeKeyMessagesWithTheirLParam) {
  HWND w = MakeWindow();
  SetFocus(w);
  WhPushKeyEvent(w, SDL_SCANCODE_A, true, SDLK_a);
  // The final argument marks an auto-repeat, which must set bit 30 (key was already down):
  // 0x001E0001 becomes 0x401E0001.
  WhPushKeyEvent(w, SDL_SCANCODE_A, true, SDLK_a, KMOD_NONE, true);
  WhPushKeyEvent(w, SDL_SCANCODE_A, false, SDLK_a);
  WhPushKeyEvent(w, SDL_SCANCODE_RCTRL, true, SDLK_RCTRL, KMOD_RCTRL);
  WhPushKeyEvent(w, SDL_SCANCODE_RCTRL, false, SDLK_RCTRL);
  WhPushKeyEvent(w, SDL_SCANCODE_LCTRL, true, SDLK_LCTRL, KMOD_LCTRL);
  WhPushKeyEvent(w, SDL_SCANCODE_LCTRL, false, SDLK_LCTRL);
  WhPushKeyEvent(w, SDL_SCANCODE_F10, true, SDLK_F10);
  WhPushKeyEvent(w, SDL_SCANCODE_F10, false, SDLK_F10);
  WhDrainQueue();
  // The lParam has the repeat count 1 in the low word and the scan code in bits 16 to 23, for
  // example 0x1E for A. Bit 24 marks an extended key, which is how right Ctrl (0x011D0001) differs
  // from left Ctrl (0x001D0001) under the same VK_CONTROL. Releases set bits 30 and 31. F10 is a
  // system key even without Alt, so its bit 29 stays clear.
  struct Expect {
    UINT Message;
    WPARAM Key;
    DWORD LParam;
  } expected[] = {
      {WM_KEYDOWN, 'A', 0x001E0001u},      {WM_KEYDOWN, 'A', 0x401E0001u},
      {WM_KEYUP, 'A', 0xC01E0001u},        {WM_KEYDOWN, VK_CONTROL, 0x011D0001u},
      {WM_KEYUP, VK_CONTROL, 0xC11D0001u}, {WM_KEYDOWN, VK_CONTROL, 0x001D0001u},
      {WM_KEYUP, VK_CONTROL, 0xC01D0001u}, {WM_SYSKEYDOWN, VK_F10, 0x00440001u},
      {WM_SYSKEYUP, VK_F10, 0xC0440001u},
  };
  std::vector<WhRecordedMessage> keys;
  // WM_CHAR is numbered between WM_KEYUP and WM_SYSKEYDOWN, so the range alone would let it
  // through.
  for (const auto& r : WhRecorded())
    if (r.Message >= WM_KEYDOWN && r.Message <= WM_SYSKEYUP && r.Message != WM_CHAR && r.Message != WM_SYSCHAR)
      keys.push_back(r);
  ASSERT_EQ(keys.size(), std::size(expected));
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].Message, expected[i].Message) << i;
    EXPECT_EQ(keys[i].WParam, expected[i].Key) << i;
    EXPECT_EQ(Lp(keys[i]), expected[i].LParam) << i;
    EXPECT_EQ(keys[i].Window, w);
  }
}

TEST_F(WhWindowInput, AltF4ClosesAWindowUnlessItsProcedureSwallowsIt) {
  ASSERT_TRUE(RegisterProc("Swallows", &SwallowsAltF4));
  HWND game = MakeWindow("Swallows");
  HWND plain = MakeWindow();
  // Both windows receive the same four key events, so the procedure is the only thing that can
  // make the outcomes differ.
  for (HWND w : {game, plain}) {
    WhPushKeyEvent(w, SDL_SCANCODE_LALT, true, SDLK_LALT, KMOD_LALT);
    WhPushKeyEvent(w, SDL_SCANCODE_F4, true, SDLK_F4, KMOD_LALT);
    WhPushKeyEvent(w, SDL_SCANCODE_F4, false, SDLK_F4, KMOD_LALT);
    WhPushKeyEvent(w, SDL_SCANCODE_LALT, false, SDLK_LALT);
  }
  WhDrainQueue();
  EXPECT_TRUE(IsWindow(game));
  EXPECT_FALSE(IsWindow(plain));
  std::vector<WhRecordedMessage> sys;
  for (const auto& r : WhRecorded())
    if (r.Window == game && (r.Message == WM_SYSKEYDOWN || r.Message == WM_SYSKEYUP)) sys.push_back(r);
  ASSERT_EQ(sys.size(), 4u);
  EXPECT_EQ(sys[0].WParam, static_cast<WPARAM>(VK_MENU));
  // Bit 29 says that Alt is down, here together with scan code 0x38 and repeat count 1. The F4
  // release adds bits 30 and 31, which turns 0x203E0001 into 0xE03E0001.
  EXPECT_EQ(Lp(sys[0]), 0x20380001u);
  EXPECT_EQ(sys[1].WParam, static_cast<WPARAM>(VK_F4));
  EXPECT_EQ(Lp(sys[1]), 0x203E0001u);
  EXPECT_EQ(Lp(sys[2]), 0xE03E0001u);
  EXPECT_EQ(sys[3].Message, WM_SYSKEYUP);
  EXPECT_EQ(Lp(sys[3]), 0xC0380001u) << "Alt's own release no longer has Alt down";
  // Looking for WM_CLOSE is stricter than checking that the window survived, because a procedure
  // could receive the message and ignore it.
  for (const auto& r : WhRecorded())
    if (r.Window == game) {
      EXPECT_NE(r.Message, WM_CLOSE);
    }
}

TEST_F(WhWindowInput, KeyStatesFollowInputAndTheQueue) {
  HWND w = MakeWindow();
  WhPushKeyEvent(w, SDL_SCANCODE_RCTRL, true, SDLK_RCTRL, KMOD_RCTRL);
  WhPushKeyEvent(w, SDL_SCANCODE_G, true, SDLK_g, KMOD_RCTRL | KMOD_CAPS);
  // The asynchronous state sees the input as soon as it is asked, before any message is taken.
  EXPECT_NE(GetAsyncKeyState('G') & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_RCONTROL) & 0x8000, 0);
  // The side matters for the specific codes: right Ctrl must not show up as left Ctrl, though the
  // general VK_CONTROL below does report it.
  EXPECT_EQ(GetAsyncKeyState(VK_LCONTROL), 0);
  EXPECT_EQ(GetKeyState('G') & 0x8000, 0) << "the synchronous state waits for the message";
  MSG msg;
  // Removing the Ctrl press updates the synchronous state for that key alone; G follows only when
  // its own message is taken by the next peek.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
  EXPECT_EQ(GetKeyState('G') & 0x8000, 0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_NE(GetKeyState('G') & 0x8000, 0);
  // Bit 0 is the toggle state, separate from the pressed state in bit 15, and comes from KMOD_CAPS
  // on the G event.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1) << "Caps Lock as the event reported it";
  WhPushKeyEvent(w, SDL_SCANCODE_G, false, SDLK_g);
  WhDrainQueue();
  EXPECT_EQ(GetAsyncKeyState('G') & 0x8000, 0);
  EXPECT_EQ(GetKeyState('G') & 0x8000, 0);
}

TEST_F(WhWindowInput, TranslateMessageTurnsKeyPressesIntoCharacters) {
  HWND w = MakeWindow();
  SetFocus(w);
  WhRecorded().clear();
  WhPushKeyEvent(w, SDL_SCANCODE_A, true, SDLK_a, KMOD_LSHIFT);
  // SDL reports typed text as an event of its own after the key press, and the two have to be
  // joined: the character is expected right after its WM_KEYDOWN and before the release.
  WhPushTextEvent(w, "A");
  WhPushKeyEvent(w, SDL_SCANCODE_A, false, SDLK_a);
  WhPushKeyEvent(w, SDL_SCANCODE_E, true, SDLK_e);
  WhPushTextEvent(w, "\xC3\xA9"); // e acute, 0xE9 in the game's code page
  // No text event is pushed for Return, so its '\r' has to come from the key press itself.
  WhPushKeyEvent(w, SDL_SCANCODE_RETURN, true, SDLK_RETURN);
  // With Alt down the press becomes WM_SYSKEYDOWN, and its text must then arrive as WM_SYSCHAR
  // instead of WM_CHAR.
  WhPushKeyEvent(w, SDL_SCANCODE_X, true, SDLK_x, KMOD_LALT);
  WhPushTextEvent(w, "x");
  WhDrainQueue();
  // The queue was drained first, so there is no key press for this text to attach to; it still has
  // to produce a WM_CHAR, with the three UTF-8 bytes of the euro sign converted to the single byte
  // 0x80.
  WhPushTextEvent(w, "\xE2\x82\xAC"); // typed through an input method, with no key press waiting
  WhDrainQueue();
  std::vector<WhRecordedMessage> seq;
  for (const auto& r : WhRecorded())
    if (r.Message != WM_SETCURSOR) seq.push_back(r);
  struct Expect {
    UINT Message;
    WPARAM WParam;
  } expected[] = {
      {WM_KEYDOWN, 'A'},       {WM_CHAR, 'A'},  {WM_KEYUP, 'A'},      {WM_KEYDOWN, 'E'}, {WM_CHAR, 0xE9},
      {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}, {WM_SYSKEYDOWN, 'X'}, {WM_SYSCHAR, 'x'}, {WM_CHAR, 0x80},
  };
  const std::vector<WhRecordedMessage>& relevant = seq;
  ASSERT_EQ(relevant.size(), std::size(expected));
  for (size_t i = 0; i < relevant.size(); ++i) {
    EXPECT_EQ(relevant[i].Message, expected[i].Message) << i;
    EXPECT_EQ(relevant[i].WParam, expected[i].WParam) << i;
  }
  EXPECT_EQ(Lp(relevant[1]), 0x001E0001u) << "the character keeps the key's lParam";
  // A key release counts as a key message and gives true although it produces no character; a
  // message that is not about keys gives false.
  MSG up{};
  up.message = WM_KEYUP;
  EXPECT_TRUE(TranslateMessage(&up));
  MSG other{};
  other.message = WM_USER;
  EXPECT_FALSE(TranslateMessage(&other));
}

TEST_F(WhWindowInput, FocusChangesBecomeActivationMessagesAndSetTheForegroundWindow) {
  HWND w = MakeWindow();
  HWND popup = MakeWindow();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // Without a window manager no focus event ever comes: the window brought
  // forward stays in front.
  ASSERT_TRUE(SetForegroundWindow(w));
  // There are two windows and each is told once, so the count is two although only one was brought
  // forward.
  ASSERT_EQ(WhRecordedOf(WM_ACTIVATEAPP).size(), 2u);
  EXPECT_EQ(WhRecordedOf(WM_ACTIVATEAPP)[0].WParam, static_cast<WPARAM>(TRUE));
  WhDrainQueue();
  EXPECT_EQ(GetForegroundWindow(), w);

  WhRecorded().clear();
  // The queue is drained with no focus gain following, so the loss counts as the whole application
  // going inactive.
  WhPushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
  WhDrainQueue();
  auto deactivated = WhRecordedOf(WM_ACTIVATEAPP);
  ASSERT_EQ(deactivated.size(), 2u) << "every window of the application hears of it";
  EXPECT_EQ(deactivated[0].WParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  WhRecorded().clear();
  WhPushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED);
  WhDrainQueue();
  auto activated = WhRecordedOf(WM_ACTIVATEAPP);
  ASSERT_EQ(activated.size(), 2u);
  EXPECT_EQ(activated[0].WParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(GetForegroundWindow(), w);
  EXPECT_EQ(GetFocus(), w);
  EXPECT_EQ(WhRecordedOf(WM_SETFOCUS).size(), 1u);

  // Focus moving between two windows of the application does not deactivate it.
  WhRecorded().clear();
  // Both events are pushed before the drain, so the loss is seen together with the gain that
  // follows it. Draining between them would look like the deactivation tested above.
  WhPushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
  WhPushWindowEvent(popup, SDL_WINDOWEVENT_FOCUS_GAINED);
  WhDrainQueue();
  EXPECT_TRUE(WhRecordedOf(WM_ACTIVATEAPP).empty());
  ASSERT_EQ(WhRecordedOf(WM_KILLFOCUS).size(), 1u);
  EXPECT_EQ(WhRecordedOf(WM_KILLFOCUS)[0].Window, w);
  EXPECT_EQ(GetFocus(), popup);
  EXPECT_EQ(GetForegroundWindow(), popup);
}

TEST_F(WhWindowInput, CloseButtonSignalsAndSizeChangesBecomeWindowMessages) {
  HWND w = MakeWindow();
  HWND owned = CreateWindowExA(0, "RecordingClass", "owned", WS_POPUP, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
  // Of these three size events just one may produce WM_SIZE: the first changes nothing, and the
  // RESIZED event repeats the size that SIZE_CHANGED has already reported.
  WhPushWindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, 100, 100); // the size it already has
  WhPushWindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
  WhPushWindowEvent(w, SDL_WINDOWEVENT_RESIZED, 640, 480);
  WhPushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
  WhDrainQueue();
  auto sizes = WhRecordedOf(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].WParam, SIZE_RESTORED);
  // The new client size is packed with the height in the high word and the width in the low word.
  EXPECT_EQ(Lp(sizes[0]), (480u << 16) | 640u);
  ASSERT_EQ(WhRecordedOf(WM_CLOSE).size(), 1u);
  EXPECT_FALSE(IsWindow(w)) << "the default handling of WM_CLOSE destroyed it";
  EXPECT_FALSE(IsWindow(owned));

  HWND second = MakeWindow();
  WhRecorded().clear();
  // SDL_QUIT names no window. The first window and its owned one are already gone, so the single
  // WM_CLOSE must go to the second window.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  WhDrainQueue();
  ASSERT_EQ(WhRecordedOf(WM_CLOSE).size(), 1u) << "a request to end the program closes the windows";
  EXPECT_EQ(WhRecordedOf(WM_CLOSE)[0].Window, second);
}
