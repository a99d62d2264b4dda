// A node of the terrain quadtree: an axis-aligned box of the terrain with its
// geometry batches in ten layers over the tree's shared vertex arrays, up to
// four children and ten layers of placed objects filed into it by position.
//
// Once a map is loaded ComputeBounds gives every node its culling volumes: the
// oriented box and sphere of its box (whose y range covers its subtree's
// vertices), a tall box and sphere 100 units higher below and above (the walks
// prune whole subtrees with them) and an upright cylinder over the x-z
// footprint (the circle queries).
//
// Lighting: every dynamic light that reaches the node keeps one packed signed
// colour per node vertex, and before a batch is drawn the pending lighting is
// applied to the array that draw uses (the tree's static buffer, its vertex
// array or the batches' own copies):
//   channel = base x (static light + 2 x the sum of the lights' offsets) / 255,
// limited to 0..255, alpha untouched. Only batches whose material has
// RecieveLighting are lit; the others keep their colours.
#pragma once

#include "core/ZAxisAlignedBox.h"
#include "core/ZBox3.h"
#include "core/ZCylinder3.h"
#include "core/ZPlane3.h"
#include "core/ZSphere3.h"
#include "render/ZShadowReceiverPass.h"
#include "render/ZVertex.h"
#include "render/ZVertexStreamSource.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTreeBatch.h"
#include "scene/terrain/ZTerrainColumnIndex.h"

#include <cstdint>
#include <map>
#include <vector>

class ZChunkFile;
class ZLight;
class ZMaterial;
class ZQuadTree;
class ZRenderBuffer;
class ZShadowMapState;
struct ZQuadTreeVisit;
struct ZQuadTreeRayVisit;
class ZRay3;
struct ZTerrainHit;

class ZQuadTreeNode : public ZGraphObjectBase, public ZVertexStreamSource {
public:
  static constexpr int LayerCount = 10;
  static constexpr std::uint32_t LightingBits = GO_INVALID_VERTEX_LIGHTING; // 0x1000 vertices, 0x2000 copies, 0x4000 buffer
  static constexpr std::uint32_t BufferBit = 0x4000;
  static constexpr std::uint32_t VerticesBit = 0x1000;
  static constexpr std::uint32_t CopiesBit = 0x2000;
  static constexpr int ShadowCookie = 1001; // the shadow-receiving pass the frustum walk queues
  static constexpr int ShadowPass = 1000;   // the pass a shadow map draws terrain batches with
  static constexpr float TallMargin = 100.0f; // the tall box's extra height below and above

  ZQuadTreeNode(ZGraphObjectBase* parent, ZQuadTree* tree); // empty layers, no children, box zero
  ~ZQuadTreeNode() override; // batches, layer objects, lights, builder buffers and children let go

  // Graph-object operations.
  ZResource* Clone() override;          // null
  int GetClassId() const override;      // ZGraphObjClassId_Terrain
  void InvalidateWorldMatrix() override; // every layer object's, then every child's; the node's own flags stay
  int GetNumberOfSubs() override;       // the number of batches
  void AddToRenderQueue() override;     // everything below the node, unculled (keys 10 + layer, cookie = batch number)
  void Update() override;               // every layer object, then every child
  void Render(int cookie, int pass) override; // fog, then the shadow pass (1001) or batch number cookie
  void UpdateShadowCaster() override;   // every layer object, then every child
  void FlushShadows() override;         // drops the shadow list, then every layer object and child
  bool IsVisible() const override;      // true
  void OnChildMoved(ZGraphObjectBase* child) override; // a mesh that left the box in x-z is filed again
  void RemoveChild(ZGraphObjectBase* child) override;  // a layer object leaves the node and its scene, the reference dropped
  void AddLight(ZLight* light) override;    // evaluates the light for every lit vertex, marks the lighting stale, then the base (ZQuadTreeNodeLighting.cpp)
  void RemoveLight(ZLight* light) override; // frees the light's offsets, the base, marks the lighting stale
  void UpdateOrientedBox() override;    // assertion "false": only ComputeBounds sets the box
  void UpdateCylinder() override;       // the upright cylinder, current

  // Vertex access for the material deformers (b counts batches over the layers).
  int GetVertexCount(int b) const override;
  const float* GetPosition(int b, int i) const override;
  const std::uint32_t* GetColor(int b, int i) const override;
  const float* GetNormal(int b, int i) const override;
  const float* GetTexCoord0(int b, int i) const override;
  const float* GetTexCoord1(int b, int i) const override;

