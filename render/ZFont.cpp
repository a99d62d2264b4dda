/*
 * Loads a bitmap font from a description file, measures and breaks text, and turns it into glyph
 * quads. FormatText does the line breaking ahead of time and stores each line's alignment as a
 * three-byte prefix, which WalkText and WalkLine decode when the text is laid out. Drawing runs
 * from DrawTextA through LayoutText and WalkText to WalkLine, which hands quads to a sink; the
 * glyph positions must have been normalised to the sheet before that. Colour, reference target and
 * glyph position are members shared along this path, so a colour set by a text code carries on
 * into the following lines.
 */
#include "render/ZFont.h"

#include "core/ZAssert.h"
#include "core/ZIntRange.h"
#include "core/ZMatrix4.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"
#include "render/DynamicVB.h"
#include "render/ZFontDescription.h"
#include "render/ZFontGlyphSink.h"
#include "render/ZMaterial.h"
#include "render/ZPyFont.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTextCode.h"
#include "render/ZTextRefTarget.h"
#include "render/ZTexture.h"
#include "render/ZVertex.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The colours that text codes pick by PaletteIndex. WalkLine reads it on each code, so a change
// shows in the next text laid out.
std::uint32_t UITextPalette[32] = {};

namespace {

constexpr unsigned char PrefixOffset = 0x80; // line offset prefix
constexpr unsigned char PrefixSpaces = 0x7f; // space advance prefix (a justified line)

bool IsPrefixByte(unsigned char c) { return c == PrefixOffset || c == PrefixSpaces; }

// A line prefix stands at the line's start when its two value bytes follow.
bool HasPrefix(const char* line, std::size_t length) {
  // Fewer than three bytes cannot hold a prefix and its value; such a byte is then treated as an
  // ordinary glyph.
  return length >= 3 && IsPrefixByte(static_cast<unsigned char>(line[0]));
}

// End of the first line of a counted text: the first '\n', searched behind a
// leading prefix (whose value bytes may be any byte, '\n' included).
std::size_t LineEnd(const char* text, std::size_t length) {
  std::size_t i = HasPrefix(text, length) ? 3 : 0;
  while (i < length && text[i] != '\n')
    ++i;
  return i;
}

// A line of 0 means that the problem belongs to no line of the file, and the message leaves the
// number out. A text too long for the buffer is cut off, not overrun.
void Report(const char* path, const char* why, int line) {
  char text[1200];
  if (line > 0)
    std::snprintf(text, sizeof(text), "font not loaded: %s: line %d: %s\n", path, line, why);
  else
    std::snprintf(text, sizeof(text), "font not loaded: %s: %s\n", path, why);
  OutputDebugStringA(text);
}

// Streams each glyph quad into the front end's vertex ring and draws it as a
// fan of two triangles; every line starts with the material's first pass.
class DrawSink : public ZFontGlyphSink {
public:
  explicit DrawSink(ZMaterial* material) : Material_p(material) {}

  // Pass and vertex buffer are bound once per line, and Quad relies on both: it sets neither
  // before drawing.
  void BeginLine() override {
    if (RenderBackEnd_p == nullptr) return;
    RenderBackEnd_p->SetMaterialPass(Material_p, 0, ZMatrix4::Identity);
    if (RenderFrontEnd_p != nullptr && RenderFrontEnd_p->DynamicVB_p != nullptr)
      RenderBackEnd_p->SetVertexBuffer(0, RenderFrontEnd_p->DynamicVB_p->mpVB);
  }

  // Each glyph takes its own lock and its own draw of four vertices. The corners must arrive in
  // order around the quad, or the fan would fold over itself.
  void Quad(const ZVertex vertices[4]) override {
    if (RenderBackEnd_p == nullptr || RenderFrontEnd_p == nullptr || RenderFrontEnd_p->DynamicVB_p == nullptr) return;
    DynamicVB<ZVertex>& ring = *RenderFrontEnd_p->DynamicVB_p;
    std::uint32_t count = 4, first = 0;
    ZVertex* out = ring.Lock(count, first);
    if (out == nullptr) return;
    for (int i = 0; i < 4; ++i)
      out[i] = vertices[i];
    ring.Unlock();
    RenderBackEnd_p->DrawPrimitive(ZPrim_TriangleFan, static_cast<int>(first), 2);
  }

private:
  // Borrowed without a reference of its own, so the font has to keep the material while the sink
  // is in use.
  ZMaterial* Material_p;
};

} // namespace

