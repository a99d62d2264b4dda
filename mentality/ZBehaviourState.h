// One mode of a unit's behaviour, defined by the scripts: the reactions with
// which it answers events, the rules with which it picks targets among what its
// unit sees, a square from which it may draw a random target point, the mask of
// orders that pass through it to the state below, and script functions run when
// it becomes current and when it ends. Its processor owns it; its script object
// (BehaviourState) is kept by the state and points back at it.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "core/ZVector3.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZTargetCharSelectionRule.h"

#include <cstdint>
#include <vector>

class ZGraphObjectBase;
class ZMentalityCommandProcessor;
struct ZMentalityEvent;

class ZBehaviourState {
public:
  static constexpr std::int32_t TargetPointSquare = 2;  // target-point flag: draw a random point from the square
  static constexpr std::int32_t OrderBypassBit = 0x800; // orders with this bit find no reaction under order performing rule 2

  ZBehaviourState(ZMentalityCommandProcessor* owner, const ZString& name); // owner null: a state made by a script
  virtual ZPythonObject GetPyObject();                  // the BehaviourState script object, made on first use and kept
  virtual ~ZBehaviourState();                           // unbinds the script object and lets go of it
  static void Retire(ZBehaviourState* state);           // how a state is deleted: its script object unbound at once, the state freed through ZEngineWalk
  ZBehaviourState(const ZBehaviourState&) = delete;
  ZBehaviourState& operator=(const ZBehaviourState&) = delete;

  const ZEventReaction* FindReaction(ZMentalityEvent event); // the first reaction that answers, or null; valid until a reaction is added
  void TickTimer();                                     // once more than a second has gathered: the owner's vision; then the frame's step
  void Start();                                         // re-anchors the target-point square, then the start function
  void End();                                           // the end function
  void VisionStep(const std::vector<ZGraphObjectBase*>& visible, const std::vector<ZGraphObjectBase*>& seen,
                  const std::vector<ZGraphObjectBase*>& lost); // TARGET_LOST for a unit target gone from sight, else SelectTarget
  void SelectTarget(const std::vector<ZGraphObjectBase*>& visible, const std::vector<ZGraphObjectBase*>& seen,
                    const std::vector<ZGraphObjectBase*>& lost); // the rules' choice (or a random point) posted as TARGET_SELECTED

  void AddEventReaction(std::int32_t kind, const ZPythonObject& list, std::int32_t flags, const ZPythonObject& dict);
  void AddTargetCharSelectionRule(std::int32_t flags, const ZPythonObject& dict, const ZPythonObject& callable); // a plain rule replaces the plain one; rules with callables are appended
  void AddHideTargetCharSelectionRule(std::int32_t flags, const ZPythonObject& dict, const ZPythonObject& callable); // appended when the rule is well-formed
  void SetRuleOfTargetPointSelection(std::int32_t flags, const ZPythonObject& dict); // bit 2: dict[2] is the square's size, its corner the owner's position
  void SetOrderPerformingRule(std::int32_t rule) { OrderPerformingRule = rule; }
  ZVector3 GetTargetPoint() const;                      // a random point of the square, or (-1, -1, -1) without the square
  void SetStartFunction(const ZPythonObject& function) { StartFunction = function; }
  void SetEndFunction(const ZPythonObject& function) { EndFunction = function; }
  void SetOrderTransparencyMask(std::int32_t mask) { OrderTransparencyMask = mask; }

  bool SelectFromRules(const std::vector<ZGraphObjectBase*>& visible, ZResourceHold<ZGraphObjectBase>& chosen); // every rule over the visible objects; the last plain rule's first pick
  void ApplyHideRules(const std::vector<ZGraphObjectBase*>& lost); // every hide rule over the objects that left the sight

  // Members, in order.
  ZPythonObject ScriptObject;
  ZString Name;
  ZMentalityCommandProcessor* Owner_p;
  ZPythonObject StartFunction;
  ZPythonObject EndFunction;
  std::int32_t OrderTransparencyMask = 0;
  std::vector<ZTargetCharSelectionRule> Rules_v;
  std::vector<ZTargetCharSelectionRule> HideRules_v;
  std::int32_t TargetPointFlags = 0;
  float SquareCorner[2] = {0.0f, 0.0f}; // x, z
  float SquareSize = 0.0f;
  std::int32_t OrderPerformingRule = 1;
  float Timer = 100.0f;                 // above 1 second: the first tick refreshes the vision at once
  std::vector<ZEventReaction> Reactions_v;

private:
  bool Answers(const ZEventReaction& reaction, const ZMentalityEvent& event, bool* endLookup); // the reaction answers the event
  void AnchorSquare();                                  // the square's corner at the owner's position
};
