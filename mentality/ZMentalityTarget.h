// What a unit aims at: nothing, a point, a graph object or another unit, with
// the position it had when it was set and the cached distance to it. A record
// holds one counted reference on its graph object and on its unit, whether it
// is a processor's own target or a copy inside a queued event, so no record
// ever points at an object that is gone.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZVector3.h"
#include "mentality/ZResourceHold.h"
#include "platform/WhTypes.h"

#include <cstdint>

class ZGraphObjectBase;
class ZMentalityCommandProcessor;

enum : std::int32_t {
  NONE_TARGET = 0,
  POINT_TARGET = 1,
  GO_TARGET = 2, // a graph object
  MO_TARGET = 3, // a unit
};

struct ZMentalityTarget {
  static constexpr float UnmeasuredDistance = 10000.0f; // the distance of a target not yet measured

  std::int32_t Flag = NONE_TARGET;
  ZVector3 Point;                                          // for units and graph objects: where they were when set
  ZResourceHold<ZGraphObjectBase> GraphObject_p;
  ZResourceHold<ZMentalityCommandProcessor> MentalityObject_p;
  BYTE DistanceStale_b = 1;                                // the cached distance must be measured again
  float Distance = UnmeasuredDistance;

  ZPythonObject ToScriptList() const;                      // [Flag, graph object's script object or None, unit's or None, [x, y, z]]
  bool IsSameAs(const ZMentalityTarget& other) const;      // the same kind aiming at the same unit, graph object or exact point
  static ZVector3 WorldPosition(ZGraphObjectBase* object); // the translation of the object's world matrix
};
