/*
 * Answers Win32 display queries and changes from SDL's display 0. One process-wide record holds
 * the last requested mode, and while it is active it stands in for the desktop mode in
 * current-settings and device-caps queries. A change is first merged with the current mode,
 * checked and remembered, and only then tried on the windows that have a device context. Queries
 * and mode requests need SDL video to be running, but a return to the desktop mode does not.
 */
#include "platform/WhDisplayModes.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

struct WhRequestedMode {
  bool Active_b = false;
  DEVMODEA Mode;
};

// The static is built on first use, with no request active.
WhRequestedMode& Requested() {
  static WhRequestedMode r;
  return r;
}

bool VideoReady() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetNumVideoDisplays() > 0; }

// A 16-bit format in 2 bytes stays 16, while 24 colour bits stored in 4 bytes become 32.
DWORD BitsOf(Uint32 format) {
  DWORD bits = SDL_BITSPERPIXEL(format);
  // A 24-bit X visual stores its pixels in 32 bits, which Windows reports as 32.
  if (bits == 24 || SDL_BYTESPERPIXEL(format) == 4) bits = 32;
  return bits;
}

void Fill(const SDL_DisplayMode& m, DEVMODEA* out) {
  *out = DEVMODEA();
  // The record was just zeroed, so copying at most 31 characters keeps the name terminated.
  std::strncpy(out->dmDeviceName, "DISPLAY1", sizeof(out->dmDeviceName) - 1);
  out->dmSize = WhDevModeSize;
  out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_DISPLAYFLAGS;
  out->dmBitsPerPel = BitsOf(m.format);
  out->dmPelsWidth = static_cast<DWORD>(m.w);
  out->dmPelsHeight = static_cast<DWORD>(m.h);
  out->dmDisplayFrequency = static_cast<DWORD>(m.refresh_rate);
}

// The modes of display 0 that have a size, or the desktop mode alone.
std::vector<SDL_DisplayMode> ListModes() {
  std::vector<SDL_DisplayMode> modes;
  // SDL returns a negative number on failure; the loop then does nothing and the desktop mode is
  // tried below.
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0) modes.push_back(m);
  }
  if (modes.empty()) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0) modes.push_back(m);
  }
  return modes;
}

// Callers check VideoReady first. A remembered request wins over what SDL reports, even if no
// window was switched to it.
bool CurrentMode(DEVMODEA* out) {
  if (Requested().Active_b) {
    *out = Requested().Mode;
    return true;
  }
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  Fill(m, out);
  return true;
}

// The first call only asks for the count, which sizes the array for the second.
std::vector<SDL_Window*> GLWindows() {
  const int n = WhWindowsWithDC(nullptr, 0);
  std::vector<SDL_Window*> windows(static_cast<size_t>(n));
  if (n > 0) WhWindowsWithDC(windows.data(), n);
  return windows;
}

} // namespace

