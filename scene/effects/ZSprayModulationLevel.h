// One colour key of a spray's particles over their lifetime: the colour a
// particle has from its normalised age Start for Duration.
#pragma once

#include <cstdint>

struct ZSprayModulationLevel {
  float Start;         // normalised age where the level starts
  float Duration;      // its length in normalised age
  float End;           // Start + Duration
  std::uint32_t Color; // packed 0xAABBGGRR
};
