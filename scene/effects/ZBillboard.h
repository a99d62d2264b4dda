// A screen panel of the user interface: a rectangle on the 1024-unit-wide
// virtual screen (origin top-left, y downwards) filled with one material and
// colour, optionally carrying scrolling, laid-out text drawn with a font. Parts
// of the text may be references: clickable spans with their own colours whose
// hit rectangles are recorded while the text is drawn.
//
// Scripts make billboards (script type "Billboard") and hand them to the scene,
// which keeps them sorted by layer and queues the visible ones after the world.
// The layer is the render-queue order key. While a font draws the text, the
// billboard is its target: the font reports where lines and reference spans
// begin and end and asks which colour the next glyph takes.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "render/ZTextRefTarget.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>
#include <map>
#include <vector>

class ZFont;
class ZMaterial;

struct ZBillboardRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  bool Contains(int x, int y) const { return Left <= x && x < Right && Top <= y && y < Bottom; } // right and bottom edges excluded
};

struct ZBillboardRef {
  std::int32_t Id = -1;
  std::vector<ZBillboardRect> Rects_v; // one per line the span covers
  std::uint32_t BaseColor = 0;
  std::uint32_t ShownColor = 0;
  std::uint32_t DisabledColor = 0;
};

class ZBillboard : public ZGraphObjectBase, public ZTextRefTarget {
public:
  static constexpr std::uint32_t DefaultDisabledColor = 0xff74c7afu;
  static constexpr int MaxLines = 1000; // lines drawn at most, and the visible lines without a font

  explicit ZBillboard(ZGraphObjectBase* parent = nullptr); // visible, white, no material, font or text, at (0, 0) with size 0

  // Graph-object operations the billboard replaces.
  ZPythonObject GetPyObject() override;        // the Billboard script object, made on first use
  ~ZBillboard() override;                      // releases the font and the material
  ZResource* Clone() override;                 // one more reference; the same billboard
  int GetClassId() const override;             // ZGraphObjClassId_Billboard
  int GetPriority() const override;            // Layer
  int GetNumberOfSubs() override;              // 1
  void AddToRenderQueue() override;            // (Layer, this, Material_p, 0) while Visible_b is set
  void Update() override;                      // nothing: billboards have no per-frame work
  void Render(int cookie, int pass) override;  // the render callable, the panel for a material pass, the text after the last one
  bool IsVisible() const override;             // Visible_b

  // Panel and text.
  void Set(float x, float y, int layer, float width, float height); // place (held within +-2^24, NaN 0) and size (truncated); a scene re-sorts it on a new layer; metrics and references reset
  void SetText(const char* text);              // '|' becomes a line break; metrics recounted, references kept
  void SetTextOffset(float x, float y);        // the text origin relative to the panel's corner, held as Set holds the position
  void SetTextAlignment(int alignment);        // lays the text out with the font (once per text); references reset
  void Scroll(int lines);                      // TopIndex moved and kept within the text; references reset
  void SetTextTopIndex(int index);             // TopIndex as given; references reset
  void SetMaterial(ZMaterial* material);       // one reference on the new one, the old one released
  void SetFont(ZFont* font);                   // one reference on the new one, the old one released
  void SetColor(float r, float g, float b, float a);     // the panel's colour, channels limited to 0..1
  void SetTextColor(float r, float g, float b, float a); // the text's colour, channels limited to 0..1
  ZMaterial* GetMaterial() const;              // the material with a reference added for the caller, or null
  void Rotate(float angle);                    // world matrix: rotation in the screen plane about the panel's centre
  void RotateAroundPt(float dx, float dy, float angle); // the same about (X + dx, Y + dy)
  int GetTextWidth() const;                    // width of the text's first line with Leading; -1 without a font
  int GetFontSize() const;                     // the font's line height; -1 without a font
  int GetVisibleLineCount() const;             // Height / the line advance, LineCount without a font

  // References.
  int CheckRefInPoint(int x, int y) const;     // id of the first reference (ascending ids) with a rectangle holding the point; -1 when none or disabled
  void HighlightRef(int id, std::uint32_t colour); // that reference shows the colour, every other one its base colour
  void EnableRef(int id, bool enable, std::uint32_t colour); // hit tests and reference colours on or off for all; the disabled colour of id (-1: all)

  // What the font calls while it draws this billboard's text.
  int GetRefId() override;                                       // CurrentRefId
  void SetSpanColor(std::uint32_t colour) override;              // SpanColor
  std::uint32_t GetSpanColor(bool modulate) override;            // an open reference's colour, else the span colour (modulated on request)
  void BeginRef(int x, int y, int id, std::uint32_t colour) override; // opens the span; records its first rectangle or a continuation line
  void EndRef(int x, int y, bool lineEnd) override;              // closes the rectangle; a line end keeps the span open for the next line

  static std::uint32_t ModulateColor(std::uint32_t a, std::uint32_t b); // per byte a x b x (1/217, 1/186, 1/143, 1/255), low 8 bits kept
  static std::uint32_t PackColor(float r, float g, float b, float a);   // 0xAABBGGRR of trunc(value x 255), values limited to 0..1 (NaN 0)

  // Fields, in order.
  bool Visible_b;
  float X;
  float Y;
  ZMaterial* Material_p; // one reference, or null
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t Layer;
  float TextOffsetX;
  float TextOffsetY;
  std::uint32_t Color;
  ZFont* Font_p; // one reference, or null
  std::uint32_t TextColor;
  ZString Text;
  std::int32_t Alignment;
  std::int32_t RowSpacing;
  std::int32_t Leading;
  ZPythonObject RenderFunc; // called at every Render, or None
  std::int32_t LineCount;
  std::int32_t VisibleLines;
  std::int32_t TopIndex;
  std::int32_t CurrentRefId;
  std::uint32_t SpanColor;
  bool CollectRefs_b;
  std::map<std::int32_t, ZBillboardRef> Refs;
  ZBillboardRef* CurrentRef; // the entry being recorded, or null
  bool RefsEnabled_b;

private:
  int LineAdvance() const;       // font line height + RowSpacing, at least 1 (needs a font)
  void UpdateLineMetrics();      // TopIndex 0, LineCount and VisibleLines recounted
  void ResetRefs();              // Refs emptied, collected again at the next draw
  void DrawText();               // the visible lines through the font, this billboard as target
  void DrawPanel(ZMaterial* material, int pass); // the four corners as a fan through the linear index buffer
};
