// Cursors and icons: the system arrow, cursors loaded from .cur / .ico / .ani
// files, icons from the program's own icon resources, and the cursor shown over
// the windows. Files are outside input: every size, count and offset in them is
// checked against the bytes actually read, and a bad file loads nothing.
#pragma once

#include "platform/WhTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

struct WhCursorObject;
using HICON = WhCursorObject*;
using HCURSOR = HICON;
using HINSTANCE = void*;
using HANDLE = void*;

inline const char* MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(const char* name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);

constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;

// One decoded image: RGBA bytes, top row first, with the cursor's hot spot.
struct WhCursorImage {
  int Width = 0;
  int Height = 0;
  int HotX = 0;
  int HotY = 0;
  std::vector<unsigned char> Rgba; // Width * Height * 4
};

// A decoded cursor file: one frame for .cur and .ico, several for .ani with the
// order in which they are shown and how long each step lasts.
struct WhCursorData {
  std::vector<WhCursorImage> Frames;
  std::vector<DWORD> Sequence;   // frame index of each step
  std::vector<DWORD> StepMillis; // duration of each step
};

constexpr size_t WhMaxCursorFileBytes = 4u << 20; // larger cursor files are refused

bool WhDecodeIconDirectory(const unsigned char* data, size_t size, int wantSize, WhCursorImage& out,
                           std::string& error); // an .ico or .cur file: the image closest to wantSize pixels
bool WhDecodeCursorFile(const unsigned char* data, size_t size, WhCursorData& out,
                        std::string& error); // .cur, .ico or .ani, told apart by content

HCURSOR LoadCursorFromFileA(const char* path); // the cursor in the file (through the path helper); null when it does
                                               // not load. The same file gives the same cursor.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name); // IDC_ARROW; null for other names
HICON LoadIconA(HINSTANCE instance, const char* name);     // a registered icon resource at 32 x 32
HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int cx, int cy,
                  UINT flags); // an icon resource (IMAGE_ICON) at cx x cy (0: 32), or IDC_ARROW (IMAGE_CURSOR)
BOOL WhRegisterIconResource(
    WORD id, const void* icoBytes,
    size_t size); // makes an .ico image available as icon resource id; FALSE when it does not decode

HCURSOR SetCursor(HCURSOR cursor); // shows the cursor over the windows (null hides it); returns the previous one
HCURSOR GetCursor();               // the cursor set last

const WhCursorData* WhGetCursorData(HCURSOR cursor); // the decoded frames (null for the system arrow)
int WhCurrentCursorStep();                           // the animation step of the cursor shown (0 for still cursors)
void WhAnimateCursor(); // advances an animated cursor by the millisecond clock; called at every message-queue read
SDL_Surface*
WhCreateIconSurface(HICON icon); // a new RGBA surface of the icon's first frame (the caller frees it); null when none
void WhResetCursors();           // forgets the cursor shown and every cached file cursor (tests)
