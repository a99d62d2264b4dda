#include "render/ZFontDescription.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads fields the way the C library's scanf conversions split them, with a
// bound on every one.
class FieldReader {
public:
  FieldReader(const char* data, std::size_t size) : Data_p(data), Size(size), Pos(0), Line(1) {}

  int GetLine() const { return Line; }

  bool AtEnd() { // skips white space; true when nothing else is left
    SkipSpace();
    return Pos >= Size;
  }

  // A run of non-space bytes; 0 when none is left, -1 when longer than maxLength
  // (the reader then stands behind the whole run), else 1.
  int ReadWord(std::string& out, std::size_t maxLength) {
    SkipSpace();
    const std::size_t start = Pos;
    while (Pos < Size && !IsSpace(static_cast<unsigned char>(Data_p[Pos])))
      ++Pos;
    if (Pos == start) return 0;
    if (Pos - start > maxLength) return -1;
    out.assign(Data_p + start, Pos - start);
    return 1;
  }

  // An optionally signed decimal integer; false when no digit follows or its
  // value lies outside [low, high] (the digits are consumed either way).
  bool ReadInt(int low, int high, int* value) {
    SkipSpace();
    bool negative = false;
    if (Pos < Size && (Data_p[Pos] == '+' || Data_p[Pos] == '-')) negative = Data_p[Pos++] == '-';
    std::int64_t v = 0;
    bool digits = false;
    const std::int64_t cap = static_cast<std::int64_t>(ZFontDescription::MaxPixels) * 16;
    while (Pos < Size && Data_p[Pos] >= '0' && Data_p[Pos] <= '9') {
      digits = true;
      if (v <= cap) v = v * 10 + (Data_p[Pos] - '0'); // saturates above the largest accepted value
      ++Pos;
    }
    if (!digits) return false;
    if (negative) v = -v;
    if (v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
  }

  // A decimal floating-point number; false when none parses or it is not finite
  // or lies outside [low, high].
  bool ReadFloat(float low, float high, float* value) {
    SkipSpace();
    std::size_t start = Pos;
    if (start < Size && Data_p[start] == '+') ++start; // from_chars takes no plus sign
    float v = 0.0f;
    const auto result = std::from_chars(Data_p + start, Data_p + Size, v, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
      Pos = static_cast<std::size_t>(result.ptr - Data_p);
      return false;
    }
    if (result.ec != std::errc() || result.ptr == Data_p + start) return false;
    Pos = static_cast<std::size_t>(result.ptr - Data_p);
    if (!std::isfinite(v) || v < low || v > high) return false;
    *value = v;
    return true;
  }

private:
  void SkipSpace() {
    while (Pos < Size && IsSpace(static_cast<unsigned char>(Data_p[Pos]))) {
      if (Data_p[Pos] == '\n') ++Line;
      ++Pos;
    }
  }

  const char* Data_p;
  std::size_t Size;
  std::size_t Pos;
  int Line;
};

// The byte value a glyph token names: its first byte, or after '%' the decimal
// number that follows (read like atoi: optional sign, digits, no digits 0);
// -1 for a value outside 0 to 255.
int GlyphValue(const std::string& token) {
  if (token[0] != '%') return static_cast<unsigned char>(token[0]);
  std::size_t i = 1;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  int v = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    v = v * 10 + (token[i] - '0');
    if (v > 255) return -1;
  }
  if (negative && v != 0) return -1;
  return v;
}

} // namespace

ZFontDescription::ZFontDescription() : LineHeight(-1), Error(ZFontDescription_Ok), ErrorLine(0) {}

bool ZFontDescription::Parse(const char* data, std::size_t size) {
  FontName.clear();
  MaterialName.clear();
  LineHeight = -1;
  for (ZFontGlyph& g : Glyphs)
    g = ZFontGlyph();
  Error = ZFontDescription_Ok;
  ErrorLine = 0;

  FieldReader reader(data, size);
  auto fail = [&](int error) {
    Error = error;
    ErrorLine = reader.GetLine();
    return false;
  };

  // First line: name, line height, material.
  int got = reader.ReadWord(FontName, MaxNameLength);
  if (got < 0) return fail(ZFontDescription_NameTooLong);
  if (got == 0) return fail(ZFontDescription_NoHeader);
  if (reader.AtEnd()) return fail(ZFontDescription_NoHeader);
  if (!reader.ReadInt(1, MaxPixels, &LineHeight)) return fail(ZFontDescription_BadLineHeight);
  got = reader.ReadWord(MaterialName, MaxNameLength);
  if (got < 0) return fail(ZFontDescription_NameTooLong);
  if (got == 0) return fail(ZFontDescription_NoHeader);

  // Glyph lines until the end; each one must be whole. A position only places
  // the glyph on its sheet (it may reach past the sheet's edges): any finite
  // value is read.
  const float maxPosition = std::numeric_limits<float>::max();
  std::string token;
  while (!reader.AtEnd()) {
    got = reader.ReadWord(token, MaxTokenLength);
    if (got < 0) return fail(ZFontDescription_TokenTooLong);
    float u = 0.0f, v = 0.0f;
    int width = 0;
    if (reader.AtEnd()) return fail(ZFontDescription_TruncatedGlyph);
    if (!reader.ReadFloat(-maxPosition, maxPosition, &u)) return fail(ZFontDescription_BadGlyphPosition);
    if (reader.AtEnd()) return fail(ZFontDescription_TruncatedGlyph);
    if (!reader.ReadFloat(-maxPosition, maxPosition, &v)) return fail(ZFontDescription_BadGlyphPosition);
    if (reader.AtEnd()) return fail(ZFontDescription_TruncatedGlyph);
    if (!reader.ReadInt(0, MaxPixels, &width)) return fail(ZFontDescription_BadGlyphWidth);

    const int value = GlyphValue(token);
    if (value < 0) continue;
    ZFontGlyph& g = Glyphs[value];
    g.Left = u;
    g.Top = v;
    g.Right = 0.0f;
    g.Bottom = 0.0f;
    g.Width = width;
  }
  return true;
}

const char* ZFontDescription::ErrorText(int error) {
  switch (error) {
  case ZFontDescription_Ok: return "no error";
  case ZFontDescription_NoHeader: return "first line is not name, line height and material";
  case ZFontDescription_NameTooLong: return "name longer than 999 bytes";
  case ZFontDescription_BadLineHeight: return "line height is not a number from 1 to 16384";
  case ZFontDescription_TruncatedGlyph: return "glyph line ends before its four fields";
  case ZFontDescription_TokenTooLong: return "glyph token longer than 199 bytes";
  case ZFontDescription_BadGlyphPosition: return "glyph position is not a finite number";
  case ZFontDescription_BadGlyphWidth: return "glyph width is not a number from 0 to 16384";
  default: return "unknown error";
  }
}
