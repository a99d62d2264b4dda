/*
 * Draws a panel and its text on the virtual screen and records where the text's references lie.
 * AddToRenderQueue submits the billboard; Render then swaps in the screen transforms, runs the
 * script callable, draws the panel for the given pass and, after the last pass, the text. While
 * the font draws, it calls back into BeginRef, EndRef and GetSpanColor, which share CurrentRefId,
 * CurrentRef and Refs. Rectangles are recorded by one draw and then kept for CheckRefInPoint until
 * ResetRefs asks for new ones.
 */
#include "scene/effects/ZBillboard.h"

#include "core/ZGraphObjClassId.h"
#include "core/ZIntRange.h"
#include "core/ZMatrix4.h"
#include "render/ZDrawHelpers.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZScriptFactory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The leak report names a billboard after its material.
ZString LeakName(const ZResource& resource) {
  const ZBillboard& billboard = static_cast<const ZBillboard&>(static_cast<const ZGraphObjectBase&>(resource));
  if (billboard.Material_p == nullptr) return ZString("<none>");
  return billboard.Material_p->GetName();
}

// The static's initialiser runs once, at the first billboard constructed; later constructors find
// it done.
void InstallLeakName() {
  static const bool installed = [] {
    ZResource::SetLeakNameFunction(ZGraphObjClassId_Billboard, &LeakName);
    return true;
  }();
  (void)installed;
}

// Both range tests come before the cast, because converting an out-of-range float to an integer is
// undefined. The cast truncates: 0.5 gives 127.5 and so 127.
std::uint32_t Channel(float value) {
  if (!(value > 0.0f)) return 0; // NaN too
  if (value >= 1.0f) return 255;
  return static_cast<std::uint32_t>(value * 255.0f);
}

// A position or text offset on the virtual screen, kept where single floats
// still hold whole units (2^24) and the text's integer positions stay far
// from the ends of the int range; what is not a number stands for 0.
float ClampPosition(float v) {
  constexpr float Limit = 16777216.0f;
  // Only a NaN differs from itself, and std::clamp would hand it back unchanged. Infinities end at
  // the limit.
  if (!(v == v)) return 0.0f;
  return std::clamp(v, -Limit, Limit);
}

// The world matrix turning the screen plane by the angle about the point c.
ZMatrix4 RotationAbout(float cx, float cy, float angle) {
  ZMatrix4 toOrigin;
  toOrigin.SetTranslation(ZVector3(-cx, -cy, 0.0f));
  ZMatrix4 rotation;
  rotation.m[0] = std::cos(angle);
  rotation.m[1] = std::sin(angle);
  rotation.m[4] = -std::sin(angle);
  rotation.m[5] = std::cos(angle);
  ZMatrix4 back;
  back.SetTranslation(ZVector3(cx, cy, 0.0f));
  // The factors apply from left to right: c moves to the origin, the turn happens there, and c
  // moves back, so c itself stays where it was.
  return toOrigin * rotation * back;
}

} // namespace

ZBillboard::ZBillboard(ZGraphObjectBase* parent)
    : ZGraphObjectBase(parent), Visible_b(true), X(0.0f), Y(0.0f), Material_p(nullptr), Width(0), Height(0),
      Layer(0), TextOffsetX(0.0f), TextOffsetY(0.0f), Color(0xffffffffu), Font_p(nullptr), TextColor(0xffffffffu),
      Alignment(0), RowSpacing(0), Leading(0), RenderFunc(), LineCount(0), VisibleLines(MaxLines), TopIndex(0),
      CurrentRefId(-1), SpanColor(0), CollectRefs_b(true), CurrentRef(nullptr), RefsEnabled_b(false) {
  InstallLeakName();
  UpdateLineMetrics();
}

ZPythonObject ZBillboard::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZBillboard>::New(this));
}

ZBillboard::~ZBillboard() {
  if (Font_p != nullptr) Font_p->Release();
  Font_p = nullptr;
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
  CurrentRef = nullptr;
  Refs.clear();
}

