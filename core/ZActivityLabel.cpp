#include "core/ZActivityLabel.h"

namespace {
char g_Labels[ZActivityLabelCount][ZActivityLabelSize];
// Pushes not yet popped. Levels past the last buffer are counted, not stored, so
// the pops that pair with them leave the stack where it was.
int g_Depth = 0;
} // namespace

char* PushActivityLabel() {
  ++g_Depth;
  int index = g_Depth - 1;
  if (index > ZActivityLabelCount - 1) index = ZActivityLabelCount - 1;
  g_Labels[index][0] = '\0';
  return g_Labels[index];
}

void PopActivityLabel() {
  if (g_Depth > 0) --g_Depth;
}

int ZActivityLabelIndex() {
  return (g_Depth > ZActivityLabelCount ? ZActivityLabelCount : g_Depth) - 1;
}
