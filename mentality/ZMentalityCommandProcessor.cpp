#include "mentality/ZMentalityCommandProcessor.h"

#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhDebugOutput.h"
#include "scene/base/ZSceneEnvironment.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr const char* InitModuleName = "mentality_init";

// The game's "mentality_init", or no object. The module is optional: a game
// without it is told so once (the import's own note), not at every unit.
ZPythonObject ImportInitModule() {
  ZPythonObject module;
  module.ImportModule(InitModuleName);
  return module;
}

} // namespace

ZMentalityCommandProcessor::ZMentalityCommandProcessor() = default;

// ---------------------------------------------------------------------------
// The mentality interface

ZPythonObject ZMentalityCommandProcessor::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  // The script object holds one count of this processor; the holder keeps the
  // script object until Shutdown lets it go.
  ScriptObject = ZPythonObject::Steal(ZPyMentalityCommandProcessor::NewBound(this));
  ScriptOwned_b = 0;
  return ScriptObject;
}

ZMentalityCommandProcessor::~ZMentalityCommandProcessor() {
  if (ParentGroup_p != nullptr) std::exchange(ParentGroup_p, nullptr)->Release();
  delete std::exchange(Dispatcher_p, nullptr);
  for (auto& entry : StatesByName) delete entry.second;
  StatesByName.clear();
  for (ZBehaviourState* state : Retired_vp) delete state;
  States_vp.clear();
  for (ZGraphObjectBase* object : VisibleObjects_vp) object->Release();
  VisibleObjects_vp.clear();
  // A holder that kept its script object could not have let this processor reach
  // its last count; what is left is a script-made processor's pointer, which the
  // resource part unbinds and forgets.
}

ZResource* ZMentalityCommandProcessor::Clone() { return nullptr; }

int ZMentalityCommandProcessor::GetClassId() const { return ZGraphObjClassId_Mentality; }

void ZMentalityCommandProcessor::InitByName(const char* name) {
  ZEngineWalk walk;
  SetName(ZString(name != nullptr ? name : ""));
  const ZPythonObject self = GetPyObject();
  const ZPythonObject init = ImportInitModule();
  if (init.IsValid()) init.GetAttr("Initialize").Call(ZTargetCharSelectionRule::OneArgument(self));
  ZPythonObject module;
  module.ImportModule(Name.c_str());
  if (module.IsValid()) Character = module.GetAttr("Initialize").Call(ZTargetCharSelectionRule::OneArgument(self));
}

void ZMentalityCommandProcessor::Shutdown() {
  ZEngineWalk walk;
  SetTarget(ZMentalityTarget());
  SetWaitTarget(ZMentalityTarget());
  if (ParentGroup_p != nullptr) ParentGroup_p->RemoveChild(this);
  if (!Character.IsNone()) Character.GetAttr("Dest").Call(ZPythonObject());
  std::vector<ZGraphObjectBase*> visible;
  visible.swap(VisibleObjects_vp);
  for (ZGraphObjectBase* object : visible) object->Release();
  ClearBehaviour();
  ZPythonObject character = std::move(Character);
  Character.Clear();
  character.Clear();
  // Letting go of a kept script object ends the cycle; a script-made processor's
  // holder only forgets the pointer.
  ZPythonObject script = std::move(ScriptObject);
  ScriptObject.Forget();
  if (ScriptOwned_b)
    script.Forget();
  else
    script.Clear();
  ScriptOwned_b = 0;
}

void ZMentalityCommandProcessor::RunReactionCall(const ZPythonObject& callable, const ZPythonObject& object) {
  callable.Call(object.IsNone() ? ZPythonObject() : ZTargetCharSelectionRule::OneArgument(object));
}

