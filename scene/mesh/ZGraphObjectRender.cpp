// Drawing a mesh: its queue entries (one per sub-mesh, keyed by the object's
// priority, then the debug drawings one key later), the draws the front end
// calls back with a cookie and a pass, the static buffers that unchanged
// meshes draw from, and the mesh's side of projected shadows. The switches and
// the camera come from the mesh's scene view, and so does the shadow caster:
// the shadow maps are the scene's.
#include "scene/mesh/ZGraphObject.h"

#include "core/ZAssert.h"
#include "core/ZWalkedList.h"
#include "render/DynamicVB.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZShadowMapState.h"
#include "render/ZShadowReceiverPass.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGroupsAnimator.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

// A sub-mesh's queue entry uses its index as the cookie, so these values must stay above the
// largest sub-mesh index. Render treats a cookie it doesn't find here as an index.
enum : int {
  Cookie_Bounds = 10000,
  Cookie_Path = 10001,
  Cookie_ShadowReceiver = 10002,
  Cookie_Normals = 10003,
  // Not an index into a material's passes. RenderSubMesh tests for it before its range check,
  // which would otherwise reject 1000.
  Pass_Shadow = 1000,
};

ZGraphObject::ShadowCasterMaker g_ShadowCasterMaker = nullptr; // null: the shadow maps' own

// The scene whose switches and camera apply: the object's own, else the game's current one.
ZSceneView* SceneOf(ZGraphObjectBase* object) {
  // The cast gives null when there is no current scene or it is of another type, so callers must
  // test the result.
  if (ZSceneView* scene = object->GetScene()) return scene;
  return dynamic_cast<ZSceneView*>(ZRenderBackEnd::CurrentScene_p);
}

// Null tells the material that the mesh has no normals. When there are normals, first must be a
// valid index into them.
const float* NormalsAt(const std::vector<ZVector3>& normals, int first) {
  static_assert(sizeof(ZVector3) == 3 * sizeof(float), "normals are passed as packed floats");
  if (normals.empty()) return nullptr;
  return &normals[static_cast<std::size_t>(first)].x;
}

} // namespace

// The maker is one global value shared by the meshes, not a setting of a single mesh.
void ZGraphObject::SetShadowCasterMaker(ShadowCasterMaker maker) { g_ShadowCasterMaker = maker; }

ZGraphObject::ShadowCasterMaker ZGraphObject::GetShadowCasterMaker() { return g_ShadowCasterMaker; }

