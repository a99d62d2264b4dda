// What the quadtree's ray and vertical walks hand their visitor: a node (no
// object) or an object filed in it, with the ray: in world space for a node,
// carried into the object's local space for an object.
#pragma once

#include "core/ZVector3.h"

class ZGraphObjectBase;
class ZQuadTreeNode;

struct ZQuadTreeRayVisit {
  ZQuadTreeNode* Node_p;
  ZGraphObjectBase* Object_p;
  ZVector3 Origin;
  ZVector3 Direction;
};
using ZQuadTreeRayVisitor = bool (*)(const ZQuadTreeRayVisit& visit, void* context); // false stops the walk
