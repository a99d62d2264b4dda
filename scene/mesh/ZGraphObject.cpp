/*
 * Implements a scene mesh: it answers face, ray, bounds, vertex and material queries over render
 * data that clones can share by reference count. A mesh shows itself in one of three ways: as
 * plain vertices, as vertices skinned by a bone skeleton into a scratch buffer, or, in sub-object
 * mode, as the one child picked by the groups animator's current frame. Many queries therefore
 * first choose between the active child, the scratch buffer and the shared vertices. Each step,
 * the animator runs before the skeleton and the children are updated. Vertex edits first detach
 * from shared render data, then drop the static vertex buffer built from it.
 */
#include "scene/mesh/ZGraphObject.h"

#include "core/ZAssert.h"
#include "core/ZCont3D.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZPlane3.h"
#include "render/ZMaterial.h"
#include "render/ZShadowMapState.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZRootMotionUnit.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGroupsAnimator.h"

#include <cstdlib>
#include <cstring>

int ZGraphObject::MinimumBoxCalls = 0;

namespace {

// The sign is tested before the cast, because a negative int turned into size_t would become a
// huge index.
bool InRange(int i, std::size_t size) { return i >= 0 && static_cast<std::size_t>(i) < size; }

ZVector3 PositionOf(const ZVertex& v) { return ZVector3(v.PosX, v.PosY, v.PosZ); }

// The winding decides the side: corners (0,0,0), (1,0,0), (0,1,0) give (-1,0,0) x (1,-1,0) =
// (0,0,1). Swapping two corners flips the normal.
ZVector3 FaceNormalOf(const ZVector3& c0, const ZVector3& c1, const ZVector3& c2) {
  return (c0 - c1).Cross(c1 - c2).GetNormalized();
}

// The oriented box fitted to the points, counted in MinimumBoxCalls.
void FitMinimumBox(ZBox3& box, int count, const ZVector3* points) {
  ++ZGraphObject::MinimumBoxCalls;
  ZCont3D::MinimumBox(box, count, points);
}

// A bound of the mesh: its groups animator's current one when it has an
// animator, else one fitted to its gathered positions (the empty bound without any).
template <class Bound, class Gather>
void AnimatedOrFitted(Bound& bound, const ZGroupsAnimator* animator, Bound (ZGroupsAnimator::*current)() const,
                      Gather gather, void (*fit)(Bound&, int, const ZVector3*)) {
  if (animator != nullptr) {
    bound = (animator->*current)();
    return;
  }
  // Positions are gathered only when there is no animator, so an animated mesh never pays for the
  // fit here.
  std::vector<ZVector3> points;
  gather(points);
  if (points.empty())
    bound = Bound{};
  else
    fit(bound, static_cast<int>(points.size()), points.data());
}

} // namespace

// ---------------------------------------------------------------------------
// Render data

ZGraphObject::RenderData::RenderData(const RenderData& other)
    : ZRefCounted(), Vertices_v(other.Vertices_v), Indices_v(other.Indices_v), Normals_v(other.Normals_v),
      FaceNormals_v(other.FaceNormals_v), SkinRecords_v(other.SkinRecords_v), FaceTable_v(other.FaceTable_v) {}

// The copy constructor leaves the static buffers out, so a copied block never shares them and each
// block deletes only its own.
ZGraphObject::RenderData::~RenderData() {
  delete StaticVB_p;
  delete StaticIB_p;
}

// ---------------------------------------------------------------------------
// Life cycle

ZGraphObject::ZGraphObject(ZGraphObjectBase* parent)
    : ZGraphObjectBase(parent), SubObjectValue(0), SubObjectMode_b(false), CloneSource_p(nullptr),
      UsesParentMaterials_b(false), MayCastShadows_b(true), ReceivesShadows_b(false), ShadowCaster_p(nullptr),
      RenderDataUnique_b(false), RenderData_p(nullptr), ScratchBuffer_p(nullptr), ScratchCapacity(0),
      SkeletonChanged_b(true) {
  ZASSERT(this != parent);
}

// Each counted member gives back the one reference this mesh holds. The scratch buffer comes from
// aligned_alloc, so it is returned with free and not with delete.
ZGraphObject::~ZGraphObject() {
  if (RenderData_p != nullptr) RenderData_p->Release();
  RenderData_p = nullptr;
  std::free(ScratchBuffer_p);
  ScratchBuffer_p = nullptr;
  if (ShadowCaster_p != nullptr) ShadowCaster_p->Release();
  ShadowCaster_p = nullptr;
  if (CloneSource_p != nullptr) CloneSource_p->Release();
  CloneSource_p = nullptr;
  LightArrays.clear(); // the lights forget this mesh when its base goes
  ReleaseSubMeshMaterials();
  SubMeshes_v.clear();
  ZShadowMapState::ReleaseAll(ShadowMaps_vp);
}

