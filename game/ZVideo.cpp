// Video playback over the main window.
#include "game/ZVideo.h"

#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "platform/WhCursor.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhVideoPlayer.h"

HWND ZVideo::VideoWindow_h = nullptr;
int ZVideo::PressCount = 0;
WhVideoPlayer* ZVideo::Player_p = nullptr;
// Set only around the DestroyWindow after the loop. A WM_QUIT posted then would stay in the
// thread's queue and end the next message loop instead.
bool ZVideo::QuietDestroy_b = false;

namespace {

constexpr DWORD VideoChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

void SetVideoPlaying(std::int32_t playing) {
  if (ZApplication::Instance != nullptr) ZApplication::Instance->VideoPlaying_b = playing;
}

} // namespace

void ZVideo::ShowForeground(HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetFocus(window);
}

bool ZVideo::IsOpen() { return Player_p != nullptr; }

// Returns only when the clip is over. Control passes from the popup's creation to OpenVideo and
// then to the loop, which WM_DESTROY of the popup normally ends through WM_QUIT. A clip that
// cannot be opened still takes this path, so the clean-up is the same.
bool ZVideo::PlayVideo(HWND mainWindow, const char* file) {
  if (IsWindow(mainWindow) == FALSE) return false;
  ShowForeground(mainWindow);

  WNDCLASSA wc;
  wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &ZVideo::VideoWindowProc;
  wc.hInstance = ZApplication::Instance != nullptr ? ZApplication::Instance->Instance_h : nullptr;
  wc.lpszClassName = WindowClassName;
  RegisterClassA(&wc); // a second registration fails harmlessly

  RECT client;
  GetClientRect(mainWindow, &client);
  // WM_CREATE arrives inside this call, so VideoWindow_h is already set when OpenVideo needs it.
  // The main window owns the popup, and Windows destroys an owned window together with its owner.
  HWND popup = CreateWindowExA(0, WindowClassName, WindowClassName, WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                               client.right - client.left, client.bottom - client.top, mainWindow, nullptr,
                               wc.hInstance, nullptr);
  if (popup == nullptr) return false;

  SetCursor(nullptr);
  if (!OpenVideo(file)) {
    CloseVideo();
    DestroyWindow(popup); // posts the WM_QUIT that ends the loop below at once
  }

  SetVideoPlaying(1);
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    // The game was asked to end (the main window's close, a signal): the clip
    // ends with it, and the main loop ends the game.
    if (ZGameManager::Instance != nullptr && ZGameManager::Instance->Quit_b != 0) break;
  }
  // The loop can also end by another window's WM_QUIT (the main window closing
  // during the clip destroys the popup without WM_CLOSE): release what is left.
  CloseVideo();
  // After a normal end WM_DESTROY has already cleared the handle and this is skipped. It matters
  // when the loop was left through Quit_b with the popup still standing.
  if (VideoWindow_h != nullptr && IsWindow(VideoWindow_h) != FALSE) {
    QuietDestroy_b = true;
    DestroyWindow(VideoWindow_h);
    QuietDestroy_b = false;
  }
  VideoWindow_h = nullptr;
  SetVideoPlaying(0);
  if (IsWindow(mainWindow) != FALSE) ShowForeground(mainWindow);
  return true;
}

// Needs the popup to exist and no clip to be open. A failing step leaves Player_p set; the caller
// has to run CloseVideo to release the half-opened player.
bool ZVideo::OpenVideo(const char* file) {
  if (Player_p != nullptr || VideoWindow_h == nullptr || file == nullptr) return false;
  Player_p = new WhVideoPlayer();
  if (!Player_p->RenderFile(file)) return false;
  if (!Player_p->SetOwner(VideoWindow_h)) return false;
  if (!Player_p->SetWindowStyle(VideoChildStyle)) return false;
  LONG width = 0;
  LONG height = 0;
  if (!Player_p->GetVideoWidth(&width) || !Player_p->GetVideoHeight(&height)) return false;
  if (!Player_p->SetNotifyWindow(VideoWindow_h, EventMessage, 0)) return false;
  RECT client;
  GetClientRect(VideoWindow_h, &client);
  if (!Player_p->SetWindowPosition(0, 0, client.right - client.left, client.bottom - client.top)) return false;
  ShowForeground(VideoWindow_h);
  if (!Player_p->SetMessageDrain(VideoWindow_h)) return false;
  Player_p->SetFullScreenMode(true);
  return Player_p->Run();
}

// The player is hidden and detached from the popup while both still exist. Clearing the pointer
// makes a repeated call harmless, which the normal end relies on: WM_CLOSE calls this first and
// PlayVideo again after its loop.
void ZVideo::CloseVideo() {
  if (Player_p == nullptr) return;
  Player_p->SetVisible(false);
  Player_p->SetOwner(nullptr);
  delete Player_p;
  Player_p = nullptr;
}

void ZVideo::OnVideoEvent() {
  if (Player_p == nullptr) return;
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // One notice may stand for several queued events, so the queue is read until empty. The
  // parameters are freed before the code is tested, so the event that ends the clip is released
  // too.
  while (Player_p != nullptr && Player_p->GetEvent(&code, &param1, &param2)) {
    Player_p->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE || code == EC_USERABORT) {
      // SendMessageA returns only after WM_CLOSE is handled, and by then CloseVideo has deleted
      // the player. Hence the return right after it.
      if (VideoWindow_h != nullptr) SendMessageA(VideoWindow_h, WM_CLOSE, 0, 0);
      return;
    }
  }
}

LRESULT ZVideo::VideoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_CREATE:
    PressCount = 0;
    VideoWindow_h = window;
    break;
  case WM_DESTROY:
    if (VideoWindow_h == window) VideoWindow_h = nullptr;
    if (!QuietDestroy_b) PostQuitMessage(0);
    return 0;
  case WM_CLOSE:
    CloseVideo();
    // Falling through to DefWindowProcA destroys the popup, which brings WM_DESTROY and with it
    // the WM_QUIT for the loop.
    break;
  case WM_KEYDOWN:
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
    // Set rather than counted up, so the repeated WM_KEYDOWN of a held key still needs just one
    // release.
    PressCount = 1;
    break;
  case WM_KEYUP:
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
    // A release without a press seen here, such as a key already held when the popup opened, does
    // not skip the clip.
    if (PressCount != 0) {
      --PressCount;
      ShowWindow(window, SW_HIDE);
      SendMessageA(window, WM_CLOSE, 0, 0);
    }
    break;
  case EventMessage:
    OnVideoEvent();
    break;
  default:
    break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
