/*
 * Holds one state of a scripted behaviour: how it answers events, which object it picks as a
 * target and which point it offers instead. Scripts fill it with reactions and rules; FindReaction
 * then looks up the answer to an event, and VisionStep turns the lists of visible and lost objects
 * into target events posted to the owner. Filters, callables and Python destructors can run script
 * that changes this same state in the middle of a loop, so the code works on copies, looks items
 * up again by position and frees retired states late. With no owner the selection steps do
 * nothing.
 */
#include "mentality/ZBehaviourState.h"

#include "core/ShowErrorBox.h"
#include "core/ZEngineWalk.h"
#include "core/ZWalkedList.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZMentalityEvent.h"
#include "mentality/ZPyBehaviourState.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <algorithm>
#include <utility>

namespace {

const char* const RangeError = "Error in Event Reaction TARGET_REACHED or TARGET_MOVED. Second param must be a list.";

// Calls a rule's callable with the selected objects' script objects.
void CallWithSelection(const ZPythonObject& callable, const ZGraphObjectList& selection) {
  callable.Call(ZTargetCharSelectionRule::OneArgument(ZTargetCharSelectionRule::ScriptListOf(selection)));
}

bool Contains(const std::vector<ZGraphObjectBase*>& list, const ZGraphObjectBase* object) {
  return object != nullptr && std::find(list.begin(), list.end(), object) != list.end();
}

} // namespace

ZBehaviourState::ZBehaviourState(ZMentalityCommandProcessor* owner, const ZString& name) : Name(name), Owner_p(owner) {}

// The script object is made on the first request and kept, so later requests get the same one.
ZPythonObject ZBehaviourState::GetPyObject() {
  if (ScriptObject.GetObject() == nullptr) ScriptObject = ZPythonObject::Steal(ZPyBehaviourState::NewBound(this));
  return ScriptObject;
}

ZBehaviourState::~ZBehaviourState() { ZPyBehaviourState::Unbind(ScriptObject); }

void ZBehaviourState::Retire(ZBehaviourState* state) {
  if (state == nullptr) return;
  // Its own binding or a walk over the states may be running further up (a
  // dictionary key's __eq__ or a replaced rule's __del__ clears the behaviour):
  // scripts lose it now, the memory goes once the outermost walk ends.
  ZPyBehaviourState::Unbind(state->ScriptObject);
  ZEngineWalk::DeferFree([state] { delete state; });
}

// ---------------------------------------------------------------------------
// Reactions

void ZBehaviourState::AddEventReaction(std::int32_t kind, const ZPythonObject& list, std::int32_t flags,
                                       const ZPythonObject& dict) {
  // The list's layout follows the kind: target kinds take [flag, range, filter], orders take
  // [mask, object]. A TARGET_REACHED list of [flag, [2, 5], filter] sets RangeMin 2 and RangeMax
  // 5.
  ZEventReaction reaction;
  reaction.Kind = kind;
  reaction.Flags = flags;
  if (kind == ANY_EVENT) {
    reaction.TargetFlag = 0;
  } else if (kind >= TARGET_SELECTED && kind <= NEAR_ATTACK_DISTANCE) {
    reaction.TargetFlag = list.GetListItem(0).AsInt();
    const int size = list.ListSize();
    if ((kind == TARGET_REACHED || kind == TARGET_MOVED) && size >= 2) {
      const ZPythonObject range = list.GetListItem(1);
      if (range.GetType() == ZPythonObject::TypeList) {
        reaction.RangeMin = static_cast<float>(range.GetListItem(0).AsFloat());
        reaction.RangeMax = static_cast<float>(range.GetListItem(1).AsFloat());
      } else {
        // The reaction is still added after the box, with the range it was created with.
        ShowErrorBox(RangeError, MB_OK);
      }
    }
    if (size > 2) reaction.Filter = list.GetListItem(2);
  } else if (kind == ORDER_EVENT) {
    reaction.OrderMask = list.GetListItem(0).AsInt();
    if (list.ListSize() >= 2) {
      reaction.OrderObject = list.GetListItem(1);
      if (reaction.OrderObject.GetType() == ZPythonObject::TypeInt && reaction.OrderObject.AsInt() == 0)
        reaction.OrderObject = ZPythonObject();
    }
  }
  if (flags & REACTION_CALL) reaction.Callable = dict.GetDictItem(32);
  if (flags & REACTION_PUSH_STATE) {
    const ZPythonObject name = dict.GetDictItem(16);
    reaction.StateName = ZString(name.AsString() != nullptr ? name.AsString() : "");
  }
  if (flags & REACTION_NOTIFY) reaction.Notify = dict.GetDictItem(32768);
  Reactions_v.push_back(std::move(reaction));
}

