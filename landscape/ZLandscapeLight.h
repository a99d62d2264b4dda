// A light that bakes the lighting of a generated map: an omni (point), spot or
// directional light read from one block of a schema's "lights" section.
#pragma once

#include "core/ZString.h"
#include "core/ZVector3.h"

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

  // Adds the light's contribution at the point with the (unit) normal to color (x red, y green, z blue).
  // A type other than omni, spot or direct prints "invalid light type ('<name>')" and throws that text.
  void Illuminate(const ZVector3& point, const ZVector3& normal, ZVector3& color) const;
  void IlluminateOmni(const ZVector3& point, const ZVector3& normal, ZVector3& color) const;
  void IlluminateSpot(const ZVector3& point, const ZVector3& normal, ZVector3& color) const;   // equal cone cosines: full light inside the cone
  void IlluminateDirect(const ZVector3& point, const ZVector3& normal, ZVector3& color) const;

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

private:
  // The distance test and attenuation of omni and spot lights: false when the point is out of range;
  // else the attenuation and the unit vector from the point toward the light.
  bool Reach(const ZVector3& point, float& attenuation, ZVector3& toLight) const;
  ZVector3 Color() const { return ZVector3(color[0], color[1], color[2]); }
};
