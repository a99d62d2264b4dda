// Fuzz target for the font description reader: the input is parsed as an
// ".fdf" file; then, with the glyph widths it gave (or fixed ones when it was
// refused), the same bytes are laid out as text and walked as drawn text, so
// that word wrapping, line prefixes and text codes see hostile input too.
#include "render/ZFont.h"
#include "render/ZFontDescription.h"
#include "render/ZFontGlyphSink.h"
#include "render/ZTextRefTarget.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class NullSink : public ZFontGlyphSink {
public:
  void BeginLine() override {}
  void Quad(const ZVertex*) override { ++Count; }
  unsigned Count = 0;
};

class NullTarget : public ZTextRefTarget {
public:
  int GetRefId() override { return Open; }
  void SetSpanColor(std::uint32_t c) override { Span = c; }
  std::uint32_t GetSpanColor(bool) override { return Span; }
  void BeginRef(int, int, int id, std::uint32_t) override {
    if (id >= 0) Open = id;
  }
  void EndRef(int, int, bool lineEnd) override {
    if (!lineEnd) Open = -1;
  }
  int Open = -1;
  std::uint32_t Span = 0;
};

ZFont* Font_p = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZFontDescription description;
  const bool ok = description.Parse(reinterpret_cast<const char*>(data), size);

  static ZFont* font = [] {
    ZFont* f = new ZFont(); // one font for the whole run, released before the resource leak report
    std::atexit([] { Font_p->Release(); });
    return Font_p = f;
  }();
  for (int i = 0; i < ZFont::NumGlyphs; ++i) {
    font->Glyphs[i] = ok ? description.Glyphs[i] : ZFontGlyph();
    if (!ok) font->Glyphs[i].Width = (i * 7) % 23;
  }
  font->LineHeight = ok ? description.LineHeight : 12;

  const std::string text(reinterpret_cast<const char*>(data), size); // up to the first zero byte as a C string
  const int width = size > 0 ? data[0] * 3 : 100;
  const int spacing = size > 1 ? static_cast<int>(data[1] % 9) - 4 : 0;
  const int alignment = size > 2 ? data[2] % 5 : 0;
  const ZString laidOut = font->FormatText(width, spacing, text.c_str(), alignment);

  NullSink sink;
  NullTarget target;
  font->LayoutText(0.0f, 0.0f, static_cast<float>(width), laidOut.c_str(), spacing, 1, alignment, 0, &target, sink);
  font->LayoutText(3.0f, 5.0f, static_cast<float>(width), text.c_str(), spacing, 0, alignment, 2, nullptr, sink);
  font->GetTextWidth(text.c_str(), spacing);
  return 0;
}
