/*
 * Turns the lights that reach a terrain node into vertex colours in two stages. AddLight evaluates
 * a light once per lit vertex and stores the packed results; the ApplyLights functions later sum
 * them and write final colours into whichever vertex array a draw reads. Flag bits link the
 * stages: a change of lights or batches marks the colours stale, and two of the appliers clear
 * their own bit. CollectBatches has to follow a change to BatchLayers, because it rebuilds the
 * batch pointers and the vertex span that the stored results are indexed by.
 */
#include "scene/ZQuadTreeNode.h"

#include "core/ZAssert.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBuffer.h"
#include "scene/ZLight.h"
#include "scene/ZQuadTree.h"

#include <algorithm>
#include <cstring>

namespace {

bool ReceivesLighting(const ZQuadTreeBatch& batch) {
  return batch.Material_p != nullptr && batch.Material_p->RecieveLighting;
}

// The cast through int8_t reads the byte as two's complement, so 0x10 gives 16 and 0xF0 gives -16:
// a light can darken a vertex as well as brighten it.
std::int32_t SignedChannel(std::uint32_t packed, int shift) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(packed >> shift));
}

} // namespace

ZQuadTreeNode::ZQuadTreeNode(ZGraphObjectBase* parent, ZQuadTree* tree)
    : ZGraphObjectBase(parent), FirstVertex(0), VertexCount(0), Tree_p(tree),
      Box(ZVector3(0.0f, 0.0f, 0.0f), ZVector3(0.0f, 0.0f, 0.0f)), NodeFlag(0), Children_p{nullptr, nullptr, nullptr,
                                                                                            nullptr} {}

ZQuadTreeNode::~ZQuadTreeNode() {
  // The lights keep plain pointers to what they reach.
  for (auto& entry : LightArrays)
    if (ZLight::IsLiving(entry.first)) entry.first->RemoveObject(this);
  LightArrays.clear();
  for (ZQuadTreeNode*& child : Children_p) {
    delete child;
    child = nullptr;
  }
  // These pointers aim into BatchLayers, so they go before the batches are taken apart.
  AllBatches_vp.clear();
  for (std::vector<ZQuadTreeBatch>& layer : BatchLayers)
    for (ZQuadTreeBatch& batch : layer) {
      ZQuadTreeBatch::FreeCopy(batch.Vertices_p);
      batch.Vertices_p = nullptr;
      if (batch.Material_p != nullptr) batch.Material_p->Release();
      batch.Material_p = nullptr;
    }
}

ZResource* ZQuadTreeNode::Clone() { return nullptr; }

int ZQuadTreeNode::GetClassId() const { return ZGraphObjClassId_Terrain; }

int ZQuadTreeNode::GetNumberOfSubs() { return static_cast<int>(AllBatches_vp.size()); }

void ZQuadTreeNode::AddToRenderQueue() {}

void ZQuadTreeNode::Render(int, int) {}

bool ZQuadTreeNode::IsVisible() const { return true; }

// Setting the same child again must do nothing, or the delete would free the node about to be
// stored. A bad index stores nothing, so the caller still owns the child.
void ZQuadTreeNode::SetChildNode(int index, ZQuadTreeNode* child) {
  if (index < 0 || index >= 4 || Children_p[index] == child) return;
  delete Children_p[index];
  Children_p[index] = child;
}

void ZQuadTreeNode::AddBatch(int layer, const ZQuadTreeBatch& batch) {
  if (layer < 0 || layer >= LayerCount) {
    AssertFailed("layer < 10", __FILE__, __LINE__, "ZQuadTreeNode::AddBatch");
    return;
  }
  BatchLayers[layer].push_back(batch);
  // The push_back may have moved the layer's batches in memory, which leaves AllBatches_vp
  // dangling until it is rebuilt.
  CollectBatches();
}

void ZQuadTreeNode::CollectBatches() {
  AllBatches_vp.clear();
  // The arrays span the lowest to the highest vertex of the batches, so that
  // batches out of order or with gaps still index inside them.
  std::uint64_t low = UINT64_MAX, high = 0;
  // Batches covering vertices 10 to 19 and 30 to 34 give FirstVertex 10 and VertexCount 25, gap
  // included. Empty batches are listed but do not stretch the span, and the 64-bit sums cannot
  // wrap.
  for (std::vector<ZQuadTreeBatch>& layer : BatchLayers)
    for (ZQuadTreeBatch& batch : layer) {
      AllBatches_vp.push_back(&batch);
      if (batch.VertexCount == 0) continue;
      low = std::min<std::uint64_t>(low, batch.FirstVertex);
      high = std::max<std::uint64_t>(high, static_cast<std::uint64_t>(batch.FirstVertex) + batch.VertexCount);
    }
  FirstVertex = low == UINT64_MAX ? 0 : static_cast<std::uint32_t>(low);
  VertexCount = low == UINT64_MAX ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(high - low, UINT32_MAX));
  // Arrays made for the old span no longer match it.
  for (auto& entry : LightArrays) entry.second.clear();
  SetFlags(LightingBits);
}

