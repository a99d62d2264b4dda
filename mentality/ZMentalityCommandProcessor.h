// The behaviour engine of a unit or a group of units (class id 6): a stack of
// behaviour states whose top is the current one, the map of its states by name
// (which owns them), a queue of events posted by the scripts, the unit body and
// the states, a target and a wait target, the script "character" the unit's
// module returned, and a message dispatcher of its own on which other units
// listen for its death.
//
// Each frame with game time the scene runs a group's ProcessCommands and a
// unit's UpdateBehaviourState, which ticks the current state's timer and then
// runs the command step: every queued event is offered to the states from the
// top down, and the first reaction found runs through ProcessReaction.
//
// The scene, built below this folder, reaches a processor only through its
// unit part (scene/base/ZUnitPart.h): virtual operations and plain members.
//
// Script objects: the engine's processors get their MentalityCommandProcessor
// object on first request; it holds one count of the processor and the
// processor's holder keeps it, a cycle that Shutdown breaks. A processor made by
// a script belongs to its script object, and the holder then keeps no count.
//
// Behaviour code that calls scripts runs inside an engine walk: a state the
// scripts clear away (ClearBehaviour) is unbound at once and freed, like this
// processor when its last count goes, once the outermost walk ends.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "core/ZVector3.h"
#include "mentality/ZMentalityEvent.h"
#include "mentality/ZMentalityTarget.h"
#include "platform/WhTypes.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class ZBehaviourState;
class ZMentalityGroupObject;
class ZMessageDispatcher;
class ZScene;
struct ZEventReaction;

class ZMentalityCommandProcessor : public ZUnitPart {
public:
  ZMentalityCommandProcessor();