  // Filing.
  bool Insert(ZGraphObjectBase* object, int layer); // into the deepest node whose box holds the object's circle; the root takes the rest
  bool RemoveObject(ZGraphObjectBase* object);      // out of the first layer holding it, the node's reference dropped; parent and scene unchanged
  const std::vector<ZGraphObjectBase*>& GetLayer(int layer) const; // the objects of a layer (0 to 9)

  // Volumes and geometry.
  void ComputeBounds();                  // the subtree's volumes, children first; a parent node's y range grows to hold this one's
  void SetSpanningBounds();              // the volumes of a root that spans everything (-100000..100000)
  void CollectTriangles();               // appends the subtree's absolute triangle corners to the tree's list
  ZQuadTreeBatch* GetBatch(int b);       // batch b over the layers in order, null past the last
  const ZQuadTreeBatch* GetBatch(int b) const;
  void ClearInFrustum();                 // the node, its layer objects and its subtree out of the frustum
  ZBox3 GetWorldOrientedBox();           // the oriented box carried by the world matrix
  void AddShadowMap(ZShadowMapState* map); // a shadow map falls on the node this frame
  void DrawBatch(ZQuadTreeBatch& batch, int pass); // one batch from the static buffer or through the material
  void DrawBatchTriangles(ZQuadTreeBatch& batch, int pass, std::uint32_t first,
                          std::uint32_t count); // the same for its triangles first to first + count - 1
  void SubmitBatches();                  // the node's batches (deformed copies made), keys 10 + layer, and the shadow pass
  // Per batch (AllBatches_vp's order) the first and one past the last triangle
  // whose texture coordinates of the map do not all lie on one side of its
  // square (a texel of room); a triangle with a corner outside the arrays
  // counts (drawn as it stands). The shadow pass draws only that run.
  void FindShadowRun(const ZShadowMapState& map, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);
  // The node's batches into a light render of the map: each batch's run only,
  // since the light's view is the map's square and what lies outside it is
  // clipped; a deformed batch whole, since its run is of the loaded vertices.
  void DrawShadowOccluders(const ZShadowMapState& map);

  // Walks (the tree's walks recurse through these).
  bool WalkPlanes(const ZPlane3* planes, int count, bool (*visitor)(const ZQuadTreeVisit&, void*), void* context);
  bool WalkPlanesMasked(const ZPlane3* planes, int count, std::uint32_t mask, bool (*visitor)(const ZQuadTreeVisit&, void*),
                        void* context); // WalkPlanes testing only the planes of the mask (bit k, plane k; planes from 32 on always)
  static constexpr int MaskedPlanes = 32; // planes the mask can leave out
  bool WalkSphere(const ZSphere3& sphere, bool (*visitor)(const ZQuadTreeVisit&, void*), void* context);
  bool WalkRay(const ZRay3& ray, bool (*visitor)(const ZQuadTreeRayVisit&, void*), void* context, bool visitObjects);
  bool WalkVertical(float x, float z, bool (*visitor)(const ZQuadTreeRayVisit&, void*), void* context);

  // The node's own terrain triangles the ray meets (layers and batches in order),
  // each corner moved 0.01 outward so that shared edges are not missed; the ray
  // and the last hit go to the tree's debug probe. False when the callback stopped it.
  bool IntersectRayTerrain(const ZRay3& ray, bool (*callback)(const ZTerrainHit&, void*), void* context);
  // One triangle of that test: indices at..at+2 of the batch, each corner moved
  // 0.01 outward; false for corners outside the arrays, no area, or a ray along it.
  static bool RayMeetsTerrainTriangle(const ZRay3& ray, const ZQuadTree& tree, const ZQuadTreeBatch& batch,
                                      std::uint64_t at, ZVector3& point);

  // Loading (the map's 0x85 chunk payload).
  bool Load(ZChunkFile& reader, const std::vector<ZMaterial*>& materials, int depth,
            std::uint64_t& nextIndex); // false (one line printed) on a breached limit; nextIndex: where the next batch's indices start

