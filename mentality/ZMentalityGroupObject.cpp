#include "mentality/ZMentalityGroupObject.h"

#include "core/ZEngineWalk.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZPyMentalityGroupObject.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

ZMentalityGroupObject::ZMentalityGroupObject() = default;

ZPythonObject ZMentalityGroupObject::GetPyObject() {
  if (OwningScript_p != nullptr) return ZPythonObject(OwningScript_p);
  if (ScriptObject.IsNone()) {
    // The script object holds one count of the group; the holder keeps it
    // until Shutdown lets it go.
    ScriptObject = ZPythonObject::Steal(ZPyMentalityGroupObject::NewBound(this));
    if (ScriptObject.GetObject() == nullptr) return ZPythonObject::PyNone;
  }
  return ScriptObject;
}

ZMentalityGroupObject::~ZMentalityGroupObject() {
  std::vector<ZMentalityCommandProcessor*> children;
  children.swap(Children_vp);
  for (ZMentalityCommandProcessor* child : children) {
    --child->Memberships;
    child->Release();
  }
  // The count is at zero: one taken here keeps the shutdown's own holds from
  // destroying the group a second time.
  AddRef();
  ZMentalityCommandProcessor::Shutdown();
  ScriptObject.Forget();
  OwningScript_p = nullptr;
  if (Scene_p != nullptr) std::exchange(Scene_p, nullptr)->RemoveCommandProcessor(this);
}

void ZMentalityGroupObject::Shutdown() {
  ZEngineWalk walk;
  ZMentalityCommandProcessor::Shutdown();
  // The own holder goes too, or the script object and the group keep each other.
  ZPythonObject script = std::move(ScriptObject);
  ScriptObject.Clear();
  script.Clear();
}

void ZMentalityGroupObject::ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction) {
  ZMentalityEvent copy = event;
  if (reaction.Flags & REACTION_FORWARD) {
    const std::vector<ZMentalityCommandProcessor*> members = Children_vp; // posting runs no script, but stay safe
    for (ZMentalityCommandProcessor* member : members) member->PostEvent(copy);
  }
  ZMentalityCommandProcessor::ProcessReaction(copy, reaction);
}

ZVector3 ZMentalityGroupObject::GetPosition() {
  // Down the first members in a loop: a chain of groups may be as deep as the
  // scripts made it, and the member lists hold no cycle (AttachObject refuses one).
  ZMentalityCommandProcessor* first = this;
  while (const ZMentalityGroupObject* group = dynamic_cast<const ZMentalityGroupObject*>(first)) {
    if (group->Children_vp.empty()) return ZVector3();
    first = group->Children_vp.front();
  }
  return first->GetPosition();
}

void ZMentalityGroupObject::UpdateVision() {
  ZEngineWalk walk;
  std::vector<char> seenFlags(VisibleObjects_vp.size(), 0);
  std::vector<ZGraphObjectBase*> seen;
  for (ZMentalityCommandProcessor* member : Children_vp) {
    for (ZGraphObjectBase* object : member->VisibleObjects_vp) {
      const auto it = std::find(VisibleObjects_vp.begin(), VisibleObjects_vp.end(), object);
      if (it != VisibleObjects_vp.end()) {
        seenFlags[static_cast<std::size_t>(it - VisibleObjects_vp.begin())] = 1;
        continue;
      }
      object->AddRef();
      VisibleObjects_vp.push_back(object);
      seenFlags.push_back(1);
      seen.push_back(object);
    }
    if (member->RefreshTargetDistance_b) RefreshTargetDistance_b = 1;
  }
  std::vector<ZGraphObjectBase*> lost;
  for (std::size_t i = 0; i < VisibleObjects_vp.size(); ++i)
    if (!seenFlags[i]) lost.push_back(VisibleObjects_vp[i]);
  // The step runs the state's scripts, which may empty this set (a member
  // leaving shuts an empty group down): it walks a copy, whose objects the walk
  // keeps allocated, and the newly seen and lost lists name only objects of it.
  const std::vector<ZGraphObjectBase*> visible = VisibleObjects_vp;
  if (ZBehaviourState* state = GetCurrentBehaviourState()) state->VisionStep(visible, seen, lost);
}