void ZMentalityCommandProcessor::ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction) {
  // Scripts may post, clear or reshape the queue: read what is needed first.
  const ZPythonObject object = event.Object;
  const ZEventReaction r = reaction;
  if ((r.Flags & REACTION_NOTIFY) && Notifications_b) {
    if (r.Notify.GetType() == ZPythonObject::TypeCallable) {
      RunReactionCall(r.Notify, object);
    } else {
      ZString text(r.Notify.AsString() != nullptr ? r.Notify.AsString() : "");
      text.append("\n");
      OutputDebugStringA(text.c_str());
    }
  }
  if (r.Flags & REACTION_CALL) RunReactionCall(r.Callable, object);
  if (r.Flags & REACTION_DROP_TARGET) SetTarget(ZMentalityTarget());
  if (r.Flags & REACTION_PUSH_STATE) SetCurrentBehaviourStateByName(r.StateName);
  if (r.Flags & REACTION_END_STATE) EndCurrentBehaviourState();
}

void ZMentalityCommandProcessor::InvalidateEventsAbout(ZMentalityCommandProcessor* unit) {
  if (unit == nullptr) return;
  for (ZMentalityEvent& event : Events_v)
    if (event.NewTarget.MentalityObject_p.Get() == unit) event.Type = EVENT_INVALIDATED;
}

void ZMentalityCommandProcessor::MoveDeathHandler(ZPythonObject& added, ZMentalityCommandProcessor* from,
                                                  ZMentalityCommandProcessor* to, const char* attribute) {
  // The handler removed is the very callable that was added: reading the
  // attribute again would give a new bound method that matches no handler.
  if (from != nullptr && added.IsValid() && from->Dispatcher_p != nullptr)
    from->Dispatcher_p->RemoveMessageHandlerByName("GT_MENTALITY", "GM_DIED", added, ZPythonObject::PyNone);
  added.Clear();
  if (to == nullptr || Character.IsNone() || to->Dispatcher_p == nullptr) return;
  ZPythonObject handler = Character.GetAttr(attribute);
  if (handler.IsNone()) return;
  to->Dispatcher_p->AddMessageHandlerByName("GT_MENTALITY", "GM_DIED", handler, ZPythonObject::PyNone);
  added = handler;
}

void ZMentalityCommandProcessor::SetTarget(ZMentalityTarget target) {
  ZMentalityTarget& current = Target;
  if (target.IsSameAs(current)) return;

  // The new record is settled first: a refused target leaves the current one,
  // its death handler and its queued events untouched.
  ZMentalityTarget next;
  next.Flag = target.Flag;
  bool flagOnly = false; // an unknown kind is stored alone
  switch (target.Flag) {
  case NONE_TARGET: break;
  case MO_TARGET: {
    ZMentalityCommandProcessor* unit = target.MentalityObject_p.Get();
    ZGraphObjectBase* part = target.GraphObject_p.Get();
    if (unit != nullptr && unit->GetGraphObject() != nullptr) {
      next.GraphObject_p = unit->GetGraphObject();
      next.MentalityObject_p = unit;
    } else if (part != nullptr && part->GetMentalityPart() != nullptr &&
               part->GetMentalityPart()->GetGraphObject() != nullptr) {
      next.GraphObject_p = part;
      next.MentalityObject_p = Of(part->GetMentalityPart());
    } else {
      return;
    }
    next.Point = next.MentalityObject_p->GetPosition();
    break;
  }
  case GO_TARGET:
    if (target.GraphObject_p.Get() == nullptr) return;
    next.GraphObject_p = target.GraphObject_p;
    next.MentalityObject_p = Of(target.GraphObject_p->GetMentalityPart());
    next.Point = ZMentalityTarget::WorldPosition(target.GraphObject_p.Get());
    break;
  case POINT_TARGET:
    next.Point = target.Point;
    if (target.GraphObject_p.Get() != nullptr && target.GraphObject_p->GetClassId() != ZGraphObjClassId_Terrain)
      next.GraphObject_p = target.GraphObject_p;
    break;
  default: flagOnly = true; break;
  }

  // Held across the change: dropping the record may free the old unit.
  const ZResourceHold<ZMentalityCommandProcessor> old(current.MentalityObject_p);
  if (target.MentalityObject_p.Get() != old.Get()) {
    MoveDeathHandler(TargetDiedHandler, old.Get(), nullptr, "TargetDied");
    if (current.Flag == MO_TARGET && !Character.IsNone()) InvalidateEventsAbout(old.Get());
  }
  if (flagOnly) {
    current.Flag = target.Flag;
    return;
  }
  current.Flag = next.Flag;
  current.Point = next.Point;
  current.GraphObject_p = next.GraphObject_p;
  current.MentalityObject_p = next.MentalityObject_p;
  current.DistanceStale_b = 1;
  if (current.Flag == MO_TARGET && !TargetDiedHandler.IsValid())
    MoveDeathHandler(TargetDiedHandler, nullptr, current.MentalityObject_p.Get(), "TargetDied");
}

