#include "core/ShowErrorBox.h"

#include "platform/WhMessageBox.h"

namespace {
HWND (*g_OwnerSource)() = nullptr;
} // namespace

int ShowErrorBox(const char* text, UINT type) {
  HWND owner = g_OwnerSource != nullptr ? g_OwnerSource() : nullptr;
  return MessageBoxA(owner, text != nullptr ? text : "", ZProductTitle, type);
}

void SetErrorBoxOwnerSource(HWND (*source)()) { g_OwnerSource = source; }
