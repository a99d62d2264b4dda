// The body of one unit (class id 5): a command processor bound to a graph
// object in the world. Besides the behaviour engine it has the nodes-map node
// it stands on, a path finder whose path is the unit's current way, attack
// distances, its passability correspondence (surface type to class: 0 blocking,
// 1 walkable, 2 pass through), the crowding tests that keep units apart, and
// the target machine: whenever a target is set, reached, moved or checked again
// it decides whether the unit has arrived, cannot get there, can keep its path
// or must search again, and it waits a moment when others stand in the way.
//
// The unit holds one reference on its graph object and is that object's
// mentality part; its MentalityGameObject script object, once asked for, holds
// one reference on the unit and is kept by the unit until Shutdown.
#pragma once

#include "core/ZMatrix4.h"
#include "core/ZPythonObject.h"
#include "core/ZVector3.h"
#include "mentality/ZCommandAnimation.h"
#include "mentality/ZMapUnit.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZPathFinder.h"
#include "scene/base/ZRootMotionUnit.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class ZGraphObjectBase;
class ZMap;
class ZMapNode;
class ZScene;

class ZMentalityGameObject : public ZMentalityCommandProcessor, public ZMapUnit, public ZRootMotionUnit {
public:
  using Collisions = std::vector<std::pair<float, ZGraphObjectBase*>>; // (distance ratio, neighbour)

  static constexpr std::uint32_t CoincidentCost = 999999u; // crowding cost of a spot another unit stands on exactly
  static constexpr float ArrivalCrowdRange = 3.0f;         // a crowded point target this near cannot be reached
  static constexpr float Pi = 3.1415894f;                  // the turning code's value of pi
  static constexpr float NoFreePoint = -10000.0f;
  static constexpr std::int32_t RequestContinue = PFF_FOOTPRINT | PFF_HEIGHT_STEP | PFF_SMOOTH_HEIGHT | PFF_RESET_PATH; // 0x63
  static constexpr std::int32_t RequestFreePoint = 0xEB;
  static constexpr std::int32_t OrderUnreachable = 10;     // TARGET_UNREACHABLE
  static constexpr std::int32_t OrderWaiting = 36;
  static constexpr std::int32_t OrderResumed = 37;
  static constexpr std::int32_t CommandStop = 0x40;
  static constexpr std::uint32_t PathColour = 0xFF00FF00u;   // the debug posts of the path's points
  static constexpr std::uint32_t TargetColour = 0xFF0000FFu; // the debug sphere at the target
  static constexpr float TargetSphereRadius = 0.5f;
  static constexpr int TargetSphereSegments = 10;

  static ZResource* Create(std::uint32_t extra);               // the resource table's creator of "mentalityobject": a new default unit
  static ZMentalityGameObject* ConstructBound(ZGraphObjectBase* object); // a unit bound to the object, named after it, its module initialised (one reference)

  ZMentalityGameObject(); // the default unit