ZPythonObject ZGraphObject::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZGraphObject>::New(this));
}

int ZGraphObject::GetClassId() const { return ZGraphObjClassId_GraphObject; }

// The copy shares the render data and materials by reference, but gets its own skeleton tree and
// its own clones of the children. It also keeps a reference to this mesh, given back in its
// destructor, so a source outlives its clones.
ZResource* ZGraphObject::Clone() {
  ZGraphObject* copy = new ZGraphObject(nullptr);
  copy->RenderData_p = RenderData_p;
  if (RenderData_p != nullptr) RenderData_p->AddRef();
  copy->SubObjectMode_b = SubObjectMode_b;
  copy->UsesParentMaterials_b = UsesParentMaterials_b;
  copy->SubObjectValue = SubObjectValue;
  copy->SubMeshes_v = SubMeshes_v;
  // Copying the vector copied bare material pointers. Each slot needs a reference of its own,
  // since PutMaterial releases one per slot when the copy changes or dies.
  for (SubMesh& s : copy->SubMeshes_v)
    if (s.Material_p != nullptr) s.Material_p->AddRef();
  copy->ReceivesShadows_b = ReceivesShadows_b;
  copy->BaseColors_v = BaseColors_v;
  copy->SetPriority(GetPriority());
  if (ZBone* root = GetRootBone()) {
    ZBone* skeleton = static_cast<ZBone*>(root->Clone());
    copy->SetSkeleton(skeleton);
    skeleton->SetParent(copy);
  }
  // A child that is null or whose Clone returns null is left out of the copy's list.
  for (ZGraphObjectBase* child : Children_vp) {
    ZResource* cloned = child != nullptr ? child->Clone() : nullptr;
    ZGraphObjectBase* c = cloned != nullptr ? static_cast<ZGraphObjectBase*>(static_cast<ZGraphObject*>(cloned)) : nullptr;
    if (c == nullptr) continue;
    c->SetParent(copy);
    copy->Children_vp.push_back(c);
  }
  // The group count and the bounds table are what the copy's animator takes over here. The table
  // is shared, which spares the copy from fitting the bounds of every group again.
  if (ZGroupsAnimator* animator = GetGroupsAnimator()) {
    ZGroupsAnimator* target = copy->GetGroupsAnimator(true);
    target->SetGroupCount(animator->GetGroupCount());
    target->ShareBoundsTable(*animator);
  }
  CopyBoundsTo(copy);
  copy->RefAxisAlignedBox = RefAxisAlignedBox;
  copy->RefOrientedBox = RefOrientedBox;
  copy->RefSphere = RefSphere;
  copy->RefCylinder = RefCylinder;
  copy->CloneSource_p = this;
  AddRef();
  copy->SetName(GetName());
  return copy;
}

// The size is read again on each pass because releasing a material may change the sub-meshes.
// Going through PutMaterial also empties the slot before the release, so nothing reached from
// there finds a dying material in it.
void ZGraphObject::ReleaseSubMeshMaterials() {
  for (std::size_t i = 0; i < SubMeshes_v.size(); ++i) PutMaterial(i, nullptr);
}

// ---------------------------------------------------------------------------
// Graph-object overrides

ZSphere3 ZGraphObject::GetWorldSphere() {
  // A mesh without vertices has no extent to measure, so it becomes a point: radius 0 at the
  // translation held in elements 12 to 14 of the world matrix. Update can then still test it
  // against the frustum.
  if (GetNumbefOfVerts() > 0) return ZGraphObjectBase::GetWorldSphere();
  ZSphere3 sphere;
  const ZMatrix4& world = GetWorldMatrix();
  sphere.Center = ZVector3(world.m[12], world.m[13], world.m[14]);
  sphere.Radius = 0.0f;
  return sphere;
}

void ZGraphObject::InvalidateWorldMatrix() {
  // Only a mesh with render data and no skin records has its cell lighting marked stale when it
  // moves; the base class handles the matrix itself in every case.
  if (RenderData_p != nullptr && RenderData_p->SkinRecords_v.empty()) SetFlags(GO_INVALID_CELL_LIGHTING);
  ZGraphObjectBase::InvalidateWorldMatrix();
}

// In sub-object mode the children that stand for groups follow the mesh's priority. The smaller
// count limits the walk: with 3 groups and 5 children, children 0 to 2 are changed and the last
// two keep theirs.
void ZGraphObject::SetPriority(int priority) {
  ZGraphObjectBase::SetPriority(priority);
  ZGroupsAnimator* animator = GetGroupsAnimator();
  if (!SubObjectMode_b || animator == nullptr) return;
  const int n = std::min(animator->GetGroupCount(), static_cast<int>(Children_vp.size()));
  for (int i = 0; i < n; ++i) Children_vp[static_cast<std::size_t>(i)]->SetPriority(priority);
}

