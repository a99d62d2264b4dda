#include "render/ZMaterialEnvironment.h"

#include "platform/WhClock.h"

#include <cmath>

namespace {
const ZMaterialEnvironment* g_Environment = nullptr;
}

const ZMaterialEnvironment* ZMaterialEnvironment::Set(const ZMaterialEnvironment* environment) {
  const ZMaterialEnvironment* previous = g_Environment;
  g_Environment = environment;
  return previous;
}

const ZMaterialEnvironment* ZMaterialEnvironment::Get() { return g_Environment; }

DWORD ZMaterialEnvironment::GameTimeMs() {
  if (g_Environment == nullptr) return 0;
  return g_Environment->GetGameTimeMs();
}

ZVector3 ZMaterialEnvironment::CameraPosition() {
  ZVector3 position;
  if (g_Environment == nullptr) return position;
  if (!g_Environment->GetCameraPosition(position)) return ZVector3();
  return position;
}

DWORD ZMaterialEnvironment::SystemTimeMs() { return timeGetTime(); }

int ZMaterialEnvironment::GetFlipBookFrame(float framesPerSecond, int frameCount) {
  return GetFlipBookFrame(framesPerSecond, frameCount, timeGetTime());
}

int ZMaterialEnvironment::GetFlipBookFrame(float framesPerSecond, int frameCount, DWORD timeMs) {
  if (frameCount <= 0) return 0;
  // trunc(rate x t x 0.001) modulo the count, worked in double so that a huge or
  // broken rate cannot overflow an integer conversion; a negative frame number
  // (negative rate) is folded back into 0 ... count - 1.
  const double frame = std::trunc(static_cast<double>(framesPerSecond) * static_cast<double>(timeMs) * 0.001);
  if (!std::isfinite(frame)) return 0;
  double index = std::fmod(frame, static_cast<double>(frameCount));
  if (index < 0.0) index += frameCount;
  const int result = static_cast<int>(index);
  if (result < 0 || result >= frameCount) return 0;
  return result;
}