// No copy is made: the caller owes one Release, and changes made through the result show on this
// billboard.
ZResource* ZBillboard::Clone() {
  AddRef();
  return this;
}

int ZBillboard::GetClassId() const { return ZGraphObjClassId_Billboard; }

int ZBillboard::GetPriority() const { return Layer; }

int ZBillboard::GetNumberOfSubs() { return 1; }

void ZBillboard::AddToRenderQueue() {
  if (!Visible_b || RenderFrontEnd_p == nullptr) return;
  RenderFrontEnd_p->Submit(Layer, this, Material_p, 0);
}

void ZBillboard::Update() {}

bool ZBillboard::IsVisible() const { return Visible_b; }

// Projection, view and world are saved, replaced and put back at the end, so the next item finds
// them as they were. The callable runs at every call, so again for each further pass.
void ZBillboard::Render(int, int pass) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return;
  float viewport[4];
  render->GetViewport(viewport);
  // Without a screen to project on (a minimised window) only the callable runs.
  const bool drawn = viewport[2] > 0.0f && viewport[3] > 0.0f;

  float saved[3][16] = {};
  const int types[3] = {ZTransform_Projection, ZTransform_View, ZTransform_World};
  if (drawn) {
    for (int i = 0; i < 3; ++i) std::memcpy(saved[i], render->GetTransform(types[i]), sizeof(saved[i]));
    render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
    // A viewport of 1600 x 900 gives a virtual screen of 1024 x 576, so a unit is as wide as it is
    // high at any aspect ratio. The test for drawn keeps the division away from zero.
    render->SetTransform(ZTransform_Projection, ScreenMatrix(1024.0f, 1024.0f * viewport[3] / viewport[2]).m);
    render->SetTransform(ZTransform_World, GetWorldMatrix().m);
  }

  // The pass state set by the queue belongs to its current material. The
  // callable may let go of the last other references of this billboard and of
  // that material (replacing the billboard's own): both are held meanwhile.
  ZMaterial* material = pass >= 0 && RenderFrontEnd_p != nullptr ? RenderFrontEnd_p->CurrentMaterial_p : nullptr;
  if (material != nullptr) material->AddRef();
  AddRef();
  if (RenderFunc.IsValid()) {
    const ZPythonObject callable = RenderFunc; // the script may replace it meanwhile
    callable.Call(ZPythonObject());
  }

  if (drawn) {
    if (material != nullptr) DrawPanel(material, pass);
    // The text waits for the last pass so that it lies over the finished panel: with three passes
    // it is drawn at pass 2. Pass -1 comes without a material, so the text is drawn at once and
    // there is no panel.
    const bool lastPass =
        pass == -1 || (material != nullptr && pass == static_cast<int>(material->Passes_vp.size()) - 1);
    if (lastPass) {
      // A reference still open when the previous draw stopped would otherwise colour this draw's
      // first glyphs through GetSpanColor.
      CurrentRefId = -1;
      DrawText();
      // One draw is enough to record the rectangles. Later draws use the references only for their
      // colours, until ResetRefs turns recording on again.
      CollectRefs_b = false;
      // The font set its own pass; the next item of this bucket draws with the queue's.
      if (material != nullptr && Font_p != nullptr) render->SetMaterialPass(material, pass, ZMatrix4::Identity);
    }
    for (int i = 0; i < 3; ++i) render->SetTransform(types[i], saved[i]);
  }
  if (material != nullptr) material->Release();
  Release(); // last: it may destroy this billboard
}

