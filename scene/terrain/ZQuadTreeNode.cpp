/*
 * Runs one node of the terrain quadtree: it owns up to four children, draws ranges of the tree's
 * shared vertex and index arrays, and holds references to the objects filed in its layers.
 * CollectBatches numbers the batches layer by layer; that number, the cookie, goes out with a
 * submission and leads Render back to the batch. Lighting is put off: flags mark the vertex
 * colours as stale, and the draw that needs them works them out. Shadow draws narrow a batch to
 * the triangles a shadow map reaches. Changes to the filed objects or the nodes must be reported
 * to the tree's walk order and grid.
 */
#include "scene/terrain/ZQuadTreeNode.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZHash.h"
#include "core/ZMatrix4.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZShadowReceiverPass.h"
#include "render/ZTCGen.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZSceneView.h"
#include "scene/terrain/ZQuadTree.h"

#include <algorithm>
#include <cmath>

namespace {

// Such a batch is drawn from its own copy of the vertices, so whatever is known of the loaded ones
// (box, shadow runs) does not hold for it.
bool Deforms(const ZQuadTreeBatch& batch) {
  return batch.Material_p != nullptr && !batch.Material_p->Deformers_vp.empty();
}

// Reads one byte as a signed number, so a light's share may also darken: 0x14 is 20, 0xF0 is -16.
std::int32_t SignedChannel(std::uint32_t packed, int shift) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(packed >> shift));
}

// Takes half sizes, measured from the centre.
ZBox3 AxisBox(const ZVector3& centre, float hx, float hy, float hz) {
  ZBox3 box;
  box.Center = centre;
  box.Extent[0] = hx;
  box.Extent[1] = hy;
  box.Extent[2] = hz;
  return box;
}

// Works on a copy, so the object's own box stays in its local space.
ZBox3 WorldOrientedBoxOf(ZGraphObjectBase* object) {
  ZBox3 box = object->GetOrientedBox();
  box.Transform(object->GetWorldMatrix());
  return box;
}

// Sets the scene camera's view and projection on the back end (nothing without a camera).
void SetCameraTransforms(const ZQuadTree* tree) {
  const ZSceneView* scene = tree != nullptr ? tree->GetScene() : nullptr;
  const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
  if (camera == nullptr) return;
  RenderBackEnd_p->SetTransform(ZTransform_View, camera->ViewMatrix.m);
  RenderBackEnd_p->SetTransform(ZTransform_Projection, camera->ProjectionMatrix.m);
}

} // namespace

// The tree may be null, and the methods that need it test for that. The box starts empty at the
// origin until Load, ComputeBounds or SetSpanningBounds gives it a size.
ZQuadTreeNode::ZQuadTreeNode(ZGraphObjectBase* parent, ZQuadTree* tree)
    : ZGraphObjectBase(parent), FirstVertex(0), VertexCount(0), Tree_p(tree),
      Box(ZVector3(0.0f, 0.0f, 0.0f), ZVector3(0.0f, 0.0f, 0.0f)), BuilderVB_p(nullptr), BuilderIB_p(nullptr),
      NodeFlag(0), Children_p{nullptr, nullptr, nullptr, nullptr}, WalkEntry(UINT32_MAX) {
  NoteShapeChanged();
}

// Needed after a change to the nodes or their volumes, because the walk order and the grid are
// both built from them.
void ZQuadTreeNode::NoteShapeChanged() {
  if (Tree_p == nullptr) return;
  Tree_p->WalkOrder.Invalidate();
  Tree_p->Grid.NoteShapeChanged();
}

// Tells the walk order alone; the grid hears of each object by name through Filed and Unfiled,
// which the callers must call as well.
void ZQuadTreeNode::NoteObjectsChanged() {
  if (Tree_p != nullptr) Tree_p->WalkOrder.NoteObjectsChanged(this);
}

ZQuadTreeNode::~ZQuadTreeNode() {
  NoteShapeChanged();
  // These pointers lead into the layers below and must not outlive them.
  AllBatches_vp.clear();
  for (std::vector<ZQuadTreeBatch>& layer : BatchLayers)
    for (ZQuadTreeBatch& batch : layer) {
      ZQuadTreeBatch::FreeCopy(batch.Vertices_p);
      batch.Vertices_p = nullptr;
      if (batch.Material_p != nullptr) batch.Material_p->Release();
      batch.Material_p = nullptr;
    }
  for (int l = 0; l < LayerCount; ++l) {
    std::vector<ZGraphObjectBase*> objects;
    // The list is taken out of the node first, so that calls coming back from SetParent or Release
    // find the layer already empty.
    objects.swap(ObjectLayers[l]);
    for (ZGraphObjectBase* object : objects) {
      // Told while the node's reference still keeps the object alive.
      if (Tree_p != nullptr) Tree_p->Grid.Unfiled(object, this, l);
      // An object that outlives the node must not keep it as its parent.
      if (object->GetParent() == this) object->SetParent(nullptr);
      object->Release();
    }
  }
  LightArrays.clear(); // the lights forget this node when its base goes
  if (BuilderVB_p != nullptr) BuilderVB_p->Release();
  if (BuilderIB_p != nullptr) BuilderIB_p->Release();
  BuilderVB_p = BuilderIB_p = nullptr;
  // The children's destructors do the same for their own subtrees, so deleting the root takes down
  // the whole tree.
  for (ZQuadTreeNode*& child : Children_p) {
    delete child;
    child = nullptr;
  }
  ZShadowMapState::ReleaseAll(ShadowMaps_vp);
}

// ---------------------------------------------------------------------------
// Graph-object operations

ZResource* ZQuadTreeNode::Clone() { return nullptr; }

int ZQuadTreeNode::GetClassId() const { return ZGraphObjClassId_Terrain; }

void ZQuadTreeNode::InvalidateWorldMatrix() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->InvalidateWorldMatrix();
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->InvalidateWorldMatrix();
}

int ZQuadTreeNode::GetNumberOfSubs() { return static_cast<int>(AllBatches_vp.size()); }

void ZQuadTreeNode::AddToRenderQueue() {
  int cookie = 0;
  for (int layer = 0; layer < LayerCount; ++layer) {
    // The cookie counts on across the layers, and also for a batch without a material, because it
    // must equal the batch's place in AllBatches_vp, where GetBatch looks it up.
    for (ZQuadTreeBatch& batch : BatchLayers[layer]) SubmitBatch(batch, layer, cookie++, GetWorldMatrix());
    for (std::size_t i = 0; i < ObjectLayers[layer].size(); ++i) {
      ZGraphObjectBase* object = ObjectLayers[layer][i];
      // This path queues the node's whole subtree without testing volumes, so the objects are
      // marked as in view here.
      object->SetInFrustum(true);
      object->AddToRenderQueue();
    }
  }
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->AddToRenderQueue();
}

void ZQuadTreeNode::SubmitBatch(ZQuadTreeBatch& batch, int layer, int cookie, const ZMatrix4& world) {
  if (Deforms(batch) && Tree_p != nullptr && BatchFits(batch)) {
    // The deformers work on a fresh copy of the batch's vertices every frame.
    if (batch.Vertices_p == nullptr) batch.Vertices_p = ZQuadTreeBatch::AllocateCopy(batch.VertexCount);
    // Copied from the loaded vertices each time, so that deformation does not pile up from frame
    // to frame. The copy's memory is made once and kept; BatchFits above keeps the ranges inside
    // the arrays.
    std::copy_n(Tree_p->Vertices_v.begin() + batch.FirstVertex, batch.VertexCount, batch.Vertices_p);
    batch.Material_p->DeformVertices(world, batch.Vertices_p, &Tree_p->Normals_v[batch.FirstVertex].x,
                                     static_cast<int>(batch.VertexCount), cookie, this);
  }
  // A batch whose material did not load is not drawn.
  if (RenderFrontEnd_p != nullptr && batch.Material_p != nullptr)
    RenderFrontEnd_p->Submit(10 + layer, this, batch.Material_p, cookie);
}

