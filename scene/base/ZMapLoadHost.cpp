/*
 * Holds the installed host in one global pointer without owning it; Set returns the previous host
 * so that a temporary one can put it back.
 */
#include "scene/base/ZMapLoadHost.h"

namespace {
ZMapLoadHost* g_Host = nullptr;
}

void ZMapLoadHost::BeginObjects(std::int32_t) {}

bool ZMapLoadHost::PlaceUnit(ZUnitPart*, std::int32_t) { return false; }

bool ZMapLoadHost::AfterObject() {
  PumpMessages();
  return !IsShuttingDown();
}

void ZMapLoadHost::EndLoad() {}

ZMapLoadHost* ZMapLoadHost::Set(ZMapLoadHost* host) {
  ZMapLoadHost* previous = g_Host;
  g_Host = host;
  return previous;
}

ZMapLoadHost* ZMapLoadHost::Get() { return g_Host; }