ZFont::ZFont()
    : LineHeight(-1), Material_p(nullptr), Color(0xffffffffu), Normalized_b(false), Loaded_b(false),
      RefTarget_p(nullptr), CurrentColor(0xffffffffu), GlyphX(0.0f), GlyphY(0.0f), GlyphBottom(0.0f) {}

ZPythonObject ZFont::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  // The new object is bound to the font, so that later calls can hand out the same one.
  return BindScriptObject(ZPyFont::NewBound(this));
}

ZFont::~ZFont() {
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
}

// Shares the font instead of copying it: a colour set through one holder shows for the others too,
// and each holder owes a Release.
ZResource* ZFont::Clone() {
  AddRef();
  return this;
}

int ZFont::GetClassId() const { return ZGraphObjClassId_Font; }

ZString ZFont::GetName() const { return FontName; }

ZResource* ZFont::Create(std::uint32_t) { return new ZFont(); }

void ZFont::LoadByName(const char* name) {
  // Takes the bare name: "Main" becomes Data\Fonts\Main.fdf, relative to the current directory.
  const ZString path = ZString("Data\\Fonts\\") + name + ".fdf";
  Load(path.c_str());
  // Set whatever Load returned: it records that loading was tried, not that it worked.
  Loaded_b = true;
}

bool ZFont::Load(const char* path) {
  // The whole file is read first (it is small) and parsed from memory.
  std::vector<unsigned char> bytes;
  switch (WhReadFile(path != nullptr ? path : "", MaxFileSize, bytes)) {
  case WhReadStatus::Ok: break;
  case WhReadStatus::TooLarge: Report(path, "file larger than 4 MiB", 0); return false;
  case WhReadStatus::NotRegular: Report(path, "not a regular file", 0); return false;
  case WhReadStatus::Failed:
    AssertFailed("File_p != NULL", __FILE__, __LINE__, ZQualifiedFunctionName(__PRETTY_FUNCTION__).c_str());
    return false;
  }

  ZFontDescription description;
  // Parsed into a local description, so a file with an error leaves the font's present glyphs and
  // material as they were.
  if (!description.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
    Report(path, ZFontDescription::ErrorText(description.Error), description.ErrorLine);
    return false;
  }
  if (!Apply(description)) {
    Report(path, "material not found", 0);
    return false;
  }
  if (GetGlyphSheet() == nullptr) {
    // Loaded all the same: the font measures and lays out text, and draws none.
    char text[1200];
    std::snprintf(text, sizeof(text), "font %s: material %s has no glyph sheet; its text is not drawn\n", path,
                  MaterialName.c_str());
    OutputDebugStringA(text);
  }
  return true;
}

// Takes over names, line height and glyphs before the material is looked up. A false result
// therefore leaves the new metrics in place, with no material to draw them.
bool ZFont::Apply(const ZFontDescription& description) {
  FontName = description.FontName.c_str();
  LineHeight = description.LineHeight;
  MaterialName = description.MaterialName.c_str();
  // The new glyph positions are in sheet pixels, so the next draw has to scale them again.
  Normalized_b = false;
  for (int i = 0; i < NumGlyphs; ++i) {
    Glyphs[i] = description.Glyphs[i];
    Glyphs[i].Right = 0.0f;
    Glyphs[i].Bottom = 0.0f;
  }

  // Out of the slot before the release and the load, whose scripts may reach this font.
  ZMaterial* old = Material_p;
  Material_p = nullptr;
  if (old != nullptr) old->Release();
  ZMaterial* loaded = ZMaterial::LoadShared(MaterialName);
  if (Material_p != nullptr) Material_p->Release(); // set meanwhile: gives way to the loaded one
  Material_p = loaded;
  if (Material_p == nullptr) return false;
  if (!Material_p->Passes_vp.empty() && Material_p->Passes_vp[0] != nullptr) {
    // Alpha blending, and fully transparent texels dropped.
    ZShaderPass& pass = *Material_p->Passes_vp[0];
    // These settings go into the material's own pass, so they hold for anyone else who draws with
    // the same material object.
    pass.BlendFunc = 6;
    pass.AlphaTest = true;
    pass.AlphaFunc = ZCmp_Greater;
    pass.AlphaRef = 0.0f;
  }
  return true;
}