// Brings lighting, skin and deformed vertices up to date before submitting, because the draws
// happen later, when the front end calls Render with the cookies given here. An object that is
// hidden or in the fog of war returns at once, and its children are not queued through it either.
void ZGraphObject::AddToRenderQueue() {
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (front == nullptr || !IsVisible() || !IsVisibleInFogOfWar()) return;
  ZGroupsAnimator* animator = GetGroupsAnimator();
  auto queueChildren = [&]() {
    // The first GetGroupCount children are alternatives, of which just the active one is queued;
    // children after them are ordinary attachments. With 4 groups, the active child and those from
    // index 4 on are queued. The count is clamped so that a negative one starts at index 0.
    if (SubObjectMode_b && animator != nullptr) {
      if (ZGraphObject* active = GetActiveSubObject()) {
        // The active child would otherwise stop at its own frustum test, since this path decides
        // visibility for it.
        active->SetInFrustum(true);
        active->AddToRenderQueue();
      }
      ZWalkedList::ForEachFrom(Children_vp, static_cast<std::size_t>(std::max(0, animator->GetGroupCount())),
                               [](ZGraphObjectBase* child) { child->AddToRenderQueue(); });
      return;
    }
    // Each child reads its side for the fog of war, which may run a script that attaches more children.
    ZWalkedList::ForEach(Children_vp, [](ZGraphObjectBase* child) { child->AddToRenderQueue(); });
    if (ZGraphObjectBase* skeleton = GetSkeleton()) skeleton->AddToRenderQueue();
  };
  // A container has nothing of its own to draw and passes the call on without a frustum test,
  // leaving that to each child.
  if (RenderData_p == nullptr) {
    queueChildren();
    return;
  }
  // A mesh outside the frustum drops its children and skeleton too, as this returns before
  // queueChildren runs.
  if (!GetFlags(GO_IN_FRUSTUM)) return;
  if (!SubObjectMode_b) {
    if (RenderData_p->SkinRecords_v.empty()) {
      if (GetFlags(GO_INVALID_CELL_LIGHTING)) {
        UpdateCellLighting(ScratchBuffer_p != nullptr ? ScratchBuffer_p : RenderData_p->Vertices_v.data());
        // Cleared even if the update failed, for example without a landscape, so a failing mesh
        // does not try again on each frame.
        ClearFlags(GO_INVALID_CELL_LIGHTING);
      }
    } else {
      ZBone* root = GetRootBone();
      // The two flags are brought into step before skinning: a dirty root marks the mesh as
      // changed, and a changed mesh marks the root dirty. Setting just one would either leave the
      // cell lighting at the old positions or let ApplySkin run without the root marked.
      if (root != nullptr && root->SkinDirty_b) SkeletonChanged_b = true;
      if (root != nullptr && SkeletonChanged_b) root->SkinDirty_b = true;
      ApplySkin();
      if (SkeletonChanged_b) {
        // The skeleton moved the vertices: the grid is sampled where they are now.
        SkeletonChanged_b = false;
        UpdateCellLighting(ScratchBuffer_p != nullptr ? ScratchBuffer_p : RenderData_p->Vertices_v.data());
        // UpdateCellLighting returns early without invalidating when there is no scene or
        // landscape. The moved vertices still need their lights combined again, so it is done here
        // as well.
        InvalidateVertexLighting();
      }
    }
  }
  const int priority = GetPriority();
  if (front->TakesOccludables() && IsOccludable()) {
    float minimum[3], maximum[3];
    WorldBox(minimum, maximum);
    front->SubmitOccludable(priority, this, minimum, maximum);
  }
  for (int i = 0; i < static_cast<int>(SubMeshes_v.size()); ++i) {
    ZMaterial* material = GetDrawMaterial(i);
    const SubMesh& s = SubMeshes_v[static_cast<std::size_t>(i)];
    if (material != nullptr && !material->Deformers_vp.empty() && s.VertexCount > 0) {
      if (ZVertex* scratch = GetScratchBuffer()) {
        // Deforming starts from the source vertices each time, so the offsets of one frame do not
        // add to those of the last. The copy covers this sub-mesh's range alone and leaves its
        // neighbours in the scratch buffer untouched.
        std::memcpy(scratch + s.FirstVertex, &RenderData_p->Vertices_v[static_cast<std::size_t>(s.FirstVertex)],
                    static_cast<std::size_t>(s.VertexCount) * sizeof(ZVertex));
        material->DeformVertices(GetWorldMatrix(), scratch + s.FirstVertex,
                                 NormalsAt(RenderData_p->Normals_v, s.FirstVertex), s.VertexCount, 0, nullptr);
      }
    }
    front->Submit(priority, this, material, i);
  }
  queueChildren();
  const ZSceneView* scene = SceneOf(this);
  if (scene != nullptr && scene->DrawsBounds()) {
    front->Submit(priority + 1, this, WhiteMaterial_p, Cookie_Bounds);
    // The shadow volume is drawn with the other bounds while shadows are on.
    if (ShadowCaster_p != nullptr && scene->DrawsShadows()) ShadowCaster_p->AddToRenderQueue();
  }
  if (scene != nullptr && scene->DrawsPaths()) front->Submit(priority + 1, this, WhiteMaterial_p, Cookie_Path);
  // One entry serves the whole list of maps: the first map supplies the material for the queue,
  // and DrawShadowReceiver then walks through them.
  if (!ShadowMaps_vp.empty())
    front->Submit(priority + 1, this, ShadowMaps_vp.front()->ShadowMaterial_p, Cookie_ShadowReceiver);
  if (scene != nullptr && scene->DrawsNormals()) front->Submit(priority + 1, this, WhiteMaterial_p, Cookie_Normals);
}