  // The mentality interface.
  ZPythonObject GetPyObject() override;          // the MentalityGameObject script object, made on first request and kept
  ~ZMentalityGameObject() override;              // Shutdown unless it ran, then the graph object released
  ZResource* Clone() override;                   // a default unit initialised with this unit's own name
  int GetClassId() const override;               // ZGraphObjClassId_MentalityObject
  void InitByName(const char* name) override;    // the graph object of the name loaded and bound, then the processor's
  void Shutdown() override;                      // the visible set released with the counters once a character is chosen; graph object, script holder and scene let go, then the processor's
  void ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction) override; // retargeting by bits 1, 2, 4, then the processor's
  void SetTarget(ZMentalityTarget target) override; // the processor's, then the waiting mode ends unless the target is the wait target
  float GetTargetDistance() override;            // a unit target measured between the two cylinders' edges, never negative
  void ClearBehaviour() override;                // the processor's, then the visible set released with the counters
  void UpdateVision() override;                  // the objects in sight refreshed with the counters, then the current state's vision step
  void UpdateBehaviourState() override;          // character tick, processor step, target refresh, wait countdown
  ZVector3 GetPosition() override;               // the graph object's world position (zero and an assertion without one)
  ZGraphObjectBase* GetGraphObject() const override { return GraphObject_p; }
  std::int32_t GetObjectType() const override { return ObjectType; }
  void DrawDebugPath() override;                 // the search's nodes when there is a path, a post at each path point, a sphere at the target it leads to
  void LeaveNodesMap() override;                 // path, search and current node dropped; the next search finds the node under the unit again

  // What the nodes map asks of a unit.
  int GetPassability(int surfaceType) override;  // the class of the type; an unknown type is entered with class 0
  void SetCurrentNode(ZMapNode* node) override;  // the node the unit stands on; a change while following a path checks the target
  ZMapNode* GetCurrentNode() const override { return CurrentNode_p; }
  float GetFlyingHeight() const override { return FlyingHeight; }
  ZMapNode* AnalizePosition(ZMap* map, ZMapNode* node, float* height, bool collision) override; // a finder of the unit's own on that map

  // What the skeleton's root motion asks of a unit.
  ZPath* GetRootMotionPath() override { return PathFinder.GetPath(); }
  ZMapNode* AdvanceOnPath(ZPath* path, ZGraphObjectBase* mesh, const ZVector3& step) override; // ZPath::Advance from the current node
  void CheckTargetReached() override { CheckTarget(nullptr); }
  ZMapNode* FindNodeInCell(ZMapNode* node, float x, float z) override; // in the node's map
  float GetNodeHeight(const ZMapNode* node) const override;           // the node's top, -10000 for none

  // The body.
  void SetGraphObject(ZGraphObjectBase* object); // binds the object (its mentality part becomes this unit); null unbinds
  void ChangeName(const char* name);             // the "mental_" entry and the graph object's entry move to the name
  std::int32_t CheckAttackDistance(ZGraphObjectBase* object); // 1 near, 2 far, 0 outside (squared distance against the stored values)
  void SetAttackRanges(float nearDistance, float farDistance) { NearAttackDistance = nearDistance, FarAttackDistance = farDistance; }
  void LookAtPoint(float x, float y, float z);   // turns the unit about the vertical towards the point
  Collisions GetNeighbourCollisions();           // colliding units around, with their distance ratios
  std::uint32_t GetCrowdingCost(float x, float y, float z); // how much the unit would push others at the point; 0 free
  void AddCommandAnimation(std::int32_t mask, std::int32_t flags, std::int32_t animation, const ZPythonObject& value); // the record of the mask replaced or appended
  void PlayCommandAnimation(std::int32_t command); // the matching records run on the animation player
  ZMap* GetNodesMap() const;                     // the nodes map of the unit's scene's terrain, or null

  // The target machine.
  bool UpdateTarget(bool newTarget, std::int32_t extraFlags, std::int32_t* resumed = nullptr); // true while the unit has a path to follow
  void CheckTarget(ZMapNode* node);              // arrival and progress on a node change
  void SetWaiting(bool on);                      // enters or leaves the waiting mode
  void DirectTo(float x, float y, float z);      // a point target and its plan at once
  void Stop();                                   // the stop command's animations while a moving chain plays

  // Shared with the path and the path finder.
  static float GetRootHeight(ZGraphObjectBase* object); // the object's y scale times its skeleton root's height; 0 without one
  static ZMatrix4 FacingTurn(const ZMatrix4& local, ZVector3 direction); // the turn about the vertical that faces the direction
  static std::uint32_t SumCrowdingCost(const Collisions& collisions, bool* movingNeighbour); // the cost of a neighbour list
  static bool IsMovingChainPlaying(ZGraphObjectBase* object); // the object's current chain is a moving one

  // Members, in order after the processor's.
  ZPythonObject PyObject;
  std::vector<ZCommandAnimation> CommandAnimations_v;
  float NearAttackDistance = 1.0f;
  float FarAttackDistance = -1.0f;
  std::map<int, int> Passability;
  float WaitTime = 0.0f;
  BYTE Blocked_b = 0;
  float FlyingHeight = 0.0f;
  float MaxSlope = 0.785397f;
  float ContinueSearchTime = 0.07f;
  float NewSearchTime = 0.07f;
  ZGraphObjectBase* GraphObject_p = nullptr; // one reference
  ZMapNode* CurrentNode_p = nullptr;
  ZPathFinder PathFinder;
  float VisibilityRange = 10.0f;
  std::int32_t ObjectType = 1;
  std::int32_t VisibilityType = 1;
  ZVector3 FreePoint{NoFreePoint, NoFreePoint, NoFreePoint};

private:
  BYTE ShutDown_b = 0; // Shutdown has run: the destructor leaves it out
  BYTE NodeLost_b = 0;  // the node the unit stood on went with its map: the next search starts from the node under the unit
  struct Bound {};
  ZMentalityGameObject(Bound, ZGraphObjectBase* object);
  void Trace(const char* text);                  // the own name and the text, while notifications are on
  void PostTargetEvent(std::int32_t type, float value = 0.0f); // an event about a copy of the target
  float DistanceTo(const ZVector3& point);       // horizontal distance, less both cylinders for a unit target
  std::int32_t RunPathFinder(const ZPathFinderParam& param); // the finder's search; no map: PF_NOT_FOUND

  // Vision (ZMentalityVision.cpp).
  static bool HasLocalCharacter();               // the first network client exists and has chosen a character
  bool CountsSeenBy(const ZGraphObjectBase* object, std::int32_t localGroup) const; // seeing the object moves its seen-by counter
  void ReleaseVisibleObjects();                  // every object of the set let go, with the counters this unit raised
  void SetSeenCounted(ZGraphObjectBase* object, bool counted); // raises or lowers the object's counter once, as it changes
  void DropSeenCounts();                         // every counter this unit raised lowered again
  // The objects whose seen-by counter this unit raised, one reference each: a
  // unit lowers exactly what it raised, whichever side is the player's by then.
  std::vector<ZGraphObjectBase*> CountedObjects_vp;
};