bool ZMentalityGroupObject::AttachObject(ZMentalityCommandProcessor* member) {
  if (member == nullptr || member == this) return false;
  if (std::find(Children_vp.begin(), Children_vp.end(), member) != Children_vp.end()) return true;
  // A group that holds this one would make the member lists a cycle, and every
  // walk down them (the position, destruction) would never end. A group listed
  // in no group's members (a new one, a chain's top) is held by none: nothing to walk.
  const ZMentalityGroupObject* group = dynamic_cast<const ZMentalityGroupObject*>(member);
  if (group != nullptr && Memberships > 0 && group->Holds(this)) return false;
  member->AddRef();
  ++member->Memberships;
  Children_vp.push_back(member);
  member->SetParentGroup(this);
  return true;
}

bool ZMentalityGroupObject::Holds(const ZMentalityCommandProcessor* processor) const {
  // Iterative, each group looked at once: a member may stay listed in an
  // earlier group too, so the lists may share members.
  std::vector<const ZMentalityGroupObject*> pending{this};
  std::unordered_set<const ZMentalityGroupObject*> seen{this};
  while (!pending.empty()) {
    const ZMentalityGroupObject* group = pending.back();
    pending.pop_back();
    for (const ZMentalityCommandProcessor* member : group->Children_vp) {
      if (member == processor) return true;
      const ZMentalityGroupObject* inner = dynamic_cast<const ZMentalityGroupObject*>(member);
      if (inner == nullptr || !seen.insert(inner).second) continue;
      pending.push_back(inner);
    }
  }
  return false;
}

namespace {

// Shutdowns of emptied groups nested this deep inside each other are handed to
// the engine walk: each group left empty leaves its own group in its shutdown,
// and a chain of groups would otherwise nest as deep as it is long. The walk
// runs them one after another once the outermost walk ends; this count only
// bounds the nesting, which the walk does not see.
constexpr int NestedShutdownLimit = 32;
int g_NestedShutdowns = 0;

} // namespace

void ZMentalityGroupObject::RemoveChild(ZMentalityCommandProcessor* child) {
  ZEngineWalk walk; // the group stays allocated until this returns, even when the child's link was the last count
  const auto it = std::find(Children_vp.begin(), Children_vp.end(), child);
  if (child != nullptr && it != Children_vp.end()) {
    Children_vp.erase(it);
    --child->Memberships;
    if (child->ParentGroup_p == this) child->SetParentGroup(nullptr);
    child->Release();
  }
  if (!Children_vp.empty()) return;
  if (g_NestedShutdowns >= NestedShutdownLimit) {
    AddRef();
    ZEngineWalk::DeferFree([this] {
      Shutdown();
      Release();
    });
    return;
  }
  ++g_NestedShutdowns;
  Shutdown();
  --g_NestedShutdowns;
}

ZMentalityCommandProcessor* ZMentalityGroupObject::GetChild(int index) const {
  if (index < 0 || index >= GetChildsCount()) return nullptr;
  return Children_vp[static_cast<std::size_t>(index)];
}

void ZMentalityGroupObject::ScriptObjectGone(PyObject* object) {
  if (object == nullptr) return;
  if (OwningScript_p == object) OwningScript_p = nullptr;
  if (ScriptObject.GetObject() == object) ScriptObject.Forget();
}

void ZMentalityGroupObject::AdoptScriptObject(PyObject* object) {
  ScriptObject.Forget();
  OwningScript_p = object;
}

ZMentalityGroupObject* ZMentalityCommandProcessor::CreateGroupObject(const char* name) {
  ZEngineWalk walk;
  if (ParentGroup_p != nullptr) ParentGroup_p->RemoveChild(this);
  ZMentalityGroupObject* group = new ZMentalityGroupObject();
  group->InitByName(name);
  group->AttachObject(this);
  group->Release(); // this member's parent link and the group's script object keep it
  if (Scene_p != nullptr) {
    Scene_p->AddCommandProcessor(group);
    group->Scene_p = Scene_p;
  }
  return group;
}
