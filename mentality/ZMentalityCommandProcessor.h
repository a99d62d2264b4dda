// What the scene asks of a unit (a mentality command processor): whether it is
// bound to behaviour, its graph object, its scene, and the per-frame command
// step and behaviour update the scene runs while game time flows. The unit code
// derives its processors and unit bodies from this interface.
#pragma once

#include "core/ZResource.h"

class ZGraphObjectBase;
class ZScene;

class ZMentalityCommandProcessor : public ZResource {
public:
  virtual bool IsBound() const = 0;                    // the graph object carries a behaviour part, or the unit has a script character
  virtual ZGraphObjectBase* GetGraphObject() const = 0; // the unit's graph object, or null
  virtual void Shutdown() = 0;                         // the unit leaves its scene's game
  virtual void ProcessCommands() = 0;                  // the command step of a group processor
  virtual void UpdateBehaviourState() = 0;             // the unit's per-frame behaviour update (its own command step inside)
  virtual int GetClassId() const override { return ZGraphObjClassId_Mentality; }

  ZScene* Scene_p = nullptr; // the scene the unit belongs to, not owned
};