// RenderFrontEnd_p needs no test here, since Render passes a material only when the front end
// exists.
void ZBillboard::DrawPanel(ZMaterial* material, int pass) {
  const float left = X;
  const float right = X + static_cast<float>(Width);
  const float top = Y;
  const float bottom = Y + static_cast<float>(Height);
  // The corners run around the rectangle, so the fan's two triangles, 0 1 2 and 0 2 3, cover it.
  // The second texture coordinate is 0 at the bottom edge and 1 at the top.
  const ZVertex corners[4] = {
      {left, bottom, -1.0f, Color, 0.0f, 0.0f, 0.0f, 0.0f},
      {right, bottom, -1.0f, Color, 1.0f, 0.0f, 0.0f, 0.0f},
      {right, top, -1.0f, Color, 1.0f, 1.0f, 0.0f, 0.0f},
      {left, top, -1.0f, Color, 0.0f, 1.0f, 0.0f, 0.0f},
  };
  RenderBackEnd_p->SetIndexBuffer(RenderFrontEnd_p->GetLinearIndexBuffer());
  material->RenderPass(pass, this, ZPrim_TriangleFan, corners, nullptr, 4, 0, 2);
}

void ZBillboard::DrawText() {
  if (Font_p == nullptr || Text.empty()) return;
  Font_p->SetColor(TextColor);
  const char* start = Text.c_str();
  const char* end = start + Text.length();
  int maxLines = MaxLines;
  // With the lines a, b, c and TopIndex 1, start stops just behind the first break, at b. A
  // TopIndex past the last break reaches the end and draws nothing; one below 0 skips nothing.
  if (TopIndex != 0 || VisibleLines < LineCount) {
    // Past the first TopIndex line breaks, never past the end of the text.
    for (int skipped = 0; skipped < TopIndex && start < end; ++start)
      if (*start == '\n') ++skipped;
    if (start >= end) return;
    maxLines = VisibleLines;
  }
  Font_p->DrawTextA(X + TextOffsetX, Y + TextOffsetY, static_cast<float>(Width), static_cast<float>(Height), start,
                    Leading, RowSpacing, Alignment, maxLines, this);
}

void ZBillboard::Set(float x, float y, int layer, float width, float height) {
  X = ClampPosition(x);
  Y = ClampPosition(y);
  Width = ZTruncateToInt(width);
  Height = ZTruncateToInt(height);
  const bool newLayer = layer != Layer;
  Layer = layer;
  if (newLayer) {
    // Layer must already hold the new value here, because GetPriority reports it as the sort key.
    if (ZSceneView* scene = GetScene()) scene->AddBillboard(this); // re-inserted at its new place
  }
  // The height decides how many lines fit, and the recorded rectangles are screen positions that a
  // move makes stale.
  UpdateLineMetrics();
  ResetRefs();
}

void ZBillboard::SetText(const char* text) {
  // The text is copied before Text is assigned, so the argument may point into Text itself. Null
  // empties the text.
  std::string lines = text != nullptr ? text : "";
  std::replace(lines.begin(), lines.end(), '|', '\n');
  Text = lines.c_str();
  UpdateLineMetrics();
}

void ZBillboard::SetTextOffset(float x, float y) {
  TextOffsetX = ClampPosition(x);
  TextOffsetY = ClampPosition(y);
}

void ZBillboard::SetTextAlignment(int alignment) {
  Alignment = alignment;
  ResetRefs();
  // The laid-out text replaces Text, so the width and the font must be set beforehand, and a
  // further call starts from text already laid out. The lines are recounted afterwards because the
  // layout may change their number.
  if (Font_p != nullptr) Text = Font_p->FormatText(Width, Leading, Text.c_str(), alignment);
  UpdateLineMetrics();
}

void ZBillboard::Scroll(int lines) {
  ResetRefs();
  // In 64 bits: a top index set anywhere by the script and any scroll step.
  TopIndex = ZAddClamped(TopIndex, lines);
  if (TopIndex < 0) TopIndex = 0;
  const int visible = GetVisibleLineCount();
  // With 20 lines of which 8 fit, below is 12, the last top index that still fills the panel:
  // scrolling by 5 from 10 gives 15 and ends at 12.
  const std::int64_t below = static_cast<std::int64_t>(LineCount) - visible;
  if (below < TopIndex) TopIndex = ZClampToInt(below);
}

