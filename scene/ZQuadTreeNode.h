// A node of the terrain quadtree: an axis-aligned box of the terrain with its
// geometry batches in ten layers over the tree's shared vertex arrays, and up
// to four children. This is the node's lighting share: every dynamic light that
// reaches the node keeps one packed signed colour per node vertex, and before a
// batch is drawn the pending lighting is applied to the array that draw uses
// (the tree's static buffer, its vertex array or the batches' own copies):
//   channel = base x (static light + 2 x the sum of the lights' offsets) / 255,
// limited to 0..255, alpha untouched. Only batches whose material has
// RecieveLighting are lit; the others keep their colours.
#pragma once

#include "core/ZAxisAlignedBox.h"
#include "render/ZVertex.h"
#include "scene/ZGraphObjectBase.h"
#include "scene/ZQuadTreeBatch.h"

#include <cstdint>
#include <map>
#include <vector>

class ZLight;
class ZQuadTree;

class ZQuadTreeNode : public ZGraphObjectBase {
public:
  static constexpr int LayerCount = 10;
  static constexpr std::uint32_t LightingBits = GO_INVALID_VERTEX_LIGHTING; // 0x1000 vertices, 0x2000 copies, 0x4000 buffer
  static constexpr std::uint32_t BufferBit = 0x4000;
  static constexpr std::uint32_t VerticesBit = 0x1000;
  static constexpr std::uint32_t CopiesBit = 0x2000;

  ZQuadTreeNode(ZGraphObjectBase* parent, ZQuadTree* tree); // empty layers, no children, box zero
  ~ZQuadTreeNode() override; // the lights forget the node; children deleted, copies freed, materials released

  ZResource* Clone() override;          // null
  int GetClassId() const override;      // ZGraphObjClassId_Terrain
  int GetNumberOfSubs() override;       // the number of batches
  void AddToRenderQueue() override;     // nothing yet: the terrain's geometry is queued by the tree's frustum walk
  void Render(int cookie, int pass) override; // nothing yet: batches are drawn by the terrain's batch draw
  bool IsVisible() const override;      // true
  void AddLight(ZLight* light) override;    // evaluates the light for every lit vertex, marks the lighting stale, then the base
  void RemoveLight(ZLight* light) override; // frees the light's offsets, the base, marks the lighting stale

  void CollectBatches(); // AllBatches_vp from the layers (layer 0 first); FirstVertex and VertexCount span their vertices
  void AddBatch(int layer, const ZQuadTreeBatch& batch); // appends to a layer (0 to 9) and collects again; takes the material's reference
  ZQuadTreeNode* GetChildNode(int index) const { return index >= 0 && index < 4 ? Children_p[index] : nullptr; }
  void SetChildNode(int index, ZQuadTreeNode* child); // owned; an earlier child there is deleted

  // Lighting application.
  void ApplyLights(ZVertex* target);  // the lit colours of every receiving batch into target, indexed by tree vertex
  void ApplyLightsToBuffer();         // into the tree's static buffer (locked whole); clears 0x4000
  void ApplyLightsToVertices();       // into the tree's vertex array; clears 0x1000
  void ApplyLightsToBatchCopies();    // into each receiving batch's own copy; clears nothing (copies are refilled every frame)
  const std::vector<std::uint32_t>* GetLightArray(const ZLight* light) const; // the light's offsets, null when it has none

  // Members, in order.
  std::map<ZLight*, std::vector<std::uint32_t>> LightArrays; // per light, one packed offset per node vertex
  std::uint32_t FirstVertex;  // lowest vertex of the node's batches; the arrays are indexed by vertex - FirstVertex
  std::uint32_t VertexCount;  // the span of the batches' vertices
  std::vector<ZQuadTreeBatch*> AllBatches_vp; // every batch in layer order
  ZQuadTree* Tree_p;
  ZAxisAlignedBox Box;        // the node box (Min, Max)
  std::uint8_t NodeFlag;
  std::vector<ZQuadTreeBatch> BatchLayers[LayerCount];
  ZQuadTreeNode* Children_p[4];

private:
  bool BatchFits(const ZQuadTreeBatch& batch) const; // the batch's vertices lie in the tree's arrays and in the node's span
  void ApplyLightsTo(const ZQuadTreeBatch& batch, ZVertex* target); // target[i] for the batch's vertex i
};