BOOL EnumDisplaySettingsA(const char* device, DWORD modeNumber, DEVMODEA* mode) {
  if (mode == nullptr || !VideoReady()) return FALSE;
  if (device != nullptr && device[0] != '\0' && std::strcmp(device, "DISPLAY1") != 0 &&
      std::strcmp(device, "\\\\.\\DISPLAY1") != 0)
    return FALSE;
  if (modeNumber == ENUM_CURRENT_SETTINGS) return CurrentMode(mode) ? TRUE : FALSE;
  // Unlike the current settings, this ignores a remembered request and reads the desktop mode.
  // Both special numbers must be handled before the index check, which would reject them as too
  // large.
  if (modeNumber == ENUM_REGISTRY_SETTINGS) {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return FALSE;
    Fill(m, mode);
    return TRUE;
  }
  const std::vector<SDL_DisplayMode> modes = ListModes();
  // With three modes, 0 to 2 succeed and 3 returns FALSE, which ends a caller's enumeration loop.
  if (modeNumber >= modes.size()) return FALSE;
  Fill(modes[modeNumber], mode);
  return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  if (mode == nullptr) {
    if ((flags & CDS_TEST) != 0) return DISP_CHANGE_SUCCESSFUL;
    // Windows are touched only if a request was in force, and those already windowed are left
    // alone.
    if (Requested().Active_b)
      for (SDL_Window* w : GLWindows())
        if ((SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0) SDL_SetWindowFullscreen(w, 0);
    Requested().Active_b = false;
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (!VideoReady()) return DISP_CHANGE_FAILED;

  DEVMODEA want;
  // Fields not flagged in dmFields keep their current values: with 1920x1080 at 32 bits in force,
  // a request flagging only width and height as 800x600 becomes 800x600 at 32 bits, with the
  // refresh rate unchanged.
  if (!CurrentMode(&want)) return DISP_CHANGE_FAILED;
  if ((mode->dmFields & DM_BITSPERPEL) != 0) want.dmBitsPerPel = mode->dmBitsPerPel;
  if ((mode->dmFields & DM_PELSWIDTH) != 0) want.dmPelsWidth = mode->dmPelsWidth;
  if ((mode->dmFields & DM_PELSHEIGHT) != 0) want.dmPelsHeight = mode->dmPelsHeight;
  if ((mode->dmFields & DM_DISPLAYFREQUENCY) != 0) want.dmDisplayFrequency = mode->dmDisplayFrequency;
  const DWORD bits = want.dmBitsPerPel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return DISP_CHANGE_BADMODE;
  if (want.dmPelsWidth == 0 || want.dmPelsHeight == 0) return DISP_CHANGE_BADMODE;
  // A test stops here, after validation but before anything is remembered.
  if ((flags & CDS_TEST) != 0) return DISP_CHANGE_SUCCESSFUL;

  // Stored before any switch is tried, so the request stays in force even when no listed mode
  // matches below.
  Requested().Active_b = true;
  Requested().Mode = want;

  if ((flags & CDS_FULLSCREEN) == 0) return DISP_CHANGE_SUCCESSFUL;
  // Switch when the display lists the size and depth; a refresh rate of 0
  // takes the first (highest) listed rate.
  for (const SDL_DisplayMode& m : ListModes()) {
    if (static_cast<DWORD>(m.w) != want.dmPelsWidth || static_cast<DWORD>(m.h) != want.dmPelsHeight) continue;
    // BitsOf reports 24-bit modes stored in 4 bytes as 32, so a request for 24 has to look for 32.
    if (BitsOf(m.format) != (bits == 24 ? 32u : bits)) continue;
    if (want.dmDisplayFrequency != 0 && static_cast<DWORD>(m.refresh_rate) != want.dmDisplayFrequency) continue;
    for (SDL_Window* w : GLWindows()) {
      // SDL's real full-screen state uses the window's display mode, so the mode is set first.
      SDL_SetWindowDisplayMode(w, &m);
      SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
    }
    break;
  }
  return DISP_CHANGE_SUCCESSFUL;
}

bool WhGetRequestedDisplayMode(DEVMODEA* mode) {
  if (!Requested().Active_b) return false;
  if (mode != nullptr) *mode = Requested().Mode;
  return true;
}

int GetDeviceCaps(HDC, int index) {
  if (!VideoReady()) return 0;
  DEVMODEA m;
  if (!CurrentMode(&m)) return 0;
  switch (index) {
  case HORZRES: return static_cast<int>(m.dmPelsWidth);
  case VERTRES: return static_cast<int>(m.dmPelsHeight);
  // A remembered request may hold 24, since ChangeDisplaySettingsA stores the depth as given.
  case BITSPIXEL: return static_cast<int>(m.dmBitsPerPel == 24 ? 32 : m.dmBitsPerPel);
  case PLANES: return 1;
  case VREFRESH: return static_cast<int>(m.dmDisplayFrequency);
  default: return 0;
  }
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  SDL_Window* w = WhWindowFromHandle(window);
  if (w == nullptr) return FALSE;
  if ((flags & SWP_NOMOVE) == 0) SDL_SetWindowPosition(w, x, y);
  // A width or height of zero or less leaves the size as it is, and the call still succeeds.
  if ((flags & SWP_NOSIZE) == 0 && width > 0 && height > 0) SDL_SetWindowSize(w, width, height);
  if ((flags & SWP_NOZORDER) == 0) {
    if (insertAfter == HWND_TOPMOST)
      SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
    else if (insertAfter == HWND_NOTOPMOST)
      SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
  }
  return TRUE;
}
