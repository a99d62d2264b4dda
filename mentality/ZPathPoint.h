// One point of a unit's path: a nodes-map node with the height to keep there
// and, for the first point of a fresh path only, the unit's place inside the
// node's cell. The search's crowding penalty and step count ride along for the
// debug drawing.
#pragma once

class ZMapNode;

struct ZPathPoint {
  float XOffset = 0.0f;   // added to the node's world x
  float Height = 0.0f;    // world height to keep at this point
  float ZOffset = 0.0f;   // added to the node's world z
  float Collision = 0.0f; // the search node's crowding penalty
  float Steps = 0.0f;     // the search node's step count
  ZMapNode* Node_p = nullptr;

  void GetWorldXZ(float& x, float& z) const; // the node's cell corner plus the offsets (the offsets alone without a node)
};