int ZGraphObject::GetNumberOfSubs() { return static_cast<int>(SubMeshes_v.size()); }

void ZGraphObject::Update() {
  // The mesh holds a reference to itself until the last line, so that an update which drops the
  // final outside reference cannot delete it halfway through.
  AddRef();
  const ZSceneView* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
  if (camera != nullptr) {
    const ZSphere3 sphere = GetWorldSphere();
    // The visibility test runs before the animator, so it uses the sphere and matrix as they stand
    // before this step's motion. Only a result of 1 counts as in view.
    SetInFrustum(camera->TestSphere(sphere.Center, sphere.Radius) == 1);
  }
  // Root motion marks a unit that moved during the animator's step.
  ZUnitPart* unit = GetMentalityPart();
  if (unit != nullptr) unit->RefreshTargetDistance_b = 0;
  // The chains pose the skeleton and, for a sub-object mesh, pick the child shown;
  // a unit's walk follows its path.
  if (ZGroupsAnimator* animator = GetGroupsAnimator()) {
    // A dynamic_cast of a null unit gives null, so a mesh with no unit and one whose unit does not
    // walk both pass a null path.
    ZRootMotionUnit* walker = dynamic_cast<ZRootMotionUnit*>(unit);
    animator->Update(walker != nullptr ? walker->GetRootMotionPath() : nullptr);
  }
  ZGraphObjectBase::Update();
  if (ZGraphObjectBase* skeleton = GetSkeleton()) skeleton->Update();
  // A child's update may not take the child list away while it is walked.
  std::vector<ZGraphObjectBase*> children = Children_vp;
  // All references are taken before the first child updates. A child that removes a later sibling
  // therefore cannot leave a dangling pointer in the copied list.
  for (ZGraphObjectBase* child : children) child->AddRef();
  for (ZGraphObjectBase* child : children) child->Update();
  for (ZGraphObjectBase* child : children) child->Release();
  Release();
}

int ZGraphObject::GetNumberOfFaces() {
  if (SubObjectMode_b) {
    ZGraphObject* active = GetActiveSubObject();
    return active != nullptr ? active->GetNumberOfFaces() : 0;
  }
  // Three indices make a triangle, so 36 indices are 12 faces.
  return RenderData_p != nullptr ? static_cast<int>(RenderData_p->Indices_v.size() / 3) : 0;
}

// ---------------------------------------------------------------------------
// Faces and picking

bool ZGraphObject::FaceOf(const SubMesh& s, int firstIndex, ZVector3* c0, ZVector3* c1, ZVector3* c2,
                          ZVector3* normal) {
  if (RenderData_p == nullptr) return false;
  const RenderData& data = *RenderData_p;
  // Skinned corners exist only in the scratch buffer. Without it there is no posed face to return,
  // and the unposed vertices are not used in its place.
  if (!RenderData_p->SkinRecords_v.empty() && ScratchBuffer_p == nullptr) return false;
  const ZVertex* vertices = !data.SkinRecords_v.empty() ? ScratchBuffer_p : data.Vertices_v.data();
  ZVector3 corners[3];
  for (int k = 0; k < 3; ++k) {
    const int at = firstIndex + k;
    if (!InRange(at, data.Indices_v.size())) return false;
    // Indices count from the sub-mesh's first vertex: with FirstVertex 100, an index value of 7
    // means vertex 107. Both the index position and the resulting vertex are checked, and the
    // outputs are written only after all three corners pass.
    const int v = s.FirstVertex + data.Indices_v[static_cast<std::size_t>(at)];
    if (!InRange(v, data.Vertices_v.size())) return false;
    corners[k] = PositionOf(vertices[v]);
  }
  *c0 = corners[0];
  *c1 = corners[1];
  *c2 = corners[2];
  // Stored normals are listed per triangle of the whole mesh, so firstIndex has to be a multiple
  // of 3. They belong to the unposed vertices, which is why a skinned face gets its normal from
  // the posed corners.
  const int triangle = firstIndex / 3;
  if (data.SkinRecords_v.empty() && InRange(triangle, data.FaceNormals_v.size()))
    *normal = data.FaceNormals_v[static_cast<std::size_t>(triangle)];
  else
    *normal = FaceNormalOf(corners[0], corners[1], corners[2]);
  return true;
}

