// How a behaviour state answers one kind of event: the event type (or every
// event), the target kind or order it asks for with an optional script test,
// and what it does (flag word), with the state to switch to and the script
// values its flags name.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"

#include <cstdint>

enum : std::int32_t {
  REACTION_DROP_TARGET = 0x8,      // SetTarget with an empty target
  REACTION_PUSH_STATE = 0x10,      // push the state named by dict key 16
  REACTION_CALL = 0x20,            // call dict key 32 with the event's object
  REACTION_PASS_DOWN = 0x2000,     // offer the event to the state below and keep it queued while not handled
  REACTION_NOTIFY = 0x8000,        // dict key 32768: a callable or a text for the debugger output, while notifications are on
  REACTION_FORWARD = 0x10000,      // a group hands the event to its members
  REACTION_END_STATE = 0x40000,    // pop the current state
};

struct ZEventReaction {
  static constexpr float DefaultRangeMin = -10000.0f;
  static constexpr float DefaultRangeMax = 10000.0f;

  std::int32_t Kind = 0;           // the event type answered (0 to 5), or ANY_EVENT
  std::int32_t TargetFlag = 0;     // kinds 0 to 4: the Flag the event's target must have
  ZPythonObject Filter;            // kinds 0 to 4: optional test of the event's target
  std::int32_t OrderMask = 0;      // kind 5: the order mask answered
  ZPythonObject OrderObject;       // kind 5: None, a callable or a value
  std::int32_t Flags = 0;          // what the reaction does
  ZString StateName;               // flag 0x10
  ZPythonObject Notify;            // flag 0x8000
  ZPythonObject Callable;          // flag 0x20
  float RangeMin = DefaultRangeMin; // kinds 1 and 2
  float RangeMax = DefaultRangeMax;

  bool HasDefaultRange() const { return RangeMin == DefaultRangeMin && RangeMax == DefaultRangeMax; }
};
