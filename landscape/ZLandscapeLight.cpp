#include "landscape/ZLandscapeLight.h"

#include "core/feParser.h"
#include "landscape/ZLandscapeTokens.h"

#include <cmath>

using namespace ZLandscapeTokens;

namespace {

// Divides the direction by its length; a zero direction has none and stays (0, 0, 0).
void NormalizeDirection(float* d) {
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