// Queues this node's batches but neither its objects nor its children. The cookies run in the same
// order as in AddToRenderQueue. Shadows are queued once, whatever the number of maps: the first
// map's material stands for them, and RenderShadowPass goes through the whole list.
void ZQuadTreeNode::SubmitBatches() {
  int cookie = 0;
  for (int layer = 0; layer < LayerCount; ++layer)
    for (ZQuadTreeBatch& batch : BatchLayers[layer]) SubmitBatch(batch, layer, cookie++, ZMatrix4::Identity);
  if (!ShadowMaps_vp.empty() && RenderFrontEnd_p != nullptr && ShadowMaps_vp[0] != nullptr)
    RenderFrontEnd_p->Submit(12, this, ShadowMaps_vp[0]->ShadowMaterial_p, ShadowCookie);
}

void ZQuadTreeNode::Update() {
  // By index: an update may take objects out of the layer being walked. After
  // each object the walk ends when a script deleted the scene or replaced the map.
  const auto cut = [this] { return Tree_p != nullptr && Tree_p->UpdateCut(); };
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      layer[i]->Update();
      if (cut()) return;
    }
  for (ZQuadTreeNode* child : Children_p) {
    if (child == nullptr) continue;
    child->Update();
    // Asked again after the child returns, so a cut deep in the tree ends the walk on each level
    // above it.
    if (cut()) return;
  }
}

// Sets the tree's fog before each draw, then sends the shadow cookie to the shadow pass and other
// cookies to their batch.
void ZQuadTreeNode::Render(int cookie, int pass) {
  if (RenderBackEnd_p == nullptr || Tree_p == nullptr) return;
  const ZQuadTreeFog& fog = Tree_p->Fog;
  RenderBackEnd_p->SetFogEnable(fog.Enabled != 0);
  RenderBackEnd_p->SetFogMode(static_cast<int>(fog.Mode));
  RenderBackEnd_p->SetFogStart(fog.Start);
  RenderBackEnd_p->SetFogEnd(fog.End);
  RenderBackEnd_p->SetFogDensity(fog.Density);
  RenderBackEnd_p->SetFogColor(fog.Color[0], fog.Color[1], fog.Color[2], fog.Color[3]);
  if (cookie == ShadowCookie) {
    RenderShadowPass(pass);
    return;
  }
  RenderBatch(cookie, pass);
}

// Draws the node's batches once for each set-up of shadow maps that the receiver pass offers. With
// a set-up that allows it, a batch is cut to the range of triangles its maps reach, taken from
// runs that are kept between frames.
void ZQuadTreeNode::RenderShadowPass(int pass) {
  // A node without batches to draw (the tree's inner nodes) receives nothing:
  // no footprints, runs or set-ups for it.
  if (std::none_of(AllBatches_vp.begin(), AllBatches_vp.end(), [](const ZQuadTreeBatch* batch) {
        return batch->Material_p != nullptr && !batch->Material_p->Passes_vp.empty();
      }))
    return;
  SetCameraTransforms(Tree_p);
  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  // Deformed copies may leave the box of the loaded vertices.
  const bool deforms = std::any_of(AllBatches_vp.begin(), AllBatches_vp.end(),
                                   [](const ZQuadTreeBatch* batch) { return Deforms(*batch); });
  ZShadowReceiverPass shadows(*RenderBackEnd_p, ShadowMaps_vp.data(), static_cast<int>(ShadowMaps_vp.size()),
                              ZMatrix4::Identity.m, deforms ? nullptr : GetDrawnBox(), &ShadowFootprints);
  // Runs asked for during this pass get the mark back from ShadowRunOf; those left without it are
  // retired at the end.
  for (std::size_t r = 0; r < ShadowRunsLive; ++r) ShadowRuns_v[r].Used_b = false;
  while (shadows.Next()) {
    // Each batch from the first to the last triangle that one of the set-up's squares reaches.
    const ZShadowMapState* const* maps = nullptr;
    const int count = shadows.GetSetUp(maps);
    // Runs are found on the loaded vertices, so one deforming batch makes the node draw its
    // batches whole. So does a missing map or one without InsideTexture_b.
    bool whole = deforms;
    for (int i = 0; i < count && !whole; ++i) whole = maps[i] == nullptr || !maps[i]->InsideTexture_b;
    // Per batch: first, end (a later run may move the runs already found: copied at once).
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& span = ShadowSpan_v;
    span.clear();
    if (!whole) {
      // Starts as an empty range, with first at the triangle count and end at 0, so that min and
      // max below can widen it. Runs 10 to 30 and 50 to 60 join to 10 to 60, with the gap drawn
      // too; a batch that no map reaches stays empty and is skipped.
      for (const ZQuadTreeBatch* batch : AllBatches_vp) span.emplace_back(batch->IndexCount / 3, 0u);
      for (int i = 0; i < count; ++i) {
        const ZShadowRun& run = ShadowRunOf(*maps[i]);
        for (std::size_t b = 0; b < span.size(); ++b) {
          span[b].first = std::min(span[b].first, run.Triangles[b].first);
          span[b].second = std::max(span[b].second, run.Triangles[b].second);
        }
      }
    }
    for (std::size_t b = 0; b < AllBatches_vp.size(); ++b) {
      ZQuadTreeBatch& batch = *AllBatches_vp[b];
      if (batch.Material_p == nullptr || batch.Material_p->Passes_vp.empty()) continue;
      if (whole)
        DrawBatch(batch, pass);
      else if (span[b].first < span[b].second)
        DrawBatchTriangles(batch, pass, span[b].first, span[b].second - span[b].first);
    }
  }
  // The runs not asked for go behind the others, keeping their arrays for the next new runs.
  ShadowRunsLive = static_cast<std::size_t>(
      std::partition(ShadowRuns_v.begin(), ShadowRuns_v.begin() + static_cast<std::ptrdiff_t>(ShadowRunsLive),
                     [](const ZShadowRun& run) { return run.Used_b; }) -
      ShadowRuns_v.begin());
}