void ZMentalityCommandProcessor::SetWaitTarget(ZMentalityTarget target) {
  ZMentalityTarget& current = WaitTarget;
  if (target.IsSameAs(current)) return;
  const ZResourceHold<ZMentalityCommandProcessor> old(current.MentalityObject_p);
  MoveDeathHandler(WaitTargetDiedHandler, old.Get(), nullptr, "WaitTargetDied");
  if (current.Flag == MO_TARGET && !Character.IsNone()) InvalidateEventsAbout(old.Get());
  if (target.Flag == NONE_TARGET) {
    current = ZMentalityTarget();
    current.Point = ZVector3();
  } else {
    current.Flag = target.Flag;
    current.Point = target.Point;
    current.GraphObject_p = target.GraphObject_p;
    current.MentalityObject_p = target.MentalityObject_p;
  }
  if (current.Flag == MO_TARGET)
    MoveDeathHandler(WaitTargetDiedHandler, nullptr, current.MentalityObject_p.Get(), "WaitTargetDied");
}

float ZMentalityCommandProcessor::GetTargetDistance() {
  if (!Target.DistanceStale_b) return Target.Distance;
  float distance = 0.0f;
  if (Target.Flag != NONE_TARGET) {
    const ZVector3 position = GetPosition();
    const float dx = Target.Point.x - position.x;
    const float dz = Target.Point.z - position.z;
    distance = std::sqrt(dx * dx + dz * dz);
  }
  Target.Distance = distance;
  Target.DistanceStale_b = 0;
  return distance;
}

void ZMentalityCommandProcessor::ClearBehaviour() {
  ZEngineWalk walk;
  std::map<ZString, ZBehaviourState*> states;
  states.swap(StatesByName);
  std::vector<ZBehaviourState*> retired;
  retired.swap(Retired_vp);
  States_vp.clear();
  std::deque<ZMentalityEvent> events;
  events.swap(Events_v);
  Frozen_b = 0;
  // Deleting states and events may run script code: the processor is consistent first.
  for (auto& entry : states) ZBehaviourState::Retire(entry.second);
  for (ZBehaviourState* state : retired) ZBehaviourState::Retire(state);
  events.clear();
}

void ZMentalityCommandProcessor::UpdateBehaviourState() {
  if (Frozen_b || States_vp.empty()) return;
  ZEngineWalk walk;
  if (ZBehaviourState* state = States_vp.back()) state->TickTimer();
  ProcessCommands();
}

ZVector3 ZMentalityCommandProcessor::GetPosition() { return ZVector3(); }

void ZMentalityCommandProcessor::UpdateVision() {}

ZGraphObjectBase* ZMentalityCommandProcessor::GetGraphObject() const { return nullptr; }

void ZMentalityCommandProcessor::Resume() {}

std::int32_t ZMentalityCommandProcessor::GetObjectType() const { return 0; }

void ZMentalityCommandProcessor::DrawDebugPath() {}

void ZMentalityCommandProcessor::RemoveChild(ZMentalityCommandProcessor* child) {
  if (child != nullptr && child->ParentGroup_p == this) child->SetParentGroup(nullptr);
}

// ---------------------------------------------------------------------------
// The command step

