// The nodes map drawn for debugging: every node a vertical line from its
// bottom to half a unit above its top, in its surface's colour, streamed
// through the front end's dynamic vertex buffer in batches of 1000 lines.
#include "mentality/ZMap.h"

#include "core/ZMatrix4.h"
#include "render/DynamicVB.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"
#include "scene/base/ZCamera.h"
#include "scene/world/ZScene.h"

namespace {

constexpr std::uint32_t BatchLines = 1000;

// Locks room for one batch; null when the buffer cannot be had.
ZVertex* LockBatch(DynamicVB<ZVertex>& ring, std::uint32_t& first) {
  // The count passed to Lock is in vertices, two for each line, so a full batch asks for 2000.
  std::uint32_t count = BatchLines * 2;
  return ring.Lock(count, first);
}

// Closes what LockBatch opened, then draws it. The buffer is unlocked even when no line was
// written, so each successful lock is paired with one call here.
void DrawBatch(DynamicVB<ZVertex>& ring, std::uint32_t first, std::uint32_t lines) {
  ring.Unlock();
  if (lines > 0) RenderBackEnd_p->DrawPrimitive(ZPrim_LineList, static_cast<int>(first), static_cast<int>(lines));
}

} // namespace

std::uint32_t ZMap::GetDebugColour() const { return GetDebugColour(Passability); }

void ZMap::DrawDebug() {
  if (RenderBackEnd_p == nullptr || RenderFrontEnd_p == nullptr || WhiteMaterial_p == nullptr ||
      WhiteMaterial_p->Passes_vp.empty())
    return;
  DynamicVB<ZVertex>* ring = RenderFrontEnd_p->DynamicVB_p;
  if (ring == nullptr || ring->mpVB == nullptr) return;

  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  const ZScene* scene = GetRootMap()->Scene_p;
  // Without a scene or camera, the back end keeps the view and projection it already had.
  if (scene != nullptr && scene->Camera_p != nullptr) {
    RenderBackEnd_p->SetTransform(ZTransform_View, scene->Camera_p->ViewMatrix.m);
    RenderBackEnd_p->SetTransform(ZTransform_Projection, scene->Camera_p->ProjectionMatrix.m);
  }
  RenderBackEnd_p->SetMaterialPass(WhiteMaterial_p, 0, ZMatrix4::Identity);
  RenderBackEnd_p->SetVertexBuffer(0, ring->mpVB);
  RenderBackEnd_p->SetLineWidth(1.0f);

  std::uint32_t first = 0, lines = 0;
  ZVertex* out = LockBatch(*ring, first);
  if (out == nullptr) return;
  for (std::int32_t i = 0; i < CellsX; ++i)
    for (std::int32_t j = 0; j < CellsZ; ++j) {
      ZMapNode* cell = GetNodeInCell(i, j);
      if (cell == nullptr) continue;
      // Starting from the lowest node draws the whole stack, whichever of its nodes the cell
      // lookup returns.
      for (ZMapNode* node = cell->GetLowestNode(); node != nullptr; node = node->Up_p) {
        float x = 0.0f, z = 0.0f;
        node->GetXZPos(x, z);
        const std::uint32_t colour =
            node->Surface_p != nullptr ? node->Surface_p->GetDebugColour() : GetDebugColour(-1);
        out[lines * 2] = ZVertex{x, node->Bottom, z, colour, 0.0f, 0.0f, 0.0f, 0.0f};
        // A node with Top equal to Bottom would have no length; the extra half unit still gives it
        // a line, such as 3.0 to 3.5.
        out[lines * 2 + 1] = ZVertex{x, node->Top + 0.5f, z, colour, 0.0f, 0.0f, 0.0f, 0.0f};
        if (++lines < BatchLines) continue;
        // The 1000th line fills vertices 1998 and 1999. The batch must be drawn before the next
        // lock, which overwrites first and out.
        DrawBatch(*ring, first, lines);
        lines = 0;
        out = LockBatch(*ring, first);
        // DrawBatch has already unlocked the buffer, so nothing is left locked here.
        if (out == nullptr) return;
      }
    }
  // Draws the remainder, or only unlocks when the last batch is empty.
  DrawBatch(*ring, first, lines);
}
