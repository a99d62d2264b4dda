#include "scene/mesh/ZGraphObjectBase.h"

#include "core/ZAssert.h"
#include "core/ZGraphObjClassId.h"
#include "render/ZRenderFrontEnd.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZNodesMapInterface.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/base/ZSoundEmitter.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/mesh/ZObjectIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

float NonZeroScale(float s) { return s == 0.0f ? ZGraphObjectBase::ZeroScale : s; }

ZMatrix4 Diagonal(float x, float y, float z) {
  ZMatrix4 m;
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
  return m;
}

constinit ZGraphObjectBase::GoneHook g_GoneHook = nullptr;

} // namespace

void ZGraphObjectBase::SetGoneHook(GoneHook hook) { g_GoneHook = hook; }

ZGraphObjectBase::ZGraphObjectBase(ZGraphObjectBase* parent)
    : SceneIndex(NotRegistered), TableScene_p(nullptr), GroupID(0), SeenCount(0), CollidingVolumeType(3), Parent_p(parent),
      Flags(GO_INITIAL_FLAGS), Priority(0), Skeleton_p(nullptr), GroupsAnimator_p(nullptr), Scene_p(nullptr), SceneLinkSerial_ui(0),
      MentalityPart_p(nullptr), MapNode_p(nullptr), ScaleFactor(1.0f, 1.0f, 1.0f) {}

ZGraphObjectBase::~ZGraphObjectBase() {
  if (Grid_p != nullptr) Grid_p->Forget(this);
  // The lights keep plain pointers to every object their reach reported.
  if (g_GoneHook != nullptr) g_GoneHook(this);
  // 1. Leave the scene (this object, its children and its skeleton). The count is
  //    already 0 here, so the work runs without SetScene's self-reference.
  if (Scene_p != nullptr || TableScene_p != nullptr) MoveToScene(nullptr);
  // 2. The skeleton.
  DestroyOwned(Skeleton_p);
  Skeleton_p = nullptr;
  // 3. The children, in order.
  std::vector<ZGraphObjectBase*> children;
  children.swap(Children_vp);
  for (ZGraphObjectBase* child : children) {
    child->SetScene(nullptr);
    child->SetParent(nullptr);
    child->Release();
  }
  // 4. The emitters.
  for (ZSoundEmitter* emitter : Sounds_vp) delete emitter;
  Sounds_vp.clear();
  // 5. The animator.
  delete GroupsAnimator_p;
  GroupsAnimator_p = nullptr;
  // 6. Items queued for this object must not be drawn after it is gone.
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->Clear();
  // 7. The unit part.
  SetMentalityPart(nullptr);
  // The nodes map outlives its owners only through the tree: it must not keep this one.
  if (MapNode_p != nullptr) MapNode_p->OwnerGone(this);
  MapNode_p = nullptr;
  // 8. The script holder and the resource part go with the base destructors.
}

ZPythonObject ZGraphObjectBase::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZGraphObjectBase>::New(this));
}

ZResource* ZGraphObjectBase::Clone() { return nullptr; }

int ZGraphObjectBase::GetClassId() const { return ZGraphObjClassId_Base; }

void ZGraphObjectBase::Scale(float x, float y, float z) {
  // A zero factor would make the stored scale 0 and every later SetScale divide by it.
  x = NonZeroScale(x);
  y = NonZeroScale(y);
  z = NonZeroScale(z);
  std::printf("ZGOB::Scale( %f )\n", static_cast<double>(x));
  std::printf("--- was: %f\n", static_cast<double>(ScaleFactor.x));
  ScaleFactor = ZVector3(ScaleFactor.x * x, ScaleFactor.y * y, ScaleFactor.z * z);
  std::printf("--- new: %f\n", static_cast<double>(ScaleFactor.x));
  const ZMatrix4 m = Diagonal(x, y, z) * GetLocalMatrix();
  std::printf("--- m._11: %f\n", static_cast<double>(m.m[0]));
  SetLocalMatrix(m);
  if (Skeleton_p != nullptr) Skeleton_p->Scale(x, y, z);
}