void ZMentalityCommandProcessor::ProcessCommands() {
  ZEngineWalk walk;
  std::size_t n = Events_v.size();
  std::size_t i = 0;
  while (i < n && i < Events_v.size()) {
    if (Events_v[i].Handled_b) { // flagged by ClearEventsQueue or a reaction: dropped unseen
      Events_v.erase(Events_v.begin() + static_cast<std::ptrdiff_t>(i));
      --n;
      continue;
    }
    ZBehaviourState* const s0 = GetCurrentBehaviourState();
    bool lastPass = false;
    // The stack and the queue are read again after every call into scripts.
    for (std::size_t j = States_vp.size(); j > 0 && i < Events_v.size();) {
      --j;
      ZBehaviourState* state = States_vp[j];
      if (state == nullptr) {
        AssertFailed("state", __FILE__, __LINE__, "ZMentalityCommandProcessor::ProcessCommands");
        continue;
      }
      const std::int32_t mask = state->OrderTransparencyMask;
      const ZMentalityEvent copy = Events_v[i];
      const bool crosses = mask != 0 && copy.Type == ORDER_EVENT && (copy.Mask & mask) == mask;
      const ZEventReaction* found = state->FindReaction(copy);
      bool goOn = crosses;
      if (found != nullptr && i < Events_v.size()) {
        const ZEventReaction reaction = *found;
        const bool pass = (reaction.Flags & REACTION_PASS_DOWN) != 0;
        lastPass = pass;
        ProcessReaction(Events_v[i], reaction);
        goOn = pass && i < Events_v.size() && !Events_v[i].Handled_b && Events_v.size() >= n && crosses;
      }
      if (!goOn) break;
      if (j > States_vp.size()) j = States_vp.size(); // the stack shrank under the reaction
    }
    if (Events_v.size() < n) { // the queue shrank: start again over what is left
      n = Events_v.size();
      i = 0;
      continue;
    }
    if (lastPass && !Events_v[i].Handled_b) { // kept for the next step
      ++i;
      continue;
    }
    Events_v.erase(Events_v.begin() + static_cast<std::ptrdiff_t>(i));
    --n;
    if (GetCurrentBehaviourState() != s0) {
      // A new current state: handled events go, and the rest (events posted
      // meanwhile included) are offered to the new stack in this same step.
      for (std::size_t k = 0; k < Events_v.size();) {
        if (Events_v[k].Handled_b)
          Events_v.erase(Events_v.begin() + static_cast<std::ptrdiff_t>(k));
        else
          ++k;
      }
      n = Events_v.size();
      i = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Events, targets and states

void ZMentalityCommandProcessor::PostEvent(ZMentalityEvent event) {
  event.Handled_b = 0;
  event.Time = ZSceneEnvironment::GameTime();
  Events_v.push_back(std::move(event));
}

void ZMentalityCommandProcessor::PostOrder(std::int32_t mask, const ZPythonObject& object) {
  ZMentalityEvent event;
  event.Type = ORDER_EVENT;
  event.Mask = mask;
  event.Object = object;
  event.Value = 0.0f;
  PostEvent(std::move(event));
}

ZMentalityTarget ZMentalityCommandProcessor::GetTarget(ZPythonObject* out) const {
  if (out != nullptr) *out = Frozen_b || Target.Flag == NONE_TARGET ? ZPythonObject::PyNone : Target.ToScriptList();
  return Target;
}

ZMentalityTarget ZMentalityCommandProcessor::GetWaitTarget(ZPythonObject* out) const {
  if (out != nullptr)
    *out = Frozen_b || WaitTarget.Flag == NONE_TARGET ? ZPythonObject::PyNone : WaitTarget.ToScriptList();
  return WaitTarget;
}

ZBehaviourState* ZMentalityCommandProcessor::CreateNewBehaviourState(const ZString& name) {
  ZBehaviourState* state = new ZBehaviourState(this, name);
  ZBehaviourState*& entry = StatesByName[name];
  // The state that had the name may still stand on the stack: it is kept until
  // the behaviour is cleared.
  if (entry != nullptr) Retired_vp.push_back(entry);
  entry = state;
  return state;
}

ZBehaviourState* ZMentalityCommandProcessor::GetBehaviourState(const ZString& name) const {
  const auto it = StatesByName.find(name);
  return it != StatesByName.end() ? it->second : nullptr;
}

ZBehaviourState* ZMentalityCommandProcessor::GetCurrentBehaviourState() const {
  return States_vp.empty() ? nullptr : States_vp.back();
}

void ZMentalityCommandProcessor::SetCurrentBehaviourState(ZBehaviourState* state) {
  if (state == nullptr) {
    AssertFailed("st", __FILE__, __LINE__, "ZMentalityCommandProcessor::SetCurrentBehaviourState");
    return;
  }
  // Only this processor's own states may stand on its stack: another owner may delete them.
  if (state->Owner_p != this) return;
  ZEngineWalk walk;
  States_vp.push_back(state);
  state->Start();
}

ZBehaviourState* ZMentalityCommandProcessor::SetCurrentBehaviourStateByName(const ZString& name) {
  ZBehaviourState* state = GetBehaviourState(name);
  if (state != nullptr) SetCurrentBehaviourState(state);
  return state;
}

void ZMentalityCommandProcessor::EndCurrentBehaviourState() {
  if (States_vp.empty()) return;
  ZEngineWalk walk;
  const std::size_t top = States_vp.size() - 1;
  ZBehaviourState* state = States_vp[top];
  if (state != nullptr) state->End();
  // The end function may have changed the stack: the entry goes only when it still stands.
  if (top < States_vp.size() && States_vp[top] == state) States_vp.erase(States_vp.begin() + static_cast<std::ptrdiff_t>(top));
}

std::vector<ZBehaviourState*> ZMentalityCommandProcessor::NamedStates() const {
  std::vector<ZBehaviourState*> states;
  states.reserve(StatesByName.size());
  for (const auto& entry : StatesByName) states.push_back(entry.second);
  return states;
}

// Reading a rule's dictionary may run scripts that clear the behaviour: the
// states are walked as a list taken first, and a state retired meanwhile stays
// allocated until the walk ends.
void ZMentalityCommandProcessor::SetRuleOfTargetCharSelection(std::int32_t flags, const ZPythonObject& dict,
                                                              const ZPythonObject& callable) {
  ZEngineWalk walk;
  for (ZBehaviourState* state : NamedStates()) state->AddTargetCharSelectionRule(flags, dict, callable);
}

void ZMentalityCommandProcessor::SetHideTargetCharSelection(std::int32_t flags, const ZPythonObject& dict,
                                                            const ZPythonObject& callable) {
  ZEngineWalk walk;
  for (ZBehaviourState* state : NamedStates()) state->AddHideTargetCharSelectionRule(flags, dict, callable);
}

ZMessageDispatcher* ZMentalityCommandProcessor::GetDispatcher() {
  if (Dispatcher_p == nullptr) Dispatcher_p = new ZMessageDispatcher();
  return Dispatcher_p;
}

int ZMentalityCommandProcessor::FindVisibleObject(ZGraphObjectBase* object) const {
  for (std::size_t i = 0; i < VisibleObjects_vp.size(); ++i)
    if (VisibleObjects_vp[i] == object) return static_cast<int>(i);
  return -1;
}

void ZMentalityCommandProcessor::SetParentGroup(ZMentalityCommandProcessor* group) {
  if (group != nullptr) group->AddRef();
  ZMentalityCommandProcessor* old = std::exchange(ParentGroup_p, group);
  if (old != nullptr) old->Release();
}

void ZMentalityCommandProcessor::ClearEventsQueue(std::int32_t mask, std::int32_t mode) {
  for (ZMentalityEvent& event : Events_v) {
    if (event.Type != ORDER_EVENT) {
      event.Handled_b = 1;
      continue;
    }
    const bool all = (event.Mask & mask) == mask;
    if (all == (mode != 0)) event.Handled_b = 1;
  }
}

ZString ZMentalityCommandProcessor::PrintMessageQueue() const {
  ZString text;
  for (const ZMentalityEvent& event : Events_v) {
    ZString line;
    line.printf("    [%f, %i, %i]\n", static_cast<double>(event.Time), event.Mask, static_cast<int>(event.Handled_b));
    text.append(line);
  }
  return text;
}

void ZMentalityCommandProcessor::ScriptObjectGone(PyObject* object) {
  if (ScriptObject.GetObject() != object) return;
  ScriptObject.Forget();
  ScriptOwned_b = 0;
}

void ZMentalityCommandProcessor::AdoptScriptObject(PyObject* object) {
  AttachScriptObject(object); // a pointer without a count
  ScriptOwned_b = object != nullptr ? 1 : 0;
}
