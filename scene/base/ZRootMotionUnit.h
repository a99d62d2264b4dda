// What a skeleton's root motion asks of the unit whose mesh it moves: the path
// the unit walks, one step along it, the node the unit stands on and how high it
// flies over it. The unit body (built after this folder) implements it beside
// its command-processor part; the root bone finds it by a cast of the mesh's
// mentality part, so this folder needs none of the unit code to build.
//
// Nodes are the nodes map's and paths the unit's: both stay opaque here.
#pragma once

#include "core/ZVector3.h"

class ZGraphObjectBase;
class ZMapNode;
class ZPath;

class ZRootMotionUnit {
public:
  virtual ~ZRootMotionUnit() = default;

  virtual ZPath* GetRootMotionPath() = 0;                 // the path the unit walks now, null without one
  virtual ZMapNode* AdvanceOnPath(ZPath* path, ZGraphObjectBase* mesh,
                                  const ZVector3& step) = 0; // moves the unit along the path by the step (mesh space) from its current node; the node reached, or null
  virtual void SetCurrentNode(ZMapNode* node) = 0;        // the node the unit stands on (null: none)
  virtual ZMapNode* GetCurrentNode() const = 0;           // that node, or null
  virtual void CheckTargetReached() = 0;                  // the unit's target check with no node
  virtual float GetFlyingHeight() const = 0;              // height kept above the ground
  virtual ZMapNode* FindNodeInCell(ZMapNode* node, float x, float z) = 0; // in the node's map: the node at (x, z) that continues it
  virtual float GetNodeHeight(const ZMapNode* node) const = 0; // the node's top (-10000 for none)
};
