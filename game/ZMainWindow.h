// The game's one window: a borderless popup that the render back end turns into
// a full-screen or windowed OpenGL surface. Creating it starts the renderer in
// the display mode of the command line; its window procedure turns keyboard and
// mouse messages into script messages, keeps the state of every key and the last
// mouse position (scaled to the 1024-wide virtual screen) for polling. Closing
// the window asks the game to end; the main loop then closes it for good (Close). Its base part holds the
// preferences and key bindings, through which every key is translated.
#pragma once

#include "core/ZPref.h"
#include "platform/WhWindow.h"

#include <cstdint>

class ZMainWindow : public ZPref {
public:
  static constexpr const char* ClassName = "WyrmHarbourWndClass";
  static constexpr const char* Title = "Wyrm Harbour: Nine Ashen Gates";
  static constexpr const char* OpenGLInitFailure = "OpenGl init failure. App will be terminated.";
  static constexpr WORD IconResource = 130;
  static constexpr float VirtualScreenWidth = 1024.0f;

  // The display mode asked for on the command line (or the default one).
  struct DisplayMode {
    int Width = 1024;
    int Height = 768;
    int BytesPerPixel = 4;
    bool FullScreen = true;
  };

  static void SetCommandLine(int argc, char** argv); // the program's argument vector (read when the window is created)
  static bool ChooseDisplayMode(int argc, char** argv, int desktopBits,
                                DisplayMode& mode); // from width, height, bytes per pixel [, full screen], else 1024 x 768 at the desktop depth; false for a mode that cannot be used

  ZMainWindow();  // the preferences read; no window, no cursor, mouse and keys cleared
  ~ZMainWindow(); // closes the window when it still stands (Close)
  ZMainWindow(const ZMainWindow&) = delete;
  ZMainWindow& operator=(const ZMainWindow&) = delete;

  bool Create(HINSTANCE instance); // registers the class and makes the window (which starts the renderer); false when either fails
  void Close();                    // with no walk open: the game's shut-down, the renderer released, the window destroyed; inside a walk only asks to quit
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // the class's window procedure
  void SetCursor(HCURSOR cursor);  // shows the cursor now and keeps it for the window
  static void ShowOpenGLInitFailure(); // the box of a renderer that could not start

  int ScaleToVirtual(int value) const; // a window coordinate on the 1024-wide virtual screen (unscaled while the viewport has no width)

  // Fields.
  HWND Window_h;
  HCURSOR Cursor_h;
  std::int32_t MouseX;
  std::int32_t MouseY;
  std::uint32_t MouseButtons;
  bool MouseMoved_b;
  BYTE KeyStates[256];

private:
  LRESULT OnCreate(HWND window);                      // renderer in the command line's display mode; 0, or -1 on failure
  void OnClose();                                     // the game's shut-down, then the renderer released
  void OnMouseMove(std::uint32_t flags, int x, int y); // the last position and whether it moved
  void OnKeyDown(int key, LPARAM lParam);             // a key press to the scripts (while the console is closed)
  void OnKeyUp(int key);                              // a key release to the scripts
  void OnSysKey(UINT message, int key, LPARAM lParam); // a system key to the scripts, or a beep
  void SendMouseButton(const char* codeName, WPARAM wParam, LPARAM lParam); // a WT_MOUSE message with (x', y', flags)
  void SetKeyState(WPARAM key, LPARAM lParam, BYTE down); // the key table for a key message
  bool IsConsoleClosed() const;                       // the console lets key presses through
  LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // the procedure's body
};
