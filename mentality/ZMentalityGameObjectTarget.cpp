// The unit body's target machine: arrival, unreachable targets, keeping or
// renewing the path, the waiting mode, and the retargeting reactions.
#include "mentality/ZMentalityGameObject.h"

#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZMap.h"
#include "platform/WhDebugOutput.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/script/ZPyGraphObjectBase.h"

#include <cmath>

namespace {

// The trace texts of the search decisions.
const char* const TraceSamePoint = "отменить повторный поиск в одну и ту же точку\n";
const char* const TraceOnPath = "если цель изменила положение, но лежит на уже найденном пути\n";
const char* const TraceAlongFound = "// если цель находится достаточно далеко, и удаляется, но все еще лежит на пути движения\n";
const char* const TraceAlong = "если цель находится достаточно далеко, и удаляется, но все еще лежит на пути движения\n";

// Both limits are squared distances: 4.0 means within 2 units of the path, 3.0 within about 1.73.
constexpr float KeepFoundPathSquared = 4.0f;   // a moving unit target this near a found path keeps it
constexpr float KeepUnfinishedSquared = 3.0f;  // the same while the search is unfinished

// The comparison is exact, with no tolerance. It recognises a point that was copied unchanged, and
// the smallest shift of the target makes it a different point.
bool SamePoint(const ZVector3& a, const ZVector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool IsFinite(const ZVector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

} // namespace

void ZMentalityGameObject::Trace(const char* text) {
  if (!Notifications_b) return;
  const ZString line = GetName() + text;
  OutputDebugStringA(line.c_str());
}

// The event gets its own copy of the target, taken now, so changing the unit's target afterwards
// does not alter what the event reports.
void ZMentalityGameObject::PostTargetEvent(std::int32_t type, float value) {
  ZMentalityEvent event;
  event.Type = type;
  event.NewTarget = Target;
  event.Value = value;
  PostEvent(std::move(event));
}

void ZMentalityGameObject::Stop() {
  if (IsMovingChainPlaying(GraphObject_p)) PlayCommandAnimation(CommandStop);
}

std::int32_t ZMentalityGameObject::RunPathFinder(const ZPathFinderParam& param) {
  // Without a nodes map (no scene, terrain or map) nothing can be found.
  if (param.Map == nullptr) return PF_NOT_FOUND;
  // A unit whose node went with a rebuilt or replaced map plans from the node
  // it stands on in the map it has now.
  if (CurrentNode_p == nullptr && NodeLost_b && GraphObject_p != nullptr) {
    const ZVector3 p = GetPosition();
    bool onObject = false;
    CurrentNode_p = param.Map->GetNodeForUnit(p.x, p.y, p.z, nullptr, &onObject, this);
    // The flag stays set when no node is found, so the next search looks up the node under the
    // unit again.
    if (CurrentNode_p != nullptr) NodeLost_b = 0;
  }
  return PathFinder.FindPath(&param);
}

void ZMentalityGameObject::DirectTo(float x, float y, float z) {
  ZMentalityTarget target;
  target.Flag = POINT_TARGET;
  target.Point = ZVector3(x, y, z);
  // The distance is entered as unmeasured and stale because nothing has been measured to the new
  // point yet. SetTarget must come before UpdateTarget, which reads its goal from Target.
  target.Distance = ZMentalityTarget::UnmeasuredDistance;
  target.DistanceStale_b = 1;
  SetTarget(target);
  UpdateTarget(true, 0);
}

// The return value tells whether there is a path to set out on; resumed tells whether a waiting
// unit is done waiting. Arrival therefore returns false with resumed at 1, while a path newly
// searched outside the waiting mode returns true with resumed at 0.
bool ZMentalityGameObject::UpdateTarget(bool newTarget, std::int32_t extraFlags, std::int32_t* resumed) {
  std::int32_t ignored = 0;
  std::int32_t& res = resumed != nullptr ? *resumed : ignored;
  // The reference keeps the unit alive until the end of the call, because members are still used
  // after events and orders have been posted.
  const ZResourceHold<ZMentalityGameObject> self(this);

  // Setting the current target again looks redundant, but the override compares it with the wait
  // target and ends the waiting mode when they differ.
  if (newTarget && WaitTime > 0.0f) SetTarget(Target);

  if (Blocked_b) extraFlags |= PFF_NEAR_COLLISION;
  ZPathTarget request;
  request.Point = Target.Point;
  request.GraphObject_p = Target.GraphObject_p.Get();
  ZPath& path = PathFinder.GetPathRecord();
  const bool searched = PathFinder.HasRequest();

  // A finished search to exactly this point is kept as it is. At least two points are needed,
  // since a single point gives no stretch to walk.
  if (!(extraFlags & PFF_NEAR_COLLISION) && searched && SamePoint(PathFinder.GetPointTo(), Target.Point) &&
      PathFinder.GetResult() == PF_FOUND && path.GetPointCount() > 1) {
    res = 1;
    return true;
  }

  const float d = GetTargetDistance();
  const float n = NearAttackDistance;
  // A unit target also counts as reached when the two bodies intersect, even if the measured
  // distance is still above the near attack distance. Other targets go by distance alone: with the
  // default of 1.0, a point 0.8 away is reached.
  if (Target.Flag == MO_TARGET) {
    if (d <= n || (GraphObject_p != nullptr && Target.GraphObject_p &&
                   IntersectGraphObjects(GraphObject_p, Target.GraphObject_p.Get()))) {
      PostTargetEvent(NEAR_ATTACK_DISTANCE);
      Stop();
      Trace("GetTarget().Flag == MO_TARGET NEAR_ATACK_DISTANCE\n");
      res = 1;
      return false;
    }
  } else if (d <= n) {
    PostTargetEvent(TARGET_REACHED);
    Stop();
    Trace("GetTarget().Flag != MO_TARGET   TARGET_REACHED\n");
    res = 1;
    return false;
  }

  // Crowding is tested only close to the target, where the unit would soon have to stand. Further
  // away the others may have left before it arrives, so the search goes ahead.
  if ((Target.Flag == POINT_TARGET || Target.Flag == GO_TARGET) && d <= ArrivalCrowdRange &&
      GetCrowdingCost(Target.Point.x, Target.Point.y, Target.Point.z) > 0) {
    PostOrder(OrderUnreachable, ZPythonObject::PyNone);
    Stop();
    Trace("GetTarget().Flag != MO_TARGET && GetTarget().Flag != NONE_TARGET  TARGET_UNREACHABLE\n");
    res = 0;
    return false;
  }

  // Puts the finder's previous goal back into the request, so that an unfinished search is
  // continued towards the point it was started for and not towards the current target.
  auto fromFinder = [&]() {
    request.Point = PathFinder.GetPointTo();
    ZMentalityCommandProcessor* unit = PathFinder.GetTargetMentality();
    request.GraphObject_p = unit != nullptr ? unit->GetGraphObject() : nullptr;
  };
  if (!newTarget) {
    fromFinder();
  } else if (!(extraFlags & PFF_NEAR_COLLISION) && searched && !(PathFinder.GetRequestFlags() & PFF_NEAR_COLLISION) &&
             path.GetPointCount() > 1 && Target.Flag == MO_TARGET &&
             Target.MentalityObject_p.Get() == PathFinder.GetTargetMentality()) {
    const ZVector3& t = Target.Point;
    if (SamePoint(PathFinder.GetPointTo(), t)) {
      Trace(TraceSamePoint);
      res = 0;
      return false;
    }
    const bool found = PathFinder.GetResult() == PF_FOUND;
    // A finished path tolerates more movement than an unfinished one. A target 1.9 units off the
    // path gives 3.61, which keeps a found path but not an unfinished search. The false returned
    // here leaves the path in place; in ProcessReaction it only takes the retarget bit out of the
    // animation command.
    if (path.GetDistanceSquared(t.x, t.y, t.z) <= (found ? KeepFoundPathSquared : KeepUnfinishedSquared)) {
      Trace(TraceOnPath);
      res = 0;
      return false;
    }
    if (path.IsAlongPath(t.x, t.y, t.z)) {
      Trace(found ? TraceAlongFound : TraceAlong);
      res = 0;
      return false;
    }
    if (!found) { // the unfinished search goes on towards its old point
      // Clearing newTarget also leaves out PFF_RESET_SEARCH below and selects ContinueSearchTime
      // as the budget. When the old path was found, newTarget stays set and the search starts
      // afresh.
      newTarget = false;
      fromFinder();
    }
  }

  std::int32_t flags = extraFlags;
  if (!(flags & PFF_NEAR_COLLISION) && GraphObject_p != nullptr) {
    const ZVector3 p = GetPosition();
    // On a crowded spot the caller's extra flags are dropped, leaving RequestContinue and, for a
    // new target, the search reset.
    if (GetCrowdingCost(p.x, p.y, p.z) > 0) flags = 0;
  }

  ZMap* map = GetNodesMap();
  // With near collision the goal itself is replaced: a free point is searched from the node at the
  // target, and the path search below then heads for that point.
  if (flags & PFF_NEAR_COLLISION) {
    ZMapNode* start = nullptr;
    if (map != nullptr && IsFinite(request.Point)) {
      bool onObject = false;
      start = map->GetNodeForUnit(request.Point.x, request.Point.y, request.Point.z, request.GraphObject_p, &onObject, this);
    }
    if (start == nullptr) {
      PostOrder(OrderUnreachable, ZPythonObject::PyNone);
      Stop();
      return false;
    }
    // A local finder does this search, so the unit's own finder keeps its path and request until
    // the real search runs.
    ZPathFinder finder;
    ZPathFinderParam free;
    free.Flags = RequestFreePoint;
    free.Object = this;
    free.Map = map;
    free.Point_To = &request;
    free.StartNode_p = start;
    free.Budget = NewSearchTime;
    FreePoint = finder.FindFreePoint(&free);
    request.Point = FreePoint;
    // Only point and object targets are reached by standing near the free point. For a unit target
    // the search goes on, and CheckTarget decides at the end of the path.
    if (Target.Flag != MO_TARGET && DistanceTo(FreePoint) <= n) {
      PostTargetEvent(TARGET_REACHED);
      Stop();
      Trace("Free   TARGET_REACHED\n");
      res = 1;
      return false;
    }
  } else {
    // The marker value keeps CheckTarget from taking an ordinary goal for a free point left over
    // from an earlier search.
    FreePoint = ZVector3(NoFreePoint, NoFreePoint, NoFreePoint);
  }

  ZPathFinderParam param;
  param.Flags = (newTarget ? PFF_RESET_SEARCH : 0) | flags | RequestContinue;
  param.Object = this;
  param.Map = map;
  param.Point_To = &request;
  param.Budget = newTarget ? NewSearchTime : ContinueSearchTime;
  param.Height = 0.0f;
  const std::int32_t result = RunPathFinder(param);

  switch (result) {
  case PF_NOT_FOUND:
    PostOrder(OrderUnreachable, ZPythonObject::PyNone);
    Stop();
    if (Notifications_b) OutputDebugStringA("PathFinder.GetResult() == PF_NOT_FOUND\n");
    res = 0;
    return false;
  case PF_HALF_FOUND:
  // An incomplete search is no failure: whatever stretch of path exists is followed, and
  // CheckTarget asks for more when it runs out.
  case PF_TIME_OUT: Trace("PF_HALF_FOUND\n"); break;
  case PF_UNATTAINABLE:
    // Even if the target cannot be attained, a path of two or more points is walked first;
    // CheckTarget reports the target unreachable at its end.
    if (path.GetPointCount() >= 2) break;
    if (d <= n) {
      PostTargetEvent(Target.Flag == MO_TARGET ? NEAR_ATTACK_DISTANCE : TARGET_REACHED);
      Stop();
      Trace("PF_UNATTAINABLE NEAR_ATTACK_DISTANCE\n");
      res = 1;
      return false;
    }
    Stop();
    PostOrder(OrderUnreachable, ZPythonObject::PyNone);
    Trace("PF_UNATTAINABLE TARGET_UNREACHABLE\n");
    res = 0;
    return false;
  default: break;
  }

  if (path.GetPointCount() >= 2) {
    // A path found while waiting ends the waiting mode here, and resumed at 1 tells
    // UpdateBehaviourState not to put the saved target back.
    if (WaitTime > 0.0f && WaitTarget.Flag != NONE_TARGET) {
      SetWaiting(false);
      res = 1;
      return true;
    }
    res = 0;
    return true;
  }
  // No failure was reported, yet there is nothing to walk, so the unit waits and tries again
  // later. If it is already waiting, the call changes nothing.
  SetWaiting(true);
  res = 0;
  return false;
}

void ZMentalityGameObject::CheckTarget(ZMapNode*) {
  // While the unit waits, the countdown in UpdateBehaviourState decides about the target, so node
  // changes are ignored.
  if (GraphObject_p == nullptr || GetCurrentBehaviourState() == nullptr || Frozen_b || WaitTime > 0.0f) return;
  const ZResourceHold<ZMentalityGameObject> self(this);
  const float d = GetTargetDistance();
  const float n = NearAttackDistance;
  if (Target.Flag == MO_TARGET && d <= n) {
    PostTargetEvent(NEAR_ATTACK_DISTANCE);
    Stop();
    return;
  }
  const ZPath* path = PathFinder.GetPath();
  const ZVector3 p = GetPosition();
  // Written as a negated comparison so that a remaining length that is not a number also counts as
  // the end of the path.
  if (path == nullptr || !(path->GetRemainingLength(p.x, p.y, p.z) > 0.0f)) {
    const std::int32_t result = PathFinder.GetResult();
    if (Target.Flag != NONE_TARGET && SamePoint(PathFinder.GetPointTo(), FreePoint)) {
      const float free = DistanceTo(FreePoint);
      if (Target.Flag != MO_TARGET && free <= n) {
        PostTargetEvent(TARGET_REACHED);
        Stop();
        return;
      }
      // The unit stands at the free spot near its target unit but is still out of attack distance,
      // so it waits instead of reporting arrival.
      if (Target.Flag == MO_TARGET && free <= n && !(WaitTime > 0.0f)) {
        SetWaiting(true);
        return;
      }
    }
    if (Target.Flag != NONE_TARGET && result != PF_FOUND && result != PF_UNATTAINABLE) {
      UpdateTarget(true, 0);
      return;
    }
    // The path has ended but led to an older position of the target. This test comes before the
    // unattainable one, so a target that has moved gets a new search before it is given up.
    if (Target.Flag != NONE_TARGET && !SamePoint(PathFinder.GetPointTo(), Target.Point)) {
      UpdateTarget(true, 0);
      return;
    }
    if (result == PF_UNATTAINABLE) {
      PostOrder(OrderUnreachable, ZPythonObject::PyNone);
      Stop();
      return;
    }
    if (result == PF_FOUND && Target.Flag != MO_TARGET) {
      PostTargetEvent(TARGET_REACHED);
      Stop();
      return;
    }
  }
  // Here the event carries the current distance as its value, whereas the arrival posts above
  // leave it at 0.
  PostTargetEvent(TARGET_REACHED, d);
}

void ZMentalityGameObject::SetWaiting(bool on) {
  if (on) {
    // Entering twice neither restarts the countdown nor replaces the wait target, and no second
    // waiting order is posted.
    if (WaitTime != 0.0f) return;
    WaitTime = 1.0f;
    SetWaitTarget(Target);
    ZPythonObject list;
    GetTarget(&list);
    PostOrder(OrderWaiting, list);
    Stop();
    Trace("WAIT_OBJECT\n");
    return;
  }
  if (!(WaitTime > 0.0f)) return;
  // The time is cleared first, so a nested call finds the mode already ended and returns at the
  // test above.
  WaitTime = 0.0f;
  if (WaitTarget.Flag == NONE_TARGET) return;
  ZPythonObject list;
  // The list must be filled before the wait target is cleared on the next line, because the resume
  // order is built from it.
  GetWaitTarget(&list);
  SetWaitTarget(ZMentalityTarget());
  ZPythonObject told;
  told.NewList(2);
  told.SetListItem(0, list.GetListItem(1));
  told.SetListItem(1, list.GetListItem(3));
  PostOrder(OrderResumed, told);
}

void ZMentalityGameObject::SetTarget(ZMentalityTarget target) {
  // The copy is needed because target is moved into the processor's SetTarget, and the comparison
  // below still has to read it.
  const ZMentalityTarget given = target;
  ZMentalityCommandProcessor::SetTarget(std::move(target));
  if (!(WaitTime > 0.0f)) return;
  const ZMentalityTarget& wait = WaitTarget;
  // The kind of the wait target selects what is compared. Waiting for point (5, 0, 5), the same
  // point keeps the unit waiting, while (5, 0, 6) ends the wait.
  const bool same = (wait.Flag == GO_TARGET && wait.GraphObject_p.Get() == given.GraphObject_p.Get()) ||
                    (wait.Flag == POINT_TARGET && SamePoint(wait.Point, given.Point)) ||
                    (wait.Flag == MO_TARGET && wait.MentalityObject_p.Get() == given.MentalityObject_p.Get());
  if (same) return;
  Trace("RESUME_OBJECT SetTarget\n");
  SetWaiting(false);
}

void ZMentalityGameObject::UpdateBehaviourState() {
  // Script code run below may drop the unit or its graph object.
  const ZResourceHold<ZMentalityGameObject> self(this);
  const ZResourceHold<ZGraphObjectBase> object(GraphObject_p);
  // Milliseconds become seconds, the unit of WaitTime: a step of 16 ms takes 0.016 off a wait of
  // 1.0.
  const float step = static_cast<float>(ZSceneEnvironment::TimeStepMs(false)) * 0.001f;

  if (!Character.IsNone() && Dispatcher_p != nullptr) {
    ZPythonObject argument;
    argument.BuildTuple("f", static_cast<double>(step));
    Dispatcher_p->SendMessage(0, 7, ZPythonObject::PyZero, argument);
  }
  ZMentalityCommandProcessor::UpdateBehaviourState();
  if (RefreshTargetDistance_b) Target.DistanceStale_b = 1;
  // When the target unit has moved, its point is refreshed before TARGET_MOVED is posted, so the
  // event's copy holds the new position.
  if (Target.Flag == MO_TARGET && Target.MentalityObject_p && Target.MentalityObject_p->RefreshTargetDistance_b) {
    Target.DistanceStale_b = 1;
    Target.Point = Target.MentalityObject_p->GetPosition();
    PostTargetEvent(TARGET_MOVED);
  }
  if (!(WaitTime > 0.0f)) return;
  WaitTime -= step;
  if (WaitTime > 0.0f) return;
  // The current target may have changed since the wait began, so it is kept aside while the wait
  // target is tried.
  const ZMentalityTarget saved = Target;
  WaitTarget.DistanceStale_b = 1;
  SetTarget(WaitTarget);
  Trace("FindPath From Wait\n");
  // The time must be positive again before UpdateTarget. Otherwise a path found there would not
  // end the waiting, and another failure would enter the mode anew and post a second waiting
  // order.
  WaitTime = 1.0f;
  // Starts at 0 because UpdateTarget does not write it on every return.
  std::int32_t resumed = 0;
  UpdateTarget(true, 0, &resumed);
  if (resumed == 1)
    SetWaiting(false);
  else
    SetTarget(saved);
}

void ZMentalityGameObject::ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction) {
  const ZResourceHold<ZMentalityGameObject> self(this);
  // The processor's ProcessReaction below gets the event as it came in, without the changes made
  // here to NewTarget.
  const ZMentalityEvent entry = event;
  const std::int32_t retarget = 0x7; // reaction bits 1, 2 and 4: point, unit, graph object
  std::int32_t f = reaction.Flags;
  bool abandoned = false;
  if ((f & retarget) && event.Object.GetType() == ZPythonObject::TypeList) {
    const ZPythonObject& list = event.Object;
    ZMentalityTarget& next = event.NewTarget;
    const ZPythonObject first = list.GetListItem(0);
    if (first.IsNone() || (first.GetType() == ZPythonObject::TypeInt && first.AsInt() == 0)) {
      // Bits 2 and 4 need an object, so an empty first item abandons them; bit 1 can still use the
      // point in the second item.
      if (f & 6) abandoned = true;
      next.GraphObject_p.Reset(nullptr);
      next.MentalityObject_p.Reset(nullptr);
    } else {
      ZGraphObjectBase* object = ZPyGraphObjectBase::GetGraphObject(first.GetObject());
      if (object == nullptr)
        AssertFailed("command.NewTarget.GraphObject_p", __FILE__, __LINE__, "ZMentalityGameObject::ProcessReaction");
      next.GraphObject_p.Reset(object);
      next.MentalityObject_p.Reset(object != nullptr ? Of(object->GetMentalityPart()) : nullptr);
    }
    const ZPythonObject point = list.GetListItem(1);
    if (point.IsNone()) {
      if (next.GraphObject_p)
        next.Point = ZMentalityTarget::WorldPosition(next.GraphObject_p.Get());
      else
        abandoned = true;
    } else {
      next.Point = ZVector3(static_cast<float>(point.GetListItem(0).AsFloat()), static_cast<float>(point.GetListItem(1).AsFloat()),
                            static_cast<float>(point.GetListItem(2).AsFloat()));
    }
  }
  if (f & retarget) {
    // If several bits are set, the last match wins and only its bit can be dropped. Flags 0x43
    // give a unit target, and a failed UpdateTarget leaves 0x41.
    std::int32_t bit = 0;
    ZMentalityTarget next = event.NewTarget;
    if (f & 1) next.Flag = POINT_TARGET, bit = 1;
    if (f & 2) next.Flag = MO_TARGET, bit = 2;
    if (f & 4) next.Flag = GO_TARGET, bit = 4;
    event.NewTarget.Flag = next.Flag;
    if (abandoned) {
      // An abandoned retargeting leaves the reaction's other flags, not every bit.
      f &= ~retarget;
    } else {
      SetTarget(next);
      if (!(Target.Flag != NONE_TARGET && UpdateTarget(true, 0))) f &= ~bit;
    }
  }
  if ((f & CommandStop) && PathFinder.GetPath() != nullptr) PathFinder.GetPathRecord().Clear();
  ZMentalityEvent asEntered = entry;
  ZMentalityCommandProcessor::ProcessReaction(asEntered, reaction);
  // The state is tested after the processor's step, which may have changed it. Only the animations
  // use the reduced flags; the processor received the reaction unchanged.
  if (GetCurrentBehaviourState() != nullptr) PlayCommandAnimation(f);
}