bool ZBehaviourState::Answers(const ZEventReaction& reaction, const ZMentalityEvent& event, bool* endLookup) {
  // Tested before the event's type, so this kind answers even events with a negative type.
  if (reaction.Kind == ANY_EVENT) return true;
  if (reaction.Kind != event.Type || event.Type < 0 || reaction.Kind > ANY_EVENT) return false;
  if (reaction.Kind <= NEAR_ATTACK_DISTANCE) {
    const ZPythonObject target = event.NewTarget.ToScriptList();
    // The filter script runs before the target flag is compared, so it is also asked about targets
    // the next check refuses.
    if (!reaction.Filter.IsNone() && reaction.Filter.Call(ZTargetCharSelectionRule::OneArgument(target)).AsInt() == 0)
      return false;
    if (event.NewTarget.Flag != reaction.TargetFlag) return false;
    if (reaction.Kind == TARGET_REACHED) {
      // A value of -1 answers whatever the range. Otherwise the default range takes only 0, and a
      // set range includes both ends: 2 to 5 answers 2 and 5 but not 5.5.
      if (event.Value == -1.0f) return true;
      if (reaction.HasDefaultRange()) return event.Value == 0.0f;
      return event.Value >= reaction.RangeMin && event.Value <= reaction.RangeMax;
    }
    if (reaction.Kind == TARGET_MOVED && !reaction.HasDefaultRange()) {
      if (Owner_p == nullptr) return false;
      // The distance is asked of the owner now; the event's own value is not used.
      const float distance = Owner_p->GetTargetDistance();
      return distance >= reaction.RangeMin && distance <= reaction.RangeMax;
    }
    return true;
  }
  // Orders.
  if (OrderPerformingRule == 2 && (event.Mask & OrderBypassBit)) {
    *endLookup = true;
    // False together with endLookup stops FindReaction altogether, so later reactions, ANY_EVENT
    // included, are not tried for this order.
    return false;
  }
  // The whole mask has to be equal, not just share a bit: a mask of 6 does not answer an event
  // with 2.
  if (reaction.OrderMask != event.Mask) return false;
  if (reaction.OrderObject.IsNone()) return true;
  if (reaction.OrderObject.GetType() == ZPythonObject::TypeCallable) {
    ZPythonObject args;
    ZPythonObject object = event.Object;
    args.BuildTuple("iO", static_cast<int>(event.Mask), &object);
    return reaction.OrderObject.Call(args).AsInt() != 0;
  }
  return reaction.OrderObject.AsInt() == event.Mask;
}