bool ZGraphObject::GetFace(int index, ZVector3* c0, ZVector3* c1, ZVector3* c2, ZVector3* normal) {
  if (SubObjectMode_b) {
    ZASSERT(GetGroupsAnimator());
    ZGraphObject* active = GetActiveSubObject();
    return active != nullptr && active->GetFace(index, c0, c1, c2, normal);
  }
  if (index < 0) return false;
  // The index counts triangles over the whole mesh, and the 64-bit product keeps a large index
  // from overflowing. Index 13 starts at 39, which falls in a sub-mesh with FirstIndex 36 and
  // IndexCount 12 (36 to 47). A triangle that no sub-mesh covers gives false.
  const long long first = 3ll * index;
  for (const SubMesh& s : SubMeshes_v)
    if (first >= s.FirstIndex && first < static_cast<long long>(s.FirstIndex) + s.IndexCount)
      return FaceOf(s, static_cast<int>(first), c0, c1, c2, normal);
  return false;
}

bool ZGraphObject::GetWorldFace(int index, ZVector3* c0, ZVector3* c1, ZVector3* c2, ZVector3* normal) {
  if (SubObjectMode_b) {
    // The child is asked for its world face, not its local one, so the corners are placed by the
    // child's own world matrix.
    ZASSERT(GetGroupsAnimator());
    ZGraphObject* active = GetActiveSubObject();
    return active != nullptr && active->GetWorldFace(index, c0, c1, c2, normal);
  }
  if (!GetFace(index, c0, c1, c2, normal)) return false;
  const ZMatrix4& world = GetWorldMatrix();
  *c0 = ZMatrix4::TransformPoint(*c0, world);
  *c1 = ZMatrix4::TransformPoint(*c1, world);
  *c2 = ZMatrix4::TransformPoint(*c2, world);
  // RenderData_p cannot be null here, because GetFace succeeds only through FaceOf, which fails
  // without it. A skinned normal is taken again from the corners already moved to world space.
  if (RenderData_p->SkinRecords_v.empty())
    *normal = ZMatrix4::TransformVector(*normal, world);
  else
    *normal = FaceNormalOf(*c0, *c1, *c2);
  return true;
}

bool ZGraphObject::GetSubMeshFace(int subMesh, int triangle, ZVector3* c0, ZVector3* c1, ZVector3* c2,
                                  ZVector3* normal) {
  if (SubObjectMode_b) {
    ZASSERT(GetGroupsAnimator());
    ZGraphObject* active = GetActiveSubObject();
    return active != nullptr && active->GetSubMeshFace(subMesh, triangle, c0, c1, c2, normal);
  }
  if (!InRange(subMesh, SubMeshes_v.size()) || triangle < 0) return false;
  const SubMesh& s = SubMeshes_v[static_cast<std::size_t>(subMesh)];
  // The triangle is counted within the sub-mesh, and an incomplete triple at its end is ignored:
  // 10 indices give triangles 0 to 2.
  if (triangle >= s.IndexCount / 3) return false;
  return FaceOf(s, s.FirstIndex + 3 * triangle, c0, c1, c2, normal);
}

