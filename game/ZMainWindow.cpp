/*
 * Owns the main window and turns its messages into game state and script messages. Create makes
 * the window; during that call WM_CREATE reaches OnCreate, which ties the object to the handle and
 * builds the renderers. Later messages go from WindowProc to Handle, which updates KeyStates,
 * records mouse moves and sends buttons, wheel and keys through the game manager's dispatcher.
 * SetCommandLine has to run before Create to influence the display mode. Close shuts down the
 * game, then the renderers, then the window.
 */
#include "game/ZMainWindow.h"

#include "core/ZPrefProxy.h"
#include "core/ShowErrorBox.h"
#include "game/ZApplication.h"
#include "core/ZConsoleOverlay.h"
#include "core/ZEngineWalk.h"
#include "game/ZGameManager.h"
#include "platform/WhDialog.h"
#include "platform/WhDisplayModes.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Kept at file level because OnCreate runs inside CreateWindowExA and reads them there. Only the
// pointer is stored, so the argument array must outlive Create.
int g_Argc = 0;
char** g_Argv = nullptr;

// The dispatcher is part of the game manager, so it is null whenever no manager exists; callers
// check before sending.
ZMessageDispatcher* Dispatcher() { return ZGameManager::Instance != nullptr ? &ZGameManager::Instance->Dispatcher : nullptr; }

// The window object stored in the window's user-data slot.
ZMainWindow* WindowOf(HWND window) { return reinterpret_cast<ZMainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

} // namespace

void ZMainWindow::SetCommandLine(int argc, char** argv) {
  g_Argc = argc;
  g_Argv = argv;
}

// Arguments 1 to 3 are width, height and bytes per pixel; an optional fourth of 0 selects windowed
// mode. "800 600 2" gives 800x600 at 2 bytes, full screen. Text that is not a number becomes 0
// through atoi and is rejected by the range check.
bool ZMainWindow::ChooseDisplayMode(int argc, char** argv, int desktopBits, DisplayMode& mode) {
  if (argc >= 4 && argv != nullptr) {
    mode.Width = std::atoi(argv[1]);
    mode.Height = std::atoi(argv[2]);
    mode.BytesPerPixel = std::atoi(argv[3]);
    mode.FullScreen = argc >= 5 ? std::atoi(argv[4]) != 0 : true;
    // A mode the renderer cannot use takes the failure path rather than reaching the mouse scaling.
    return mode.Width > 0 && mode.Height > 0 && (mode.BytesPerPixel == 2 || mode.BytesPerPixel == 4);
  }
  mode.Width = 1024;
  mode.Height = 768;
  mode.FullScreen = true;
  // Without a full set of arguments the desktop depth decides: 32 bits gives 4 bytes per pixel,
  // while a 24-bit desktop returns false and ends in the OpenGL failure box.
  if (desktopBits == 16) mode.BytesPerPixel = 2;
  else if (desktopBits == 32) mode.BytesPerPixel = 4;
  else return false;
  return true;
}

ZMainWindow::ZMainWindow()
    : Window_h(nullptr), Cursor_h(nullptr), MouseX(0), MouseY(0), MouseButtons(0), MouseMoved_b(false) {
  std::memset(KeyStates, 0, sizeof(KeyStates));
  // The lambda captures this object, so the destructor has to remove it before the pointer goes
  // stale.
  ZPrefProxy::SetPrefSource([this]() -> ZPref* { return this; });
}

ZMainWindow::~ZMainWindow() {
  if (Window_h != nullptr) Close();
  // Another window may have registered itself since; its source is left in place.
  if (ZPrefProxy::GetSourcePref() == this) ZPrefProxy::SetPrefSource(nullptr);
}

bool ZMainWindow::Create(HINSTANCE instance) {
  WNDCLASSEXA wc;
  // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; CS_OWNDC gives the window a device
  // context of its own.
  wc.style = CS_OWNDC | CS_DBLCLKS;
  wc.lpfnWndProc = &ZMainWindow::WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IconResource));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = GetStockObject(BLACK_BRUSH);
  wc.lpszClassName = ClassName;
  RegisterClassExA(&wc); // a class registered by an earlier window of this program is reused
  // Passing this as the last argument lets WindowProc find the object in WM_CREATE, before the
  // user-data slot is filled. OnCreate has finished when the call returns; if it answered -1, the
  // handle is null and Create returns false.
  HWND window = CreateWindowExA(WS_EX_APPWINDOW, ClassName, Title, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                100, 100, nullptr, nullptr, instance, this);
  Window_h = window;
  return window != nullptr;
}

