// What the back-end fixtures share: the scene state they make current (a
// wireframe switch and nothing else) and the back end let go at the end.
#pragma once

#include "render/ZRenderBackEnd.h"
#include "render/ZRenderSceneState.h"

class ZTestScene : public ZRenderSceneState {
public:
  bool Wireframe_b = false;
  bool GetWireframe() const override { return Wireframe_b; }
  void SetWireframe(bool on) override { Wireframe_b = on; }
};

// Releases the back end (null: nothing) as the main window does: bound buffers
// hold the back end, so the slots are emptied first.
inline void ZReleaseTestBackEnd(ZRenderBackEnd* backEnd) {
  if (backEnd == nullptr) return;
  backEnd->SetVertexBuffer(0, nullptr);
  backEnd->SetVertexBuffer(1, nullptr);
  backEnd->SetIndexBuffer(nullptr);
  backEnd->Release();
}
