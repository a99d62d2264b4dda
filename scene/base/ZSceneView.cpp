#include "scene/base/ZSceneView.h"

#include <unordered_map>

namespace {

// Living scenes by serial, for the links that must not outlive their scene.
std::unordered_map<std::uint32_t, ZSceneView*>& LivingScenes() {
  static std::unordered_map<std::uint32_t, ZSceneView*> scenes;
  return scenes;
}
std::uint32_t g_NextSceneSerial = 1;

} // namespace

ZSceneView::ZSceneView() : Serial_ui(g_NextSceneSerial++) { LivingScenes()[Serial_ui] = this; }

ZSceneView::~ZSceneView() { LivingScenes().erase(Serial_ui); }

ZSceneView* ZSceneView::FindBySerial(std::uint32_t serial) {
  const auto found = LivingScenes().find(serial);
  return found != LivingScenes().end() ? found->second : nullptr;
}

void ZSceneView::MarkDead() {
  Dead_b = true;
  LivingScenes().erase(Serial_ui);
}
