/*
 * Tells from the kernel's status text for this process whether a tracer is attached, and raises a
 * breakpoint signal only then.
 */
#include "platform/WhDebugger.h"

#include <csignal>
#include <cstdio>
#include <cstring>

bool WhIsDebuggerPresent() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      const char* p = line + 10;
      while (*p == ' ' || *p == '\t') ++p;
      // The field holds the tracer's process id, and 0 means no tracer.
      traced = *p != '0' && *p != '\n' && *p != '\0';
      break;
    }
  }
  std::fclose(f);
  return traced;
}

void WhDebugBreak() {
  // A bare SIGTRAP would end the process when nobody is listening.
  if (WhIsDebuggerPresent()) std::raise(SIGTRAP);
}