// The ray must be given in the mesh's own space, since it is tested against untransformed corners;
// the hit point and distance are then reported in world space. Hits arrive in sub-mesh order and
// not by distance, so a caller who wants the nearest must compare them. The walk ends when the
// callback returns false.
void ZGraphObject::IntersectRay(const ZRay3& ray, HitCallback callback, void* userData) {
  if (callback == nullptr) return;
  int t = 0;
  const ZMatrix4& world = GetWorldMatrix();
  for (int s = 0; s < static_cast<int>(SubMeshes_v.size()); ++s) {
    const int triangles = SubMeshes_v[static_cast<std::size_t>(s)].IndexCount / 3;
    // t runs on across the sub-meshes and also advances for skipped triangles. With sub-meshes of
    // 4 and 6 triangles, triangle 2 of the second one is reported as 6.
    for (int i = 0; i < triangles; ++i, ++t) {
      ZVector3 c0, c1, c2, normal;
      if (!GetSubMeshFace(s, i, &c0, &c1, &c2, &normal)) continue;
      if (!IntersectRayFace(ray.Origin, ray.Direction, c0, c1, c2)) continue;
      ZPlane3 plane;
      plane.SetFromPoints(c0, c1, c2);
      // The plane is cut by a finite segment of 200 times the direction, so the length of the
      // direction vector sets how far it reaches.
      const ZVector3 point = plane.IntersectSegment(ray.Origin, ray.Origin + ray.Direction * 200.0f);
      ZGraphObjectHit hit;
      hit.Object_p = this;
      hit.Point = ZMatrix4::TransformPoint(point, world);
      hit.DistanceSqr = (hit.Point - ZMatrix4::TransformPoint(ray.Origin, world)).LengthSqr();
      // Hits less than one world unit from the origin are dropped: at 0.5 units the square is
      // 0.25, and the walk goes on to the next triangle.
      if (hit.DistanceSqr < 1.0f) continue;
      hit.Material_p = GetDrawMaterial(s);
      hit.Triangle = t;
      if (!callback(hit, userData)) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Bounds

void ZGraphObject::GatherPositions(std::vector<ZVector3>& points) {
  // The result replaces whatever the vector held. The scratch buffer is read as it stands and is
  // not skinned again here, which is why SkinnedGroupBounds runs the modifiers before calling
  // this.
  points.clear();
  if (RenderData_p == nullptr) return;
  const std::vector<ZVertex>& vertices = RenderData_p->Vertices_v;
  const ZVertex* source = ScratchBuffer_p != nullptr ? ScratchBuffer_p : vertices.data();
  points.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) points.push_back(PositionOf(source[i]));
}

void ZGraphObject::UpdateAxisAlignedBox() {
  // Cleared first so that every early return below also leaves the flag down.
  OutOfDate_b[Bound_AxisAlignedBox] = 0;
  if (SubObjectMode_b && !Children_vp.empty()) {
    ZASSERT(GetGroupsAnimator());
    ZGraphObject* o = GetActiveSubObject();
    ZASSERT(o);
    if (o != nullptr) AxisAlignedBox = o->GetAxisAlignedBox();
    return;
  }
  if (RenderData_p == nullptr) return;
  if (ZGroupsAnimator* animator = GetGroupsAnimator()) {
    AxisAlignedBox = animator->GetCurrentBox();
    return;
  }
  if (!RenderData_p->SkinRecords_v.empty()) ApplySkin();
  // The source is chosen after ApplySkin, so the box is measured on the current pose and a scratch
  // buffer that first appears during skinning is still picked up.
  const ZVertex* source = ScratchBuffer_p != nullptr && !RenderData_p->SkinRecords_v.empty() ? ScratchBuffer_p
                                                                                             : RenderData_p->Vertices_v.data();
  AxisAlignedBox = ZCont3D::AxisAlignedBoxOfVertices(static_cast<int>(RenderData_p->Vertices_v.size()), source);
}

void ZGraphObject::UpdateOrientedBox() {
  OutOfDate_b[Bound_OrientedBox] = 0;
  AnimatedOrFitted(OrientedBox, GetGroupsAnimator(), &ZGroupsAnimator::GetCurrentOrientedBox,
                   [this](std::vector<ZVector3>& points) { GatherPositions(points); }, &FitMinimumBox);
}

void ZGraphObject::UpdateSphere() {
  OutOfDate_b[Bound_Sphere] = 0;
  if (GetNumbefOfVerts() <= 0) {
    Sphere = ZSphere3{};
    return;
  }
  const ZAxisAlignedBox& box = GetAxisAlignedBox();
  // The sphere encloses the box and is not fitted to the points: a box of 2 x 4 x 4 has a diagonal
  // of 6, so the radius is 3.
  Sphere.Center = (box.Min + box.Max) * 0.5f;
  Sphere.Radius = (box.Max - box.Min).Length() * 0.5f;
}

void ZGraphObject::UpdateCylinder() {
  OutOfDate_b[Bound_Cylinder] = 0;
  AnimatedOrFitted(Cylinder, GetGroupsAnimator(), &ZGroupsAnimator::GetCurrentCylinder,
                   [this](std::vector<ZVector3>& points) { GatherPositions(points); }, &ZCont3D::Cylinder);
}

// In sub-object mode the group is a child index, and for a skinned mesh it is the frame to pose.
// An index outside the children, or a mesh of neither kind, gives default bounds unless the mesh
// is skinned.
ZGroupBounds ZGraphObject::GetGroupBounds(int group) {
  ZGroupBounds bounds;
  if (SubObjectMode_b) {
    if (!InRange(group, Children_vp.size())) return bounds;
    ZGraphObjectBase* child = Children_vp[static_cast<std::size_t>(group)];
    bounds.Box = child->GetAxisAlignedBox();
    bounds.OrientedBox = child->GetOrientedBox();
    bounds.Sphere = child->GetSphere();
    bounds.Cylinder = child->GetCylinder();
  }
  if (IsSkinned()) return SkinnedGroupBounds(group);
  return bounds;
}

// The caller must have checked IsSkinned, since the root bone is used without a null test. Each
// call poses and skins the mesh twice, once for the asked frame and once to go back, so the
// results are worth keeping.
ZGroupBounds ZGraphObject::SkinnedGroupBounds(int frame) {
  ZGroupBounds bounds;
  ZBone* root = GetRootBone();
  // Only the pose and the skin: bounds must not move the mesh or its unit, and
  // the frame shown before is shown again after.
  const int shown = root->CurrentFrame;
  const bool first = root->FirstMotion_b;
  root->FirstMotion_b = true;
  root->SetFrame(frame);
  // SetFrame leaves the skin not dirty when the frame is already the current one. Forcing the flag
  // makes the modifiers run anyway, so the points always belong to this pose.
  root->SkinDirty_b = true;
  root->UpdateModifiers();
  std::vector<ZVector3> points;
  GatherPositions(points);
  if (!points.empty()) {
    bounds.Box = ZCont3D::AxisAlignedBoxOfPoints(static_cast<int>(points.size()), points.data());
    FitMinimumBox(bounds.OrientedBox, static_cast<int>(points.size()), points.data());
    bounds.Sphere.Center = (bounds.Box.Min + bounds.Box.Max) * 0.5f;
    bounds.Sphere.Radius = (bounds.Box.Max - bounds.Box.Min).Length() * 0.5f;
    ZCont3D::Cylinder(bounds.Cylinder, static_cast<int>(points.size()), points.data());
  }
  if (shown >= 0) root->SetFrame(shown);
  // Forced again so that the scratch buffer is skinned back and does not keep the measured pose.
  root->SkinDirty_b = true;
  root->UpdateModifiers();
  root->FirstMotion_b = first;
  return bounds;
}

ZBone* ZGraphObject::GetRootBone() const {
  ZGraphObjectBase* skeleton = GetSkeleton();
  // The class id is checked before the cast because the skeleton is held as a plain graph object
  // and need not be a bone.
  return skeleton != nullptr && skeleton->GetClassId() == ZGraphObjClassId_Bone ? static_cast<ZBone*>(skeleton) : nullptr;
}

bool ZGraphObject::IsSkinned() const {
  const ZBone* root = GetRootBone();
  return RenderData_p != nullptr && !RenderData_p->SkinRecords_v.empty() && root != nullptr &&
         root->GetNumberOfKeyframes() > 0;
}

bool ZGraphObject::ApplySkin() {
  ZBone* root = GetRootBone();
  if (root == nullptr) return false;
  // Read before UpdateModifiers, which leaves the skin clean; read afterwards, the change would be
  // lost. SkeletonChanged_b is only raised here, so a call that finds nothing new does not take
  // back an earlier change.
  const bool changed = root->SkinDirty_b;
  if (changed) SkeletonChanged_b = true;
  root->UpdateModifiers();
  return changed;
}

void ZGraphObject::CopyBoundsToReference() {
  RefOrientedBox = GetOrientedBox();
  RefAxisAlignedBox = GetAxisAlignedBox();
  RefSphere = GetSphere();
  RefCylinder = GetCylinder();
}

// ---------------------------------------------------------------------------
// Render data and vertices

ZGraphObject::RenderData* ZGraphObject::GetRenderData() {
  if (RenderData_p == nullptr) {
    RenderData_p = new RenderData();
    // Data made here has no other holder yet, so a later MakeUniqueData has nothing to copy.
    RenderDataUnique_b = true;
  }
  return RenderData_p;
}

void ZGraphObject::MakeUniqueData() {
  ZASSERT(RenderData_p);
  // The flag decides, not the reference count. A clone starts with it false, so its first edit
  // copies the block; later edits find it true and work in place.
  if (RenderData_p == nullptr || RenderDataUnique_b) return;
  RenderData* copy = new RenderData(*RenderData_p);
  RenderData_p->Release();
  RenderData_p = copy;
  RenderDataUnique_b = true;
}

// Only the vertex buffer goes; the index buffer stays valid because vertex edits do not touch the
// indices.
void ZGraphObject::InvalidateVB() {
  ZASSERT(RenderData_p);
  if (RenderData_p == nullptr) return;
  delete RenderData_p->StaticVB_p;
  RenderData_p->StaticVB_p = nullptr;
}

int ZGraphObject::GetNumbefOfVerts() {
  return RenderData_p != nullptr ? static_cast<int>(RenderData_p->Vertices_v.size()) : 0;
}

ZVector3 ZGraphObject::GetVertexPosition(int i) {
  ZASSERT(RenderData_p);
  if (RenderData_p == nullptr) return ZVector3();
  ZASSERT(InRange(i, RenderData_p->Vertices_v.size()));
  if (!InRange(i, RenderData_p->Vertices_v.size())) return ZVector3();
  return PositionOf(RenderData_p->Vertices_v[static_cast<std::size_t>(i)]);
}

std::uint32_t ZGraphObject::GetVertexColor(int i) {
  ZASSERT(RenderData_p);
  // Colours are read from the base table and not from the vertices. Until a table exists, every
  // vertex reports opaque white.
  if (BaseColors_v.empty()) return 0xFFFFFFFFu;
  ZASSERT(InRange(i, BaseColors_v.size()));
  if (!InRange(i, BaseColors_v.size())) return 0xFFFFFFFFu;
  return BaseColors_v[static_cast<std::size_t>(i)];
}

void ZGraphObject::SetVertexPosition(int i, const ZVector3& position) {
  ZASSERT(RenderData_p);
  if (RenderData_p == nullptr) return;
  ZASSERT(InRange(i, RenderData_p->Vertices_v.size()));
  if (!InRange(i, RenderData_p->Vertices_v.size())) return;
  // The data must be made unique before the buffer is dropped and the vertex written. The other
  // way round, both would hit the block that clones still share.
  MakeUniqueData();
  InvalidateVB();
  InvalidateBounds();
  ZVertex& v = RenderData_p->Vertices_v[static_cast<std::size_t>(i)];
  v.PosX = position.x;
  v.PosY = position.y;
  v.PosZ = position.z;
}

void ZGraphObject::SetVertexColorPacked(int i, std::uint32_t colour) {
  ZASSERT(RenderData_p);
  if (RenderData_p == nullptr) return;
  ZASSERT(InRange(i, RenderData_p->Vertices_v.size()));
  if (!InRange(i, RenderData_p->Vertices_v.size())) return;
  MakeUniqueData();
  InvalidateVB();
  // The first colour edit seeds the whole table from the vertices' present colours. Resizing alone
  // would leave every other vertex at 0.
  if (BaseColors_v.size() < RenderData_p->Vertices_v.size()) {
    BaseColors_v.resize(RenderData_p->Vertices_v.size());
    for (std::size_t k = 0; k < BaseColors_v.size(); ++k) BaseColors_v[k] = RenderData_p->Vertices_v[k].Color;
  }
  BaseColors_v[static_cast<std::size_t>(i)] = colour;
  RenderData_p->Vertices_v[static_cast<std::size_t>(i)].Color = colour;
  InvalidateVertexLighting();
}

void ZGraphObject::SetVertexColor(int i, float r, float g, float b, float a) {
  // Components are meant to lie in 0 to 1 and are truncated, not rounded: 0.5 gives 127. Red sits
  // in the lowest byte, so (1, 0.5, 0, 1) packs to 0xFF007FFF.
  auto channel = [](float value) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(value * 255.0f)) & 0xFFu; };
  SetVertexColorPacked(i, channel(r) | channel(g) << 8 | channel(b) << 16 | channel(a) << 24);
}