ZSphere3 ZGraphObjectBase::GetWorldSphere() {
  const ZSphere3 local = GetSphere();
  const ZMatrix4& world = GetWorldMatrix();
  const bool keepable = &world == &WorldMatrix; // a bone's matrices are its own
  if (keepable && SphereKept_b && std::memcmp(&local, &KeptLocalSphere, sizeof local) == 0) return KeptWorldSphere;
  const float rowLength = ZVector3(world.m[0], world.m[1], world.m[2]).Length();
  const ZSphere3 sphere(ZMatrix4::TransformPoint(local.Center, world), local.Radius * rowLength);
  if (keepable) {
    KeptWorldSphere = sphere;
    KeptLocalSphere = local;
    SphereKept_b = true;
  }
  return sphere;
}

void ZGraphObjectBase::NoteBoundsMoved() {
  if (Grid_p != nullptr) Grid_p->Touch(GridSlot);
  if (Parent_p != nullptr && Parent_p->Grid_p != nullptr) Parent_p->Grid_p->Touch(Parent_p->GridSlot);
}

void ZGraphObjectBase::SetScene(ZSceneView* scene) {
  AddRef(); // a scene table may hold the last reference, and leaving it must not end the object mid-way
  MoveToScene(scene);
  Release();
}

void ZGraphObjectBase::MoveToScene(ZSceneView* scene) {
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->SetScene(scene);
  if (Skeleton_p != nullptr) Skeleton_p->SetScene(scene);
  // An object re-filed within the scene it is registered in keeps its slot: the
  // table would otherwise gain a hole for every move, and stored slots go stale.
  const bool keepsSlot = scene != nullptr && scene == TableScene_p && SceneIndex != NotRegistered;
  if (!keepsSlot) LeaveSceneTable();
  Scene_p = scene;
  SceneLinkSerial_ui = 0; // a scene that files the object unfiles it before it goes
  if (scene != nullptr && !keepsSlot) {
    SceneIndex = static_cast<std::uint32_t>(scene->RegisterObject(this));
    TableScene_p = scene;
  }
}

void ZGraphObjectBase::LeaveSceneTable() {
  // A script's SetScene links Scene_p to another scene, which may be gone by now:
  // only the scene whose table holds the slot is asked to free it.
  ZSceneView* table = TableScene_p;
  TableScene_p = nullptr;
  if (table != nullptr && SceneIndex != NotRegistered) table->UnregisterObject(static_cast<std::int32_t>(SceneIndex));
  SceneIndex = NotRegistered;
}

void ZGraphObjectBase::SetSceneLink(ZSceneView* scene) {
  Scene_p = scene;
  SceneLinkSerial_ui = scene != nullptr ? scene->GetSerial() : 0;
}

ZSceneView* ZGraphObjectBase::GetScene() const {
  // A linked scene knows nothing of this object, so a gone one is only noticed here.
  if (SceneLinkSerial_ui != 0 && ZSceneView::FindBySerial(SceneLinkSerial_ui) != Scene_p) return nullptr;
  return Scene_p;
}

void ZGraphObjectBase::SetWorldMatrix(const ZMatrix4& m) {
  OnTransformChange();
  if (Skeleton_p != nullptr) Skeleton_p->InvalidateWorldMatrix();
  Flags &= ~GO_INVALID_WORLD_MATRIX;
  WorldMatrix = m;
  SphereKept_b = false;
  NoteBoundsMoved();
  InvalidateMatrix();
  if (Parent_p != nullptr) Parent_p->OnChildMoved(this);
}

void ZGraphObjectBase::SetLocalMatrix(const ZMatrix4& m) {
  OnTransformChange();
  Flags &= ~GO_INVALID_LOCAL_MATRIX;
  LocalMatrix = m;
  InvalidateWorldMatrix();
  if (Parent_p != nullptr) Parent_p->OnChildMoved(this);
  bool anyPlaying = false;
  for (const ZSoundEmitter* emitter : Sounds_vp) anyPlaying = anyPlaying || emitter->IsPlaying();
  if (!anyPlaying) return;
  const ZVector3 position = GetPosition();
  for (ZSoundEmitter* emitter : Sounds_vp)
    if (emitter->IsPlaying()) emitter->SetPos(position);
}