namespace {

// The texture matrix's bytes folded into one word: runs of other matrices are
// passed over by one comparison.
std::uint64_t HashOf(const ZMatrix4& M) {
  ZHash hash;
  hash.Words(M.m, sizeof M.m);
  return hash.Value;
}

// Whether the map's texture coordinates of triangle t of the batch reach the
// square with margin's room: not when all three lie on one side of it. A
// corner outside the arrays reaches it: drawn as it stands, nothing known of it.
bool TriangleReaches(const ZQuadTree& tree, const ZQuadTreeBatch& batch, std::uint32_t t, const ZMatrix4& M,
                     float margin) {
  // The range starts inside out, so that the first corner sets both ends.
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (std::uint32_t k = 0; k < 3; ++k) {
    // Worked out in 64 bits, so that a large first index cannot wrap back into the array.
    const std::uint64_t at = static_cast<std::uint64_t>(batch.FirstIndex) + 3 * std::uint64_t{t} + k;
    const std::uint64_t v = at < tree.Indices_v.size() ? batch.FirstVertex + std::uint64_t{tree.Indices_v[at]} : ~0ull;
    if (v >= tree.Vertices_v.size()) return true;
    const ZVertex& p = tree.Vertices_v[v];
    for (int c = 0; c < 2; ++c) {
      // The vertex as a row vector times the matrix, with m[12] and m[13] as the translation. Just
      // the first two coordinates are needed to place it in the texture.
      const float u = p.PosX * M.m[c] + p.PosY * M.m[4 + c] + p.PosZ * M.m[8 + c] + M.m[12 + c];
      lo[c] = std::min(lo[c], u);
      hi[c] = std::max(hi[c], u);
    }
  }
  // Compares the box around the three corners, so a triangle that slants past a corner of the
  // square may count as reaching it. That costs a draw, but leaves no shadow out.
  return hi[0] >= -margin && lo[0] <= 1.0f + margin && hi[1] >= -margin && lo[1] <= 1.0f + margin;
}

} // namespace

// Cuts each batch into blocks of ShadowBlockTriangles triangles and keeps a box for each, so that
// FindShadowRun can pass over many triangles with one test. Made once and kept until
// CollectBatches clears the flag.
void ZQuadTreeNode::MakeShadowBlocks() {
  ShadowBlocksMade_b = true;
  ShadowBlocks_v.clear();
  ShadowBlockStarts_v.clear();
  if (Tree_p == nullptr) return;
  const ZQuadTree& tree = *Tree_p;
  for (const ZQuadTreeBatch* batch : AllBatches_vp) {
    // Batch b owns the blocks from entry b up to entry b + 1. Batches of 3 and 2 blocks give 0, 3,
    // 5, where the last number comes from the closing entry added after the loop.
    ShadowBlockStarts_v.push_back(static_cast<std::uint32_t>(ShadowBlocks_v.size()));
    const std::uint32_t triangles = batch->IndexCount / 3;
    for (std::uint32_t t0 = 0; t0 < triangles; t0 += ShadowBlockTriangles) {
      ZShadowBlock block{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}, false};
      // The last block of a batch may be shorter.
      const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{t0} + ShadowBlockTriangles, triangles);
      for (std::uint64_t at = batch->FirstIndex + 3 * std::uint64_t{t0}; at < batch->FirstIndex + 3 * end; ++at) {
        const std::uint64_t v = at < tree.Indices_v.size() ? batch->FirstVertex + std::uint64_t{tree.Indices_v[at]} : ~0ull;
        const ZVertex* p = v < tree.Vertices_v.size() ? &tree.Vertices_v[v] : nullptr;
        // A corner that is outside the arrays or not finite cannot be put in a box. Its block is
        // marked, and FindShadowRun then tests its triangles one by one.
        if (p == nullptr || !std::isfinite(p->PosX) || !std::isfinite(p->PosY) || !std::isfinite(p->PosZ)) {
          block.Scan_b = true;
          continue;
        }
        const float xyz[3] = {p->PosX, p->PosY, p->PosZ};
        for (int c = 0; c < 3; ++c) {
          block.Lo[c] = std::min(block.Lo[c], xyz[c]);
          block.Hi[c] = std::max(block.Hi[c], xyz[c]);
        }
      }
      ShadowBlocks_v.push_back(block);
    }
  }
  ShadowBlockStarts_v.push_back(static_cast<std::uint32_t>(ShadowBlocks_v.size()));
}

// Gives one pair per batch, in the order of AllBatches_vp: the first triangle the map reaches and
// the one after the last. Triangles between the two may miss the map. Reaching triangles 5, 9 and
// 40 give 5 to 41; a batch that is not reached gives its triangle count and 0, which reads as
// empty.
void ZQuadTreeNode::FindShadowRun(const ZShadowMapState& map, const ZMatrix4& M,
                                  std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  out.clear();
  if (Tree_p == nullptr) {
    for (const ZQuadTreeBatch* batch : AllBatches_vp) out.emplace_back(batch->IndexCount / 3, 0u);
    return;
  }
  if (!ShadowBlocksMade_b) MakeShadowBlocks();
  // One texel of room around the square, or the width of the whole square when the map has no
  // size.
  const float margin = map.TextureSize > 0.0f ? 1.0f / map.TextureSize : 1.0f;
  // A block is passed over when even the box of its corners lies on one side of
  // the square: q . p + q3 is worked out exactly for the box's extremes, and the
  // float sum a triangle's test makes is within 1e-6 of the sum of its terms'
  // sizes of that (four terms, each rounding once), so no triangle of the block
  // could pass the test. Not with numbers that are not finite: every block is tested whole.
  double q[2][4];
  bool finite = std::isfinite(margin);
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 4; ++r) {
      q[c][r] = M.m[4 * r + c];
      finite = finite && std::isfinite(q[c][r]);
    }
  // The upper limit is added in float, as TriangleReaches does it, so that both tests use the same
  // bound.
  const double below = -static_cast<double>(margin), above = static_cast<double>(1.0f + margin);
  const auto misses = [&](const ZShadowBlock& block) {
    if (!finite || block.Scan_b) return false;
    for (int c = 0; c < 2; ++c) {
      // The block's texture coordinate lies within centre plus or minus reach. For x from 2 to 4,
      // a factor of 0.25 and an offset of 1, the centre is 1.75 and the reach 0.25: 1.5 to 2 lies
      // beyond the square when the margin is small, so the block is passed over.
      double centre = q[c][3], reach = 0.0, size = std::fabs(q[c][3]);
      for (int k = 0; k < 3; ++k) {
        const double lo = block.Lo[k], hi = block.Hi[k], w = std::fabs(q[c][k]);
        centre += 0.5 * (lo + hi) * q[c][k];
        reach += 0.5 * (hi - lo) * w;
        size += std::max(std::fabs(lo), std::fabs(hi)) * w;
      }
      // The small constant keeps the slack above zero when the terms are all zero.
      const double slack = 1e-6 * size + 1e-30;
      if (centre + reach + slack < below || centre - reach - slack > above) return true;
    }
    return false;
  };
  const ZQuadTree& tree = *Tree_p;
  for (std::size_t b = 0; b < AllBatches_vp.size(); ++b) {
    const ZQuadTreeBatch& batch = *AllBatches_vp[b];
    const std::uint32_t triangles = batch.IndexCount / 3;
    // These values mean that nothing was reached, and they stand if the search from the front
    // finds no triangle.
    std::uint32_t first = triangles, end = 0;
    const std::uint32_t blockFrom = ShadowBlockStarts_v[b], blockTo = ShadowBlockStarts_v[b + 1];
    // The first reached triangle from the front, then the last from the back down to it.
    for (std::uint32_t k = blockFrom; k < blockTo && first == triangles; ++k) {
      if (misses(ShadowBlocks_v[k])) continue;
      const std::uint32_t t0 = (k - blockFrom) * ShadowBlockTriangles;
      const std::uint32_t t1 = std::min(t0 + ShadowBlockTriangles, triangles);
      for (std::uint32_t t = t0; t < t1; ++t)
        if (TriangleReaches(tree, batch, t, M, margin)) {
          first = t;
          break;
        }
    }
    // Skipped when the front search found nothing. Otherwise it cannot come back empty, since at
    // the latest it meets the first triangle again. The test before the decrement lets the
    // unsigned counter stop at blockFrom without wrapping.
    for (std::uint32_t k = blockTo; first < triangles && end == 0 && k-- > blockFrom;) {
      if (misses(ShadowBlocks_v[k])) continue;
      // Triangles before the first reached one are known to miss and are not tested again.
      const std::uint32_t t0 = std::max((k - blockFrom) * ShadowBlockTriangles, first);
      const std::uint32_t t1 = std::min((k - blockFrom) * ShadowBlockTriangles + ShadowBlockTriangles, triangles);
      for (std::uint32_t t = t1; t-- > t0;)
        if (TriangleReaches(tree, batch, t, M, margin)) {
          end = t + 1;
          break;
        }
    }
    out.emplace_back(first, end);
  }
}

