/*
 * Shows message boxes over one remembered window, whose handle is checked again each time an owner
 * is asked for.
 */
#include "core/ShowErrorBox.h"

#include "platform/WhMessageBox.h"
#include "platform/WhWindow.h"

namespace {
HWND g_Owner = nullptr;
} // namespace

int ShowErrorBox(const char* text, UINT type) {
  // Null text gives an empty message.
  return MessageBoxA(GetErrorBoxOwner(), text != nullptr ? text : "", ZProductTitle, type);
}

void SetErrorBoxOwner(HWND window) { g_Owner = window; }

HWND GetErrorBoxOwner() {
  // A destroyed main window owns nothing.
  if (g_Owner != nullptr && !IsWindow(g_Owner)) g_Owner = nullptr;
  return g_Owner;
}