// Also refuses a sheet without a size, because NormalizeGlyphs divides by both dimensions.
ZTexture* ZFont::GetGlyphSheet() const {
  if (Material_p == nullptr || Material_p->Passes_vp.empty() || Material_p->Passes_vp[0] == nullptr) return nullptr;
  const ZShaderPass& pass = *Material_p->Passes_vp[0];
  if (pass.Textures_v.empty()) return nullptr;
  ZTexture* sheet = pass.Textures_v[0].Texture_p;
  if (sheet == nullptr || sheet->Width <= 0 || sheet->Height <= 0) return nullptr;
  return sheet;
}

bool ZFont::NormalizeGlyphs() {
  // The flag keeps the positions from being divided a second time. It stays off while there is no
  // sheet, so a later draw can still do the scaling.
  if (Normalized_b) return true;
  const ZTexture* sheet = GetGlyphSheet();
  if (sheet == nullptr) return false;
  const float W = static_cast<float>(sheet->Width);
  const float H = static_cast<float>(sheet->Height);
  for (ZFontGlyph& g : Glyphs) {
    g.Left = g.Left / W;
    // Uses Left after its scaling, so the order matters. On a sheet 256 wide, Left 64 becomes
    // 0.25, and a glyph 16 wide ends at 0.25 + 0.0625 = 0.3125.
    g.Right = g.Left + static_cast<float>(g.Width) / W;
    g.Top = g.Top / H;
    g.Bottom = g.Top + static_cast<float>(LineHeight) / H;
  }
  Normalized_b = true;
  return true;
}

// Spacing counts between glyphs and not behind the last: widths 8 and 10 with spacing 2 give 20,
// and an empty line gives minus the spacing. Each byte up to the newline is counted, text codes
// and a prefix included, which is why FormatText subtracts the codes. The 64-bit sum keeps long
// texts from overflowing.
std::int64_t ZFont::MeasureLine(const char* text, std::size_t length, int spacing) const {
  const std::size_t end = LineEnd(text, length);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < end; ++i)
    sum += static_cast<std::int64_t>(Glyphs[static_cast<unsigned char>(text[i])].Width) + spacing;
  return sum - spacing;
}

int ZFont::GetTextWidth(const char* text, int spacing) const {
  // The same result as for an empty string.
  if (text == nullptr) return ZClampToInt(-static_cast<std::int64_t>(spacing));
  return ZClampToInt(MeasureLine(text, std::strlen(text), spacing));
}

void ZFont::EncodePrefixValue(int value, unsigned char out[2]) {
  if (value < MinPrefixValue) value = MinPrefixValue;
  if (value > MaxPrefixValue) value = MaxPrefixValue;
  // Each byte carries its share of the value plus 32. 100 becomes 132 and 32; 300 becomes 109 and
  // 255, which is 77 + 223. From 0 to 446 neither byte falls below 32, so none of them can end the
  // string or look like a newline.
  if (value <= 223) {
    out[0] = static_cast<unsigned char>(value + 32);
    out[1] = 32;
  } else {
    out[0] = static_cast<unsigned char>(value - 223 + 32);
    out[1] = 223 + 32;
  }
}