bool ZGraphObject::IsOccludable() {
  // Its box must hold every vertex it draws, and any order must draw its items alike.
  if (SubObjectMode_b || RenderData_p == nullptr || !RenderData_p->SkinRecords_v.empty() || GetGroupsAnimator() != nullptr ||
      SubMeshes_v.empty() || RenderData_p->Vertices_v.empty())
    return false;
  // One box stands for the whole mesh, so a single sub-mesh that is missing its material, is
  // deformed or is not opaque rules out the mesh.
  for (int i = 0; i < static_cast<int>(SubMeshes_v.size()); ++i) {
    const ZMaterial* material = GetDrawMaterial(i);
    if (material == nullptr || !material->Deformers_vp.empty() || !ZRenderFrontEnd::DrawsOpaque(*material)) return false;
  }
  return !GetAxisAlignedBox().IsEmpty();
}

// Transforms the eight corners of the local box and takes their extremes, so the result still
// encloses the box after a rotation, though less tightly. A box from -1 to 1 turned 45 degrees
// about z spans about -1.41 to 1.41 in x and y.
void ZGraphObject::WorldBox(float minimum[3], float maximum[3]) {
  const ZAxisAlignedBox& local = GetAxisAlignedBox();
  const ZMatrix4& world = GetWorldMatrix();
  for (int c = 0; c < 3; ++c) {
    minimum[c] = FLT_MAX;
    maximum[c] = -FLT_MAX;
  }
  // Each bit of corner picks the maximum or minimum on one axis: 5 is binary 101, giving Max.x,
  // Min.y, Max.z.
  for (int corner = 0; corner < 8; ++corner) {
    const ZVector3 p((corner & 1) != 0 ? local.Max.x : local.Min.x, (corner & 2) != 0 ? local.Max.y : local.Min.y,
                     (corner & 4) != 0 ? local.Max.z : local.Min.z);
    const ZVector3 w = ZMatrix4::TransformPoint(p, world);
    const float v[3] = {w.x, w.y, w.z};
    for (int c = 0; c < 3; ++c) {
      minimum[c] = std::min(minimum[c], v[c]);
      maximum[c] = std::max(maximum[c], v[c]);
    }
  }
}

void ZGraphObject::Render(int cookie, int pass) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return;
  const ZSceneView* scene = SceneOf(this);
  // Without a scene or camera, the view and projection already set on the back end stay in force.
  if (const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr) {
    render->SetTransform(ZTransform_View, camera->ViewMatrix.m);
    render->SetTransform(ZTransform_Projection, camera->ProjectionMatrix.m);
  }
  if (cookie == Cookie_ShadowReceiver) {
    DrawShadowReceiver();
    return;
  }
  // Paths and targets are drawn for units, which give them.
  if (cookie == Cookie_Path) {
    // The path is drawn under an identity world matrix, so its points are taken as world positions
    // and not as relative to the unit.
    render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
    if (ZUnitPart* unit = GetMentalityPart()) unit->DrawDebugPath();
    return;
  }
  render->SetTransform(ZTransform_World, GetWorldMatrix().m);
  if (cookie == Cookie_Normals)
    DrawNormals();
  else if (cookie == Cookie_Bounds)
    DrawBounds();
  else
    RenderSubMesh(cookie, pass);
}