// The identity stands for the world matrix, as in the shadow pass: the land's vertices are used as
// they are stored.
void ZQuadTreeNode::FindShadowRun(const ZShadowMapState& map, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  FindShadowRun(map, ZRenderBackEnd::ShadowTextureMatrix(map, ZMatrix4::Identity.m), out);
}

// Draws this node's land into a light's depth, cut to the triangles the map reaches.
void ZQuadTreeNode::DrawShadowOccluders(const ZShadowMapState& map) {
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (front == nullptr) return;
  // The receivers' spans are not in use while the light renders are drawn.
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs = ShadowSpan_v;
  FindShadowRun(map, runs);
  // The batch draw reads the material it draws with from the front end.
  ZMaterial* saved = front->CurrentMaterial_p;
  for (std::size_t b = 0; b < AllBatches_vp.size() && b < runs.size(); ++b) {
    ZQuadTreeBatch* batch = AllBatches_vp[b];
    if (batch == nullptr || batch->Material_p == nullptr) continue;
    front->CurrentMaterial_p = batch->Material_p;
    // Drawn whole, because the run was found on the loaded vertices and not on the deformed ones.
    if (Deforms(*batch))
      DrawBatch(*batch, ShadowPass);
    else if (runs[b].first < runs[b].second)
      DrawBatchTriangles(*batch, ShadowPass, runs[b].first, runs[b].second - runs[b].first);
  }
  // Put back for the caller, since the loop left its own batches' materials there.
  front->CurrentMaterial_p = saved;
}

// Looks for the run among those kept under the same texture matrix and works it out when there is
// none. The reference holds until the next call, which may make the array grow and move.
const ZQuadTreeNode::ZShadowRun& ZQuadTreeNode::ShadowRunOf(const ZShadowMapState& map) {
  const ZMatrix4 M = ZRenderBackEnd::ShadowTextureMatrix(map, ZMatrix4::Identity.m);
  const std::uint64_t hash = HashOf(M);
  for (std::size_t r = 0; r < ShadowRunsLive; ++r) {
    ZShadowRun& run = ShadowRuns_v[r];
    // The hash is a quick first test; the full comparison keeps two matrices with the same hash
    // apart.
    if (run.Hash == hash && run.Texture == M) {
      run.Used_b = true;
      return run;
    }
  }
  // Entries past the live ones are retired runs, and taking one over reuses the arrays it holds.
  // The list grows when none is left.
  if (ShadowRunsLive == ShadowRuns_v.size()) ShadowRuns_v.emplace_back();
  ZShadowRun& run = ShadowRuns_v[ShadowRunsLive++];
  run.Texture = M;
  run.Hash = hash;
  run.Used_b = true;
  FindShadowRun(map, M, run.Triangles);
  return run;
}

// The box around the vertices that the node's triangles use, made on first use and kept until the
// batches are collected again. Null when no index leads to a vertex.
const ZBox3* ZQuadTreeNode::GetDrawnBox() {
  if (!DrawnBoxMade_b && Tree_p != nullptr) {
    DrawnBoxMade_b = true;
    const ZQuadTree& tree = *Tree_p;
    ZVector3 lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, 0.0f);
    for (const ZQuadTreeBatch* batch : AllBatches_vp) {
      const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(batch->FirstIndex) + batch->IndexCount,
                                                        tree.Indices_v.size());
      for (std::uint64_t i = batch->FirstIndex; i < end; ++i) {
        const std::uint64_t v = static_cast<std::uint64_t>(batch->FirstVertex) + tree.Indices_v[i];
        if (v >= tree.Vertices_v.size()) continue;
        const ZVector3 p(tree.Vertices_v[v].PosX, tree.Vertices_v[v].PosY, tree.Vertices_v[v].PosZ);
        // The first vertex sets both corners. Starting from the zero box instead would pull the
        // origin into it.
        if (!HasDrawnBox_b) {
          lo = hi = p;
          HasDrawnBox_b = true;
          continue;
        }
        lo = ZVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = ZVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
      }
    }
    const ZVector3 half = (hi - lo) * 0.5f;
    DrawnBox = AxisBox((lo + hi) * 0.5f, half.x, half.y, half.z);
  }
  return HasDrawnBox_b ? &DrawnBox : nullptr;
}

// Draws one batch by its cookie with the material the front end has current. That need not be the
// batch's own: a planar projected texture comes in as another material over the same triangles.
void ZQuadTreeNode::RenderBatch(int cookie, int pass) {
  ZQuadTreeBatch* batch = GetBatch(cookie);
  if (batch == nullptr) return;
  SetCameraTransforms(Tree_p);
  const ZMatrix4& world = Tree_p->GetWorldMatrix();
  RenderBackEnd_p->SetTransform(ZTransform_World, world.m);
  ZMaterial* current = RenderFrontEnd_p != nullptr ? RenderFrontEnd_p->CurrentMaterial_p : nullptr;
  const ZShaderPass* currentPass = current != nullptr && pass >= 0 &&
                                           pass < static_cast<int>(current->Passes_vp.size())
                                       ? current->Passes_vp[static_cast<std::size_t>(pass)]
                                       : nullptr;
  if (currentPass != nullptr && currentPass->TCGen_p != nullptr && currentPass->TCGen_p->GetType() == ZTCGen::PLANAR) {
    // A planar projected texture lays its material over the batch's own shape.
    if (batch->Material_p == nullptr || batch->Material_p->Passes_vp.empty()) return;
    // The batch's material goes along when its first pass tests alpha, so that the projection can
    // leave out the same holes.
    const ZMaterial* alpha = batch->Material_p->Passes_vp[0]->AlphaTest ? batch->Material_p : nullptr;
    RenderBackEnd_p->SetPPTMtl(current, alpha, pass, GetWorldMatrix().m);
    DrawBatch(*batch, pass);
    // Undone after the draw, so that the projection does not stay in force for the next one.
    RenderBackEnd_p->ResetTextureMatrix();
    return;
  }
  DrawBatch(*batch, pass);
}

void ZQuadTreeNode::DrawBatch(ZQuadTreeBatch& batch, int pass) { DrawBatchTriangles(batch, pass, 0, batch.IndexCount / 3); }

