// A request to a unit's path finder: what to search (flags), for which unit, on
// which nodes map, towards which point (and the graph object there, if any),
// from which node, for how long, and at which height to end.
#pragma once

#include "core/ZVector3.h"

#include <cstdint>

class ZGraphObjectBase;
class ZMap;
class ZMapNode;
class ZMentalityGameObject;

enum : std::int32_t {
  PFF_FOOTPRINT = 0x1,       // every cell under the unit's radius must hold a standable node
  PFF_HEIGHT_STEP = 0x2,     // the height difference between cells is limited (not for flyers)
  PFF_COLLISION = 0x4,       // crowding costs count on every cell
  PFF_NEAR_COLLISION = 0x8,  // crowding costs count only near the start cell
  PFF_STRAIGHTEN = 0x10,     // reserved: path straightening, not acted on
  PFF_SMOOTH_HEIGHT = 0x20,  // height smoothing of the path (flyers only)
  PFF_RESET_PATH = 0x40,     // the path is cleared before the search
  PFF_RESET_SEARCH = 0x80,   // the search starts anew
};

enum : std::int32_t {
  PF_NOT_FOUND = 0,    // no goal node, no open node left, or nothing reached
  PF_FOUND = 1,        // the goal node was reached
  PF_HALF_FOUND = 2,   // the path ends at another node than the goal
  PF_TIME_OUT = 3,     // the budget ran out; the path leads to the last node taken
  PF_UNATTAINABLE = 4, // moving away from a goal the unit cannot stand on, or ending farther than before
};

// The point a request aims at, with the graph object standing there (null for
// a plain point).
struct ZPathTarget {
  ZVector3 Point;
  ZGraphObjectBase* GraphObject_p = nullptr;
};

struct ZPathFinderParam {
  std::int32_t Flags = 0;
  ZMentalityGameObject* Object = nullptr;
  ZMap* Map = nullptr;
  const ZPathTarget* Point_To = nullptr;
  ZMapNode* StartNode_p = nullptr; // null: the unit's current node
  float Budget = 0.0f;             // seconds of search in this call
  float Height = 0.0f;             // height kept at the reached node; 0: the unit's flying height
};