  // The mentality interface, in slot order (the first six are the resource's).
  ZPythonObject GetPyObject() override;                  // the MentalityCommandProcessor script object, made on first request
  ~ZMentalityCommandProcessor() override;                // parent group released, own dispatcher deleted, remaining states deleted
  ZResource* Clone() override;                           // null
  int GetClassId() const override;                       // ZGraphObjClassId_Mentality
  // GetKeyName and GetName: the resource's (the own name is the unit's script module).
  virtual void InitByName(const char* name);             // own name, "mentality_init".Initialize(self), then the character from the module of that name
  void Shutdown() override;                              // targets dropped, group left, character's Dest, vision and behaviour cleared, script holders emptied
  virtual void ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction); // runs the reaction's flags 0x8000, 0x20, 0x8, 0x10, 0x40000
  virtual void SetWaitTarget(ZMentalityTarget target);   // the wait target, with the "WaitTargetDied" handler moved
  virtual void SetTarget(ZMentalityTarget target);       // the target, with the "TargetDied" handler moved; a unit without a body is refused
  virtual float GetTargetDistance();                     // horizontal distance to the target point, cached until stale
  virtual void ClearBehaviour();                         // states deleted, stack and queue emptied, unfrozen
  void UpdateBehaviourState() override;                  // the current state's timer, then the command step
  virtual ZVector3 GetPosition();                        // the zero vector
  virtual void UpdateVision();                           // nothing
  ZGraphObjectBase* GetGraphObject() const override;     // null
  virtual void Resume();                                 // nothing
  // Further virtual operations.
  void ProcessCommands() override;                       // the command step
  std::int32_t GetObjectType() const override;           // the unit body's object-type bits; 0 for other processors
  virtual void RemoveChild(ZMentalityCommandProcessor* child); // a group lets the child go; here: the child's parent link is dropped
  void DrawDebugPath() override;                         // the unit's path, search and target as world-space lines; nothing here
  void LeaveNodesMap() override {}                       // the scene's nodes map is about to be rebuilt, replaced or deleted: a unit drops its path, search and current node; nothing here

  bool IsBound() const override {                        // its graph object already has an animator (none is made), or it has a character
    ZGraphObjectBase* object = GetGraphObject();
    return (object != nullptr && object->GetGroupsAnimator(false) != nullptr) || !Character.IsNone();
  }

  static ZMentalityCommandProcessor* Of(ZUnitPart* part) { return static_cast<ZMentalityCommandProcessor*>(part); } // a mesh's or scene's unit part: every unit part is a processor
  ZMentalityGroupObject* CreateGroupObject(const char* name); // leaves its group, joins a new one initialised by name and listed in its scene
  void PostEvent(ZMentalityEvent event);                 // queued, not handled, stamped with the game time
  void PostOrder(std::int32_t mask, const ZPythonObject& object); // an ORDER_EVENT with an empty target
  ZMentalityTarget GetTarget(ZPythonObject* out = nullptr) const;     // the record; out: its script list, None when frozen or without target
  ZMentalityTarget GetWaitTarget(ZPythonObject* out = nullptr) const; // the same for the wait target
  ZBehaviourState* CreateNewBehaviourState(const ZString& name);      // a new state under the name (one already there leaves the map)
  ZBehaviourState* GetBehaviourState(const ZString& name) const;      // map lookup, or null
  ZBehaviourState* GetCurrentBehaviourState() const;     // the top of the stack, or null
  void SetCurrentBehaviourState(ZBehaviourState* state); // pushes and starts it (assertion "st" for none)
  ZBehaviourState* SetCurrentBehaviourStateByName(const ZString& name); // pushes and starts the named state; null (nothing) when unknown
  void EndCurrentBehaviourState();                       // ends and pops the top state
  void SetRuleOfTargetCharSelection(std::int32_t flags, const ZPythonObject& dict, const ZPythonObject& callable); // every state, in name order
  void SetHideTargetCharSelection(std::int32_t flags, const ZPythonObject& dict, const ZPythonObject& callable);   // every state, in name order
  bool IsInitialized() const { return !Name.empty(); }   // InitByName has run
  ZMessageDispatcher* GetDispatcher();                   // the own dispatcher, made on first use
  int FindVisibleObject(ZGraphObjectBase* object) const; // its index in the visible set, -1 when absent
  void SetParentGroup(ZMentalityCommandProcessor* group); // the new group referenced, the old one released
  void ClearEventsQueue(std::int32_t mask, std::int32_t mode); // flags events handled by the order mask and mode
  ZString PrintMessageQueue() const;                     // one "    [time, mask, handled]" line per queued event
  void ScriptObjectGone(PyObject* object);               // the script object is being freed: the holder forgets it
  void AdoptScriptObject(PyObject* object);              // a script-made processor: its script object owns it, the holder keeps no count
  const std::deque<ZMentalityEvent>& GetEvents() const { return Events_v; } // the queue, in posting order

  // Members, in order after the unit part (ScriptObject is the resource's holder; the
  // dispatcher, the distance flag and the scene are the unit part's).
  BYTE Notifications_b = 0;
  std::vector<ZBehaviourState*> States_vp;                // the stack; the last one is current; not owned
  std::map<ZString, ZBehaviourState*> StatesByName;       // owns the states
  std::deque<ZMentalityEvent> Events_v;                   // a deque: events keep their addresses while others are appended
  ZMentalityTarget Target;
  ZMentalityTarget WaitTarget;
  BYTE Frozen_b = 0;
  ZPythonObject Character;
  ZMentalityCommandProcessor* ParentGroup_p = nullptr;    // one reference
  std::vector<ZGraphObjectBase*> VisibleObjects_vp;       // one reference each
  int Memberships = 0;                                    // how many groups list this processor among their members

protected:
  void InvalidateEventsAbout(ZMentalityCommandProcessor* unit); // queued events naming the unit become EVENT_INVALIDATED
  void MoveDeathHandler(ZPythonObject& added, ZMentalityCommandProcessor* from, ZMentalityCommandProcessor* to, const char* attribute); // the handler off the old unit's dispatcher, the character's attribute onto the new one's

private:
  void RunReactionCall(const ZPythonObject& callable, const ZPythonObject& object); // the callable with the object, or with nothing for None
  std::vector<ZBehaviourState*> NamedStates() const; // the named states in name order, as a list that scripts cannot change

  BYTE ScriptOwned_b = 0;                      // the script object owns this processor; the holder keeps no count
  std::vector<ZBehaviourState*> Retired_vp;    // states that lost their name to a newer one; owned, deleted with the behaviour
  ZPythonObject TargetDiedHandler;             // the callable added to the target unit's dispatcher, removed exactly
  ZPythonObject WaitTargetDiedHandler;         // the same for the wait target
};