void ZMainWindow::SetCursor(HCURSOR cursor) {
  ::SetCursor(cursor);
  // Remembered because WM_SETCURSOR and each mouse move set the cursor again from this member.
  Cursor_h = cursor;
}

void ZMainWindow::ShowOpenGLInitFailure() { ShowErrorBox(OpenGLInitFailure, MB_OK | MB_ICONHAND); }

// Converts a window coordinate to virtual screen units, using the width ratio for x and y alike.
// With a viewport 800 wide, 401 * 1024 / 800 = 513.28, which truncates to 513. Without a back end
// or a usable viewport width the value comes back unscaled.
int ZMainWindow::ScaleToVirtual(int value) const {
  if (RenderBackEnd_p == nullptr) return value;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  RenderBackEnd_p->GetViewport(viewport);
  if (viewport[2] <= 0.0f) return value;
  // In double, where every int is exact: a 1024-wide viewport returns the value
  // itself, and a product past the int range is clamped to it, not converted.
  const double scaled = std::trunc(static_cast<double>(value) * (static_cast<double>(VirtualScreenWidth) / viewport[2]));
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // ends here instead of in the integer cast.
  if (!(scaled > static_cast<double>(INT_MIN))) return INT_MIN;
  if (scaled >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(scaled);
}

LRESULT ZMainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ZEngineWalk walk; // a message is one walk: its handlers' deletions are freed when it is handled
  if (ZMessageDispatcher* dispatcher = Dispatcher()) dispatcher->SetNeedBreak(false);
  ZMainWindow* self = nullptr;
  if (message == WM_CREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    self = create != nullptr ? static_cast<ZMainWindow*>(create->lpCreateParams) : nullptr;
    if (self == nullptr) return -1;
    return self->OnCreate(window);
  }
  self = WindowOf(window);
  // Windows sends some messages before WM_CREATE, when the slot is still empty; they get default
  // handling.
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return self->Handle(window, message, wParam, lParam);
}

