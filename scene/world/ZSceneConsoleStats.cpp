/*
 * Each query reads static state kept by the renderer, quadtree, camera or shadow map, so no copy
 * is held here; taking the shadow count is the one query that changes what it reads.
 */
#include "scene/world/ZSceneConsoleStats.h"

#include "render/ZRenderBackEnd.h"
#include "scene/base/ZCamera.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"
#include "scene/world/ZShadowMap.h"

ZSceneConsoleStats* ZSceneConsoleStats::Instance() {
  static ZSceneConsoleStats* instance = new ZSceneConsoleStats();
  return instance;
}

bool ZSceneConsoleStats::GetDebug() const {
  // The cast also gives null when the current view is not a ZScene, which then reads as debug off.
  const ZScene* scene = dynamic_cast<const ZScene*>(ZRenderBackEnd::CurrentScene_p);
  return scene != nullptr && scene->Debug_b != 0;
}

int ZSceneConsoleStats::GetVisibleObjects() const { return ZQuadTree::VisibleObjects; }

int ZSceneConsoleStats::GetVisibleNodes() const { return ZQuadTree::VisibleNodes; }

int ZSceneConsoleStats::GetQuadtreeRenderCalls() const { return ZQuadTree::RenderCalls; }

void ZSceneConsoleStats::GetCameraAngle(float* dot, float* angle) const {
  *dot = ZCamera::LastDirectionDot;
  *angle = ZCamera::LastDirectionAngle;
}

int ZSceneConsoleStats::TakeShadowCount() {
  const int count = ZShadowMap::ShadowCount;
  ZShadowMap::ShadowCount = 0;
  return count;
}