void ZGraphObject::DrawShadowReceiver() {
  ZRenderBackEnd* render = RenderBackEnd_p;
  render->SetTransform(ZTransform_World, GetWorldMatrix().m);
  // A mesh's box does not follow its skinning or its materials' deformers: only
  // the view and each map's texture bound where its shadow can fall.
  ZShadowReceiverPass shadows(*render, ShadowMaps_vp.data(), static_cast<int>(ShadowMaps_vp.size()),
                              GetWorldMatrix().m, nullptr);
  // Each step of the pass object sets up the next shadow, and the mesh is drawn again for it with
  // material pass 0.
  while (shadows.Next())
    for (int i = 0; i < static_cast<int>(SubMeshes_v.size()); ++i) RenderSubMesh(i, 0);
}

void ZGraphObject::DrawNormals() {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (RenderData_p == nullptr || front == nullptr || front->DynamicVB_p == nullptr) return;
  // The same choice as in AddLight: deformed normals belong with scratch positions, and mixing the
  // two sets would draw lines from the wrong places.
  const bool deformed = !DeformedNormals_v.empty() && ScratchBuffer_p != nullptr;
  const ZVertex* vertices = deformed ? ScratchBuffer_p : RenderData_p->Vertices_v.data();
  const std::vector<ZVector3>& normals = deformed ? DeformedNormals_v : RenderData_p->Normals_v;
  const std::size_t total = std::min(normals.size(), RenderData_p->Vertices_v.size());
  DynamicVB<ZVertex>& ring = *front->DynamicVB_p;
  // The ring takes at most its size in one lock: long lists go in parts.
  const std::size_t perDraw = std::max<std::uint32_t>(ring.mVertexCount / 2, 1) - 1;
  render->SetLineWidth(1.0f);
  // A normal takes two vertices. A ring of 1000 gives 499 normals, or 998 vertices, a part. A ring
  // of fewer than 4 gives 0, and the perDraw test then keeps the loop from running forever.
  for (std::size_t done = 0; done < total && perDraw > 0;) {
    const std::size_t n = std::min(perDraw, total - done);
    std::uint32_t lockCount = static_cast<std::uint32_t>(2 * n);
    std::uint32_t first = 0;
    ZVertex* out = ring.Lock(lockCount, first);
    if (out == nullptr) return;
    for (std::size_t k = 0; k < n; ++k) {
      const ZVertex& v = vertices[done + k];
      const ZVector3& nrm = normals[done + k];
      out[2 * k] = ZVertex{v.PosX, v.PosY, v.PosZ, 0xFFFF0000u, 0.0f, 0.0f, 0.0f, 0.0f};
      // The tip lies 0.1 along the normal in object space, so the world matrix scales the line
      // with the mesh. Its colour differs from the base's to show the direction.
      out[2 * k + 1] = ZVertex{v.PosX + 0.1f * nrm.x, v.PosY + 0.1f * nrm.y, v.PosZ + 0.1f * nrm.z, 0xFFFFFFFFu,
                               0.0f, 0.0f, 0.0f, 0.0f};
    }
    ring.Unlock();
    render->SetVertexBuffer(0, ring.mpVB);
    render->DrawPrimitive(ZPrim_LineList, static_cast<int>(first), static_cast<int>(n));
    done += n;
  }
}

void ZGraphObject::DrawBounds() {
  ZRenderBackEnd* render = RenderBackEnd_p;
  float saved[3][16];
  const int types[3] = {ZTransform_Projection, ZTransform_View, ZTransform_World};
  // The matrices are copied out, not kept as pointers, so that they can be put back whatever the
  // cylinder drawing sets.
  for (int t = 0; t < 3; ++t) std::memcpy(saved[t], render->GetTransform(types[t]), sizeof saved[t]);
  DrawWireCylinder(GetUprightCylinder(), 10, 0xff0000ffu);
  for (int t = 0; t < 3; ++t) render->SetTransform(types[t], saved[t]);
  if (WhiteMaterial_p != nullptr) render->SetMaterialPass(WhiteMaterial_p, 0, ZMatrix4::Identity);
}

