// Video clips (intros, cut scenes) played over the main window. Playing is
// synchronous: PlayVideo shows a popup over the main window's client area,
// plays the clip into it and runs its own message loop until the clip ends,
// fails or the player skips it with a key or mouse button pressed and
// released over the popup. Meanwhile the application's VideoPlaying_b is set,
// so the main window ignores input, and no frame runs. One video at a time,
// main thread only.
#pragma once

#include "platform/WhMsg.h"
#include "platform/WhTypes.h"

class WhVideoPlayer;

class ZVideo {
public:
  static constexpr UINT EventMessage = WM_APP + 1;                 // the player's event notice to the popup
  static constexpr const char* WindowClassName = "wyrmharbourvideo"; // class and title of the popup

  static bool PlayVideo(HWND mainWindow, const char* file); // plays the clip; true when the popup could be made (played or not)
  static bool OpenVideo(const char* file);                  // opens the clip into the popup and runs it; false at the first failing step
  static void CloseVideo();                                 // hides and releases the player; safe when nothing is open
  static void OnVideoEvent();                               // drains the player's events; a finished or aborted clip closes the popup
  static LRESULT VideoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // the popup's procedure

  static bool IsOpen();     // whether a player is open
  static HWND VideoWindow_h; // the popup, null when none
  static int PressCount;     // 1 after a key or button went down over the popup

private:
  static void ShowForeground(HWND window); // shown, painted, brought forward and focused

  static WhVideoPlayer* Player_p; // the open clip, null when none
  static bool QuietDestroy_b;     // the popup is destroyed after the loop: no WM_QUIT for the loop that is gone
};
