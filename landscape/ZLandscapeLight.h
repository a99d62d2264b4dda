// A light that bakes the lighting of a generated map: an omni (point), spot or
// directional light read from one block of a schema's "lights" section.
#pragma once

#include "core/ZString.h"

#include <cstdint>

class feParser;

enum ZLandscapeLightType {
  ZLandscapeLight_Omni = 0,
  ZLandscapeLight_Spot = 1,
  ZLandscapeLight_Direct = 2,
};

class ZLandscapeLight {
public:
  ZLandscapeLight() = default; // white omni light at the origin, range 100000, attenuation (1, 0, 0), falloff 1

  // Reads one light block; the tokenizer stands on the word "light" and is left on the closing "}".
  // An unknown keyword or type word is an expression error; the end of the data inside the block is
  // reported as an unexpected end and thrown on.
  void Parse(feParser& parser);

  static constexpr float InfiniteRange = 100000.0f;

  ZString name;
  std::int32_t type = ZLandscapeLight_Omni;
  float color[3] = {1.0f, 1.0f, 1.0f};
  float pos[3] = {0.0f, 0.0f, 0.0f};
  float dir[3] = {0.0f, 0.0f, 0.0f};   // unit length once given (a zero direction stays zero)
  float range = InfiniteRange;
  float atten[3] = {1.0f, 0.0f, 0.0f};
  float theta = 0.0f;                   // inner cone angle, radians
  float phi = 0.0f;                     // outer cone angle, radians
  float falloff = 1.0f;
};
