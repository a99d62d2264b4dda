// A terrain node's share of a dynamic light: one packed signed offset per node
// vertex of every batch that receives lighting, summed with the others when the
// node's colours are made again. It lives with the lights because it evaluates
// them vertex by vertex.
#include "scene/terrain/ZQuadTreeNode.h"

#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZLight.h"

void ZQuadTreeNode::AddLight(ZLight* light) {
  if (light != nullptr) {
    // The entry is kept even for a node without vertices: it is how the node
    // tells the light to forget it when the node goes.
    std::vector<std::uint32_t>& offsets = LightArrays[light];
    if (VertexCount > 0 && Tree_p != nullptr) {
      offsets.resize(VertexCount);
      bool lit = false;
      light->BeginEval(GetWorldMatrix());
      for (const ZQuadTreeBatch* batch : AllBatches_vp) {
        if (!IsLitBatch(*batch)) continue;
        for (std::uint32_t i = 0; i < batch->VertexCount; ++i) {
          const std::uint32_t v = batch->FirstVertex + i;
          const ZVertex& vertex = batch->Vertices_p != nullptr ? batch->Vertices_p[i] : Tree_p->Vertices_v[v];
          const ZVector3 position(vertex.PosX, vertex.PosY, vertex.PosZ);
          offsets[v - FirstVertex] = light->Evaluate(position, Tree_p->Normals_v[v]);
        }
        lit = true;
      }
      light->EndEval();
      if (lit) SetFlags(LightingBits);
    }
  }
  ZGraphObjectBase::AddLight(light);
}
