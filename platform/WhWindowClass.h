// A window class as RegisterClassExA and RegisterClassA take it (WhWindow.h), and
// the class styles.
#pragma once

#include "platform/WhCursor.h"
#include "platform/WhMsg.h"
#include "platform/WhTypes.h"

using ATOM = WORD;
using HBRUSH = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Every field has a default, so a plain local record starts with a null procedure and null class
// name; a caller fills in these before registering.
struct WNDCLASSEXA {
  // Counts this record's own bytes, so it needs no setting by hand; zeroing the whole record with
  // memset would wipe it.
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

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
// Styles are separate bits joined with |: CS_HREDRAW | CS_VREDRAW gives 0x0003.
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