// Guards the unchecked indexing in AddLight and ApplyLightsTo; a batch that fails is skipped
// whole.
bool ZQuadTreeNode::BatchFits(const ZQuadTreeBatch& batch) const {
  if (Tree_p == nullptr) return false;
  const std::uint64_t end = static_cast<std::uint64_t>(batch.FirstVertex) + batch.VertexCount;
  return batch.FirstVertex >= FirstVertex && end <= static_cast<std::uint64_t>(FirstVertex) + VertexCount &&
         end <= Tree_p->Vertices_v.size() && end <= Tree_p->Normals_v.size() && end <= Tree_p->BaseColors_v.size();
}

void ZQuadTreeNode::AddLight(ZLight* light) {
  if (light != nullptr) {
    // The entry is kept even for a node without vertices: it is how the node
    // tells the light to forget it when the node goes.
    std::vector<std::uint32_t>& offsets = LightArrays[light];
    if (VertexCount > 0 && Tree_p != nullptr) {
      // New entries start at 0, so vertices in gaps or in unlit batches carry no light.
      offsets.resize(VertexCount);
      bool lit = false;
      light->BeginEval(GetWorldMatrix());
      for (const ZQuadTreeBatch* batch : AllBatches_vp) {
        if (!ReceivesLighting(*batch) || !BatchFits(*batch)) continue;
        for (std::uint32_t i = 0; i < batch->VertexCount; ++i) {
          const std::uint32_t v = batch->FirstVertex + i;
          // A batch's own copy is indexed from its first vertex, the shared array by tree vertex.
          // The normal comes from the tree in both cases.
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

void ZQuadTreeNode::RemoveLight(ZLight* light) {
  LightArrays.erase(light);
  ZGraphObjectBase::RemoveLight(light);
  // No subtraction is needed: the next apply starts from BaseColors_v and sums only the arrays
  // that remain.
  SetFlags(LightingBits);
}

const std::vector<std::uint32_t>* ZQuadTreeNode::GetLightArray(const ZLight* light) const {
  const auto it = LightArrays.find(const_cast<ZLight*>(light));
  return it != LightArrays.end() ? &it->second : nullptr;
}

// The caller must have checked Tree_p and BatchFits. Colours start from BaseColors_v, not from the
// target, so applying twice gives the same result; only alpha is taken from the target.
void ZQuadTreeNode::ApplyLightsTo(const ZQuadTreeBatch& batch, ZVertex* target) {
  const ZQuadTree& tree = *Tree_p;
  const bool fileLoaded = !tree.LightColors_v.empty() && tree.LightColors_v.size() == tree.Vertices_v.size();
  for (std::uint32_t i = 0; i < batch.VertexCount; ++i) {
    const std::uint32_t v = batch.FirstVertex + i;
    const std::uint32_t base = tree.BaseColors_v[v];
    std::uint32_t colour = target[i].Color & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      std::int32_t sum = 0;
      // An array emptied by CollectBatches no longer has the span's length and adds nothing until
      // AddLight evaluates that light again.
      for (const auto& entry : LightArrays)
        if (entry.second.size() == VertexCount) sum += SignedChannel(entry.second[v - FirstVertex], shift);
      // Without a lighting file the static term is full light, so that the
      // loaded colours stay as they are until a light arrives.
      const std::int32_t staticLight = fileLoaded ? static_cast<std::int32_t>((tree.LightColors_v[v] >> shift) & 0xFFu) : 255;
      // With base 200, static light 100 and a sum of 40, t is 180 and the channel 200 x 180 / 255
      // = 141. A sum of -60 makes t -20, and the negative result is clamped to 0.
      const std::int32_t t = 2 * sum + staticLight;
      const std::int32_t channel = static_cast<std::int32_t>((base >> shift) & 0xFFu) * t / 255;
      colour |= static_cast<std::uint32_t>(std::clamp(channel, 0, 255)) << shift;
    }
    target[i].Color = colour;
  }
}

// The target needs an element for every tree vertex, not just for this node's span.
void ZQuadTreeNode::ApplyLights(ZVertex* target) {
  if (target == nullptr || Tree_p == nullptr) return;
  for (const ZQuadTreeBatch* batch : AllBatches_vp)
    if (ReceivesLighting(*batch) && BatchFits(*batch)) ApplyLightsTo(*batch, target + batch->FirstVertex);
}

void ZQuadTreeNode::ApplyLightsToBuffer() {
  if (Tree_p == nullptr || Tree_p->Verts_p == nullptr || Tree_p->Vertices_v.empty()) return;
  const auto bytes = static_cast<std::uint32_t>(Tree_p->Vertices_v.size() * sizeof(ZVertex));
  unsigned char* data = Tree_p->Verts_p->Lock(0, bytes, false);
  // A failed lock leaves BufferBit set, so the lighting stays pending.
  if (data == nullptr) return;
  ApplyLights(reinterpret_cast<ZVertex*>(data));
  Tree_p->Verts_p->Unlock();
  ClearFlags(BufferBit);
}

void ZQuadTreeNode::ApplyLightsToVertices() {
  if (Tree_p == nullptr) return;
  ApplyLights(Tree_p->Vertices_v.data());
  ClearFlags(VerticesBit);
}

void ZQuadTreeNode::ApplyLightsToBatchCopies() {
  if (Tree_p == nullptr) return;
  for (const ZQuadTreeBatch* batch : AllBatches_vp)
    if (batch->Vertices_p != nullptr && ReceivesLighting(*batch) && BatchFits(*batch))
      ApplyLightsTo(*batch, batch->Vertices_p);
}
