// Display modes, mode changes, the desktop's depth and window placement, over
// SDL's display modes (display 0). The colour depth of a mode is reported as 32
// bits for a 24-bit X visual, as Windows does for the same screen. A change that
// this display cannot make (a virtual X server has one mode; the offscreen
// driver has none) still succeeds and is remembered, so the current settings
// report the mode asked for.
#pragma once

#include "platform/WhGLContext.h"
#include "platform/WhTypes.h"

constexpr WORD WhDevModeSize = 156; // dmSize of a Win32 display-mode record

// A display mode, Win32 field names; only the fields the engine reads and writes.
struct DEVMODEA {
  char dmDeviceName[32] = {};
  WORD dmSize = 0;
  DWORD dmFields = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmDisplayFlags = 0;
  DWORD dmDisplayFrequency = 0;
};

constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

constexpr DWORD CDS_UPDATEREGISTRY = 0x1;
constexpr DWORD CDS_TEST = 0x2;
constexpr DWORD CDS_FULLSCREEN = 0x4;

constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_RESTART = 1;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;

BOOL EnumDisplaySettingsA(
    const char* device, DWORD modeNumber,
    DEVMODEA* mode); // mode number 0, 1, 2 ... of display 0 (sizes of 0 are skipped; a display that lists none offers
                     // its desktop mode), or the current or desktop settings; FALSE past the last mode, for another
                     // device or without SDL video
LONG ChangeDisplaySettingsA(
    DEVMODEA* mode, DWORD flags); // switches display 0 to the mode (full screen on every window with a device context,
                                  // when SDL lists a matching mode); a null mode goes back to the desktop mode;
                                  // DISP_CHANGE_BADMODE for a depth other than 8, 16, 24 or 32 or a size of 0
bool WhGetRequestedDisplayMode(
    DEVMODEA* mode); // the mode of the last change still in force; false while the desktop mode is in force

// GetDeviceCaps indices.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int VREFRESH = 116;
int GetDeviceCaps(HDC dc, int index); // the current mode's width, height, depth (32 for 24), 1 plane or refresh rate; 0
                                      // for other indices or without SDL video

// Window placement.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                  UINT flags); // moves and sizes the window; HWND_TOPMOST / HWND_NOTOPMOST set or clear always-on-top;
                               // FALSE for an unknown window