// Draws part of a batch, counted in triangles from its start, by one of three ways: depth alone
// for a light, vertices handed to the material, or the static buffer. What does not fit the tree's
// arrays is not drawn.
void ZQuadTreeNode::DrawBatchTriangles(ZQuadTreeBatch& batch, int pass, std::uint32_t firstTriangle,
                                       std::uint32_t triangleCount) {
  if (RenderBackEnd_p == nullptr || Tree_p == nullptr || !BatchFits(batch) || batch.IndexCount < 3) return;
  if (firstTriangle >= batch.IndexCount / 3 || triangleCount == 0) return;
  // Cut to the batch's end: of a batch of 100 triangles, 20 from triangle 90 on become 10.
  triangleCount = std::min(triangleCount, batch.IndexCount / 3 - firstTriangle);
  ZQuadTree& tree = *Tree_p;
  if (static_cast<std::uint64_t>(batch.FirstIndex) + batch.IndexCount > tree.Indices_v.size()) return;
  // Every path draws by the tree's index buffer, which the load builds last: a frame nested in
  // the load (the loading screen) would draw by whatever index buffer was bound before.
  if (tree.Inds_p == nullptr) return;
  ++ZQuadTree::RenderCalls;
  RenderBackEnd_p->SetIndexBuffer(tree.Inds_p->GetBuffer());
  const int triangles = static_cast<int>(triangleCount);
  // Counts from the start of the tree's index buffer, while the vertices are offset separately by
  // the batch's first vertex: triangle 90 of a batch starting at index 600 is 600 + 270 = 870.
  const int first = static_cast<int>(batch.FirstIndex + 3 * firstTriangle);
  const int count = static_cast<int>(batch.VertexCount);
  const float* normals = &tree.Normals_v[batch.FirstVertex].x;
  ZMaterial* current = RenderFrontEnd_p != nullptr ? RenderFrontEnd_p->CurrentMaterial_p : nullptr;
  if (current == nullptr) return;
  if (pass == ShadowPass) {
    // Into a light render's depth (colour writes off, no alpha test): the loaded
    // vertices stand in the static buffer as they are; a deformed copy goes through the ring.
    if (!(Deforms(batch) && batch.Vertices_p != nullptr) && tree.Verts_p != nullptr) {
      RenderBackEnd_p->SetVertexBuffer(0, tree.Verts_p);
      RenderBackEnd_p->DrawIndexedPrimitive(ZPrim_TriangleList, static_cast<int>(batch.FirstVertex), count, first,
                                            triangles);
      return;
    }
    const ZVertex* vertices = Deforms(batch) && batch.Vertices_p != nullptr ? batch.Vertices_p : &tree.Vertices_v[batch.FirstVertex];
    current->RenderPass(ShadowPass, this, ZPrim_TriangleList, vertices, normals, count, first, triangles);
    return;
  }
  // A pass that works on single vertices needs them in memory, so it cannot draw from the static
  // buffer.
  const bool perVertex = pass >= 0 && pass < static_cast<int>(current->Passes_vp.size()) &&
                         current->Passes_vp[static_cast<std::size_t>(pass)]->NeedsVertexProcessing();
  if (perVertex || Deforms(batch)) {
    if (batch.Vertices_p != nullptr) {
      // Lit colours live in three places (batch copies, the tree's vertices and the static
      // buffer), each with its own flag. A draw brings up to date just the place it reads from.
      if (GetFlags(CopiesBit)) ApplyLightsToBatchCopies();
      current->RenderPass(pass, this, ZPrim_TriangleList, batch.Vertices_p, normals, count, first, triangles);
    } else {
      if (GetFlags(VerticesBit)) ApplyLightsToVertices();
      current->RenderPass(pass, this, ZPrim_TriangleList, &tree.Vertices_v[batch.FirstVertex], normals, count, first,
                          triangles);
    }
    return;
  }
  if (tree.Verts_p == nullptr) return;
  // The relighting locks the buffer, so it has to be done before the buffer is drawn from.
  if (GetFlags(BufferBit)) ApplyLightsToBuffer();
  RenderBackEnd_p->SetVertexBuffer(0, tree.Verts_p);
  RenderBackEnd_p->DrawIndexedPrimitive(ZPrim_TriangleList, static_cast<int>(batch.FirstVertex), count, first,
                                        triangles);
}

void ZQuadTreeNode::UpdateShadowCaster() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->UpdateShadowCaster();
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->UpdateShadowCaster();
}

void ZQuadTreeNode::FlushShadows() {
  ZShadowMapState::ReleaseAll(ShadowMaps_vp);
  // The layer objects' own shadow lists are emptied here too, or they would grow every frame.
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->FlushShadows();
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->FlushShadows();
}

bool ZQuadTreeNode::IsVisible() const { return true; }

// Files an object anew once its circle in x and z leaves the node's box. While it stays inside
// nothing happens, even if it would now fit into a child. Objects of other classes are not moved.
void ZQuadTreeNode::OnChildMoved(ZGraphObjectBase* child) {
  if (child == nullptr || child->GetClassId() != ZGraphObjClassId_GraphObject || Tree_p == nullptr) return;
  const ZSphere3 sphere = child->GetWorldSphere();
  if (CircleInsideRect(sphere.Center.x, sphere.Center.z, sphere.Radius, Box.Min.x, Box.Min.z, Box.Max.x, Box.Max.z))
    return;
  if (Tree_p->IsUpdating()) {
    // The layer may be the one the update walks: the object moves when the update ends.
    Tree_p->RefileLater(child);
    return;
  }
  for (int layer = 0; layer < LayerCount; ++layer) {
    std::vector<ZGraphObjectBase*>& objects = ObjectLayers[layer];
    const auto it = std::find(objects.begin(), objects.end(), child);
    if (it == objects.end()) continue;
    objects.erase(it);
    NoteObjectsChanged();
    Tree_p->Grid.Unfiled(child, this, layer);
    Tree_p->InsertGraphObject(child, layer);
    // The old layer's reference goes last, after the object is filed again. Released earlier, it
    // might be the last one and end the object in the middle of the move.
    child->Release();
    return;
  }
}

// For an object filed here this also cuts its ties to the scene and the parent, which RemoveObject
// leaves alone. Anything else goes to the base class.
void ZQuadTreeNode::RemoveChild(ZGraphObjectBase* child) {
  for (int l = 0; l < LayerCount; ++l) {
    std::vector<ZGraphObjectBase*>& layer = ObjectLayers[l];
    const auto it = std::find(layer.begin(), layer.end(), child);
    if (it == layer.end()) continue;
    layer.erase(it);
    NoteObjectsChanged();
    if (Tree_p != nullptr) Tree_p->Grid.Unfiled(child, this, l);
    // The ties are cut before the release, after which the object may be gone.
    child->SetScene(nullptr);
    child->SetParent(nullptr);
    child->Release();
    return;
  }
  ZGraphObjectBase::RemoveChild(child);
}

// Not meant to be reached: ComputeBounds and SetSpanningBounds set the box and mark it as current
// themselves.
void ZQuadTreeNode::UpdateOrientedBox() { AssertFailed("false", __FILE__, __LINE__, "ZQuadTreeNode::UpdateOrientedBox"); }

// The cylinder was worked out with the other volumes and is just copied when first asked for.
void ZQuadTreeNode::UpdateCylinder() {
  Cylinder = UprightCylinder;
  OutOfDate_b[Bound_Cylinder] = 0;
}

// ---------------------------------------------------------------------------
// Vertex access

const ZVertex* ZQuadTreeNode::VertexAt(int b, int i) const {
  const ZQuadTreeBatch* batch = GetBatch(b);
  if (batch == nullptr || Tree_p == nullptr || i < 0 || static_cast<std::uint32_t>(i) >= batch->VertexCount) return nullptr;
  const std::uint64_t v = static_cast<std::uint64_t>(batch->FirstVertex) + static_cast<std::uint32_t>(i);
  return v < Tree_p->Vertices_v.size() ? &Tree_p->Vertices_v[v] : nullptr;
}

