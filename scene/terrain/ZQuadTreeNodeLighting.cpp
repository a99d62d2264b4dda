// A terrain node's share of a dynamic light: one packed signed offset per node
// vertex of every batch that receives lighting, summed with the others when the
// node's colours are made again. The light is evaluated through
// ZLightEvaluation, one call a lit batch.
#include "scene/terrain/ZQuadTreeNode.h"

#include "scene/mesh/ZLightEvaluation.h"
#include "scene/terrain/ZQuadTree.h"

void ZQuadTreeNode::AddLight(ZLight* light) {
  if (light != nullptr) {
    // The entry is kept even for a node without vertices: it is how the node
    // tells the light to forget it when the node goes.
    std::vector<std::uint32_t>& offsets = LightArrays[light];
    if (VertexCount > 0 && Tree_p != nullptr) {
      offsets.resize(VertexCount);
      bool lit = false;
      {
        const ZLightEvaluation evaluation(light, GetWorldMatrix());
        for (const ZQuadTreeBatch* batch : AllBatches_vp) {
          if (!IsLitBatch(*batch)) continue;
          if (batch->VertexCount > 0) {
            const std::uint32_t v = batch->FirstVertex;
            const ZVertex* positions = batch->Vertices_p != nullptr ? batch->Vertices_p : &Tree_p->Vertices_v[v];
            evaluation.Evaluate(positions, &Tree_p->Normals_v[v], batch->VertexCount, batch->VertexCount,
                                &offsets[v - FirstVertex]);
          }
          lit = true;
        }
      }
      if (lit) SetFlags(LightingBits);
    }
  }
  ZGraphObjectBase::AddLight(light);
}