// The first reaction in order of adding that answers wins, so an early ANY_EVENT hides those after
// it. The result points into Reactions_v and may dangle once a reaction is added.
const ZEventReaction* ZBehaviourState::FindReaction(ZMentalityEvent event) {
  // Filters and order callables are scripts that may add reactions: each one is
  // copied before it is asked, and the answer is looked up again by position.
  for (std::size_t i = 0; i < Reactions_v.size(); ++i) {
    const ZEventReaction reaction = Reactions_v[i];
    bool endLookup = false;
    const bool answers = Answers(reaction, event, &endLookup);
    if (endLookup) return nullptr;
    // A script may have shortened the list meanwhile, hence the check of the position.
    if (answers) return i < Reactions_v.size() ? &Reactions_v[i] : nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Timer, start and end, target point

void ZBehaviourState::TickTimer() {
  // The test comes before the step is added. With steps of 0.25 the timer ends a reset call at
  // 0.25, reaches 1.25 four calls later and resets on the fifth.
  if (Timer > 1.0f) {
    Timer = 0.0f;
    if (Owner_p != nullptr) Owner_p->UpdateVision();
  }
  Timer += ZSceneEnvironment::GameTimeStep();
}

// The owner's position becomes a corner of the square, not its centre, because GetTargetPoint adds
// its random offsets to it.
void ZBehaviourState::AnchorSquare() {
  if (Owner_p == nullptr) return;
  const ZVector3 position = Owner_p->GetPosition();
  SquareCorner[0] = position.x;
  SquareCorner[1] = position.z;
}

void ZBehaviourState::Start() {
  if (TargetPointFlags & TargetPointSquare) AnchorSquare();
  // Called through a copy, so that a script replacing StartFunction does not release the function
  // it runs in.
  if (!StartFunction.IsNone()) ZPythonObject(StartFunction).Call(ZPythonObject());
}

void ZBehaviourState::End() {
  if (!EndFunction.IsNone()) ZPythonObject(EndFunction).Call(ZPythonObject());
}

void ZBehaviourState::SetRuleOfTargetPointSelection(std::int32_t flags, const ZPythonObject& dict) {
  // The size is read before the rule changes: the lookup may run a script that
  // sets another rule meanwhile, and the rule must be one call's, not a mix.
  const bool square = (flags & TargetPointSquare) != 0;
  const float size = square ? static_cast<float>(dict.GetDictItem(2).AsFloat()) : SquareSize;
  TargetPointFlags = flags;
  // Without the square flag the size and corner stay as they were; only the flags change.
  if (!square) return;
  SquareSize = size;
  AnchorSquare();
}

// Three times -1 stands for no point, and SelectTarget tests for exactly that. Otherwise a corner
// x of 10, a size of 20 and an r1 of 0.25 give x 15, with y 0.
ZVector3 ZBehaviourState::GetTargetPoint() const {
  if (!(TargetPointFlags & TargetPointSquare)) return ZVector3(-1.0f, -1.0f, -1.0f);
  const float r1 = static_cast<float>(ZRand()) / 32767.0f;
  const float r2 = static_cast<float>(ZRand()) / 32767.0f;
  return ZVector3(SquareCorner[0] + r1 * SquareSize, 0.0f, SquareCorner[1] + r2 * SquareSize);
}

// ---------------------------------------------------------------------------
// Rules and target selection

void ZBehaviourState::AddTargetCharSelectionRule(std::int32_t flags, const ZPythonObject& dict,
                                                 const ZPythonObject& callable) {
  ZTargetCharSelectionRule rule;
  if (!ZTargetCharSelectionRule::SetRule(flags, dict, rule)) return;
  rule.Callable = callable.IsNone() ? ZPythonObject() : callable;
  if (rule.Callable.IsNone()) {
    // One plain rule at most: a new one takes the old one's place. The old rule
    // comes out into the local first and is released last, once the list is
    // whole: its objects' __del__ may add rules, which moves the list.
    for (std::size_t i = 0; i < Rules_v.size(); ++i) {
      if (Rules_v[i].Callable.IsNone()) {
        std::swap(Rules_v[i], rule);
        return;
      }
    }
  }
  Rules_v.push_back(std::move(rule));
}

void ZBehaviourState::AddHideTargetCharSelectionRule(std::int32_t flags, const ZPythonObject& dict,
                                                     const ZPythonObject& callable) {
  ZTargetCharSelectionRule rule;
  if (!ZTargetCharSelectionRule::SetRule(flags, dict, rule)) return;
  rule.Callable = callable;
  HideRules_v.push_back(std::move(rule));
}

// Rules with a callable only hand it their selection; the plain rule alone fills chosen, with the
// first object selected. The result is true only if it did.
bool ZBehaviourState::SelectFromRules(const std::vector<ZGraphObjectBase*>& visible, ZResourceHold<ZGraphObjectBase>& chosen) {
  bool found = false;
  // Callables may add rules: each rule runs as a copy, which shares its OBJECTS entries.
  ZWalkedList::ForEach(Rules_v, [&](ZTargetCharSelectionRule& rule) {
    ZGraphObjectList selection;
    ZTargetCharSelectionRule::SelectTargets(visible, rule, Owner_p, selection, true);
    if (selection.empty()) return;
    if (rule.Callable.IsNone()) {
      chosen = selection.front();
      found = true;
    } else {
      CallWithSelection(rule.Callable, selection);
    }
  });
  return found;
}

void ZBehaviourState::ApplyHideRules(const std::vector<ZGraphObjectBase*>& lost) {
  ZWalkedList::ForEach(HideRules_v, [&](ZTargetCharSelectionRule& rule) {
    ZGraphObjectList selection;
    ZTargetCharSelectionRule::SelectTargets(lost, rule, Owner_p, selection, false);
    if (!selection.empty()) CallWithSelection(rule.Callable, selection);
  });
}

void ZBehaviourState::SelectTarget(const std::vector<ZGraphObjectBase*>& visible, const std::vector<ZGraphObjectBase*>&,
                                   const std::vector<ZGraphObjectBase*>& lost) {
  ZMentalityCommandProcessor* owner = Owner_p;
  if (owner == nullptr) return;
  // The flag and the current object are taken before the rules run, as their scripts may change
  // the owner's target.
  const std::int32_t flag = owner->Target.Flag;
  const ZResourceHold<ZGraphObjectBase> current(owner->Target.GraphObject_p);
  ZResourceHold<ZGraphObjectBase> chosen;
  const bool found = SelectFromRules(visible, chosen);
  ApplyHideRules(lost);
  if (found) {
    ZMentalityCommandProcessor* part = ZMentalityCommandProcessor::Of(chosen->GetMentalityPart());
    // An object without a mentality part ends the step without falling back to a target point.
    if (part == nullptr) return;
    if (flag < 0 || flag == GO_TARGET || flag > MO_TARGET) return;
    // Reselecting the object that is already the target posts nothing.
    if (flag == MO_TARGET && chosen.Get() == current.Get()) return;
    ZMentalityEvent event;
    event.Type = TARGET_SELECTED;
    event.NewTarget.Flag = MO_TARGET;
    event.NewTarget.MentalityObject_p = part;
    event.NewTarget.GraphObject_p = part->GetGraphObject();
    event.NewTarget.Point = part->GetPosition();
    owner->PostEvent(std::move(event));
    return;
  }
  // A point is offered only to an owner that had no target when the step began.
  if (flag != NONE_TARGET) return;
  const ZVector3 point = GetTargetPoint();
  if (point.x == -1.0f && point.y == -1.0f && point.z == -1.0f) return;
  ZMentalityEvent event;
  event.Type = TARGET_SELECTED;
  event.NewTarget.Flag = POINT_TARGET;
  event.NewTarget.Point = point;
  owner->PostEvent(std::move(event));
}

void ZBehaviourState::VisionStep(const std::vector<ZGraphObjectBase*>& visible, const std::vector<ZGraphObjectBase*>& seen,
                                 const std::vector<ZGraphObjectBase*>& lost) {
  ZMentalityCommandProcessor* owner = Owner_p;
  if (owner == nullptr) return;
  const ZMentalityTarget& target = owner->Target;
  // Losing the target posts TARGET_LOST and skips selection, so a replacement is picked in a later
  // step at the earliest.
  if (target.Flag == MO_TARGET && target.MentalityObject_p.Get() != nullptr &&
      Contains(lost, target.MentalityObject_p->GetGraphObject())) {
    ZMentalityEvent event;
    event.Type = TARGET_LOST;
    event.NewTarget = target;
    owner->PostEvent(std::move(event));
    return;
  }
  SelectTarget(visible, seen, lost);
}
