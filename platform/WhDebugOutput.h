// The debugger output channel. Text goes to standard error unless a sink is
// installed (tests capture it that way).
#pragma once

#include <functional>
#include <string>
#include <string_view>

void OutputDebugStringA(const char* text); // sends the text to the current sink

using WhDebugSink = std::function<void(std::string_view)>;
WhDebugSink WhSetDebugOutputSink(WhDebugSink sink); // installs a sink (empty: standard error), returns the previous one

// Collects the debug output while it lives, then puts the previous sink back.
class WhDebugCapture {
public:
  WhDebugCapture();
  ~WhDebugCapture();
  WhDebugCapture(const WhDebugCapture&) = delete;
  WhDebugCapture& operator=(const WhDebugCapture&) = delete;
  std::string Text() const; // everything written so far
  void Clear();

private:
  WhDebugSink Previous;
  struct Buffer;
  Buffer* Buffer_p;
};