int ZQuadTreeNode::GetVertexCount(int b) const {
  const ZQuadTreeBatch* batch = GetBatch(b);
  return batch != nullptr ? static_cast<int>(batch->VertexCount) : 0;
}

// Points into the tree's own vertex, so it holds as long as that array is neither resized nor
// loaded again. The other accessors do the same.
const float* ZQuadTreeNode::GetPosition(int b, int i) const {
  const ZVertex* v = VertexAt(b, i);
  return v != nullptr ? &v->PosX : nullptr;
}

const std::uint32_t* ZQuadTreeNode::GetColor(int b, int i) const {
  const ZVertex* v = VertexAt(b, i);
  return v != nullptr ? &v->Color : nullptr;
}

const float* ZQuadTreeNode::GetNormal(int b, int i) const {
  const ZVertex* v = VertexAt(b, i);
  if (v == nullptr) return nullptr;
  // Turns the pointer back into the vertex's number in the tree, because the normals are kept in
  // an array of their own under the same numbers.
  const std::size_t index = static_cast<std::size_t>(v - Tree_p->Vertices_v.data());
  return index < Tree_p->Normals_v.size() ? &Tree_p->Normals_v[index].x : nullptr;
}

const float* ZQuadTreeNode::GetTexCoord0(int b, int i) const {
  const ZVertex* v = VertexAt(b, i);
  return v != nullptr ? &v->U0 : nullptr;
}

const float* ZQuadTreeNode::GetTexCoord1(int b, int i) const {
  const ZVertex* v = VertexAt(b, i);
  return v != nullptr ? &v->U1 : nullptr;
}

// ---------------------------------------------------------------------------
// Filing

void ZQuadTreeNode::FileHere(ZGraphObjectBase* object, int layer) {
  ObjectLayers[layer].push_back(object);
  NoteObjectsChanged();
  if (Tree_p != nullptr) Tree_p->Grid.Filed(object, this, layer);
  object->AddRef();
  object->SetParent(this);
}

// Files the object in the deepest node whose box holds its circle in x and z; the height plays no
// part. False means that this node cannot take it and the caller should try another.
bool ZQuadTreeNode::Insert(ZGraphObjectBase* object, int layer) {
  if (object == nullptr || layer < 0 || layer >= LayerCount) return false;
  const ZSphere3 sphere = object->GetWorldSphere();
  if (CircleInsideRect(sphere.Center.x, sphere.Center.z, sphere.Radius, Box.Min.x, Box.Min.z, Box.Max.x, Box.Max.z)) {
    // Children loaded from a map overlap by the widening of their boxes, so an object on a shared
    // edge may fit two of them. Boxes ending at x = 100 reach to 101 and start from 99: a circle
    // of radius 0.5 at 100 fits both, and the lower slot takes it.
    for (ZQuadTreeNode* child : Children_p)
      if (child != nullptr && child->Insert(object, layer)) return true;
    FileHere(object, layer);
    return true;
  }
  if (Tree_p != nullptr && Tree_p->Root_p == this) {
    FileHere(object, layer); // objects outside the terrain go to the root
    return true;
  }
  return false;
}

// Looks in this node's layers and not in its children; false when the object is not filed here.
bool ZQuadTreeNode::RemoveObject(ZGraphObjectBase* object) {
  for (int l = 0; l < LayerCount; ++l) {
    std::vector<ZGraphObjectBase*>& layer = ObjectLayers[l];
    const auto it = std::find(layer.begin(), layer.end(), object);
    if (it == layer.end()) continue;
    layer.erase(it);
    NoteObjectsChanged();
    if (Tree_p != nullptr) Tree_p->Grid.Unfiled(object, this, l);
    object->Release();
    return true;
  }
  return false;
}

// A layer number out of range gives a shared empty list, so the caller can loop over the result
// without a test.
const std::vector<ZGraphObjectBase*>& ZQuadTreeNode::GetLayer(int layer) const {
  static const std::vector<ZGraphObjectBase*> none;
  return layer >= 0 && layer < LayerCount ? ObjectLayers[layer] : none;
}

// ---------------------------------------------------------------------------
// Volumes and geometry

void ZQuadTreeNode::ComputeBounds() {
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->ComputeBounds();
  if (Tree_p != nullptr) {
    const std::vector<ZVertex>& vertices = Tree_p->Vertices_v;
    for (const ZQuadTreeBatch* batch : AllBatches_vp) {
      const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(batch->FirstVertex) + batch->VertexCount,
                                                        vertices.size());
      for (std::uint64_t v = batch->FirstVertex; v < end; ++v) {
        const float y = vertices[v].PosY;
        if (y < Box.Min.y) Box.Min.y = y;
        if (y > Box.Max.y) Box.Max.y = y;
      }
    }
  }
  const ZVector3 d = Box.Max - Box.Min;
  const ZVector3 c = (Box.Min + Box.Max) * 0.5f;
  OrientedBox = AxisBox(c, d.x * 0.5f, d.y * 0.5f, d.z * 0.5f);
  OutOfDate_b[Bound_OrientedBox] = 0;
  // Half the box's diagonal, so the sphere passes through the corners: sizes of 6, 2 and 3 give a
  // diagonal of 7 and a radius of 3.5.
  Sphere = ZSphere3(c, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.5f);
  OutOfDate_b[Bound_Sphere] = 0;
  // The tall volumes reach TallMargin further both up and down, with the centre unchanged. The
  // walks use the tall box to decide on a whole subtree.
  const float tallY = d.y + 2.0f * TallMargin;
  TallBox = AxisBox(c, d.x * 0.5f, tallY * 0.5f, d.z * 0.5f);
  TallSphere = ZSphere3(c, std::sqrt(d.x * d.x + tallY * tallY + d.z * d.z) * 0.5f);
  UprightCylinder = ZCylinder3();
  UprightCylinder.Center = ZVector3(c.x, 0.0f, c.z);
  UprightCylinder.Height = 100000.0f;
  // Reaches the corners of the ground rectangle: sides of 30 and 40 give a radius of 25.
  UprightCylinder.Radius = std::sqrt(d.x * d.x + d.z * d.z) * 0.5f;
  OutOfDate_b[Bound_Cylinder] = 1; // copied on demand by UpdateCylinder
  NoteShapeChanged();
  // The root's parent is the tree and not a node, so the cast gives null there and the passing up
  // ends.
  if (ZQuadTreeNode* parent = dynamic_cast<ZQuadTreeNode*>(GetParent())) {
    parent->Box.Min.y = std::min(parent->Box.Min.y, Box.Min.y);
    parent->Box.Max.y = std::max(parent->Box.Max.y, Box.Max.y);
  }
}

