/*
 * Puts a failed check before the user and acts on the button pressed. AssertFailed counts the
 * failure, has ZBuildAssertionText compose the message, and then either returns to the caller or
 * ends the process. ZQualifiedFunctionName runs earlier, in the ZASSERT macro, to shorten the
 * function name passed in.
 */
#include "core/ZAssert.h"

#include "platform/WhDebugger.h"
#include "platform/WhMessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
std::atomic<int> g_AssertionCount{0};

[[noreturn]] void EndWithCode3() {
  // _exit runs no atexit handlers and flushes no stdio buffers, so pending output has to be
  // written here.
  std::fflush(nullptr);
  ::_exit(3);
}
} // namespace

std::string ZBuildAssertionText(const char* expression, const char* file, int line, const char* function) {
  const char* path = file != nullptr ? file : "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  std::string fileName(name);
  if (fileName.size() >= 53) fileName = fileName.substr(0, 49) + "...";

  std::string text = "Assertion failed!\n\n";
  text += "File: " + fileName;
  text += "\nLine: " + std::to_string(line) + "\n";
  text += "Function: ";
  text += function != nullptr ? function : "";
  text += "\n\n";
  text += "Expression: ";
  const std::string expr = expression != nullptr ? expression : "";
  if (text.size() + expr.size() < 493) {
    text += expr;
  } else {
    // With 100 characters of text before it, a 393-character expression keeps 389 and gains "...",
    // 492 in total. Room stops at 0 because a long function name, which is not cut, could
    // otherwise wrap the subtraction.
    size_t room = text.size() < 489 ? 489 - text.size() : 0;
    text += expr.substr(0, room) + "...";
  }
  text += "\n\n(Press Retry to debug - JIT must be enabled)";
  return text;
}

std::string ZQualifiedFunctionName(const char* prettyFunction) {
  if (prettyFunction == nullptr) return std::string();
  std::string s(prettyFunction);
  // Cut the parameter list: the first '(' outside template brackets.
  int depth = 0;
  size_t end = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++depth;
    else if (s[i] == '>') --depth;
    else if (s[i] == '(' && depth == 0) {
      end = i;
      break;
    }
  }
  // This cut comes first: in "int A::B(int) const" the space before const would otherwise be taken
  // as the end of the return type.
  s.resize(end);
  // The return type ends at the last space outside template brackets.
  depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++depth;
    else if (s[i] == '>') --depth;
    else if (s[i] == ' ' && depth == 0) start = i + 1;
  }
  return s.substr(start);
}

int ZAssertionCount() { return g_AssertionCount.load(); }

void AssertFailed(const char* expression, const char* file, int line, const char* function) {
  g_AssertionCount.fetch_add(1);
  const std::string text = ZBuildAssertionText(expression, file, line, function);
  const int answer = MessageBoxA(nullptr, text.c_str(), ZAssertionCaption, ZAssertionStyle);
  switch (answer) {
  case IDABORT: EndWithCode3();
  case IDRETRY: WhDebugBreak(); return;
  case IDIGNORE: return;
  // An answer that is none of the three buttons ends the process as Abort does.
  default: EndWithCode3();
  }
}
