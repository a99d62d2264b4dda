// One particle of a spray: where it was and is, how it moves, its colour, spin,
// lifetime and texture frame, and whether the camera saw it.
#pragma once

#include "core/ZVector3.h"

#include <cstdint>

struct ZSprayParticle {
  ZVector3 PrevPosition; // world position at the start of the current step
  ZVector3 Position;     // current world position
  ZVector3 Velocity;     // world units per second
  std::uint32_t Color;   // packed 0xAABBGGRR
  float Rotation;        // spin angle in radians, kept within one turn either way
  float TTL;             // lifetime in seconds
  float Remaining;       // seconds left to live
  std::int32_t Frame;    // texture frame chosen at birth
  bool Visible_b;        // inside the camera frustum at the last Update
  float Age;             // (TTL - Remaining) / TTL, clamped to 0..1
};