ZVertex* ZGraphObject::GetScratchBuffer() {
  const std::uint32_t count = static_cast<std::uint32_t>(GetNumbefOfVerts());
  // Rounded up to a multiple of four vertices, so 5 becomes 8. aligned_alloc needs a size that is
  // a multiple of the alignment, and four vertices of 4-byte fields always make a multiple of 16
  // bytes.
  const std::uint32_t capacity = (count + 3u) & ~3u;
  if (ScratchBuffer_p == nullptr || ScratchCapacity < capacity) {
    std::free(ScratchBuffer_p);
    const std::size_t bytes = (capacity > 0 ? capacity : 4u) * sizeof(ZVertex);
    ScratchBuffer_p = static_cast<ZVertex*>(std::aligned_alloc(16, bytes));
    ScratchCapacity = ScratchBuffer_p != nullptr ? (capacity > 0 ? capacity : 4u) : 0;
    // A new buffer starts as a copy of the vertices, while a reused one keeps its last contents.
    // The mesh owns the buffer, and the result is null when the allocation fails.
    if (ScratchBuffer_p != nullptr && count > 0) std::memcpy(ScratchBuffer_p, RenderData_p->Vertices_v.data(), count * sizeof(ZVertex));
  }
  return ScratchBuffer_p;
}