void ZGraphObjectBase::InvalidateMatrix() {
  ZASSERT(false == GetFlags( GO_INVALID_WORLD_MATRIX ));
  Flags |= GO_INVALID_LOCAL_MATRIX | GO_INVALID_VERTEX_LIGHTING;
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->InvalidateWorldMatrix();
}

void ZGraphObjectBase::InvalidateWorldMatrix() {
  if (Flags & GO_INVALID_LOCAL_MATRIX) GetLocalMatrix();
  Flags |= GO_INVALID_WORLD_MATRIX | GO_INVALID_VERTEX_LIGHTING;
  NoteBoundsMoved();
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->InvalidateWorldMatrix();
  // The skeleton's world matrices hang on this one.
  if (Skeleton_p != nullptr) Skeleton_p->InvalidateWorldMatrix();
}

void ZGraphObjectBase::SetParent(ZGraphObjectBase* parent) {
  Parent_p = parent;
  if (parent != nullptr) SetScene(parent->GetScene());
}

ZGraphObjectBase* ZGraphObjectBase::GetParent() const { return Parent_p; }

void ZGraphObjectBase::SetLocalPosition(float x, float y, float z) {
  ZMatrix4 m = GetLocalMatrix();
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  SetLocalMatrix(m);
}

const ZMatrix4& ZGraphObjectBase::GetWorldMatrix() {
  if (!(Flags & GO_INVALID_WORLD_MATRIX)) return WorldMatrix;
  if (Parent_p == nullptr) {
    WorldMatrix = LocalMatrix;
  } else if (Flags & GO_INHERIT_ROTATION) {
    WorldMatrix = LocalMatrix * Parent_p->GetWorldMatrix();
  } else {
    // Only the parent's translation and its own scale: the orientation stays the child's.
    ZMatrix4 p = Parent_p->GetWorldMatrix();
    const ZVector3 s = Parent_p->ScaleFactor;
    p.m[0] = s.x;
    p.m[5] = s.y;
    p.m[10] = s.z;
    p.m[1] = p.m[2] = p.m[4] = p.m[6] = p.m[8] = p.m[9] = 0.0f;
    WorldMatrix = LocalMatrix * p;
  }
  SphereKept_b = false;
  Flags &= ~GO_INVALID_WORLD_MATRIX;
  return WorldMatrix;
}

const ZMatrix4& ZGraphObjectBase::GetLocalMatrix() {
  if (!(Flags & GO_INVALID_LOCAL_MATRIX)) return LocalMatrix;
  if (Parent_p == nullptr)
    LocalMatrix = WorldMatrix;
  else
    LocalMatrix = WorldMatrix * ZMatrix4::GetAffineInverse(Parent_p->GetWorldMatrix());
  Flags &= ~GO_INVALID_LOCAL_MATRIX;
  return LocalMatrix;
}

int ZGraphObjectBase::GetNumberOfChildren() const { return static_cast<int>(Children_vp.size()); }

ZGraphObjectBase* ZGraphObjectBase::GetChild(int index) const {
  if (index < 0 || index >= static_cast<int>(Children_vp.size())) return nullptr;
  return Children_vp[static_cast<std::size_t>(index)];
}

bool ZGraphObjectBase::IsSelfOrAncestor(const ZGraphObjectBase* object) const {
  for (const ZGraphObjectBase* o = this; o != nullptr; o = o->Parent_p)
    if (o == object) return true;
  return false;
}

void ZGraphObjectBase::AddChild(ZGraphObjectBase* child) {
  if (child == nullptr) {
    AssertFailed("Child", __FILE__, __LINE__, "ZGraphObjectBase::AddChild");
    return;
  }
  // Adding the object itself or one of its ancestors would make the tree a loop
  // that every recursive walk (scene, matrices) follows without end.
  if (IsSelfOrAncestor(child)) {
    AssertFailed("Child != this && !IsAncestor( Child )", __FILE__, __LINE__, "ZGraphObjectBase::AddChild");
    return;
  }
  child->AddRef();
  if (child->GetParent() != nullptr) child->DetachFromParent();
  Children_vp.push_back(child);
  child->SetParent(this);
  if (child->GetPriority() == 0) child->SetPriority(Priority);
  child->InvalidateWorldMatrix();
}

