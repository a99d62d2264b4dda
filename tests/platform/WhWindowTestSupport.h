// Shared pieces of the window tests: a procedure that records what it gets, a
// fixture with a registered class and a fresh window system, and a queue drain.
#pragma once

#include "platform/WhWindow.h"

#include <gtest/gtest.h>

#include <vector>

struct WhRecordedMessage {
  HWND Window;
  UINT Message;
  WPARAM WParam;
  LPARAM LParam;
};

inline std::vector<WhRecordedMessage>& WhRecorded() {
  static std::vector<WhRecordedMessage> log;
  return log;
}

// Records every message, then leaves it to the default procedure.
inline LRESULT WhRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WhRecorded().push_back({window, message, wParam, lParam});
  return DefWindowProcA(window, message, wParam, lParam);
}

// The recorded messages of one kind, in order.
inline std::vector<WhRecordedMessage> WhRecordedOf(UINT message) {
  std::vector<WhRecordedMessage> out;
  for (const auto& r : WhRecorded())
    if (r.Message == message) out.push_back(r);
  return out;
}

// Takes and dispatches everything waiting; returns the number of messages taken.
inline int WhDrainQueue() {
  MSG msg;
  int n = 0;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return n;
}

class WhWindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    WhResetWindowSystem();
    WhRecorded().clear();
    WNDCLASSEXA wc;
    wc.style = CS_OWNDC | CS_DBLCLKS;
    wc.lpfnWndProc = &WhRecordingProc;
    wc.lpszClassName = "RecordingClass";
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  void TearDown() override { WhResetWindowSystem(); }

  HWND MakeWindow(const char* className = "RecordingClass", void* param = nullptr) {
    HWND h = CreateWindowExA(WS_EX_APPWINDOW, className, "test window", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                             0, 100, 100, nullptr, nullptr, nullptr, param);
    return h;
  }
};
