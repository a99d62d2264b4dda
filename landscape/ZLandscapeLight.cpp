/*
 * Fills a light from the keywords of its block and adds its diffuse light to a colour the caller
 * owns, so the contributions of several lights sum up. Parse comes first and overwrites only the
 * fields whose keywords appear; the others keep their values. Illuminate then picks the formula by
 * type. Omni and spot lights both go through Reach for the range test, the attenuation and the
 * direction to the light, while a directional light uses only its direction and colour.
 */
#include "landscape/ZLandscapeLight.h"

#include "core/feParser.h"
#include "landscape/ZLandscapeTokens.h"

#include <cmath>
#include <cstdio>

using namespace ZLandscapeTokens;

namespace {

// Divides the direction by its length; a zero direction has none and stays (0, 0, 0).
void NormalizeDirection(float* d) {
  // For example, (0, -3, 4) has length 5 and becomes (0, -0.6, 0.8).
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length > 0.0f)) return;
  for (int i = 0; i < 3; ++i) d[i] /= length;
}

} // namespace

void ZLandscapeLight::Parse(feParser& parser) {
  try {
    ReadBlock(parser, [&](const ZString& key) {
      if (key == "name") {
        name = ReadWord(parser);
      } else if (key == "type") {
        const ZString word = ReadWord(parser);
        if (word == "omni") type = ZLandscapeLight_Omni;
        else if (word == "spot") type = ZLandscapeLight_Spot;
        else if (word == "dir" || word == "direct") type = ZLandscapeLight_Direct;
        else parser.RaiseExpressionError();
      } else if (key == "color") {
        ReadFloats(parser, color, 3);
      } else if (key == "pos" || key == "position") {
        ReadFloats(parser, pos, 3);
      } else if (key == "dir" || key == "direction") {
        ReadFloats(parser, dir, 3);
        NormalizeDirection(dir);
      } else if (key == "range") {
        parser.NextToken();
        if (parser.GetToken() == "infinite") {
          range = InfiniteRange;
        } else {
          // The token was read only to look for the word "infinite"; it is pushed back so that
          // ReadFloat can read it as the number.
          parser.PushBack();
          range = ReadFloat(parser);
        }
      } else if (key == "castshadows") {
        // accepted, lights cast no shadows here
      } else if (key == "atten") {
        ReadFloats(parser, atten, 3);
      } else if (key == "theta") {
        theta = ReadFloat(parser);
      } else if (key == "phi") {
        phi = ReadFloat(parser);
      } else if (key == "falloff") {
        falloff = ReadFloat(parser);
      } else if (key == "multiplier") {
        // The value still has to be consumed, or the number would be taken for the next keyword.
        ReadFloat(parser); // accepted and ignored
      } else {
        parser.RaiseExpressionError();
      }
    });
  } catch (const feParserError& e) {
    if (e.Code == feParserError_EndOfData) parser.ReportUnexpectedEnd();
    throw;
  }
}

void ZLandscapeLight::Illuminate(const ZVector3& point, const ZVector3& normal, ZVector3& color) const {
  switch (type) {
  case ZLandscapeLight_Omni: IlluminateOmni(point, normal, color); return;
  case ZLandscapeLight_Spot: IlluminateSpot(point, normal, color); return;
  case ZLandscapeLight_Direct: IlluminateDirect(point, normal, color); return;
  default: break;
  }
  // Each valid type has returned above. The type is a plain integer, so another value can get
  // here; the ZString itself is thrown, and a handler must catch that type.
  ZString text;
  text.printf("invalid light type ('%s')\n", name.c_str());
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  throw text;
}

bool ZLandscapeLight::Reach(const ZVector3& point, float& attenuation, ZVector3& toLight) const {
  const ZVector3 l = ZVector3(pos[0], pos[1], pos[2]) - point;
  const float d = std::sqrt(l.Dot(l));
  if (d > range) return false;
  // A point exactly at the range still counts. With atten (1, 0.5, 0) and a distance of 2 the
  // result is 1 / (1 + 1) = 0.5; the default (1, 0, 0) gives 1 at any distance.
  attenuation = 1.0f / (atten[0] + atten[1] * d + atten[2] * d * d);
  toLight = l / d; // FLT_MAX in every component at the light itself
  return true;
}

void ZLandscapeLight::IlluminateOmni(const ZVector3& point, const ZVector3& normal, ZVector3& out) const {
  float attenuation = 0.0f;
  ZVector3 toLight;
  if (!Reach(point, attenuation, toLight)) return;
  const float k = normal.Dot(toLight);
  if (!(k > 0.0f)) return;
  out += Color() * (k * attenuation);
}

void ZLandscapeLight::IlluminateSpot(const ZVector3& point, const ZVector3& normal, ZVector3& out) const {
  float attenuation = 0.0f;
  ZVector3 toLight;
  if (!Reach(point, attenuation, toLight)) return;
  const float c = toLight.Dot(ZVector3(dir[0], dir[1], dir[2]));
  const float cosPhi = std::cos(phi);
  if (c < cosPhi) return;
  const float cosTheta = std::cos(theta);
  // The cone factor is not limited to 1: nearer the axis than theta a point gets more than the full colour.
  const float s = cosTheta == cosPhi ? 1.0f : std::pow((c - cosPhi) / (cosTheta - cosPhi), falloff);
  const float k = normal.Dot(toLight);
  if (!(k > 0.0f)) return;
  out += Color() * (k * attenuation * s);
}

void ZLandscapeLight::IlluminateDirect(const ZVector3&, const ZVector3& normal, ZVector3& out) const {
  // The direction is the way the light travels, so it is negated to compare with the normal: (0,
  // -1, 0) onto a normal of (0, 1, 0) gives the full 1. A zero direction adds nothing.
  const float k = -ZVector3(dir[0], dir[1], dir[2]).Dot(normal);
  if (k < 0.0f) return;
  out += Color() * k;
}
