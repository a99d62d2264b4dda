// What a window is made with, as WM_CREATE hands it to the window procedure.
#pragma once

#include "platform/WhCursor.h"
#include "platform/WhTypes.h"

using HMENU = void*;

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
