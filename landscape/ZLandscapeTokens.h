// Reading the arguments of schema and name-table entries: one token each, with
// the text-to-number rules of the schema files (the leading number of the token;
// a token that is no number gives 0).
#pragma once

#include "core/ZString.h"
#include "core/feParser.h"

#include <cstdint>

namespace ZLandscapeTokens {

constexpr float MaxTruncatedValue = 100000.0f; // bound of the floats the build turns into integers

ZString ReadWord(feParser& parser);          // the next token's text
std::int32_t ReadInt(feParser& parser);      // the next token as an integer, clamped to 32 bits
float ReadFloat(feParser& parser);           // the next token as a single-precision float (beyond its range: infinite)
float ReadBoundedFloat(feParser& parser);    // ReadFloat, an expression error unless finite and within MaxTruncatedValue of 0
void ReadFloats(feParser& parser, float* out, int count); // count floats in order
std::int32_t ToInt32(float value);           // truncation toward zero; 0 for a value that is no number or beyond 32 bits

// Runs the entries of a block: the tokenizer stands on the block's word; entry is called with each
// keyword and reads its arguments. The block's closing "}" ends it.
template <typename Entry>
void ReadBlock(feParser& parser, Entry entry) {
  parser.Expect("{");
  parser.NextToken();
  while (!(parser.GetToken() == "}")) {
    const ZString key = parser.GetToken();
    entry(key);
    parser.NextToken();
  }
}

} // namespace ZLandscapeTokens
