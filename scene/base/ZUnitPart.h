// The unit part a mesh carries and its scene steps, picks and places: the
// behaviour engine of a unit or a group (built after the scene) implements it.
// The scene reaches units only through these operations and the plain members
// below, so it needs none of the unit code to build or link.
#pragma once

#include "core/ZResource.h"
#include "platform/WhTypes.h"

#include <cstdint>

class ZGraphObjectBase;
class ZMessageDispatcher;
class ZScene;

class ZUnitPart : public ZResource {
public:
  virtual void Shutdown() = 0;                           // targets dropped, group left, behaviour cleared, script holders emptied
  virtual void UpdateBehaviourState() = 0;               // a unit's step each frame with game time
  virtual ZGraphObjectBase* GetGraphObject() const = 0;  // the unit body's mesh, or null
  virtual void ProcessCommands() = 0;                    // a group's step each frame with game time
  virtual std::int32_t GetObjectType() const = 0;        // the unit body's object-type bits; 0 for other parts
  virtual void DrawDebugPath() = 0;                      // the unit's path, search and target as world-space lines
  virtual void LeaveNodesMap() = 0;                      // the scene's nodes map is about to be rebuilt, replaced or deleted: drop every node held
  virtual bool IsBound() const = 0;                      // its mesh already has an animator, or it has a script character

  ZMessageDispatcher* Dispatcher_p = nullptr;            // the part's own dispatcher, made on first use; owned by the implementation
  BYTE RefreshTargetDistance_b = 1;                      // the unit moved: distances to measure again (set by root motion, cleared by the mesh update)
  ZScene* Scene_p = nullptr;                             // the scene that lists it, or null
};