LRESULT ZMainWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ZGameManager* game = ZGameManager::Instance;
  const bool video = ZApplication::Instance != nullptr && ZApplication::Instance->VideoPlaying_b == 1;
  // While a video plays, only destroy and close requests get past this block. The cursor is
  // hidden, and other messages, input included, get default handling and never reach the scripts.
  if (video && message != WM_DESTROY && message != WM_CLOSE) {
    if (message != WM_SETCURSOR) return DefWindowProcA(window, message, wParam, lParam);
    ::SetCursor(nullptr);
    return 1;
  }

  // The lobby's dialogs take the clicks over them, and the keys while they are active.
  if (WhDialogTakeInput(window, message, wParam, lParam)) return 0;

  switch (message) {
  case WM_DESTROY:
    if (game != nullptr) game->Quit_b = 1;
    PostQuitMessage(0);
    return 0;
  case WM_CLOSE:
    // The desktop's close (and SIGTERM or SIGINT, which the message queue turns
    // into one) may arrive inside any script call that pumps messages: it only
    // asks the main loop to end the game.
    ShowWindow(window, SW_MINIMIZE);
    if (game != nullptr) game->Quit_b = 1;
    // Returning here keeps the message from DefWindowProcA, which would answer WM_CLOSE by
    // destroying the window at once.
    return 0;
  case WM_ACTIVATEAPP:
    // A key released while another program is active sends no WM_KEYUP here, so without this it
    // would stay marked as down.
    std::memset(KeyStates, 0, sizeof(KeyStates));
    break;
  case WM_SETCURSOR:
    ::SetCursor(Cursor_h);
    // A nonzero answer ends the handling; the default procedure would put the class arrow back.
    return 1;
  case WM_KEYDOWN:
    // The table is updated first, so code reached through OnKeyDown already sees the key as down.
    // This happens even while the console is open.
    SetKeyState(wParam, lParam, 1);
    OnKeyDown(static_cast<int>(wParam), lParam);
    break;
  case WM_KEYUP:
    SetKeyState(wParam, lParam, 0);
    OnKeyUp(static_cast<int>(wParam));
    break;
  case WM_SYSKEYDOWN:
    if (wParam == static_cast<WPARAM>(VK_F4)) return 0; // Alt+F4 does not close the game
    OnSysKey(message, static_cast<int>(wParam), lParam);
    break;
  case WM_SYSKEYUP:
    OnSysKey(message, static_cast<int>(wParam), lParam);
    break;
  case WM_MOUSEMOVE:
    OnMouseMove(static_cast<std::uint32_t>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                HIWORD(static_cast<std::uintptr_t>(lParam)));
    break;
  case WM_LBUTTONDOWN:
    KeyStates[VK_LBUTTON] = 1;
    SendMouseButton("WMO_LBDOWN", wParam, lParam);
    break;
  case WM_LBUTTONUP:
    KeyStates[VK_LBUTTON] = 0;
    SendMouseButton("WMO_LBUP", wParam, lParam);
    break;
  case WM_LBUTTONDBLCLK:
    SendMouseButton("WMO_LBDBLCLK", wParam, lParam);
    break;
  case WM_RBUTTONDOWN:
    KeyStates[VK_RBUTTON] = 1;
    SendMouseButton("WMO_RBDOWN", wParam, lParam);
    break;
  case WM_RBUTTONUP:
    KeyStates[VK_RBUTTON] = 0;
    SendMouseButton("WMO_RBUP", wParam, lParam);
    break;
  case WM_MOUSEWHEEL:
    if (ZMessageDispatcher* dispatcher = Dispatcher()) {
      const int x = ScaleToVirtual(LOWORD(static_cast<std::uintptr_t>(lParam)));
      const int y = ScaleToVirtual(HIWORD(static_cast<std::uintptr_t>(lParam)));
      const int flags = LOWORD(wParam);
      // The delta is signed: one wheel notch is 120 away from the user and -120 towards them.
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      ZPythonObject args;
      args.BuildTuple("iiii", x, y, flags, delta);
      dispatcher->SendMessageByName("WT_MOUSE", "WMO_MOUSEWHEEL", ZPythonObject(flags), args);
    }
    break;
  default:
    break;
  }
  // Cases that end in break get the default handling as well, after the scripts have had the
  // message.
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT ZMainWindow::OnCreate(HWND window) {
  // Done before anything else, because messages sent during the rest of this method, such as
  // WM_SETICON below, find the object through this slot.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  Window_h = window;
  SetErrorBoxOwner(window); // the main window owns the game's error boxes from now on
  RenderBackEnd_p = new ZRenderBackEnd();

  HDC dc = GetDC(window);
  const int desktopBits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(window, dc);

  DisplayMode mode;
  // Init runs only with a mode that passed the checks. Either failure returns -1, which makes the
  // window creation itself fail, and the front end is then not created.
  if (!ChooseDisplayMode(g_Argc, g_Argv, desktopBits, mode) ||
      !RenderBackEnd_p->Init(window, mode.Width, mode.Height, mode.BytesPerPixel, mode.FullScreen)) {
    ShowOpenGLInitFailure();
    return -1;
  }
  RenderFrontEnd_p = new ZRenderFrontEnd();

  HANDLE big = LoadImageA(nullptr, MAKEINTRESOURCEA(IconResource), IMAGE_ICON, 32, 32, 0);
  HANDLE small = LoadImageA(nullptr, MAKEINTRESOURCEA(IconResource), IMAGE_ICON, 16, 16, 0);
  if (big != nullptr) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small != nullptr) SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  return 0;
}

void ZMainWindow::Close() {
  // Under an open walk the teardown would free what the walk holds: only ask.
  if (ZEngineWalk::IsActive()) {
    if (ZGameManager::Instance != nullptr) ZGameManager::Instance->Quit_b = 1;
    return;
  }
  // OnClose sets Window_h to null, so the handle is copied for DestroyWindow.
  HWND window = Window_h;
  if (window == nullptr) return;
  ShowWindow(window, SW_MINIMIZE);
  OnClose();
  // WM_DESTROY is handled inside this call, after the game and renderers are gone; it posts the
  // quit message that ends the main loop.
  DestroyWindow(window);
}

void ZMainWindow::OnClose() {
  // The game shuts down while both renderers still exist.
  if (ZGameManager::Instance != nullptr) ZGameManager::Instance->ShutdownGame();
  delete RenderFrontEnd_p;
  RenderFrontEnd_p = nullptr;
  if (RenderBackEnd_p != nullptr) {
    RenderBackEnd_p->SetVertexBuffer(0, nullptr);
    RenderBackEnd_p->SetVertexBuffer(1, nullptr);
    RenderBackEnd_p->SetIndexBuffer(nullptr);
    ZRenderBackEnd* backEnd = RenderBackEnd_p;
    // Cleared before the release, so code that runs during it sees no back end; ScaleToVirtual,
    // for one, then returns its input.
    RenderBackEnd_p = nullptr;
    backEnd->Release();
  }
  Window_h = nullptr;
}

