// Clipboard text over SDL's clipboard: the engine opens the clipboard, empties it,
// hands it a block of memory holding text in the game's code page (CF_TEXT) and
// closes it; closing hands the text to the desktop as UTF-8. The global-memory
// blocks exist for that hand-over.
#pragma once

#include "platform/WhTypes.h"

#include <cstddef>

using HANDLE = void*;
using HGLOBAL = void*;

constexpr UINT CF_TEXT = 1;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, size_t bytes); // a block of memory (always zeroed); null when bytes is 0 or too large
void* GlobalLock(HGLOBAL block);               // its bytes; null for a handle that is not a live block
BOOL GlobalUnlock(HGLOBAL block);              // TRUE while the block is still locked by another GlobalLock
HGLOBAL GlobalFree(HGLOBAL block);             // frees it; null on success, the handle when it is not a live block
size_t GlobalSize(HGLOBAL block);              // its size in bytes (0 when not a live block)

BOOL OpenClipboard(HWND owner); // FALSE while it is already open or when there is no video subsystem
BOOL EmptyClipboard();          // FALSE unless open; the clipboard holds nothing once it closes, unless data is set
HANDLE SetClipboardData(
    UINT format,
    HANDLE data);      // CF_TEXT only: the clipboard takes the block (text up to its first zero byte); null on failure
BOOL CloseClipboard(); // hands the text to the desktop; FALSE when it was not open or SDL refused the text
