// The contents of a font description (".fdf") file, parsed from its bytes
// without GL. The text is a stream of white-space separated fields:
//   name  line-height  material          (first line)
//   token u v width                      (any number of glyph lines)
// A glyph token's first byte is the glyph, unless it is '%': then the decimal
// number after it is the byte value ("%32" the space, "%" alone byte 0). Values
// outside 0 to 255 are ignored; a later line for a byte replaces an earlier one.
//
// What decides sizes is bounded: names at most 999 bytes, glyph tokens at most
// 199, the line height and glyph widths within MaxPixels. Glyph positions on the
// sheet are any finite number (negative ones included). A field that does not parse
// or is out of bounds refuses the whole file with an error code and the number
// of the line it sits on, so a damaged file can never make the reader loop.
#pragma once

#include "render/ZFontGlyph.h"

#include <cstddef>
#include <string>

enum ZFontDescriptionError {
  ZFontDescription_Ok = 0,
  ZFontDescription_NoHeader,         // the first line does not hold name, line height and material
  ZFontDescription_NameTooLong,      // the font or material name is longer than MaxNameLength
  ZFontDescription_BadLineHeight,    // the line height is not a number from 1 to MaxPixels
  ZFontDescription_TruncatedGlyph,   // the last glyph line ends before its four fields
  ZFontDescription_TokenTooLong,     // a glyph token is longer than MaxTokenLength
  ZFontDescription_BadGlyphPosition, // u or v is not a finite number
  ZFontDescription_BadGlyphWidth,    // the width is not a number from 0 to MaxPixels
};

class ZFontDescription {
public:
  static constexpr std::size_t MaxNameLength = 999;  // longest font or material name
  static constexpr std::size_t MaxTokenLength = 199; // longest glyph token
  static constexpr int MaxPixels = 16384;            // largest line height or width (the largest texture side)
  static constexpr int NumGlyphs = 256;

  ZFontDescription();                                // empty: no names, line height -1, all glyphs zero, error Ok

  bool Parse(const char* data, std::size_t size);    // reads a whole file's bytes; false with Error and ErrorLine set when refused (the fields are then unspecified)
  static const char* ErrorText(int error);           // a short description of an error code

  std::string FontName;
  int LineHeight;
  std::string MaterialName;
  ZFontGlyph Glyphs[NumGlyphs];                      // Left, Top and Width as read; Right and Bottom 0
  int Error;                                         // ZFontDescriptionError of the last Parse
  int ErrorLine;                                     // 1-based line of the refused field, 0 when none
};