// Only records the move and marks it pending; nothing is sent to scripts from here. Positions are
// compared after scaling, so in a viewport 2048 wide a step from 300 to 301 maps to 150 both times
// and does not count as a move.
void ZMainWindow::OnMouseMove(std::uint32_t flags, int x, int y) {
  ::SetCursor(Cursor_h);
  const int sx = ScaleToVirtual(x);
  const int sy = ScaleToVirtual(y);
  // A repeated report of the position already known leaves a pending move pending.
  if (sx == MouseX && sy == MouseY) return;
  MouseX = sx;
  MouseY = sy;
  MouseButtons = flags;
  MouseMoved_b = true;
}

// The low word of lParam is x, the high word y. In a viewport 1024 wide, lParam 0x00C80064 with
// only the left button held sends the tuple (100, 200, 1), and the flags go along as the separate
// third argument too.
void ZMainWindow::SendMouseButton(const char* codeName, WPARAM wParam, LPARAM lParam) {
  ZMessageDispatcher* dispatcher = Dispatcher();
  if (dispatcher == nullptr) return;
  const int x = ScaleToVirtual(LOWORD(static_cast<std::uintptr_t>(lParam)));
  const int y = ScaleToVirtual(HIWORD(static_cast<std::uintptr_t>(lParam)));
  const int flags = static_cast<int>(wParam);
  ZPythonObject args;
  args.BuildTuple("iii", x, y, flags);
  dispatcher->SendMessageByName("WT_MOUSE", codeName, ZPythonObject(flags), args);
}

void ZMainWindow::SetKeyState(WPARAM key, LPARAM lParam, BYTE down) {
  if (key >= 256) return;
  KeyStates[key] = down;
  if (key == static_cast<WPARAM>(VK_CONTROL)) {
    // Windows reports both Ctrl keys as VK_CONTROL; bit 24, the extended-key flag, is set for the
    // right one. A right Ctrl press therefore marks both VK_CONTROL and VK_RCONTROL.
    const bool extended = (static_cast<std::uintptr_t>(lParam) & (1u << 24)) != 0;
    KeyStates[extended ? VK_RCONTROL : VK_LCONTROL] = down;
  }
}

bool ZMainWindow::IsConsoleClosed() const {
  const ZGameManager* game = ZGameManager::Instance;
  // A missing game or console counts as closed, so the callers' console check does not hold keys
  // back then.
  return game == nullptr || game->Console_p == nullptr || game->Console_p->IsClosed();
}

// Key presses stay away from scripts while the console is open. One key can produce two messages:
// its translated code, and a raw report when TranslateKey sets raw.
void ZMainWindow::OnKeyDown(int key, LPARAM lParam) {
  if (!IsConsoleClosed()) return;
  ZMessageDispatcher* dispatcher = Dispatcher();
  if (dispatcher == nullptr) return;
  int raw = 0;
  const int translated = TranslateKey(key, &raw);
  if (translated != 0) dispatcher->SendMessage(1, 1, ZPythonObject(translated), ZPythonObject::PyNone);
  if (raw != 0) {
    ZPythonObject list;
    list.BuildList("iii", static_cast<int>(WM_KEYDOWN), static_cast<int>(lParam), key);
    ZPythonObject args;
    // The list is wrapped in a one-element tuple, so the whole report travels as a single
    // argument: ([message, lParam, key],).
    args.BuildTuple("O", &list);
    dispatcher->SendMessage(1, 11, ZPythonObject::PyNone, args);
  }
}

// Unlike OnKeyDown this does not ask about the console, so a key pressed before it opened still
// gets its release. Releases have no raw report.
void ZMainWindow::OnKeyUp(int key) {
  ZMessageDispatcher* dispatcher = Dispatcher();
  if (dispatcher == nullptr) return;
  const int translated = TranslateKey(key, nullptr);
  if (translated != 0) dispatcher->SendMessage(1, 2, ZPythonObject(translated), ZPythonObject::PyNone);
}

// Handles both presses and releases of system keys; the message number at the head of the list
// tells them apart. Only the raw flag matters here, the translated code is ignored, and a key
// without it just beeps.
void ZMainWindow::OnSysKey(UINT message, int key, LPARAM lParam) {
  if (!IsConsoleClosed()) return;
  ZMessageDispatcher* dispatcher = Dispatcher();
  if (dispatcher == nullptr) return;
  int raw = 0;
  TranslateKey(key, &raw);
  if (raw == 0) {
    MessageBeep(0xFFFFFFFFu);
    return;
  }
  ZPythonObject list;
  list.BuildList("iii", static_cast<int>(message), static_cast<int>(lParam), key);
  ZPythonObject args;
  args.BuildTuple("O", &list);
  dispatcher->SendMessage(1, 10, ZPythonObject::PyNone, args);
}
