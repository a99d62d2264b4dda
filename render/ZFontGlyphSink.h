// Where a font's text layout puts what it produces: one call when a line
// begins, then one quad of four vertices per glyph, in drawing order. The font
// draws through a sink that streams the quads to the back end; tests capture
// them.
#pragma once

struct ZVertex;

class ZFontGlyphSink {
public:
  virtual void BeginLine() = 0;                   // a line is about to be drawn
  virtual void Quad(const ZVertex vertices[4]) = 0; // one glyph: bottom-left, bottom-right, top-right, top-left

protected:
  virtual ~ZFontGlyphSink() = default;
};
