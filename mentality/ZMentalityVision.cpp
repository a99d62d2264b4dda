// What a unit sees: the objects of the current scene within its visibility
// range, kept in its visible set with one reference each, and the seen-by
// counters of the fog of war. The local player's side is read afresh from the
// first network client's chosen character at each refresh, and every object in
// sight is counted by the sides as they are then: an object already in sight
// when the player's character is chosen (or when a side changes) counts from
// that refresh on, and stops counting as it stops.
#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "core/ZPythonObject.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZMentalityTarget.h"
#include "render/ZRenderBackEnd.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The local player's side; false without a network client (nobody's counters move).
bool ReadLocalGroup(std::int32_t& group) {
  const ZSceneEnvironment* environment = ZSceneEnvironment::Get();
  ZPythonObject character;
  if (environment == nullptr || !environment->GetLocalPlayerCharacter(character)) return false;
  group = character.GetAttr("GroupID").AsInt(); // no character or attribute: -10000
  return true;
}

void RaiseSeenCount(ZGraphObjectBase* object) { ++object->SeenCount; }
void LowerSeenCount(ZGraphObjectBase* object) {
  if (object->SeenCount != 0) --object->SeenCount;
}

} // namespace

bool ZMentalityGameObject::HasLocalCharacter() {
  const ZSceneEnvironment* environment = ZSceneEnvironment::Get();
  ZPythonObject character;
  return environment != nullptr && environment->GetLocalPlayerCharacter(character) && !character.IsNone();
}

bool ZMentalityGameObject::CountsSeenBy(const ZGraphObjectBase* object, std::int32_t localGroup) const {
  return object->GroupID != -1 && GraphObject_p != nullptr && GraphObject_p->GroupID == localGroup &&
         object->GroupID != localGroup;
}

void ZMentalityGameObject::UpdateVision() {
  if (GraphObject_p == nullptr) {
    AssertFailed("o", __FILE__, __LINE__, "ZMentalityGameObject::UpdateVision");
    return;
  }
  // The local side is read from a script object between the query and the
  // references taken below: what it deletes stays allocated until the outermost
  // walk ends, and is dead by then, so no reference is taken to it.
  ZEngineWalk walk;
  ZScene* scene = dynamic_cast<ZScene*>(ZRenderBackEnd::CurrentScene_p);
  if (scene == nullptr || scene->LandscapeQuadTree_p == nullptr) return; // nothing found: the set stays
  const ZVector3 p = ZMentalityTarget::WorldPosition(GraphObject_p);
  std::vector<ZGraphObjectBase*> found;
  scene->LandscapeQuadTree_p->GetObjectsInCircle(p.x, p.z, VisibilityRange, found, 1);
  if (found.empty()) return;

  std::int32_t localGroup = 0;
  const bool counting = ReadLocalGroup(localGroup);
  if (scene->IsDead()) return; // the scene is going: its objects are not taken into the set
  std::vector<char> seenFlags(VisibleObjects_vp.size(), 0);
  for (ZGraphObjectBase* object : found) {
    if (object->IsDead()) continue;
    const auto it = std::find(VisibleObjects_vp.begin(), VisibleObjects_vp.end(), object);
    if (it != VisibleObjects_vp.end()) {
      seenFlags[static_cast<std::size_t>(it - VisibleObjects_vp.begin())] = 1;
      continue;
    }
    object->AddRef();
    VisibleObjects_vp.push_back(object);
    seenFlags.push_back(1);
  }
  std::vector<ZGraphObjectBase*> lost;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < VisibleObjects_vp.size(); ++i) {
    ZGraphObjectBase* object = VisibleObjects_vp[i];
    if (seenFlags[i]) {
      VisibleObjects_vp[kept++] = object;
      continue;
    }
    lost.push_back(object); // the reference moves with it
  }
  VisibleObjects_vp.resize(kept);
  for (ZGraphObjectBase* object : lost) SetSeenCounted(object, false);
  for (ZGraphObjectBase* object : VisibleObjects_vp) SetSeenCounted(object, counting && CountsSeenBy(object, localGroup));
  // The step runs the state's scripts, which may clear this set: it walks a
  // copy, whose objects the walk keeps allocated. Every object of the query is
  // in that copy.
  const std::vector<ZGraphObjectBase*> visible = VisibleObjects_vp;
  if (ZBehaviourState* state = GetCurrentBehaviourState()) state->VisionStep(visible, found, lost);
  for (ZGraphObjectBase* object : lost) object->Release();
}

void ZMentalityGameObject::SetSeenCounted(ZGraphObjectBase* object, bool counted) {
  const auto it = std::find(CountedObjects_vp.begin(), CountedObjects_vp.end(), object);
  if (counted == (it != CountedObjects_vp.end())) return;
  if (counted) {
    RaiseSeenCount(object);
    object->AddRef();
    CountedObjects_vp.push_back(object);
    return;
  }
  CountedObjects_vp.erase(it);
  LowerSeenCount(object);
  object->Release();
}

void ZMentalityGameObject::DropSeenCounts() {
  std::vector<ZGraphObjectBase*> counted;
  counted.swap(CountedObjects_vp);
  for (ZGraphObjectBase* object : counted) {
    LowerSeenCount(object);
    object->Release();
  }
}

void ZMentalityGameObject::ReleaseVisibleObjects() {
  DropSeenCounts();
  std::vector<ZGraphObjectBase*> visible;
  visible.swap(VisibleObjects_vp);
  for (ZGraphObjectBase* object : visible) object->Release();
}
