/*
 * Forwards static queries to one installed environment, held by a pointer that is not owned, so it
 * must be replaced through Set before it is destroyed. The query helpers check for null themselves
 * and need no environment in place.
 */
#include "scene/base/ZSceneEnvironment.h"

namespace {

const ZSceneEnvironment* g_Environment = nullptr;

} // namespace

const ZSceneEnvironment* ZSceneEnvironment::Set(const ZSceneEnvironment* environment) {
  const ZSceneEnvironment* previous = g_Environment;
  g_Environment = environment;
  return previous;
}

const ZSceneEnvironment* ZSceneEnvironment::Get() { return g_Environment; }

std::uint32_t ZSceneEnvironment::TimeStepMs(bool realTime) {
  if (g_Environment == nullptr) return 0;
  return realTime ? g_Environment->GetRealTimeStepMs() : g_Environment->GetGameTimeStepMs();
}

float ZSceneEnvironment::GameTimeStep() {
  return g_Environment != nullptr ? static_cast<float>(g_Environment->GetGameTimeStepMs()) * 0.001f : 0.0f;
}

bool ZSceneEnvironment::FogOfWarOn() { return g_Environment != nullptr && g_Environment->IsFogOfWarOn(); }

void ZSceneEnvironment::PrintConsoleLine(const ZString& line) {
  if (g_Environment != nullptr) g_Environment->PrintConsole(line);
}

float ZSceneEnvironment::GameTime() {
  // The product is taken in double because float cannot hold every whole millisecond count above
  // 16777216.
  return g_Environment != nullptr ? static_cast<float>(static_cast<double>(g_Environment->GetGameTimeMs()) * 0.001) : 0.0f;
}
