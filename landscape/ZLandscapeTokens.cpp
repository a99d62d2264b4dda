/*
 * Turns the parser's next tokens into words and numbers, bringing each value into the range of its
 * type so that no cast is undefined.
 */
#include "landscape/ZLandscapeTokens.h"

#include "core/feParser.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace ZLandscapeTokens {

ZString ReadWord(feParser& parser) {
  parser.NextToken();
  return parser.GetToken();
}

std::int32_t ReadInt(feParser& parser) {
  const ZString token = ReadWord(parser);
  const long long value = std::strtoll(token.c_str(), nullptr, 10);
  // strtoll itself saturates at 64 bits, so a longer number still ends at the right limit.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

float ReadFloat(feParser& parser) {
  const ZString token = ReadWord(parser);
  const double value = std::strtod(token.c_str(), nullptr);
  // Narrowing a double beyond the float range is undefined; it saturates to infinity here.
  if (value > FLT_MAX) return INFINITY;
  if (value < -FLT_MAX) return -INFINITY;
  return static_cast<float>(value);
}

float ReadBoundedFloat(feParser& parser) {
  const float value = ReadFloat(parser);
  // Negated so that NaN, which fails the comparison, is refused as well.
  if (!(std::fabs(value) <= MaxTruncatedValue)) parser.RaiseExpressionError();
  return value;
}

void ReadFloats(feParser& parser, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = ReadFloat(parser);
}

std::int32_t ToInt32(float value) {
  // The bound is 2 to the power 31; NaN fails the comparison too and gives 0.
  if (!(std::fabs(value) < 2147483648.0f)) return 0;
  return static_cast<std::int32_t>(value);
}

} // namespace ZLandscapeTokens