  // Builders of a tree without a map file.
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
  std::vector<ZShadowMapState*> ShadowMaps_vp; // the shadow maps falling on the node this frame
  std::map<ZLight*, std::vector<std::uint32_t>> LightArrays; // per light, one packed offset per node vertex
  std::uint32_t FirstVertex;  // lowest vertex of the node's batches; the arrays are indexed by vertex - FirstVertex
  std::uint32_t VertexCount;  // the span of the batches' vertices
  std::vector<ZQuadTreeBatch*> AllBatches_vp; // every batch in layer order
  ZQuadTree* Tree_p;
  ZAxisAlignedBox Box;        // the node box (Min, Max)
  ZBox3 TallBox;              // the box 100 higher below and above
  ZSphere3 TallSphere;        // the tall box's sphere
  ZCylinder3 UprightCylinder; // over the x-z footprint, centre y 0, height 100000
  ZRenderBuffer* BuilderVB_p; // buffers only the landscape builder sets (one reference each), or null
  ZRenderBuffer* BuilderIB_p;
  std::uint8_t NodeFlag;
  std::vector<ZQuadTreeBatch> BatchLayers[LayerCount];
  ZQuadTreeNode* Children_p[4];
  std::vector<ZGraphObjectBase*> ObjectLayers[LayerCount]; // one reference each
  std::uint32_t WalkEntry;    // the node's place in the tree's walk order (valid while that order is current)
  std::uint32_t GridOrdinal = UINT32_MAX; // the node's place depth first, as the tree's object grid took it

private:
  friend class ZQuadTreeWalkOrder; // copies the culling volumes
  void NoteShapeChanged();      // the tree's walk order is out of date
  void NoteObjectsChanged();    // the tree's walk order learns whether objects are filed here
  bool WalkObjectsOnPlanes(const ZPlane3* planes, int count, bool (*visitor)(const ZQuadTreeVisit&, void*),
                           void* context); // the visible layer objects in front of every plane
  bool BatchFits(const ZQuadTreeBatch& batch) const; // the batch's vertices lie in the tree's arrays and in the node's span
  bool IsLitBatch(const ZQuadTreeBatch& batch) const; // its material receives lighting and it fits
  void ApplyLightsTo(const ZQuadTreeBatch& batch, ZVertex* target); // target[i] for the batch's vertex i
  const ZVertex* VertexAt(int b, int i) const; // the tree vertex i of batch b, null outside
  void FileHere(ZGraphObjectBase* object, int layer); // appends to a layer with a reference, the node as parent
  void SubmitBatch(ZQuadTreeBatch& batch, int layer, int cookie, const ZMatrix4& world); // deformed copy refreshed, then queued
  void RenderShadowPass(int pass);     // cookie 1001: every shadow map over every drawn batch, each over its footprint
  const ZBox3* GetDrawnBox();          // the box of the vertices the batches' indices reach (made once); null when none

  ZTerrainColumnIndex ColumnIndex; // the triangles by x-z column, for vertical rays (made on first use)
  ZBox3 DrawnBox;              // terrain positions do not change after the load: made on first use
  bool DrawnBoxMade_b = false;
  bool HasDrawnBox_b = false;

  // The run of each batch's triangles that a shadow texture's square can reach,
  // kept for its texture matrix (a still caster's stays the same from frame to frame).
  struct ZShadowRun {
    ZMatrix4 Texture;
    std::uint64_t Hash = 0; // of Texture's bytes
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Triangles; // per batch: first, end
    bool Used_b = false;
  };
  const ZShadowRun& ShadowRunOf(const ZShadowMapState& map); // found or made for this frame
  std::vector<ZShadowRun> ShadowRuns_v; // the first ShadowRunsLive are current, the rest kept for their arrays
  std::size_t ShadowRunsLive = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ShadowSpan_v; // the pass's spans, kept for their room
  // Each batch's triangles in blocks of ShadowBlockTriangles with the box of
  // their corners, so that a run is found by testing only the blocks the square
  // may reach. Made on first use from the vertices the indices reach, like the
  // drawn box, and again when the batches change.
  struct ZShadowBlock {
    float Lo[3], Hi[3];
    bool Scan_b; // a corner outside the arrays or not finite: no box says anything of it
  };
  static constexpr std::uint32_t ShadowBlockTriangles = 16;
  void MakeShadowBlocks();
  void FindShadowRun(const ZShadowMapState& map, const ZMatrix4& texture,
                     std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);
  std::vector<ZShadowBlock> ShadowBlocks_v;        // batch after batch
  std::vector<std::uint32_t> ShadowBlockStarts_v; // per batch its first block, then the end
  bool ShadowBlocksMade_b = false;
  ZShadowReceiverPass::ZFootprintCache ShadowFootprints; // the maps' screen rectangles, kept while nothing moves
  void RenderBatch(int cookie, int pass); // one batch, through a planar projected texture when the pass asks
};
