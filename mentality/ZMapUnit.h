// What the nodes map asks of a unit while it places the unit or picks a node
// for it: its graph object, its object type, the passability class it gives to
// a surface type, its current node, the height it flies at, and whether it can
// stand at a node (the path finder's position analysis, run on a finder of the
// unit's own for one map). The unit body implements it; tests fill it with
// fake units.
#pragma once

#include <cstdint>

class ZGraphObjectBase;
class ZMap;
class ZMapNode;

class ZMapUnit {
public:
  // Passability classes a unit gives to surface types.
  enum { Class_Blocked = 0, Class_Walkable = 1, Class_PassThrough = 2 };

  virtual ~ZMapUnit() = default;

  virtual ZGraphObjectBase* GetGraphObject() const = 0;   // the unit's mesh, null without one
  virtual std::int32_t GetObjectType() const = 0;         // the unit's object-type bits
  virtual int GetPassability(int surfaceType) = 0;        // the unit's class for a surface type (an unknown type counts 0)
  virtual void SetCurrentNode(ZMapNode* node) = 0;        // the node the unit stands on (null: none)
  virtual ZMapNode* GetCurrentNode() const = 0;           // that node, or null
  virtual float GetFlyingHeight() const = 0;              // height kept above the ground
  virtual ZMapNode* AnalizePosition(ZMap* map, ZMapNode* node, float* height,
                                    bool collision) = 0;  // the node of that stack the unit can stand on at the node, null when none; height in and out
};
