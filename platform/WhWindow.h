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

#include "platform/WhCreateStruct.h"
#include "platform/WhCursor.h"
#include "platform/WhInput.h"
#include "platform/WhMsg.h"
#include "platform/WhPoint.h"
#include "platform/WhRect.h"
#include "platform/WhTypes.h"
#include "platform/WhWindowClass.h"

#include <cstdint>

struct SDL_Window;
class WhWindowExtension;

using HGDIOBJ = void*;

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

constexpr int BLACK_BRUSH = 4; // GetStockObject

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
// for their own handles (WhWindowExtension.h).
void WhSetWindowExtension(WhWindowExtension* extension); // null: none

// Bridges for the other platform parts and for tests.
SDL_Window* WhGetSDLWindow(HWND window);  // the SDL window under the handle (null when none)
HWND WhWindowFromSDL(SDL_Window* window); // the handle of an SDL window made here (null otherwise)
void WhDrainPendingInput(); // translates the SDL events already waiting, without pumping the device (main thread;
                            // elsewhere nothing)
int WhMessageBeepCount();   // beeps since start
void WhResetWindowSystem(); // destroys every window, forgets classes, queue, focus and key states (tests)
