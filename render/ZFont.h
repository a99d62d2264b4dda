// The engine's bitmap font: a named, reference-counted resource mapping each of
// the 256 byte values to a rectangle of one glyph sheet (the first texture of
// its material's first pass) and drawing text as one textured quad per glyph
// through the render back end, in the current screen space (y grows downwards).
//
// Fonts are described by ".fdf" files under "Data\Fonts\" (ZFontDescription).
// Drawn text may carry colour and reference codes (ZTextCode), and laid-out text
// line prefixes written by FormatText, which stand only at a line's start:
//   0x80 b1 b2   the line moves right by (b1 - 32) + (b2 - 32) units
//   0x7f b1 b2   every space of the line advances by (b1 - 32) + (b2 - 32)
// A text holding 0x7f or 0x80 anywhere counts as laid out. In text given to
// FormatText, ^L, ^C, ^R and ^W switch the alignment of the lines that follow.
//
// Fonts are shared, never copied: Clone hands out the same font.
#pragma once

#include "core/ZResource.h"
#include "render/ZFontGlyph.h"

#include <cstddef>
#include <cstdint>

class ZFontDescription;
class ZFontGlyphSink;
class ZMaterial;
class ZTextRefTarget;
class ZTexture;

// The text colour table of the user interface: 32 packed colours 0xAABBGGRR
// (red in the low byte), all zero until the game manager fills it from the
// script module "ui". Palette codes of drawn text index it.
extern std::uint32_t UITextPalette[32];

enum ZFontAlignment {
  ZFontAlign_Left = 0,
  ZFontAlign_Center = 1,
  ZFontAlign_Right = 2,
  ZFontAlign_Justify = 3,
};

class ZFont : public ZResource {
public:
  static constexpr int NumGlyphs = 256;
  static constexpr std::size_t MaxFileSize = 4u << 20; // largest ".fdf" file read
  static constexpr int MinPrefixValue = -31;           // smallest line offset or space advance a prefix holds
  static constexpr int MaxPrefixValue = 446;           // largest one

  ZFont(); // empty: line height -1, colour 0xffffffff, no material, all glyphs zero, not loaded

  // Virtual operations, in the resource interface's order.
  ZPythonObject GetPyObject() override; // the Font script object, made on first use (it holds one reference)
  ~ZFont() override;                    // releases the material
  ZResource* Clone() override;          // one more reference; the same font
  int GetClassId() const override;      // ZGraphObjClassId_Font
  ZString GetName() const override;     // the font name read from the file

  static ZResource* Create(std::uint32_t extra); // the resource table's creator of the kind "font": a new empty font

  void LoadByName(const char* name);    // Load("Data\Fonts\" + name + ".fdf"); marks the font loaded whatever the result
  bool Load(const char* path);          // reads a font description and loads its material; false (reported on the debugger output) when refused
  bool Apply(const ZFontDescription& description); // takes the names, line height and glyphs, then loads the material; false without a material (a material without a glyph sheet loads a font that draws nothing)
  void SetColor(std::uint32_t colour) { Color = colour; } // the default text colour

  int GetTextWidth(const char* text, int spacing) const; // width of the text's first line: the sum of (glyph width + spacing) over its bytes, minus one spacing
  ZString FormatText(int width, int spacing, const char* text, int alignment) const; // word-wraps the text to the width and writes the line prefixes; laid-out text, width 0 or empty text come back unchanged

  void DrawTextA(float x, float y, float width, float unused, const char* text, int spacing, int lineSpacing,
                 int alignment, int maxLines, ZTextRefTarget* target); // draws the lines with (x, y) the top-left corner; maxLines <= 0 draws all; target may be null
  void DrawLine(float x, float y, const char* line, int spacing); // draws one line (up to its end or '\n') in the font's colour, without a target
  bool NormalizeGlyphs();               // turns the glyph rectangles into texture coordinates once; false (nothing changed) without a usable glyph sheet
  ZTexture* GetGlyphSheet() const;      // the first texture of the material's first pass, or null

  // The layout behind DrawTextA, without GL: the same lines, glyph quads and
  // target calls, delivered to the sink.
  void LayoutText(float x, float y, float width, const char* text, int spacing, int lineSpacing, int alignment,
                  int maxLines, ZTextRefTarget* target, ZFontGlyphSink& sink);

  static void EncodePrefixValue(int value, unsigned char out[2]); // clamps to MinPrefixValue..MaxPrefixValue and writes the two prefix bytes
  static int DecodePrefixValue(unsigned char b1, unsigned char b2) { return (b1 - 32) + (b2 - 32); } // the value two prefix bytes hold

  // Fields.
  ZString FontName;
  std::int32_t LineHeight;
  ZMaterial* Material_p;   // one reference, or null
  ZString MaterialName;
  std::uint32_t Color;     // 0xAABBGGRR
  bool Normalized_b;
  ZFontGlyph Glyphs[NumGlyphs];
  bool Loaded_b;

  // Drawing state, valid only during one DrawTextA.
  ZTextRefTarget* RefTarget_p;
  std::uint32_t CurrentColor;
  float GlyphX;
  float GlyphY;
  float GlyphBottom;

private:
  void WalkText(float x, float y, float width, const char* text, std::size_t length, int spacing, int lineSpacing,
                int alignment, int maxLines, ZFontGlyphSink& sink); // splits into lines and places each
  void WalkLine(float x, float y, const char* line, std::size_t length, int spacing, ZFontGlyphSink& sink); // one line's glyphs, codes and target calls
  std::int64_t MeasureLine(const char* text, std::size_t length, int spacing) const; // GetTextWidth of the first line of a counted text
};
