#include "mentality/ZMentalityGameObject.h"

#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "core/ZResourceTable.h"
#include "mentality/ZMap.h"
#include "mentality/ZMapNode.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "render/ZDrawHelpers.h"
#include "render/ZRenderBackEnd.h"
#include "scene/base/ZIntersection.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <cmath>

namespace {

constexpr float TurnEpsilon = 1e-6f;

// The terrain of the game's current scene, which files the units the crowding
// queries look for; null without a current scene or without terrain.
ZQuadTree* CurrentTerrain() {
  ZScene* scene = dynamic_cast<ZScene*>(ZRenderBackEnd::CurrentScene_p);
  return scene != nullptr ? scene->LandscapeQuadTree_p : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

ZResource* ZMentalityGameObject::Create(std::uint32_t) { return new ZMentalityGameObject(); }

ZMentalityGameObject::ZMentalityGameObject() {
  for (const int type : {1, 2, 0, 3, 4}) Passability[type] = type == 3 ? 0 : (type == 4 ? 1 : type);
}

ZMentalityGameObject::ZMentalityGameObject(Bound, ZGraphObjectBase* object) : ZMentalityGameObject() {
  ContinueSearchTime = 0.05f;
  NewSearchTime = 0.05f;
  if (object == nullptr) return;
  SetName(object->GetName());
  object->SetMentalityPart(this);
  object->AddRef();
  GraphObject_p = object;
}

ZMentalityGameObject* ZMentalityGameObject::ConstructBound(ZGraphObjectBase* object) {
  ZMentalityGameObject* unit = new ZMentalityGameObject(Bound{}, object);
  // The graph object is bound already: the processor's own initialisation.
  if (object != nullptr) unit->ZMentalityCommandProcessor::InitByName(object->GetName().c_str());
  return unit;
}

ZMentalityGameObject::~ZMentalityGameObject() {
  if (!ShutDown_b) {
    // The count is at zero: one taken here keeps the shutdown's own holds from
    // destroying the unit a second time.
    AddRef();
    Shutdown();
  }
  DropSeenCounts();
  if (GraphObject_p != nullptr) std::exchange(GraphObject_p, nullptr)->Release();
  CommandAnimations_v.clear();
  PyObject.Forget();
}

ZPythonObject ZMentalityGameObject::GetPyObject() {
  if (PyObject.IsNone()) {
    PyObject = ZPythonObject::Steal(ZPyMentalityGameObject::NewBound(this));
    if (PyObject.GetObject() == nullptr) return ZPythonObject::PyNone;
  }
  return PyObject;
}

ZResource* ZMentalityGameObject::Clone() {
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  unit->InitByName(GetName().c_str());
  return unit;
}

int ZMentalityGameObject::GetClassId() const { return ZGraphObjClassId_MentalityObject; }

void ZMentalityGameObject::InitByName(const char* name) {
  const ZString key(name != nullptr ? name : "");
  if (ZResourceTable* table = ZResourceTable::GetActive()) {
    ZResource* loaded = table->LoadResource(key.c_str(), true, "graphobject");
    ZGraphObjectBase* object = dynamic_cast<ZGraphObjectBase*>(loaded);
    if (object != nullptr) {
      object->SetName(key);
      SetGraphObject(object);
    }
    if (loaded != nullptr) loaded->Release(); // the unit keeps its own reference
  }
  ZMentalityCommandProcessor::InitByName(key.c_str());
}

void ZMentalityGameObject::SetGraphObject(ZGraphObjectBase* object) {
  if (object != nullptr) {
    object->SetMentalityPart(this);
    object->AddRef();
  }
  ZGraphObjectBase* old = std::exchange(GraphObject_p, object);
  if (old != nullptr) old->Release();
}

void ZMentalityGameObject::ChangeName(const char* name) {
  ZResourceTable* table = ZResourceTable::GetActive();
  if (table == nullptr || name == nullptr) return;
  table->RenameResource((ZString("mental_") + GetName()).c_str(), (ZString("mental_") + name).c_str());
  if (GraphObject_p != nullptr) table->RenameResource(GraphObject_p->GetName().c_str(), name);
}

void ZMentalityGameObject::Shutdown() {
  ZEngineWalk walk;
  ShutDown_b = 1;
  DropSeenCounts(); // a unit gone sees nothing, whoever plays now
  if (HasLocalCharacter()) ReleaseVisibleObjects();
  ZGraphObjectBase* object = std::exchange(GraphObject_p, nullptr);
  if (object != nullptr) object->Release();
  ZMentalityCommandProcessor::Shutdown();
  // The script object and the scene go too: a unit kept by a script never
  // reaches its script object's cycle or a scene that was deleted.
  ZPythonObject script = std::move(PyObject);
  PyObject.Clear();
  script.Clear();
  Scene_p = nullptr;
  // Without a scene the unit is on no nodes map: nothing may point into one
  // that goes with the scene.
  LeaveNodesMap();
}

void ZMentalityGameObject::LeaveNodesMap() {
  if (CurrentNode_p != nullptr) NodeLost_b = 1;
  CurrentNode_p = nullptr;
  PathFinder.ForgetNodesMap();
}

void ZMentalityGameObject::ClearBehaviour() {
  ZMentalityCommandProcessor::ClearBehaviour();
  ReleaseVisibleObjects();
}

// ---------------------------------------------------------------------------
// Position and distances

ZVector3 ZMentalityGameObject::GetPosition() {
  if (GraphObject_p == nullptr) {
    AssertFailed("GetGraphObject()", __FILE__, __LINE__, "ZMentalityGameObject::GetPosition");
    return ZVector3();
  }
  return ZMentalityTarget::WorldPosition(GraphObject_p);
}

float ZMentalityGameObject::GetTargetDistance() {
  const float distance = ZMentalityCommandProcessor::GetTargetDistance();
  if (Target.Flag != MO_TARGET) return distance;
  float edge = distance;
  if (GraphObject_p != nullptr) edge -= GraphObject_p->GetUprightCylinder().Radius;
  if (Target.GraphObject_p) edge -= Target.GraphObject_p->GetUprightCylinder().Radius;
  return edge < 0.0f ? 0.0f : edge;
}

float ZMentalityGameObject::DistanceTo(const ZVector3& point) {
  if (GraphObject_p == nullptr) return 0.0f;
  const ZVector3 p = GetPosition();
  float distance = std::sqrt((point.x - p.x) * (point.x - p.x) + (point.z - p.z) * (point.z - p.z));
  if (Target.Flag != MO_TARGET) return distance;
  distance -= GraphObject_p->GetUprightCylinder().Radius;
  if (Target.GraphObject_p) distance -= Target.GraphObject_p->GetUprightCylinder().Radius;
  return distance < 0.0f ? 0.0f : distance;
}

std::int32_t ZMentalityGameObject::CheckAttackDistance(ZGraphObjectBase* object) {
  if (GraphObject_p == nullptr || object == nullptr) return 0;
  const ZVector3 a = ZMentalityTarget::WorldPosition(GraphObject_p);
  const ZVector3 b = ZMentalityTarget::WorldPosition(object);
  const float d2 = (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
  // The stored distances are compared with the squared distance as they are.
  if (d2 <= NearAttackDistance) return 1;
  if (d2 <= FarAttackDistance) return 2;
  return 0;
}

// ---------------------------------------------------------------------------
// Turning

ZMatrix4 ZMentalityGameObject::FacingTurn(const ZMatrix4& local, ZVector3 w) {
  // The direction in the object's own frame, flattened.
  w = ZMatrix3::TransformVector(w, local.GetUpper3x3().Transpose());
  w.y = 0.0f;
  w.NormalizeIfLonger(TurnEpsilon);
  const float a = std::acos(std::fabs(w.z) > 1.0f ? 1.0f : std::fabs(w.z));
  float yaw;
  if (w.z >= 0.0f)
    yaw = w.x >= 0.0f ? a : -a;
  else
    yaw = w.x >= 0.0f ? Pi - a : a - Pi;
  ZMatrix4 turn;
  turn.SetUpper3x3(Matrix3FromEulerAngles(0.0f, yaw, 0.0f));
  return turn;
}

void ZMentalityGameObject::LookAtPoint(float x, float, float z) {
  if (GraphObject_p == nullptr) return;
  const ZVector3 p = ZMentalityTarget::WorldPosition(GraphObject_p);
  ZVector3 w(x - p.x, 0.0f, z - p.z);
  w.NormalizeIfLonger(TurnEpsilon);
  const ZMatrix4 local = GraphObject_p->GetLocalMatrix();
  GraphObject_p->SetLocalMatrix(FacingTurn(local, w) * local);
}

float ZMentalityGameObject::GetRootHeight(ZGraphObjectBase* object) {
  if (object == nullptr || object->GetSkeleton() == nullptr) return 0.0f;
  return object->GetScaleFactors().y * object->GetSkeleton()->GetLocalMatrix().m[13];
}

bool ZMentalityGameObject::IsMovingChainPlaying(ZGraphObjectBase* object) {
  if (object == nullptr) return false;
  ZGroupsAnimator* animator = object->GetGroupsAnimator(false);
  if (animator == nullptr) return false;
  const ZGroupsAnimator::Chain* chain = animator->GetCurrentChain();
  // The flag byte of a chain is the low byte of its animation id.
  return chain != nullptr && (chain->AnimationId & 0x6) != 0;
}

// ---------------------------------------------------------------------------
// Crowding

ZMentalityGameObject::Collisions ZMentalityGameObject::GetNeighbourCollisions() {
  Collisions found;
  ZQuadTree* terrain = CurrentTerrain();
  if (GraphObject_p == nullptr || terrain == nullptr) return found;
  const float r = GraphObject_p->GetUprightCylinder().Radius;
  const ZVector3 p = ZMentalityTarget::WorldPosition(GraphObject_p);
  // The query's list is kept between calls (nothing below queries again), so
  // the path finder's many crowding tests allocate nothing.
  static thread_local std::vector<ZGraphObjectBase*> around;
  around.clear();
  terrain->GetObjectsInCircle(p.x, p.z, r + 0.5f, around, 2); // units only
  for (ZGraphObjectBase* other : around) {
    if (other == nullptr || other == GraphObject_p) continue;
    if (other->GetMapNode() != nullptr) continue; // walkable or blocking structure
    ZMentalityCommandProcessor* part = Of(other->GetMentalityPart());
    if (part == nullptr) continue;
    const std::int32_t type = part->GetObjectType();
    if (type == 1 || type == 4 || type == 8 || type == 16) continue;
    if (!IntersectGraphObjects(GraphObject_p, other)) continue;
    const ZVector3 q = ZMentalityTarget::WorldPosition(other);
    const float d = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z));
    const float reach = r + other->GetUprightCylinder().Radius;
    found.emplace_back(reach > 0.0f ? d / reach : 0.0f, other);
  }
  return found;
}

std::uint32_t ZMentalityGameObject::SumCrowdingCost(const Collisions& collisions, bool* movingNeighbour) {
  std::uint32_t cost = 0;
  for (const auto& entry : collisions) {
    if (entry.first > 1.0f) continue;
    if (movingNeighbour != nullptr && IsMovingChainPlaying(entry.second)) *movingNeighbour = true;
    if (entry.first == 0.0f) return CoincidentCost;
    cost += static_cast<std::uint32_t>((1.0f - entry.first) * 100.0f);
  }
  return cost;
}

std::uint32_t ZMentalityGameObject::GetCrowdingCost(float x, float y, float z) {
  if (GraphObject_p == nullptr) return 0;
  const ZVector3 old = GraphObject_p->GetLocalMatrix().GetTranslation();
  // Where the unit stands already (the walk asks before each step), a move there
  // and back would change nothing but mark its matrices, bounds and shadow out of
  // date twice.
  if (old.x == x && old.y == y && old.z == z) return SumCrowdingCost(GetNeighbourCollisions(), nullptr);
  GraphObject_p->SetLocalPosition(x, y, z);
  const Collisions collisions = GetNeighbourCollisions();
  GraphObject_p->SetLocalPosition(old.x, old.y, old.z);
  return SumCrowdingCost(collisions, nullptr);
}

// ---------------------------------------------------------------------------
// Passability, nodes and command animations

int ZMentalityGameObject::GetPassability(int surfaceType) { return Passability[surfaceType]; }

void ZMentalityGameObject::SetCurrentNode(ZMapNode* node) {
  if (node == nullptr) {
    CheckTarget(nullptr);
    return;
  }
  if (node == CurrentNode_p) return;
  if (CurrentNode_p != nullptr && PathFinder.GetPath() != nullptr) CheckTarget(node);
  CurrentNode_p = node;
  NodeLost_b = 0;
}

ZMapNode* ZMentalityGameObject::AnalizePosition(ZMap* map, ZMapNode* node, float* height, bool collision) {
  ZPathFinder finder;
  ZPathFinderParam param;
  param.Object = this;
  param.Map = map;
  return finder.AnalizePosition(&param, node, height, collision);
}

ZMapNode* ZMentalityGameObject::AdvanceOnPath(ZPath* path, ZGraphObjectBase* mesh, const ZVector3& step) {
  return path != nullptr ? path->Advance(mesh, step, CurrentNode_p) : nullptr;
}

ZMapNode* ZMentalityGameObject::FindNodeInCell(ZMapNode* node, float x, float z) {
  if (node == nullptr || node->Map_p == nullptr) return node;
  return node->Map_p->FindNodeInCell(node, x, z);
}

float ZMentalityGameObject::GetNodeHeight(const ZMapNode* node) const { return node != nullptr ? node->Top : -10000.0f; }

ZMap* ZMentalityGameObject::GetNodesMap() const {
  if (Scene_p == nullptr) return nullptr;
  return dynamic_cast<ZMap*>(Scene_p->GetNodesMap());
}

void ZMentalityGameObject::AddCommandAnimation(std::int32_t mask, std::int32_t flags, std::int32_t animation,
                                               const ZPythonObject& value) {
  for (ZCommandAnimation& record : CommandAnimations_v) {
    if (record.CommandMask != mask) continue;
    record.Flags = flags;
    record.AnimationId = animation;
    record.Value = value;
    return;
  }
  CommandAnimations_v.push_back(ZCommandAnimation{mask, flags, animation, value});
}

void ZMentalityGameObject::PlayCommandAnimation(std::int32_t command) {
  if (GraphObject_p == nullptr) return;
  ZGroupsAnimator* animator = GraphObject_p->GetGroupsAnimator(false);
  if (animator == nullptr) return;
  // Script values called here may add records or drop the unit: the visit
  // runs over a copy, with the unit and its graph object held.
  const std::vector<ZCommandAnimation> records = CommandAnimations_v;
  const ZResourceHold<ZMentalityGameObject> self(this);
  const ZResourceHold<ZGraphObjectBase> object(GraphObject_p);
  for (const ZCommandAnimation& record : records) {
    if ((record.CommandMask & command) != record.CommandMask) continue;
    const std::int32_t f = record.Flags;
    bool played = false;
    if (f & ZCommandAnimation::Flag_Replace) {
      if (f & ZCommandAnimation::Flag_Animation)
        animator->ReplaceAnimation(record.AnimationId);
      else
        animator->PopChain();
      played = true;
    }
    if (f & ZCommandAnimation::Flag_Only) {
      if (f & ZCommandAnimation::Flag_Animation)
        animator->SetOnlyAnimation(record.AnimationId);
      else
        animator->StopAll();
      played = true;
    }
    if ((f & ZCommandAnimation::Flag_Animation) && !(f & (ZCommandAnimation::Flag_Replace | ZCommandAnimation::Flag_Only))) {
      animator->SetAnimation(record.AnimationId);
      played = true;
    }
    if (f & ZCommandAnimation::Flag_Push) animator->PushAnimation(record.AnimationId);
    if (f & ZCommandAnimation::Flag_Call) record.Value.Call(ZPythonObject());
    if (played) return;
  }
}

// ---------------------------------------------------------------------------
// Debug drawing

void ZMentalityGameObject::DrawDebugPath() {
  // The search's nodes only while there is a path they led to.
  if (PathFinder.GetPath() != nullptr) PathFinder.DrawDebug();
  // Each point of the path a post one unit high, the target a small sphere.
  const ZPath& path = PathFinder.GetPathRecord();
  for (int k = 0; k < path.GetPointCount(); ++k) {
    const ZPathPoint point = path.GetPoint(k);
    ZVector3 foot(0.0f, point.Height, 0.0f);
    point.GetWorldXZ(foot.x, foot.z);
    DrawLine(foot, foot + ZVector3(0.0f, 1.0f, 0.0f), 1.0f, PathColour);
  }
  // The target only while a path leads there: a point nothing reaches gets no mark.
  if (Target.Flag != NONE_TARGET && path.GetPointCount() > 0)
    DrawWireSphere(Target.Point, TargetSphereRadius, TargetSphereSegments, TargetColour);
}