// Fills each line with as many whole words as fit and puts a prefix with its offset or space
// advance in front. The result depends on this font's glyph widths and on the spacing, so it has
// to be drawn with the same ones.
ZString ZFont::FormatText(int width, int spacing, const char* text, int alignment) const {
  if (text == nullptr) return ZString();
  const std::size_t length = std::strlen(text);
  bool laidOut = false;
  bool hasSpace = false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsPrefixByte(c)) laidOut = true;
    if (c == ' ') hasSpace = true;
  }
  // A prefix byte anywhere marks the text as already laid out, so formatting a result again
  // returns it unchanged.
  if (laidOut || width == 0 || length == 0) return ZString(text);

  static const char Letters[4] = {'L', 'C', 'R', 'W'};
  char letter = alignment >= 0 && alignment < 4 ? Letters[alignment] : 'L';

  // Work copy: a space before every newline, and one at the end when the text
  // has spaces, so that every word is followed by a place to break.
  std::string work;
  work.reserve(length + length / 8 + 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The width is tested at spaces alone; without this one, the last word before a newline would
    // never be checked.
    if (text[i] == '\n') work.push_back(' ');
    work.push_back(text[i]);
  }
  if (hasSpace) work.push_back(' ');

  std::string out;
  out.reserve(work.size() + work.size() / 4 + 16);

  struct CodeSpan {
    std::size_t Pos;
    std::int64_t Width;
  };
  std::vector<CodeSpan> codes; // the text codes of the current line (not drawn, so not counted)
  const std::int64_t spaceWidth = Glyphs[static_cast<unsigned char>(' ')].Width;

  // Appends one line with its alignment prefix; codeWidth is the measured width
  // of the line's codes.
  auto emit = [&](std::size_t start, std::size_t end, std::int64_t codeWidth, char lineLetter) {
    const char* line = work.data() + start;
    const std::size_t n = end - start;
    // Codes take no room on screen, but MeasureLine counts their characters, so their width comes
    // off again.
    const std::int64_t w = MeasureLine(line, n, spacing) - codeWidth;
    unsigned char prefix = PrefixOffset;
    std::int64_t v = 0;
    if (lineLetter == 'W') {
      std::int64_t spaces = 0;
      for (std::size_t k = 0; k < n; ++k)
        if (line[k] == ' ') ++spaces;
      if (spaces == 0) {
        // A line without spaces has nothing to stretch and is centred by the test below.
        lineLetter = 'C';
      } else {
        prefix = PrefixSpaces;
        // The room left beside the words is shared among the spaces. With width 200, a line of 180
        // and 4 spaces of 5 pixels, (20 - 180 + 200) / 4 = 10 per space. Pixels left over by the
        // division stay at the right end.
        v = (spaces * spaceWidth - w + width) / spaces;
      }
    }
    // With width 200 and a line of 120, centring gives 40 and right alignment 80. A line wider
    // than the width gives a negative value, which the limits below catch.
    if (lineLetter == 'C')
      v = (width - w) / 2;
    else if (lineLetter == 'R')
      v = width - w;
    // Limited while still 64 bits wide, because the cast to int could change a large value before
    // EncodePrefixValue gets to limit it.
    if (v < MinPrefixValue) v = MinPrefixValue;
    if (v > MaxPrefixValue) v = MaxPrefixValue;
    unsigned char bytes[2];
    EncodePrefixValue(static_cast<int>(v), bytes);
    out.push_back(static_cast<char>(prefix));
    out.push_back(static_cast<char>(bytes[0]));
    out.push_back(static_cast<char>(bytes[1]));
    out.append(line, n);
    // A line that ended at a newline brings its own; one broken at a space gets it here.
    if (out.back() != '\n') out.push_back('\n');
  };
  auto codeWidthBefore = [&](std::size_t limit) {
    // Counts the codes in front of the limit alone: when a line breaks at an earlier space, the
    // codes behind that space belong to the next line.
    std::int64_t sum = 0;
    for (const CodeSpan& c : codes)
      if (c.Pos < limit) sum += c.Width;
    return sum;
  };

  // S is the start of the current line and i the character being looked at. When a line is
  // emitted, both move behind it, and the sum and the code list start again.
  std::size_t S = 0, i = 0;
  std::int64_t lineSum = 0; // sum of (glyph width + spacing) over work[S, i)
  for (;;) {
    if (i >= work.size()) {
      // The last line of a paragraph is not stretched: justified text ends flush left here and at
      // each newline.
      if (i != S) emit(S, i, codeWidthBefore(i), letter == 'W' ? 'L' : letter);
      break;
    }
    const unsigned char c = static_cast<unsigned char>(work[i]);
    if (c == '\n') {
      std::size_t j = i;
      while (j < work.size() && work[j] == '\n')
        ++j;
      emit(S, j, codeWidthBefore(j), letter == 'W' ? 'L' : letter);
      S = i = j;
      lineSum = 0;
      codes.clear();
      continue;
    }
    if (c == '^') {
      ZTextCode code;
      if (ZTextCode::Parse(work.data(), work.size(), i, code)) {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < code.Length; ++k)
          sum += static_cast<std::int64_t>(Glyphs[static_cast<unsigned char>(work[i + k])].Width) + spacing;
        // The code's characters go into the running sum as well as into this list, so that the
        // test at the next space can take them off again.
        codes.push_back(CodeSpan{i, sum - spacing});
        lineSum += sum;
        i += code.Length;
        continue;
      }
      if (i + 1 < work.size()) {
        const char next = work[i + 1];
        if (next == 'L' || next == 'C' || next == 'R' || next == 'W') {
          // The letter applies from the line in progress on, words already scanned included, since
          // it is read when the line is emitted. The two characters are removed, so i already
          // points at what followed them.
          letter = next;
          work.erase(i, 2);
          continue;
        }
      }
      // Any other caret is an ordinary glyph.
    }
    if (c == ' ') {
      // The width of the line up to this space, without the spacing behind its last glyph.
      const std::int64_t w = (lineSum - spacing) - codeWidthBefore(i);
      if (w <= width) {
        lineSum += static_cast<std::int64_t>(Glyphs[c].Width) + spacing;
        ++i;
        continue;
      }
      // Goes back to the start of the word that did not fit. Take "aa bb cc" with glyphs 10 wide,
      // no spacing and width 55: the line measures 50 at the second space and 80 at the one added
      // at the end. The search stops at 6, the first c, so "aa bb" is emitted and the next line
      // starts there.
      std::size_t space = i;
      while (space > S && work[space - 1] != ' ')
        --space;
      if (space == S) {
        // One word wider than the width has no place to break before it: it
        // stays whole, and its line ends at the next space, newline or end.
        lineSum += static_cast<std::int64_t>(Glyphs[c].Width) + spacing;
        ++i;
        continue;
      }
      // Break at the last space before this one; the words after it are scanned again.
      --space;
      emit(S, space, codeWidthBefore(space), letter);
      // The space at the break belongs to neither line.
      S = i = space + 1;
      lineSum = 0;
      codes.clear();
      continue;
    }
    lineSum += static_cast<std::int64_t>(Glyphs[c].Width) + spacing;
    ++i;
  }
  return ZString(out.c_str());
}

