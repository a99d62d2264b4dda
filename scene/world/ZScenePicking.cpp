// What the scene adds to the landscape's ray and selection searches: the pick
// filter, the choice of the nearest hit, the GM_PICKED messages and the target
// rule's choice among the scene's units.
#include "scene/world/ZScene.h"

#include "core/ZMessageDispatcher.h"
#include "render/ZMaterial.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZRayHitMap.h"

namespace {

ZScene::TargetSelector g_TargetSelector = nullptr;

// One reference held on a resource for the holder's life.
template <class T> class Held {
public:
  explicit Held(T* object) : Object_p(object) {
    if (Object_p != nullptr) Object_p->AddRef();
  }
  ~Held() {
    if (Object_p != nullptr) Object_p->Release();
  }
  Held(const Held& other) : Held(other.Object_p) {}
  Held& operator=(const Held&) = delete;
  T* operator->() const { return Object_p; }

private:
  T* Object_p;
};

} // namespace

void ZScene::SetTargetSelector(TargetSelector selector) { g_TargetSelector = selector; }

void ZScene::PickObject(int x, int y) {
  if (LandscapeQuadTree_p == nullptr) return;
  ZGraphObjectBase* object = LandscapeQuadTree_p->PickObject(x, y);
  // The fog's side read may have deleted the scene (freed when the walk ends): nothing is picked then.
  if (IsDead() || object == nullptr || object->GetMentalityPart() == nullptr) return;
  // The handlers may remove the unit or delete this scene: the unit is held and
  // nothing of the scene is read from here on.
  const Held<ZUnitPart> unit(object->GetMentalityPart());
  ZPythonObject wrapper = unit->GetPyObject();
  ZPythonObject arguments;
  arguments.BuildTuple("O", &wrapper);
  if (ZMessageDispatcher* dispatcher = ZMessageDispatcher::GetScriptDispatcher())
    dispatcher->SendMessageByName("GT_GENERAL", "GM_PICKED", ZPythonObject::PyNone, arguments);
  if (unit->Dispatcher_p != nullptr)
    unit->Dispatcher_p->SendMessageByName("GT_MENTALITY", "GM_PICKED", ZPythonObject::PyNone, ZPythonObject::PyNone);
}

bool ZScene::PickFilterAccepts(ZGraphObjectBase* object) const {
  if (object == nullptr || !object->IsVisible() || !object->IsVisibleInFogOfWar()) return false;
  if (PickFilter.Flags & 1) {
    const ZUnitPart* unit = object->GetMentalityPart();
    if (unit != nullptr && (PickFilter.ObjectType == 0 || PickFilter.ObjectType == unit->GetObjectType())) return true;
  }
  if ((PickFilter.Flags & 2) && (PickFilter.ClassId == 0 || PickFilter.ClassId == object->GetClassId())) return true;
  return (PickFilter.Flags & 4) != 0;
}

ZPythonObject ZScene::PickObjectIntersection(int x, int y) {
  if (LandscapeQuadTree_p == nullptr) return ZPythonObject::PyNone;
  ZRayHitMap hits;
  LandscapeQuadTree_p->IntersectScreenRay(x, y, hits);
  ZGraphObjectBase* chosen = nullptr;
  const ZRayHit* nearest = nullptr;
  // The search lists things in the order they were first hit: on a tie the
  // first one found keeps its place.
  for (const ZRayHitMap::Entry& entry : hits) {
    const bool accepted = PickFilterAccepts(entry.first);
    if (IsDead()) return ZPythonObject::PyNone; // the fog's side read deleted the scene: the pick ends
    if (!accepted) continue;
    for (const ZRayHit& hit : entry.second)
      if (nearest == nullptr || hit.DistanceSqr < nearest->DistanceSqr) {
        nearest = &hit;
        chosen = entry.first;
      }
  }
  if (nearest == nullptr) return ZPythonObject::PyNone;
  ZPythonObject wrapper = chosen->GetPyObject();
  ZPythonObject point;
  point.BuildList("fff", static_cast<double>(nearest->Point.x), static_cast<double>(nearest->Point.y),
                  static_cast<double>(nearest->Point.z));
  const int passability = nearest->Material_p != nullptr ? nearest->Material_p->Passability : 0;
  ZPythonObject result;
  result.BuildList("OOi", &wrapper, &point, passability);
  return result;
}

void ZScene::SetPickFilter(std::uint32_t flags, const ZPythonObject& dict) {
  // Read whole before it replaces the filter: a key's __eq__ run by a lookup may
  // set another filter meanwhile, and the filter must be one call's, not a mix.
  ZPickFilter filter;
  filter.Flags = flags;
  // A missing key reads as None, whose integer (-10000) matches no type or class.
  filter.ObjectType = (flags & 1) ? dict.GetDictItem(1).AsInt() : 0;
  filter.ClassId = (flags & 2) ? dict.GetDictItem(2).AsInt() : 0;
  PickFilter = filter;
}

ZPythonObject ZScene::GetObjects(ZUnitPart* unit, std::int32_t flags, const ZPythonObject& dict) {
  if (g_TargetSelector == nullptr) return ZPythonObject::PyNone;
  // The rule's callables may drop units or delete the scene: the asker and every
  // candidate are held, and the scene is not read once the selection starts.
  const Held<ZUnitPart> asker(unit);
  const ZGraphObjectBase* own = unit != nullptr ? unit->GetGraphObject() : nullptr;
  std::vector<Held<ZGraphObjectBase>> held;
  std::vector<ZGraphObjectBase*> candidates;
  for (ZUnitPart* listed : MentalObjects_vp) {
    ZGraphObjectBase* object = listed != nullptr ? listed->GetGraphObject() : nullptr;
    if (object == nullptr || object == own) continue;
    held.emplace_back(object);
    candidates.push_back(object);
  }
  return g_TargetSelector(candidates, unit, flags, dict);
}