// Chooses the vertex source for one sub-mesh: the scratch buffer if it is skinned or deformed, the
// static buffer if the pass needs no vertex processing, otherwise the mesh's own array. Each
// source has its own relight flag, tested just before the draw, so a light change costs nothing
// for a source that is not drawn.
void ZGraphObject::RenderSubMesh(int subMesh, int pass) {
  if (SubObjectMode_b) {
    ZGraphObject* active = GetActiveSubObject();
    // The child checks the index against its own sub-meshes. The comparison with this prevents
    // endless recursion if the mesh is its own active sub-object.
    if (active != nullptr && active != this) active->RenderSubMesh(subMesh, pass);
    return;
  }
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr || RenderData_p == nullptr || subMesh < 0 || subMesh >= static_cast<int>(SubMeshes_v.size()))
    return;
  RenderData& data = *RenderData_p;
  const SubMesh& s = SubMeshes_v[static_cast<std::size_t>(subMesh)];
  // Created on the first draw and shared by the sub-meshes, each of which draws its range from
  // FirstIndex.
  if (data.StaticIB_p == nullptr && !data.Indices_v.empty()) {
    const int count = static_cast<int>(data.Indices_v.size());
    data.StaticIB_p = new StaticIB<unsigned short>(render, count);
    int first = 0;
    if (unsigned short* out = data.StaticIB_p->Lock(count, first)) {
      std::copy(data.Indices_v.begin(), data.Indices_v.end(), out);
      data.StaticIB_p->Unlock();
    }
  }
  ZMaterial* material = GetDrawMaterial(subMesh);
  // A sub-mesh whose material did not load is not drawn.
  if (material == nullptr || data.StaticIB_p == nullptr || data.StaticIB_p->GetBuffer() == nullptr) return;
  if (s.IndexCount < 3 || s.VertexCount <= 0) return;
  render->SetIndexBuffer(data.StaticIB_p->GetBuffer());
  if (pass == Pass_Shadow) {
    RenderShadowPass(subMesh);
    return;
  }
  const int triangles = s.IndexCount / 3;
  const float* normals = NormalsAt(data.Normals_v, s.FirstVertex);
  if (!data.SkinRecords_v.empty() || !material->Deformers_vp.empty()) {
    ZVertex* scratch = ScratchBuffer_p != nullptr ? ScratchBuffer_p : GetScratchBuffer();
    if (scratch == nullptr) return;
    if (GetFlags(0x2000)) RelightScratch();
    material->RenderPass(pass, this, ZPrim_TriangleList, scratch + s.FirstVertex, normals, s.VertexCount, s.FirstIndex,
                         triangles);
    return;
  }
  if (pass < 0 || pass >= static_cast<int>(material->Passes_vp.size())) return;
  // The static buffer holds the vertices as they are, so it suits just those passes that need no
  // work on them by the processor.
  if (!material->Passes_vp[static_cast<std::size_t>(pass)]->NeedsVertexProcessing()) {
    if (data.StaticVB_p == nullptr) {
      const std::uint32_t count = static_cast<std::uint32_t>(data.Vertices_v.size());
      data.StaticVB_p = new StaticVB<ZVertex>(render, count);
      std::uint32_t first = 0;
      ZVertex* out = data.StaticVB_p->Lock(count, first);
      if (out == nullptr) {
        // Dropping the unfilled buffer makes the next draw try again instead of drawing from
        // undefined contents.
        delete data.StaticVB_p;
        data.StaticVB_p = nullptr;
        return;
      }
      std::copy(data.Vertices_v.begin(), data.Vertices_v.end(), out);
      data.StaticVB_p->Unlock();
    }
    // This must follow the creation above: RelightStaticBuffer clears the flag even when there is
    // no buffer, and the new one would then keep the colours it was copied with.
    if (GetFlags(0x4000)) RelightStaticBuffer();
    render->SetVertexBuffer(0, data.StaticVB_p->GetBuffer());
    render->DrawIndexedPrimitive(ZPrim_TriangleList, s.FirstVertex, s.VertexCount, s.FirstIndex, triangles);
    return;
  }
  if (GetFlags(0x1000)) RelightVertices();
  material->RenderPass(pass, this, ZPrim_TriangleList, &data.Vertices_v[static_cast<std::size_t>(s.FirstVertex)],
                       normals, s.VertexCount, s.FirstIndex, triangles);
}