// ---------------------------------------------------------------------------
// Materials

void ZGraphObject::SetMeshMaterial(int i, ZMaterial* material) {
  ZASSERT(InRange(i, SubMeshes_v.size()));
  if (!InRange(i, SubMeshes_v.size()) || !ZMaterial::CanAttach(material)) return;
  // The new reference is taken before PutMaterial releases the old one, so setting the material a
  // slot already holds cannot destroy it.
  if (material != nullptr) material->AddRef();
  PutMaterial(static_cast<std::size_t>(i), material);
}

// Takes over one reference to the material from the caller, who must have counted it beforehand;
// null empties the slot.
void ZGraphObject::PutMaterial(std::size_t i, ZMaterial* material) {
  ZMaterial* old = SubMeshes_v[i].Material_p;
  SubMeshes_v[i].Material_p = material;
  if (old != nullptr) old->Release(); // last: its DestMaterial may change the sub-meshes
}

ZMaterial* ZGraphObject::GetMeshMaterial(int i) {
  ZASSERT(InRange(i, SubMeshes_v.size()));
  if (!InRange(i, SubMeshes_v.size())) return nullptr;
  return SubMeshes_v[static_cast<std::size_t>(i)].Material_p;
}

// Only the first sub-mesh whose material has the old name is changed. The returned pointer is
// borrowed from the slot, and a null result can mean no match or a failed load, which leaves the
// slot empty.
ZMaterial* ZGraphObject::SetMaterial(const ZString& oldName, const ZString& newName) {
  for (std::size_t i = 0; i < SubMeshes_v.size(); ++i) {
    ZMaterial* old = SubMeshes_v[i].Material_p;
    if (old == nullptr || old->GetName().compare(oldName) != 0) continue;
    // The old material leaves its slot before the new one loads: the new one's
    // InitMaterial may set this sub-mesh's material itself, and gives way to the
    // loaded one. The old one is released last, when the slot is settled.
    SubMeshes_v[i].Material_p = nullptr;
    ZMaterial* material = ZMaterial::LoadShared(newName);
    // Loading may have changed the sub-meshes, so the slot is checked again. If it is gone, the
    // loaded reference has no holder and is released at once.
    if (i < SubMeshes_v.size()) {
      PutMaterial(i, material);
    } else if (material != nullptr) {
      material->Release();
      material = nullptr;
    }
    old->Release();
    return material;
  }
  return nullptr;
}