void ZGraphObjectBase::RemoveChild(ZGraphObjectBase* child) {
  if (child == nullptr) {
    AssertFailed("Child", __FILE__, __LINE__, "ZGraphObjectBase::RemoveChild");
    return;
  }
  const auto it = std::find(Children_vp.begin(), Children_vp.end(), child);
  if (it == Children_vp.end()) return;
  Children_vp.erase(it);
  if (Grid_p != nullptr) Grid_p->Touch(GridSlot); // the children the index holds with this object
  child->SetScene(nullptr);
  child->SetParent(nullptr);
  child->Release();
}

void ZGraphObjectBase::SetPriority(int priority) { Priority = priority; }

int ZGraphObjectBase::GetPriority() const { return Priority; }

bool ZGraphObjectBase::ReservedQueryA() const { return false; }

void ZGraphObjectBase::Update() {
  const float dt = ZSceneEnvironment::GameTimeStep();
  for (std::size_t i = 0; i < Sounds_vp.size(); ++i)
    if (Sounds_vp[i]->IsPlaying()) Sounds_vp[i]->Update(dt);
}

void ZGraphObjectBase::OnTransformChange() {}

void ZGraphObjectBase::UpdateShadowCaster() {
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->UpdateShadowCaster();
}

void ZGraphObjectBase::FlushShadows() {
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->FlushShadows();
}

bool ZGraphObjectBase::IsVisible() const { return (Flags & GO_VISIBLE) != 0; }

void ZGraphObjectBase::SetVisible(bool visible) {
  if (visible)
    Flags |= GO_VISIBLE;
  else
    Flags &= ~GO_VISIBLE;
}

void ZGraphObjectBase::SetInFrustum(bool inFrustum) {
  if (inFrustum)
    Flags |= GO_IN_FRUSTUM;
  else
    Flags &= ~GO_IN_FRUSTUM;
}

void ZGraphObjectBase::OnChildMoved(ZGraphObjectBase*) {}

int ZGraphObjectBase::GetNumberOfFaces() { return 0; }

bool ZGraphObjectBase::GetFace(int, ZVector3*, ZVector3*, ZVector3*, ZVector3*) { return false; }

bool ZGraphObjectBase::GetWorldFace(int, ZVector3*, ZVector3*, ZVector3*, ZVector3*) { return false; }

void ZGraphObjectBase::DetachFromParent() {
  if (Parent_p != nullptr) Parent_p->RemoveChild(this);
}

int ZGraphObjectBase::ReservedQueryB() const { return 0; }

void ZGraphObjectBase::AddLight(ZLight* light) {
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->AddLight(light);
}

void ZGraphObjectBase::RemoveLight(ZLight* light) {
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->RemoveLight(light);
}

ZVector3 ZGraphObjectBase::GetPosition() { return GetLocalMatrix().GetTranslation(); }

void ZGraphObjectBase::Rotate(float a, float b, float c) {
  ZMatrix4 ry, rx, rz;
  float s = std::sin(a), k = std::cos(a);
  ry.m[0] = k;
  ry.m[2] = -s;
  ry.m[8] = s;
  ry.m[10] = k;
  s = std::sin(b);
  k = std::cos(b);
  rx.m[5] = k;
  rx.m[6] = s;
  rx.m[9] = -s;
  rx.m[10] = k;
  s = std::sin(c);
  k = std::cos(c);
  rz.m[0] = k;
  rz.m[1] = s;
  rz.m[4] = -s;
  rz.m[5] = k;
  const ZMatrix4 r = (rx * rz) * ry;
  SetLocalMatrix(r * GetLocalMatrix());
}

void ZGraphObjectBase::SetScale(float x, float y, float z) {
  x = NonZeroScale(x);
  y = NonZeroScale(y);
  z = NonZeroScale(z);
  const ZMatrix4 s = Diagonal(x / ScaleFactor.x, y / ScaleFactor.y, z / ScaleFactor.z);
  ScaleFactor = ZVector3(x, y, z);
  SetLocalMatrix(s * GetLocalMatrix());
  if (Skeleton_p != nullptr) Skeleton_p->SetScale(x, y, z);
}

