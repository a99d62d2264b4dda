// Windows and their messages over SDL2: window classes with a window procedure,
// windows wrapping an SDL_Window (always made with SDL_WINDOW_OPENGL, so the GL
// layer can put a context on it), and the message queue the engine drains with
// PeekMessage / GetMessage / TranslateMessage / DispatchMessage. SDL events
// become the WM_ messages Windows would send, with its virtual-key codes and
// wParam / lParam layout (see WhInput.h); events pushed with SDL_PushEvent take
// the same path, which is how tests inject input.
//
// Device contexts, display modes and SetWindowPos are the GL layer's
// (WhGLContext.h, WhDisplayModes.h); it finds a window's SDL window through
// WhGetSDLWindow, which the first window made here installs as its resolver.
//
// Windows, the queue reader and SendMessage belong to the main thread (the one
// that made the first window). PostMessage may be called from any thread.
#pragma once

#include "platform/WhCursor.h"
#include "platform/WhInput.h"
#include "platform/WhTypes.h"

#include <cstdint>

struct SDL_Window;

using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ATOM = WORD;
using HMENU = void*;
using HBRUSH = void*;
using HGDIOBJ = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0; // timeGetTime() when the message was made
  POINT pt;       // the cursor in screen coordinates then
};

struct WNDCLASSEXA {
  UINT cbSize = sizeof(WNDCLASSEXA);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

struct WNDCLASSA {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

// The lParam of WM_CREATE points at one of these.
struct CREATESTRUCTA {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// WM_SIZE kinds, WM_SETICON kinds, hit-test code of WM_SETCURSOR.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
constexpr WORD HTCLIENT = 1;

constexpr int GWLP_USERDATA = -21;
constexpr int GWL_USERDATA = -21;

constexpr int BLACK_BRUSH = 4;

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l))); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l))); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<short>(HIWORD(w)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

// Window classes.
ATOM RegisterClassExA(
    const WNDCLASSEXA* wc);               // registers the class; 0 when the name is taken or the record is incomplete
ATOM RegisterClassA(const WNDCLASSA* wc); // the same without a small icon
BOOL UnregisterClassA(const char* className,
                      HINSTANCE instance); // forgets the class; FALSE while a window of it exists
HGDIOBJ GetStockObject(int which);         // a stock brush token (windows are drawn by GL; the brush is only kept)

// Windows.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND owner, HMENU menu, HINSTANCE instance,
                     void* param); // makes the window and sends WM_CREATE; null on failure or when WM_CREATE returns -1
BOOL DestroyWindow(HWND window);   // destroys its owned windows, sends WM_DESTROY, drops its queued messages
BOOL IsWindow(HWND window);        // whether the handle names a live window
BOOL IsWindowVisible(HWND window);
BOOL ShowWindow(HWND window, int command);   // SW_ commands; returns whether it was visible before
BOOL UpdateWindow(HWND window);              // nothing to paint outside GL: TRUE for a window
BOOL GetClientRect(HWND window, RECT* rect); // (0, 0, width, height) of the drawable area
BOOL GetWindowRect(HWND window, RECT* rect); // the window with its frame in screen coordinates
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value); // GWLP_USERDATA; returns the previous value
LONG_PTR GetWindowLongPtrA(HWND window, int index);
HWND GetForegroundWindow(); // the window in front: the last one brought forward or given focus, null after the
                            // application lost focus
BOOL SetForegroundWindow(
    HWND window);           // brings it forward; sends WM_ACTIVATEAPP (TRUE) when the application was not active
HWND SetFocus(HWND window); // moves the keyboard focus (WM_KILLFOCUS, WM_SETFOCUS); returns the previous focus
HWND GetFocus();
BOOL MessageBeep(UINT type); // the simple beep: the terminal bell when standard error is one

// Messages.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam); // WM_CLOSE destroys the window; Alt+F4 sends WM_CLOSE; WM_SETCURSOR shows the
                                       // class cursor; WM_SETICON sets the icon
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam,
                     LPARAM lParam); // calls the window procedure now; 0 for no window
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam,
                  LPARAM lParam);   // appends to the queue (null window: a thread message); FALSE for a dead window
void PostQuitMessage(int exitCode); // WM_QUIT is returned once the queue holds nothing else
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                  UINT removeFlags); // reads input into the queue, then the first matching message; FALSE when none
                                     // (and off the main thread)
BOOL GetMessageA(
    MSG* msg, HWND window, UINT filterMin,
    UINT filterMax); // waits for a message; 0 for WM_QUIT, -1 for a bad window filter or off the main thread
BOOL TranslateMessage(
    const MSG* msg); // key presses post WM_CHAR / WM_SYSCHAR with the typed characters; TRUE when it was a key press
LRESULT DispatchMessageA(const MSG* msg); // calls the procedure of the message's window

// Windows of another layer (the engine-drawn dialogs) answer the calls above
// for their own handles: a handle the window layer does not know is offered to
// the extension when one is installed.
class WhWindowExtension {
public:
  virtual ~WhWindowExtension() = default;
  virtual bool Owns(HWND window) = 0;
  virtual LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual BOOL Destroy(HWND window) = 0;
  virtual BOOL Show(HWND window, int command) = 0;
  virtual BOOL IsVisible(HWND window) = 0;
  virtual BOOL GetRect(HWND window, RECT* rect, bool client) = 0;
  virtual LONG_PTR UserData(HWND window, bool set, LONG_PTR value) = 0; // the previous value when set
  virtual HWND Focus(HWND window) = 0;                                   // the previous focus
};
void WhSetWindowExtension(WhWindowExtension* extension); // null: none

// Bridges for the other platform parts and for tests.
SDL_Window* WhGetSDLWindow(HWND window);  // the SDL window under the handle (null when none)
HWND WhWindowFromSDL(SDL_Window* window); // the handle of an SDL window made here (null otherwise)
void WhDrainPendingInput(); // translates the SDL events already waiting, without pumping the device (main thread;
                            // elsewhere nothing)
int WhMessageBeepCount();   // beeps since start
void WhResetWindowSystem(); // destroys every window, forgets classes, queue, focus and key states (tests)
