// One entry of a unit's event queue: what happened (or which order came), the
// target it is about, the poster's measure and the game time it was posted at.
#pragma once

#include "core/ZPythonObject.h"
#include "mentality/ZMentalityTarget.h"
#include "platform/WhTypes.h"

#include <cstdint>

enum : std::int32_t {
  EVENT_INVALIDATED = -1,  // its target unit was dropped while it waited
  TARGET_SELECTED = 0,
  TARGET_REACHED = 1,
  TARGET_MOVED = 2,
  TARGET_LOST = 3,
  NEAR_ATTACK_DISTANCE = 4,
  ORDER_EVENT = 5,
  ANY_EVENT = 6,           // a reaction kind only: answers every event
};

struct ZMentalityEvent {
  BYTE Handled_b = 0;             // a handled event is dropped by the command step
  std::int32_t Type = ORDER_EVENT;
  std::int32_t Mask = 0;          // the order mask of an ORDER_EVENT
  ZPythonObject Object;           // the order's script value, None otherwise
  ZMentalityTarget NewTarget;     // the target the event is about; empty for orders
  float Value = 0.0f;             // a measure given by the poster
  float Time = 0.0f;              // game time in seconds when posted
};