// Gives the node fixed volumes around the origin, taken from SpanningExtent, in place of ones
// worked out from batches.
void ZQuadTreeNode::SetSpanningBounds() {
  const float e = ZQuadTree::SpanningExtent;
  Box = ZAxisAlignedBox(ZVector3(-e, -e, -e), ZVector3(e, e, e));
  NodeFlag = 1;
  const ZVector3 c(0.0f, 0.0f, 0.0f);
  OrientedBox = AxisBox(c, e + 1.0f, e, e + 1.0f);
  OutOfDate_b[Bound_OrientedBox] = 0;
  Sphere = ZSphere3(c, e);
  OutOfDate_b[Bound_Sphere] = 0;
  TallBox = AxisBox(c, e + 1.0f, e + 20.0f, e + 1.0f);
  TallSphere = ZSphere3(c, std::sqrt(3.0f) * (e + 20.0f));
  UprightCylinder = ZCylinder3();
  UprightCylinder.Center = c;
  UprightCylinder.Height = 2000000.0f;
  UprightCylinder.Radius = std::sqrt(2.0f) * e;
  OutOfDate_b[Bound_Cylinder] = 1;
  NoteShapeChanged();
}

// Writes three vertex numbers per triangle, counted over the whole tree: index 5 of a batch whose
// first vertex is 1000 becomes 1005. Own batches come before the children, the order in which Load
// made them share out the index array.
void ZQuadTreeNode::CollectTriangles() {
  if (Tree_p == nullptr) return;
  std::vector<std::uint32_t>& out = Tree_p->Triangles_v;
  const std::vector<std::uint16_t>& indices = Tree_p->Indices_v;
  for (const ZQuadTreeBatch* batch : AllBatches_vp)
    for (std::uint32_t i = 0; i < batch->IndexCount; ++i) {
      const std::uint64_t at = static_cast<std::uint64_t>(batch->FirstIndex) + i;
      if (at >= indices.size()) break;
      out.push_back(batch->FirstVertex + indices[at]);
    }
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->CollectTriangles();
}

ZQuadTreeBatch* ZQuadTreeNode::GetBatch(int b) {
  return b >= 0 && static_cast<std::size_t>(b) < AllBatches_vp.size() ? AllBatches_vp[static_cast<std::size_t>(b)] : nullptr;
}

const ZQuadTreeBatch* ZQuadTreeNode::GetBatch(int b) const {
  return b >= 0 && static_cast<std::size_t>(b) < AllBatches_vp.size() ? AllBatches_vp[static_cast<std::size_t>(b)] : nullptr;
}

// Clears the mark on the whole subtree, objects included, so that marks from an earlier walk do
// not linger.
void ZQuadTreeNode::ClearInFrustum() {
  SetInFrustum(false);
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (ZGraphObjectBase* object : layer) object->SetInFrustum(false);
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr) child->ClearInFrustum();
}

ZBox3 ZQuadTreeNode::GetWorldOrientedBox() {
  ZBox3 box = OrientedBox; // only ComputeBounds sets it
  box.Transform(GetWorldMatrix());
  return box;
}

// The list keeps a receiver reference on the map; FlushShadows and the destructor empty the list.
void ZQuadTreeNode::AddShadowMap(ZShadowMapState* map) {
  if (map == nullptr) return;
  map->AddReceiverRef();
  ShadowMaps_vp.push_back(map);
}

// ---------------------------------------------------------------------------
// Walks

bool ZQuadTreeNode::WalkPlanes(const ZPlane3* planes, int count, ZQuadTreeVisitor visitor, void* context) {
  // One bit per plane still to be tested: 6 planes give 63. The full mask is written out because
  // shifting by the word's whole width is undefined.
  const std::uint32_t all = count >= MaskedPlanes ? ~0u : (1u << count) - 1u;
  return WalkPlanesMasked(planes, count, all, visitor, context);
}

namespace {

// How far the box reaches from its centre along the plane's normal.
inline float ReachAlong(const ZVector3& n, const ZBox3& box) {
  return box.Extent[0] * std::fabs(n.Dot(box.Axis[0])) + box.Extent[1] * std::fabs(n.Dot(box.Axis[1])) +
         box.Extent[2] * std::fabs(n.Dot(box.Axis[2]));
}

} // namespace

// Visits the node, its objects and then its children, as far as they are not behind a plane. False
// means that the visitor asked to stop, and it goes up through all levels; a culled subtree
// returns true, so the walk goes on beside it.
bool ZQuadTreeNode::WalkPlanesMasked(const ZPlane3* planes, int count, std::uint32_t mask, ZQuadTreeVisitor visitor,
                                     void* context) {
  // A plane the tall box lies wholly in front of is in front of every volume of the subtree (the
  // node's box, its sphere's centre and its children's boxes lie inside it): the subtree skips it.
  bool nodeBehind = false;
  for (int k = 0; k < count; ++k) {
    // Planes beyond MaskedPlanes have no bit: they are tested again at each node and cannot be
    // skipped.
    const std::uint32_t bit = k < MaskedPlanes ? 1u << k : 0u;
    if (k < MaskedPlanes && (mask & bit) == 0) continue;
    const ZPlane3& plane = planes[k];
    const float tall = plane.Distance(TallBox.Center), tallReach = ReachAlong(plane.Normal, TallBox);
    if (tall <= -tallReach) return true;
    if (tall >= tallReach) {
      // The mask is this call's own copy, so the plane is dropped for this subtree and not for the
      // nodes beside it.
      mask &= ~bit;
      continue;
    }
    // Being behind hides the node's own visit and no more. Its objects and children are still
    // walked, since the tall box did not rule them out.
    if (!nodeBehind)
      nodeBehind = plane.Distance(Sphere.Center) <= -Sphere.Radius ||
                   plane.Distance(OrientedBox.Center) <= -ReachAlong(plane.Normal, OrientedBox);
  }
  // The walk is bound by fetching nodes: the children's volumes start coming in now.
  for (const ZQuadTreeNode* child : Children_p)
    if (child != nullptr) {
      __builtin_prefetch(&child->TallBox);
      __builtin_prefetch(&child->OrientedBox);
      __builtin_prefetch(&child->Sphere);
      __builtin_prefetch(&child->ObjectLayers[0]);
      __builtin_prefetch(&child->ObjectLayers[LayerCount - 1]);
    }
  if (!nodeBehind && !visitor(ZQuadTreeVisit{this, nullptr}, context)) return false;
  if (!WalkObjectsOnPlanes(planes, count, visitor, context)) return false;
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr && !child->WalkPlanesMasked(planes, count, mask, visitor, context)) return false;
  return true;
}

bool ZQuadTreeNode::WalkObjectsOnPlanes(const ZPlane3* planes, int count, ZQuadTreeVisitor visitor, void* context) {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      if (!object->IsVisible()) continue;
      // Objects may stand outside the node's tall box: they meet every plane.
      const ZBox3 box = WorldOrientedBoxOf(object);
      const ZSphere3 sphere = object->GetWorldSphere();
      bool behind = false;
      // Being behind one plane by either volume is enough; the looser sphere is tried first.
      for (int k = 0; k < count && !behind; ++k)
        behind = IsSphereBehindPlane(planes[k], sphere, true) || IsBoxBehindPlane(planes[k], box);
      if (!behind && !visitor(ZQuadTreeVisit{this, object}, context)) return false;
    }
  return true;
}

// The tall box decides whether the subtree is walked at all, the tighter oriented box whether the
// node itself is visited. Objects are tested by their own boxes. As in the plane walk, false means
// that the visitor stopped.
bool ZQuadTreeNode::WalkSphere(const ZSphere3& sphere, ZQuadTreeVisitor visitor, void* context) {
  if (!IntersectSphereBox(sphere, TallBox)) return true;
  if (IntersectSphereBox(sphere, OrientedBox) && !visitor(ZQuadTreeVisit{this, nullptr}, context)) return false;
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      if (!object->IsVisible() || !IntersectSphereBox(sphere, WorldOrientedBoxOf(object))) continue;
      if (!visitor(ZQuadTreeVisit{this, object}, context)) return false;
    }
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr && !child->WalkSphere(sphere, visitor, context)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Builders and lighting

