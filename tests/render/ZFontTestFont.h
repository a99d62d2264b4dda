// A font with fixed glyph metrics for layout tests, with no material or GL:
// every glyph 10 units wide except the space and '.', which are 4; line height
// 12. Glyph c has the texture rectangle (c, c + 1000) to (c + 0.5, c + 1000.5)
// so that quads tell which glyph they show. Also a capturing glyph sink and a
// recording reference target.
#pragma once

#include "render/ZFont.h"
#include "render/ZFontGlyphSink.h"
#include "render/ZTextRefTarget.h"
#include "render/ZVertex.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline ZFont* MakeTestFont() {
  ZFont* font = new ZFont();
  font->LineHeight = 12;
  for (int c = 0; c < ZFont::NumGlyphs; ++c) {
    ZFontGlyph& g = font->Glyphs[c];
    g.Width = (c == ' ' || c == '.') ? 4 : 10;
    g.Left = static_cast<float>(c);
    g.Right = static_cast<float>(c) + 0.5f;
    g.Top = static_cast<float>(c) + 1000.0f;
    g.Bottom = static_cast<float>(c) + 1000.5f;
  }
  font->Normalized_b = true;
  return font;
}

struct ZCapturedQuad {
  std::array<ZVertex, 4> V;
  int Glyph() const { return static_cast<int>(V[3].U0); } // the glyph whose rectangle the quad shows
  float X() const { return V[3].PosX; }
  float Y() const { return V[3].PosY; }
  std::uint32_t Color() const { return V[0].Color; }
};

class ZCaptureSink : public ZFontGlyphSink {
public:
  void BeginLine() override { ++Lines; }
  void Quad(const ZVertex vertices[4]) override {
    ZCapturedQuad q;
    for (int i = 0; i < 4; ++i)
      q.V[static_cast<std::size_t>(i)] = vertices[i];
    Quads.push_back(q);
  }
  std::string Glyphs() const { // the glyphs drawn, in order
    std::string s;
    for (const ZCapturedQuad& q : Quads)
      s.push_back(static_cast<char>(q.Glyph()));
    return s;
  }

  int Lines = 0;
  std::vector<ZCapturedQuad> Quads;
};

// Keeps the open reference as a billboard does; the modulated span colour has
// its alpha byte replaced by 0x80 so that tests can tell the two answers apart.
class ZRecordingTarget : public ZTextRefTarget {
public:
  int GetRefId() override { return OpenId; }
  void SetSpanColor(std::uint32_t colour) override {
    Span = colour;
    Log("span %08x", colour);
  }
  std::uint32_t GetSpanColor(bool modulate) override { return modulate ? Modulated(Span) : Span; }
  void BeginRef(int x, int y, int id, std::uint32_t colour) override {
    if (id >= 0) OpenId = id;
    Log("begin %d %d %d %08x", x, y, id, colour);
  }
  void EndRef(int x, int y, bool lineEnd) override {
    if (!lineEnd) OpenId = -1;
    Log("end %d %d %d", x, y, lineEnd ? 1 : 0);
  }
  static std::uint32_t Modulated(std::uint32_t c) { return (c & 0x00ffffffu) | 0x80000000u; }

  std::vector<std::string> Calls;
  int OpenId = -1;
  std::uint32_t Span = 0;

private:
  template <class... A> void Log(const char* format, A... args) {
    char text[128];
    std::snprintf(text, sizeof(text), format, args...);
    Calls.emplace_back(text);
  }
};