void ZBillboard::SetTextTopIndex(int index) {
  ResetRefs();
  // Stored unchecked; DrawText copes with values outside the text.
  TopIndex = index;
}

void ZBillboard::SetMaterial(ZMaterial* material) {
  if (!ZMaterial::CanAttach(material)) return;
  // Referenced before the old one is released, so setting the same material again cannot destroy
  // it. A material refused by CanAttach leaves the present one in place.
  if (material != nullptr) material->AddRef();
  // Out of the slot before its release, whose DestMaterial may set the material again.
  ZMaterial* old = Material_p;
  Material_p = material;
  if (old != nullptr) old->Release();
}

void ZBillboard::SetFont(ZFont* font) {
  // The new reference comes first, as setting the same font again might otherwise drop its last
  // one.
  if (font != nullptr) font->AddRef();
  if (Font_p != nullptr) Font_p->Release();
  Font_p = font;
}

void ZBillboard::SetColor(float r, float g, float b, float a) { Color = PackColor(r, g, b, a); }

void ZBillboard::SetTextColor(float r, float g, float b, float a) { TextColor = PackColor(r, g, b, a); }

ZMaterial* ZBillboard::GetMaterial() const {
  if (Material_p != nullptr) Material_p->AddRef();
  return Material_p;
}

// The matrix is replaced, so turns do not add up. The centre comes from the present place and
// size: call this again after Set moves the panel.
void ZBillboard::Rotate(float angle) {
  SetWorldMatrix(RotationAbout(X + static_cast<float>(Width) / 2.0f, Y + static_cast<float>(Height) / 2.0f, angle));
}

void ZBillboard::RotateAroundPt(float dx, float dy, float angle) { SetWorldMatrix(RotationAbout(X + dx, Y + dy, angle)); }

int ZBillboard::GetTextWidth() const {
  if (Font_p == nullptr) return -1;
  return Font_p->GetTextWidth(Text.c_str(), Leading);
}

int ZBillboard::GetFontSize() const { return Font_p != nullptr ? Font_p->LineHeight : -1; }

// Worked out from the current font, while VisibleLines keeps the result of the last
// UpdateLineMetrics. Height 100, line height 16 and row spacing 4 give 100 / 20 = 5.
int ZBillboard::GetVisibleLineCount() const { return Font_p != nullptr ? Height / LineAdvance() : LineCount; }

int ZBillboard::LineAdvance() const {
  // A row spacing of minus the line height (or less) would divide by zero.
  const int advance = ZAddClamped(Font_p->LineHeight, RowSpacing);
  return advance > 0 ? advance : 1;
}

// Each call also scrolls back to the top. Lines are breaks plus one, so a trailing break counts an
// empty last line; empty text has 0.
void ZBillboard::UpdateLineMetrics() {
  TopIndex = 0;
  LineCount = 0;
  if (!Text.empty()) {
    LineCount = 1;
    const unsigned length = Text.length();
    for (unsigned i = 0; i < length; ++i)
      if (Text[i] == '\n') ++LineCount;
  }
  VisibleLines = Font_p != nullptr ? Height / LineAdvance() : MaxLines;
}

void ZBillboard::ResetRefs() {
  // CurrentRef points into Refs and would dangle after the clear.
  CurrentRef = nullptr;
  Refs.clear();
  CollectRefs_b = true;
}

int ZBillboard::CheckRefInPoint(int x, int y) const {
  if (!RefsEnabled_b) return -1;
  // Where rectangles overlap, the lowest id wins. An empty rectangle left by EndRef holds no
  // point, since right and bottom edges are excluded.
  for (const auto& [id, ref] : Refs)
    for (const ZBillboardRect& rect : ref.Rects_v)
      if (rect.Contains(x, y)) return id;
  return -1;
}

void ZBillboard::HighlightRef(int id, std::uint32_t colour) {
  // An id that is not recorded, such as -1, puts every reference back to its base colour.
  for (auto& [refId, ref] : Refs) ref.ShownColor = refId == id ? colour : ref.BaseColor;
}