// Draws positions without normals or relighting. It does not bind the index buffer; RenderSubMesh
// does that before calling it.
void ZGraphObject::RenderShadowPass(int subMesh) {
  if (RenderData_p == nullptr || subMesh < 0 || subMesh >= static_cast<int>(SubMeshes_v.size())) return;
  const SubMesh& s = SubMeshes_v[static_cast<std::size_t>(subMesh)];
  ZMaterial* material = GetDrawMaterial(subMesh);
  if (material == nullptr || s.VertexCount <= 0) return;
  const ZVertex* positions = &RenderData_p->Vertices_v[static_cast<std::size_t>(s.FirstVertex)];
  if (!RenderData_p->SkinRecords_v.empty()) {
    ZBone* root = GetRootBone();
    // Without a scratch buffer there are no skinned vertices yet, so the skin is marked dirty
    // before ApplySkin.
    if (root != nullptr && ScratchBuffer_p == nullptr) root->SkinDirty_b = true;
    ApplySkin();
  }
  if (!RenderData_p->SkinRecords_v.empty() || !material->Deformers_vp.empty()) {
    // Deformed vertices are written while queueing, not here, so without a scratch buffer the
    // sub-mesh is left out of the shadow.
    if (ScratchBuffer_p == nullptr) return;
    positions = ScratchBuffer_p + s.FirstVertex;
  }
  material->RenderPass(Pass_Shadow, this, ZPrim_TriangleList, positions, nullptr, s.VertexCount, s.FirstIndex,
                       s.IndexCount / 3);
}

void ZGraphObject::UpdateShadowCaster() {
  ZSceneView* scene = SceneOf(this);
  if (scene == nullptr || !IsVisible() || !IsVisibleInFogOfWar() || !scene->DrawsShadows()) return;
  // With fast shadows, a mesh outside the view keeps its caster but does not update it.
  if (scene->FastShadows() && !GetFlags(GO_IN_FRUSTUM)) return;
  if (!MayCastShadows_b) {
    if (ShadowCaster_p != nullptr) ShadowCaster_p->Release();
    ShadowCaster_p = nullptr;
    return;
  }
  if (ShadowCaster_p == nullptr) {
    const bool casts = std::any_of(SubMeshes_v.begin(), SubMeshes_v.end(), [](const SubMesh& s) {
      return s.Material_p != nullptr && s.Material_p->CastShadows;
    });
    if (!casts) {
      // Remembers the answer, so the materials are not searched again on each update.
      MayCastShadows_b = false;
      return;
    }
    // If no caster comes back, the pointer stays null and the next update asks again.
    ShadowCaster_p = scene->MakeShadowCaster(this);
  }
  if (ShadowCaster_p != nullptr) ShadowCaster_p->Update();
  ZGraphObjectBase::UpdateShadowCaster();
}

void ZGraphObject::FlushShadows() {
  ZShadowMapState::ReleaseAll(ShadowMaps_vp);
  ZGraphObjectBase::FlushShadows();
}

// Takes one receiver reference per list entry, to be given back through FlushShadows. A map added
// twice is listed and counted twice. A map must be added before AddToRenderQueue runs, which
// submits the receiver entry just when the list is not empty.
void ZGraphObject::AddShadowMap(ZShadowMapState* map) {
  if (map == nullptr) return;
  map->AddReceiverRef();
  ShadowMaps_vp.push_back(map);
}

void ZGraphObject::OnTransformChange() {
  // The caster's own transform-change notice marks its texture out of date.
  if (ShadowCaster_p != nullptr) ShadowCaster_p->OnTransformChange();
  ZGraphObjectBase::OnTransformChange();
}
