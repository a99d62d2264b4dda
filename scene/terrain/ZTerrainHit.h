// One terrain triangle a ray meets, as a node's terrain ray test reports it.
#pragma once

#include "core/ZVector3.h"

class ZMaterial;
class ZQuadTreeNode;

struct ZTerrainHit {
  ZQuadTreeNode* Node_p;
  ZVector3 Point;
  ZMaterial* Material_p; // the batch's, not held; may be null
  float DistanceSqr;     // from the ray's origin
  int Triangle;          // the batch's first index / 3 + the triangle's place in the batch
};
using ZTerrainHitCallback = bool (*)(const ZTerrainHit& hit, void* context); // false stops the test