void ZBillboard::EnableRef(int id, bool enable, std::uint32_t colour) {
  RefsEnabled_b = enable;
  for (auto& [refId, ref] : Refs)
    if (id == -1 || refId == id) ref.DisabledColor = colour;
}

int ZBillboard::GetRefId() { return CurrentRefId; }

void ZBillboard::SetSpanColor(std::uint32_t colour) { SpanColor = colour; }

std::uint32_t ZBillboard::GetSpanColor(bool modulate) {
  if (CurrentRefId != -1) {
    // An id without a recorded entry falls through to the span colour. Reference colours are
    // modulated with TextColor whatever the argument says.
    auto it = Refs.find(CurrentRefId);
    if (it != Refs.end())
      return ModulateColor(TextColor, RefsEnabled_b ? it->second.ShownColor : it->second.DisabledColor);
  }
  return modulate ? ModulateColor(TextColor, SpanColor) : SpanColor;
}

void ZBillboard::BeginRef(int x, int y, int id, std::uint32_t colour) {
  // Set even when nothing is recorded, because GetSpanColor needs the id on every draw.
  CurrentRefId = id;
  if (!CollectRefs_b || id == -1) return;
  auto it = Refs.find(id);
  if (it == Refs.end()) {
    ZBillboardRef ref;
    ref.Id = id;
    ref.BaseColor = colour;
    ref.ShownColor = colour;
    ref.DisabledColor = DefaultDisabledColor;
    // The rectangle reaches RowSpacing above the line, held within the int range.
    ref.Rects_v.push_back(ZBillboardRect{x, ZClampToInt(static_cast<std::int64_t>(y) - RowSpacing), 0, 0});
    it = Refs.emplace(id, ref).first;
  } else {
    std::vector<ZBillboardRect>& rects = it->second.Rects_v;
    if (rects.empty()) rects.emplace_back();
    // For a continuation line, back() is the empty rectangle EndRef appended at the line end.
    rects.back().Left = x; // a continuation line starts at the line's top
    rects.back().Top = y;
  }
  // The pointer survives later insertions, as a std::map does not move its entries.
  CurrentRef = &it->second;
}

// With row spacing 4, a span begun at (10, 20) and ended at (60, 36) gets the rectangle 10, 16 to
// 60, 40. While recording, a line end leaves CurrentRefId set for the next line.
void ZBillboard::EndRef(int x, int y, bool lineEnd) {
  if (CollectRefs_b && CurrentRefId != -1 && CurrentRef != nullptr && !CurrentRef->Rects_v.empty()) {
    ZBillboardRect& rect = CurrentRef->Rects_v.back();
    rect.Right = x;
    rect.Bottom = ZAddClamped(y, RowSpacing);
    if (lineEnd) {
      CurrentRef->Rects_v.emplace_back(); // the span goes on on the next line
      return;
    }
  }
  CurrentRefId = -1;
}

std::uint32_t ZBillboard::ModulateColor(std::uint32_t a, std::uint32_t b) {
  static constexpr float Scale[4] = {1.0f / 217.0f, 1.0f / 186.0f, 1.0f / 143.0f, 1.0f / 255.0f};
  std::uint32_t result = 0;
  for (int c = 0; c < 4; ++c) {
    const std::uint32_t ca = (a >> (8 * c)) & 0xFFu;
    const std::uint32_t cb = (b >> (8 * c)) & 0xFFu;
    // Products above 255 wrap instead of saturating: in the lowest byte 255 x 255 / 217 gives 299,
    // kept as 43.
    const auto product = static_cast<std::uint32_t>(static_cast<float>(ca * cb) * Scale[c]);
    result |= (product & 0xFFu) << (8 * c);
  }
  return result;
}

// For example (1, 0.5, 0, 1) gives 0xff007fff.
std::uint32_t ZBillboard::PackColor(float r, float g, float b, float a) {
  return Channel(r) | (Channel(g) << 8) | (Channel(b) << 16) | (Channel(a) << 24);
}
