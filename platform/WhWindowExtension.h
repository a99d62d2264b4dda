// Windows of another layer (the engine-drawn dialogs) answer the window calls
// (WhWindow.h) for their own handles: a handle the window layer does not know is
// offered to the extension installed with WhSetWindowExtension.
#pragma once

#include "platform/WhMsg.h"
#include "platform/WhRect.h"
#include "platform/WhTypes.h"

class WhWindowExtension {
public:
  virtual ~WhWindowExtension() = default;
  virtual bool Owns(HWND window) = 0;
  virtual LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual BOOL Destroy(HWND window) = 0;
  virtual BOOL Show(HWND window, int command) = 0;
  virtual BOOL IsVisible(HWND window) = 0;
  virtual BOOL GetRect(HWND window, RECT* rect, bool client) = 0;
  virtual LONG_PTR UserData(HWND window, bool set, LONG_PTR value) = 0; // the previous value when set
  virtual HWND Focus(HWND window) = 0;                                   // the previous focus
};
