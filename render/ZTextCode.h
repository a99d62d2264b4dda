// The codes that colour drawn text and mark its references (clickable spans).
// A code starts with '^'; n and id are runs of at most 24 decimal digits, and a
// ':' directly after a number belongs to it, so that text starting with a digit
// can follow a code:
//   ^OO       the span colour returns to the font's colour
//   ^On       the span colour becomes palette entry n (n of 32 or more: entry 0)
//   ^Fn,id    a reference span with that id begins, coloured with palette entry n
//   ^FF       the open reference span ends
// A number too large for a 32-bit int would have indexed outside the palette:
// such a code is still consumed but has no effect (Ignored_b).
#pragma once

#include <cstddef>
#include <cstdint>

enum ZTextCodeKind {
  ZTextCode_ColorReset = 0, // ^OO
  ZTextCode_Color = 1,      // ^On
  ZTextCode_RefBegin = 2,   // ^Fn,id
  ZTextCode_RefEnd = 3,     // ^FF
};

class ZTextCode {
public:
  static constexpr int PaletteSize = 32;  // entries of the text palette
  static constexpr int MaxDigits = 24;    // longest number of a code

  static bool Parse(const char* text, std::size_t length, std::size_t pos,
                    ZTextCode& code); // true when a whole code starts at text[pos] (a '^'); fills code

  int Kind = ZTextCode_ColorReset;
  int PaletteIndex = 0;   // 0 to 31 for ^On and ^Fn,id
  std::int32_t RefId = 0; // the id of ^Fn,id (saturated at the largest int)
  bool Ignored_b = false; // the palette number does not fit an int: the code does nothing
  std::size_t Length = 0; // bytes the code takes, from the '^' on
};