void ZFont::LayoutText(float x, float y, float width, const char* text, int spacing, int lineSpacing, int alignment,
                       int maxLines, ZTextRefTarget* target, ZFontGlyphSink& sink) {
  // The target is held just for the duration of the walk and cleared afterwards, so no pointer to
  // a caller's object stays behind. The colour starts from Color in each call; nothing carries
  // over from the last text.
  RefTarget_p = target;
  CurrentColor = Color;
  if (text != nullptr) WalkText(x, y, width, text, std::strlen(text), spacing, lineSpacing, alignment, maxLines, sink);
  RefTarget_p = nullptr;
}

void ZFont::DrawTextA(float x, float y, float width, float, const char* text, int spacing, int lineSpacing,
                      int alignment, int maxLines, ZTextRefTarget* target) {
  if (Material_p == nullptr) {
    ZASSERT(Material_p != NULL);
    return;
  }
  if (!NormalizeGlyphs()) return; // no glyph sheet: nothing can be drawn
  DrawSink sink(Material_p);
  LayoutText(x, y, width, text, spacing, lineSpacing, alignment, maxLines, target, sink);
}

void ZFont::DrawLine(float x, float y, const char* line, int spacing) {
  if (Material_p == nullptr) {
    ZASSERT(Material_p != NULL);
    return;
  }
  if (!NormalizeGlyphs() || line == nullptr) return;
  RefTarget_p = nullptr;
  CurrentColor = Color;
  DrawSink sink(Material_p);
  const std::size_t length = std::strlen(line);
  // Draws up to the first newline. With no reference target, WalkLine skips the text codes without
  // acting on them, so the line keeps the font's own colour.
  WalkLine(x, y, line, LineEnd(line, length), spacing, sink);
}

void ZFont::WalkText(float x, float y, float width, const char* text, std::size_t length, int spacing, int lineSpacing,
                     int alignment, int maxLines, ZFontGlyphSink& sink) {
  // Row spacings at the ends of the int range: the next line is out of sight, never an overflow.
  const float advance = static_cast<float>(ZAddClamped(LineHeight, lineSpacing));
  std::size_t pos = 0;
  int drawn = 0;
  for (;;) {
    const char* line = text + pos;
    const std::size_t lineLength = LineEnd(line, length - pos);
    float lineX = x;
    const char* glyphs = line;
    std::size_t glyphCount = lineLength;
    // An offset prefix replaces the alignment argument and is cut off here. A space prefix starts
    // the line at x and is passed on for WalkLine to decode; only a line with no prefix is
    // measured and aligned.
    if (HasPrefix(line, lineLength) && static_cast<unsigned char>(line[0]) == PrefixOffset) {
      lineX = x + static_cast<float>(
                      DecodePrefixValue(static_cast<unsigned char>(line[1]), static_cast<unsigned char>(line[2])));
      glyphs += 3;
      glyphCount -= 3;
    } else if (!HasPrefix(line, lineLength)) {
      const std::int64_t textWidth = MeasureLine(line, lineLength, spacing);
      if (alignment == ZFontAlign_Center)
        lineX = x + static_cast<float>(ZTruncateToInt(width - static_cast<float>(textWidth)) / 2);
      else if (alignment == ZFontAlign_Right)
        lineX = x + width - static_cast<float>(textWidth);
    }
    WalkLine(lineX, y, glyphs, glyphCount, spacing, sink);
    ++drawn;
    pos += lineLength;
    if (pos >= length) break; // the last line
    // A limit of 0 or less means no limit.
    if (maxLines > 0 && drawn >= maxLines) break;
    ++pos; // past the '\n': a closing one is followed by an empty last line
    y += advance;
  }
}