// Replaces the first match only and adds a reference for the slot. Passing null clears that slot,
// but then the null result looks the same as finding no match.
ZMaterial* ZGraphObject::SetMaterialPtr(const ZString& name, ZMaterial* material) {
  if (!ZMaterial::CanAttach(material)) return nullptr;
  for (std::size_t i = 0; i < SubMeshes_v.size(); ++i) {
    if (SubMeshes_v[i].Material_p == nullptr || SubMeshes_v[i].Material_p->GetName().compare(name) != 0) continue;
    if (material != nullptr) material->AddRef();
    PutMaterial(i, material);
    return material;
  }
  return nullptr;
}

ZMaterial* ZGraphObject::GetMaterialByName(const ZString& name) {
  for (const SubMesh& s : SubMeshes_v)
    if (s.Material_p != nullptr && s.Material_p->GetName().compare(name) == 0) return s.Material_p;
  return nullptr;
}

ZMaterial* ZGraphObject::GetDrawMaterial(int i) {
  if (UsesParentMaterials_b) {
    ZGraphObjectBase* parent = GetParent();
    // The class id makes the cast to a mesh valid. Only the parent's own slots are read, so a
    // parent that itself borrows materials is not followed further up.
    if (parent == nullptr || parent->GetClassId() != ZGraphObjClassId_GraphObject) return nullptr;
    const std::vector<SubMesh>& own = static_cast<ZGraphObject*>(parent)->SubMeshes_v;
    return InRange(i, own.size()) ? own[static_cast<std::size_t>(i)].Material_p : nullptr;
  }
  return InRange(i, SubMeshes_v.size()) ? SubMeshes_v[static_cast<std::size_t>(i)].Material_p : nullptr;
}

bool ZGraphObject::FaceHasMaterialPasses(int triangle) {
  if (RenderData_p == nullptr || !InRange(triangle, RenderData_p->FaceTable_v.size())) return false;
  // The face table maps a triangle to its sub-mesh, and the draw material is asked for so that
  // borrowed parent materials count too.
  const int s = RenderData_p->FaceTable_v[static_cast<std::size_t>(triangle)];
  const ZMaterial* material = GetDrawMaterial(s);
  return material != nullptr && !material->Passes_vp.empty();
}

// ---------------------------------------------------------------------------
// Sub-objects

ZGraphObject* ZGraphObject::GetActiveSubObject() {
  ZGroupsAnimator* animator = GetGroupsAnimator();
  if (!SubObjectMode_b || animator == nullptr || Children_vp.empty()) return nullptr;
  // The animator's frame is used directly as the child index. With 4 children, frame 2 shows child
  // 2 and frame 6 falls back to child 0.
  int frame = animator->GetCurrentFrame();
  // A chain whose frames run past the children shows the first child.
  if (frame < 0 || static_cast<std::size_t>(frame) >= Children_vp.size()) frame = 0;
  ZGraphObjectBase* child = Children_vp[static_cast<std::size_t>(frame)];
  if (child == nullptr || child->GetClassId() != ZGraphObjClassId_GraphObject) return nullptr;
  return static_cast<ZGraphObject*>(child);
}

bool ZGraphObject::IsValidSubObjectIndex(int i) {
  ZGroupsAnimator* animator = GetGroupsAnimator();
  // The limit is the animator's group count and not the number of children.
  return SubObjectMode_b && animator != nullptr && i >= 0 && i < animator->GetGroupCount();
}
