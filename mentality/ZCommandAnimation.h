// One command-animation record of a unit: what the unit's animation player
// does when a command holding every bit of the mask happens (flags: 2 replace
// or pop, 4 only this or stop all, 1 alone set, 0x10 push, 8 call the value).
#pragma once

#include "core/ZPythonObject.h"

#include <cstdint>

struct ZCommandAnimation {
  enum : std::int32_t { Flag_Animation = 0x1, Flag_Replace = 0x2, Flag_Only = 0x4, Flag_Call = 0x8, Flag_Push = 0x10 };

  std::int32_t CommandMask = 0;
  std::int32_t Flags = 0;
  std::int32_t AnimationId = 0;
  ZPythonObject Value; // called by flag 8; None when not given
};