void ZFont::WalkLine(float x, float y, const char* line, std::size_t length, int spacing, ZFontGlyphSink& sink) {
  // Whole pixels keep the glyphs sharp on the sheet's texels. Rounding goes down for negative
  // positions too: -0.5 becomes -1.
  x = std::floor(x);
  y = std::floor(y);
  const float height = static_cast<float>(LineHeight);
  GlyphX = x;
  GlyphY = y;
  GlyphBottom = y + height;
  // Opens a reference with the target's current id at the start of each line, and the EndRef after
  // the loop closes it. A reference that runs over a line break is thus reported as one piece per
  // line.
  if (RefTarget_p != nullptr)
    RefTarget_p->BeginRef(ZTruncateToInt(x), ZTruncateToInt(y), RefTarget_p->GetRefId(), 0);
  sink.BeginLine();

  std::size_t i = 0;
  float spaceAdvance = 0.0f;
  if (HasPrefix(line, length) && static_cast<unsigned char>(line[0]) == PrefixSpaces) {
    spaceAdvance =
        static_cast<float>(DecodePrefixValue(static_cast<unsigned char>(line[1]), static_cast<unsigned char>(line[2])));
    i = 3;
  }
  while (i < length) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    // A stretched space emits no quad and moves by the prefix's value alone, without spacing. A
    // value of 0 counts as no prefix, and the space is drawn as a glyph.
    if (c == ' ' && spaceAdvance != 0.0f) {
      x += spaceAdvance;
      ++i;
      continue;
    }
    // Stored before a code is handled, so a reference begins and ends at the position where its
    // code stands.
    GlyphX = x;
    GlyphY = y;
    GlyphBottom = y + height;
    ZTextCode code;
    if (c == '^' && ZTextCode::Parse(line, length, i, code)) {
      i += code.Length;
      // Codes are consumed even when there is no target or they are marked as ignored; they just
      // have no effect on colour or references.
      if (RefTarget_p == nullptr || code.Ignored_b) continue;
      const std::uint32_t paletteColour = UITextPalette[code.PaletteIndex];
      switch (code.Kind) {
      case ZTextCode_ColorReset: RefTarget_p->SetSpanColor(Color); break;
      case ZTextCode_Color: RefTarget_p->SetSpanColor(paletteColour); break;
      case ZTextCode_RefBegin:
        // The colour is set before BeginRef, which is given the span colour read back from the
        // target.
        RefTarget_p->SetSpanColor(paletteColour);
        RefTarget_p->BeginRef(ZTruncateToInt(GlyphX), ZTruncateToInt(GlyphY), code.RefId,
                              RefTarget_p->GetSpanColor(false));
        break;
      case ZTextCode_RefEnd:
        RefTarget_p->SetSpanColor(Color);
        RefTarget_p->EndRef(ZTruncateToInt(GlyphX), ZTruncateToInt(GlyphBottom), false);
        break;
      default: break;
      }
      // The target has the last word: the glyphs that follow take the colour it reports, not the
      // palette entry itself.
      CurrentColor = RefTarget_p->GetSpanColor(true);
      continue;
    }
    const ZFontGlyph& g = Glyphs[c];
    const float w = static_cast<float>(g.Width);
    // Bottom left, bottom right, top right, top left, the order around the quad that DrawSink's
    // fan relies on. At x 10 with width 8 and spacing 1 the quad covers 10 to 18 and the next
    // glyph starts at 19.
    const ZVertex quad[4] = {
        {x, y + height, -1.0f, CurrentColor, g.Left, g.Bottom, 0.0f, 0.0f},
        {x + w, y + height, -1.0f, CurrentColor, g.Right, g.Bottom, 0.0f, 0.0f},
        {x + w, y, -1.0f, CurrentColor, g.Right, g.Top, 0.0f, 0.0f},
        {x, y, -1.0f, CurrentColor, g.Left, g.Top, 0.0f, 0.0f},
    };
    sink.Quad(quad);
    x += w + static_cast<float>(spacing);
    ++i;
  }
  if (RefTarget_p != nullptr) RefTarget_p->EndRef(ZTruncateToInt(GlyphX), ZTruncateToInt(GlyphBottom), true);
}