void ZGraphObjectBase::Changed() {
  OnTransformChange();
  InvalidateBounds();
  if (Parent_p != nullptr) Parent_p->OnChildMoved(this);
}

void ZGraphObjectBase::SetMentalityPart(ZUnitPart* part) {
  if (part == MentalityPart_p) return;
  if (part != nullptr) part->AddRef();
  ZUnitPart* old = MentalityPart_p;
  MentalityPart_p = part;
  if (old != nullptr) old->Release();
}

ZGroupsAnimator* ZGraphObjectBase::GetGroupsAnimator(bool create) {
  if (GroupsAnimator_p == nullptr && create) GroupsAnimator_p = new ZGroupsAnimator(this);
  return GroupsAnimator_p;
}

ZGraphObjectBase* ZGraphObjectBase::GetBoneByName(const ZString& name) {
  if (Skeleton_p == nullptr || Skeleton_p->GetClassId() != ZGraphObjClassId_Bone) return nullptr;
  return static_cast<ZBone*>(Skeleton_p)->FindByName(name);
}

int ZGraphObjectBase::GetObjectPassibility() const {
  if (MapNode_p == nullptr) return -1;
  return MapNode_p->GetPassability();
}

bool ZGraphObjectBase::IsVisibleInFogOfWar() const {
  if (!ZSceneEnvironment::FogOfWarOn()) return true;
  if (GroupID == 0) return true;
  std::int32_t local = 0;
  const ZSceneEnvironment* environment = ZSceneEnvironment::Get();
  // Without a local player no side is the player's: nothing is hidden from nobody.
  if (environment == nullptr || !environment->GetLocalPlayerGroup(local)) return true;
  if (GroupID == local) return true;
  return SeenCount != 0;
}

ZPythonObject ZGraphObjectBase::CreateSoundEx() {
  ZSoundEmitter* emitter = ZSoundEmitter::Create();
  if (emitter == nullptr) return ZPythonObject::PyNone;
  emitter->SetOwner(this);
  Sounds_vp.push_back(emitter);
  return emitter->GetPyObject();
}

void ZGraphObjectBase::SetSkeleton(ZGraphObjectBase* skeleton) {
  if (skeleton == Skeleton_p) return;
  DestroyOwned(Skeleton_p);
  Skeleton_p = skeleton;
}

void ZGraphObjectBase::DestroyOwned(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  object->SetScene(nullptr);
  // A script may keep the bone: it must not point back at this object.
  object->SetParent(nullptr);
  object->Release();
}

bool IntersectGraphObjects(ZGraphObjectBase* a, ZGraphObjectBase* b) {
  if (a == nullptr || b == nullptr) return false;
  const int ta = a->GetCollidingVolumeType();
  const int tb = b->GetCollidingVolumeType();
  // world(moved) x inverse(world(kept)) carries the moved object's volume into the kept one's frame.
  auto into = [](ZGraphObjectBase* moved, ZGraphObjectBase* kept) {
    return moved->GetWorldMatrix() * ZMatrix4::GetAffineInverse(kept->GetWorldMatrix());
  };
  if (ta == 3 && tb == 3) {
    ZCylinder3 cb = b->GetUprightCylinder();
    cb.Transform(into(b, a));
    return IntersectUprightCylinders(a->GetUprightCylinder(), cb);
  }
  if (ta == 3 && tb == 2) {
    ZCylinder3 ca = a->GetUprightCylinder();
    ca.Transform(into(a, b));
    return IntersectSphereCylinder(b->GetSphere(), ca);
  }
  if (ta == 3 && tb == 0) {
    ZBox3 bb = b->GetOrientedBox();
    bb.Transform(into(b, a));
    return IntersectCylinderBox(a->GetUprightCylinder(), bb);
  }
  if (ta == 0 && tb == 0) {
    ZBox3 bb = b->GetOrientedBox();
    bb.Transform(into(b, a));
    return IntersectBoxBox(a->GetOrientedBox(), bb);
  }
  if (ta == 0 && tb == 3) {
    ZBox3 ba = a->GetOrientedBox();
    ba.Transform(into(a, b));
    return IntersectCylinderBox(b->GetUprightCylinder(), ba);
  }
  return false;
}
