// The assertion handler: a failed check shows an Abort / Retry / Ignore box.
// Abort ends the process with exit code 3, Retry breaks into an attached
// debugger and goes on, Ignore goes on.
#pragma once

#include <string>

void AssertFailed(const char* expression, const char* file, int line, const char* function); // shows the assertion box; returns for Retry and Ignore
std::string ZBuildAssertionText(const char* expression, const char* file, int line, const char* function); // the box text, with the file name and expression cut as needed
std::string ZQualifiedFunctionName(const char* prettyFunction); // "Class::Method" out of a compiler's full function signature
int ZAssertionCount(); // failed assertions since start

constexpr const char* ZAssertionCaption = "Wyrm Harbour Debug System";
constexpr unsigned ZAssertionStyle = 0x12012; // abort/retry/ignore, stop icon, task-modal, foreground

// Checks the condition at the call site and reports it with the calling function's name.
#define ZASSERT(cond)                                                                                       \
  do {                                                                                                      \
    if (!(cond)) AssertFailed(#cond, __FILE__, __LINE__, ZQualifiedFunctionName(__PRETTY_FUNCTION__).c_str()); \
  } while (0)