void ZQuadTreeNode::SetChildNode(int index, ZQuadTreeNode* child) {
  // The node takes over the child and deletes the one it replaces. Setting the same child again
  // must do nothing, or it would be deleted and then kept.
  if (index < 0 || index >= 4 || Children_p[index] == child) return;
  delete Children_p[index];
  Children_p[index] = child;
  NoteShapeChanged();
}

void ZQuadTreeNode::AddBatch(int layer, const ZQuadTreeBatch& batch) {
  if (layer < 0 || layer >= LayerCount) {
    AssertFailed("layer < 10", __FILE__, __LINE__, "ZQuadTreeNode::AddBatch");
    return;
  }
  BatchLayers[layer].push_back(batch);
  // Adding to a layer may move its batches in memory, so the collected pointers have to be made
  // again.
  CollectBatches();
}

// Must run after each change to the layers. It renews the pointers that cookies are looked up in,
// drops what was derived from the old batches and finds the vertex span that the light arrays
// cover.
void ZQuadTreeNode::CollectBatches() {
  AllBatches_vp.clear();
  // What the shadow pass keeps of the batches is made again for the new ones.
  DrawnBoxMade_b = HasDrawnBox_b = ShadowBlocksMade_b = false;
  ShadowRuns_v.clear();
  ShadowRunsLive = 0;
  ColumnIndex.Reset();
  // The arrays span the lowest to the highest vertex of the batches, so that
  // batches out of order or with gaps still index inside them.
  std::uint64_t low = UINT64_MAX, high = 0;
  for (std::vector<ZQuadTreeBatch>& layer : BatchLayers)
    for (ZQuadTreeBatch& batch : layer) {
      AllBatches_vp.push_back(&batch);
      // An empty batch has a cookie, but its first vertex must not widen the span.
      if (batch.VertexCount == 0) continue;
      low = std::min<std::uint64_t>(low, batch.FirstVertex);
      high = std::max<std::uint64_t>(high, static_cast<std::uint64_t>(batch.FirstVertex) + batch.VertexCount);
    }
  // Batches of 50 vertices from 100 and of 20 from 300 give a first vertex of 100 and a count of
  // 220, the gap included.
  FirstVertex = low == UINT64_MAX ? 0 : static_cast<std::uint32_t>(low);
  VertexCount = low == UINT64_MAX ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(high - low, UINT32_MAX));
  // Arrays made for the old span no longer match it.
  for (auto& entry : LightArrays) entry.second.clear();
  // With the light arrays emptied, the colours in all three places have to be worked out again.
  SetFlags(LightingBits);
}

bool ZQuadTreeNode::IsLitBatch(const ZQuadTreeBatch& batch) const {
  return batch.Material_p != nullptr && batch.Material_p->RecieveLighting && BatchFits(batch);
}

// True when the batch lies both inside the node's span, which the light arrays are indexed by, and
// inside the tree's vertex, normal and base colour arrays. The draws and the lighting index
// without further checks because of it.
bool ZQuadTreeNode::BatchFits(const ZQuadTreeBatch& batch) const {
  if (Tree_p == nullptr) return false;
  const std::uint64_t end = static_cast<std::uint64_t>(batch.FirstVertex) + batch.VertexCount;
  return batch.FirstVertex >= FirstVertex && end <= static_cast<std::uint64_t>(FirstVertex) + VertexCount &&
         end <= Tree_p->Vertices_v.size() && end <= Tree_p->Normals_v.size() && end <= Tree_p->BaseColors_v.size();
}

// The light's share goes with its array; the flags make the next draws work out the colours
// without it.
void ZQuadTreeNode::RemoveLight(ZLight* light) {
  LightArrays.erase(light);
  ZGraphObjectBase::RemoveLight(light);
  SetFlags(LightingBits);
}

const std::vector<std::uint32_t>* ZQuadTreeNode::GetLightArray(const ZLight* light) const {
  const auto it = LightArrays.find(const_cast<ZLight*>(light));
  return it != LightArrays.end() ? &it->second : nullptr;
}

// Works out each colour from the loaded one as base * (2 * sum + static) / 255, where sum adds up
// the lights' signed shares. A base of 100 with a sum of 20 and full static light gives 100 * 295
// / 255 = 115; a sum of -64 gives 49. Starting from the base, it may be repeated without drift.
void ZQuadTreeNode::ApplyLightsTo(const ZQuadTreeBatch& batch, ZVertex* target) {
  const ZQuadTree& tree = *Tree_p;
  // The lighting file's colours are used when there is one for each vertex, and otherwise not at
  // all.
  const bool fileLoaded = !tree.LightColors_v.empty() && tree.LightColors_v.size() == tree.Vertices_v.size();
  for (std::uint32_t i = 0; i < batch.VertexCount; ++i) {
    const std::uint32_t v = batch.FirstVertex + i;
    const std::uint32_t base = tree.BaseColors_v[v];
    // Alpha stays as the target has it; lighting changes the three colour channels.
    std::uint32_t colour = target[i].Color & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      std::int32_t sum = 0;
      // Arrays are indexed from the node's first vertex. One that does not match the present span,
      // such as one emptied by CollectBatches, is passed over.
      for (const auto& entry : LightArrays)
        if (entry.second.size() == VertexCount) sum += SignedChannel(entry.second[v - FirstVertex], shift);
      // Without a lighting file the static term is full light, so that the
      // loaded colours stay as they are until a light arrives.
      const std::int32_t staticLight = fileLoaded ? static_cast<std::int32_t>((tree.LightColors_v[v] >> shift) & 0xFFu) : 255;
      const std::int32_t t = 2 * sum + staticLight;
      const std::int32_t channel = static_cast<std::int32_t>((base >> shift) & 0xFFu) * t / 255;
      colour |= static_cast<std::uint32_t>(std::clamp(channel, 0, 255)) << shift;
    }
    target[i].Color = colour;
  }
}

// The target must be laid out like the tree's whole vertex array, as each batch is written at its
// own first vertex.
void ZQuadTreeNode::ApplyLights(ZVertex* target) {
  if (target == nullptr || Tree_p == nullptr) return;
  for (const ZQuadTreeBatch* batch : AllBatches_vp)
    if (IsLitBatch(*batch)) ApplyLightsTo(*batch, target + batch->FirstVertex);
}

void ZQuadTreeNode::ApplyLightsToBuffer() {
  if (Tree_p == nullptr || Tree_p->Verts_p == nullptr || Tree_p->Vertices_v.empty()) return;
  const auto bytes = static_cast<std::uint32_t>(Tree_p->Vertices_v.size() * sizeof(ZVertex));
  unsigned char* data = Tree_p->Verts_p->Lock(0, bytes, false);
  // The flag stays set when the lock fails, so the next draw tries again.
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

// A copy starts at its batch's first vertex, so it is written from its beginning and not at an
// offset as in ApplyLights.
void ZQuadTreeNode::ApplyLightsToBatchCopies() {
  if (Tree_p == nullptr) return;
  for (const ZQuadTreeBatch* batch : AllBatches_vp)
    if (batch->Vertices_p != nullptr && IsLitBatch(*batch))
      ApplyLightsTo(*batch, batch->Vertices_p);
}
