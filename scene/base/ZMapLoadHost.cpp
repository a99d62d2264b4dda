#include "scene/base/ZMapLoadHost.h"

namespace {
ZMapLoadHost* g_Host = nullptr;
}

ZMapLoadHost* ZMapLoadHost::Set(ZMapLoadHost* host) {
  ZMapLoadHost* previous = g_Host;
  g_Host = host;
  return previous;
}

ZMapLoadHost* ZMapLoadHost::Get() { return g_Host; }
