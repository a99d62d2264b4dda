/*
 * Turns the paint items of a window's dialogs into filled rectangles and trimmed text. Render
 * fetches the items, sets a projection in client pixels and passes them in list order to DrawItem,
 * so a later item covers an earlier one. DrawItem picks the drawing by control class, and it all
 * comes down to Fill for areas and Text for strings. Text changes the font's colour and filled
 * drawing needs wireframe off, so Render saves both states first and puts them back after the last
 * item.
 */
#include "render/ZDialogPainter.h"

#include "platform/WhDialog.h"
#include "render/ZDrawHelpers.h"
#include "render/ZFont.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"

#include <vector>

namespace {

constexpr int TextHeight = WhDialogRowHeight; // the pixel rows a line of dialog text takes

// A filled rectangle covering [left, right) x [top, bottom).
void Fill(LONG left, LONG top, LONG right, LONG bottom, std::uint32_t colour) {
  if (right <= left || bottom <= top) return;
  // DrawScreenRect stops one short of x + w and y + h, hence the + 1: left 10 and right 20 pass a
  // width of 11, and the right edge lands at 10 + 11 - 1 = 20.
  DrawScreenRect(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left + 1),
                 static_cast<float>(bottom - top + 1), 0.0f, 0.0f, 1.0f, 1.0f, WhiteMaterial_p, colour);
}

void Fill(const RECT& r, std::uint32_t colour) { Fill(r.left, r.top, r.right, r.bottom, colour); }

// A one-pixel frame around the rectangle with the inside filled.
void Box(const RECT& r, std::uint32_t frame, std::uint32_t inside) {
  Fill(r, frame);
  // A rectangle up to two pixels wide or high leaves an empty inside, which Fill rejects, so just
  // the frame colour shows.
  Fill(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, inside);
}

void Text(ZFont* font, int x, int y, int width, const std::string& text, std::uint32_t colour) {
  if (font == nullptr || text.empty() || width <= 0) return;
  const std::string shown = ZDialogPainter::FitText(font, text, width);
  if (shown.empty()) return;
  font->SetColor(colour);
  // Left alignment makes no use of the width argument, so 0 will do; the line limit of 1 keeps
  // text behind a newline from being drawn.
  font->DrawTextA(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, shown.c_str(), 0, 0, ZFontAlign_Left, 1,
                  nullptr);
}

void CentredText(ZFont* font, const RECT& r, const std::string& text, std::uint32_t colour) {
  if (font == nullptr) return;
  const int width = static_cast<int>(r.right - r.left) - 4;
  // Fitted before measuring, because the centring needs the width of what is really shown. Text
  // fits it again to the same width, which changes nothing.
  const std::string shown = ZDialogPainter::FitText(font, text, width);
  const int w = font->GetTextWidth(shown.c_str(), 0);
  // With left 100, right 200 and a text 40 wide, x is (300 - 40) / 2 = 130, which leaves 30 pixels
  // on either side.
  Text(font, static_cast<int>(r.left + r.right - w) / 2, static_cast<int>(r.top + r.bottom - TextHeight) / 2, width,
       shown, colour);
}

// The lines of a text, split at CR LF or LF.
std::vector<std::string> Lines(const std::string& text) {
  // Starts with one empty line, so back() is valid from the first character and an empty text
  // yields one empty line.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is skipped and its LF makes the break; a CR standing alone breaks the
    // line by itself.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') lines.emplace_back();
    else lines.back().push_back(text[i]);
  }
  // One closing break adds no line: "a\n" gives one line, "a\n\n" gives "a" and an empty one.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

void DrawEdit(ZFont* font, const WhDialogPaintItem& item) {
  const RECT& r = item.Rect;
  Box(r, ZDialogPainter::FrameColour, ZDialogPainter::FieldColour);
  const int pad = WhDialogEditPadding;
  const int width = static_cast<int>(r.right - r.left) - 2 * pad;
  const std::uint32_t colour = item.Enabled ? ZDialogPainter::TextColour : ZDialogPainter::DisabledTextColour;
  if ((item.Style & ES_MULTILINE) != 0) {
    int y = static_cast<int>(r.top) + pad;
    for (const std::string& line : Lines(item.Text)) {
      // A row that would reach into the bottom padding is left out whole, since nothing here clips
      // a half-visible one.
      if (y + TextHeight > r.bottom - pad) break;
      Text(font, static_cast<int>(r.left) + pad, y, width, line, colour);
      y += TextHeight;
    }
    return;
  }
  const int y = static_cast<int>(r.top + r.bottom - TextHeight) / 2;
  // A focused line shows its end, where typing goes, with the caret behind it.
  std::string shown = item.Text;
  // Characters go from the front until the rest fits in width - 2, which keeps room for the caret:
  // it starts one pixel behind the text and is one pixel wide.
  if (item.Focused && font != nullptr) {
    while (!shown.empty() && font->GetTextWidth(shown.c_str(), 0) > width - 2) shown.erase(0, 1);
    const int caret = static_cast<int>(r.left) + pad + (shown.empty() ? 0 : font->GetTextWidth(shown.c_str(), 0)) + 1;
    Fill(caret, y, caret + 1, y + TextHeight, ZDialogPainter::TextColour);
  }
  Text(font, static_cast<int>(r.left) + pad, y, width, shown, colour);
}

void DrawListBox(ZFont* font, const WhDialogPaintItem& item) {
  const RECT& r = item.Rect;
  Box(r, ZDialogPainter::FrameColour, ZDialogPainter::FieldColour);
  const int pad = WhDialogEditPadding;
  const int width = static_cast<int>(r.right - r.left) - 2 * pad;
  int y = static_cast<int>(r.top) + pad;
  for (int i = item.TopIndex; i < static_cast<int>(item.Items.size()); ++i) {
    // The + 1 lets the last row reach one pixel into the bottom padding before it is dropped.
    if (y + WhDialogRowHeight > r.bottom - pad + 1) break;
    std::uint32_t colour = item.Enabled ? ZDialogPainter::TextColour : ZDialogPainter::DisabledTextColour;
    if (i == item.Selection) {
      // The bar goes down before the text, which would otherwise be covered. It spans the box
      // inside its frame, and its text colour also replaces the disabled one.
      Fill(r.left + 1, y, r.right - 1, y + WhDialogRowHeight, ZDialogPainter::SelectionColour);
      colour = ZDialogPainter::SelectedTextColour;
    }
    Text(font, static_cast<int>(r.left) + pad, y, width, item.Items[static_cast<std::size_t>(i)], colour);
    y += WhDialogRowHeight;
  }
}

void DrawTab(ZFont* font, const WhDialogPaintItem& item) {
  const RECT& r = item.Rect;
  // The page is drawn before the headers, so that the current header can paint over the edge where
  // they meet.
  Box(RECT{r.left, r.top + WhDialogTabHeight - 1, r.right, r.bottom}, ZDialogPainter::FrameColour, ZDialogPainter::PanelColour);
  for (int i = 0; i < static_cast<int>(item.Items.size()); ++i) {
    RECT h = WhDialogTabHeaderRect(r, i);
    const bool current = i == item.Selection;
    // Headers other than the current one start two pixels lower, which makes the current one stand
    // out.
    if (!current) h.top += 2;
    Box(h, ZDialogPainter::FrameColour, current ? ZDialogPainter::PanelColour : ZDialogPainter::ButtonColour);
    // Paints over the header's bottom frame row and the row below it, so no line closes the
    // current header towards its page.
    if (current) Fill(h.left + 1, h.bottom - 1, h.right - 1, h.bottom + 1, ZDialogPainter::PanelColour);
    CentredText(font, h, item.Items[static_cast<std::size_t>(i)], ZDialogPainter::TextColour);
  }
}

void DrawItem(ZFont* font, const WhDialogPaintItem& item) {
  const RECT& r = item.Rect;
  const std::uint32_t text = item.Enabled ? ZDialogPainter::TextColour : ZDialogPainter::DisabledTextColour;
  // There is no default case: an item of a class not listed here draws nothing.
  switch (item.Class) {
  case WhControl_Dialog:
    if (item.TopLevel) Box(r, ZDialogPainter::FrameColour, ZDialogPainter::PanelColour);
    else Fill(r, ZDialogPainter::PanelColour);
    return;
  case WhControl_Button:
    Box(r, item.Focused ? ZDialogPainter::TextColour : ZDialogPainter::FrameColour,
        item.Pressed ? ZDialogPainter::PressedColour : ZDialogPainter::ButtonColour);
    CentredText(font, r, item.Text, text);
    return;
  case WhControl_Edit: DrawEdit(font, item); return;
  case WhControl_ListBox: DrawListBox(font, item); return;
  case WhControl_Tab: DrawTab(font, item); return;
  case WhControl_Static:
    Text(font, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left), item.Text, text);
    return;
  }
}

} // namespace

// Drops one character at a time from the end and measures again. GetTextWidth stops at the first
// newline, so just the first line is held to the width; a negative width leaves an empty string.
std::string ZDialogPainter::FitText(const ZFont* font, const std::string& text, int width) {
  if (font == nullptr) return text;
  std::string shown = text;
  while (!shown.empty() && font->GetTextWidth(shown.c_str(), 0) > width) shown.pop_back();
  return shown;
}

void ZDialogPainter::Render(HWND owner, ZFont* font) {
  if (RenderBackEnd_p == nullptr || WhiteMaterial_p == nullptr) return;
  // Fetched before any render state is touched, so a frame without dialogs changes nothing.
  const std::vector<WhDialogPaintItem> items = WhGetDialogPaint(owner);
  if (items.empty()) return;
  // Dialogs draw filled: a wireframe scene is switched back to fill meanwhile.
  ZRenderSceneState* scene = ZRenderBackEnd::CurrentScene_p;
  const bool wireframe = scene != nullptr && scene->GetWireframe();
  if (wireframe) {
    scene->SetWireframe(false);
    RenderBackEnd_p->SetWireframe(false);
  }
  float viewport[4];
  RenderBackEnd_p->GetViewport(viewport);
  // The fallback size also keeps ScreenMatrix from dividing by zero when the viewport has no
  // extent.
  const float width = viewport[2] > 0.0f ? viewport[2] : 1024.0f;
  const float height = viewport[3] > 0.0f ? viewport[3] : 768.0f;
  RenderBackEnd_p->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  RenderBackEnd_p->SetTransform(ZTransform_Projection, ScreenMatrix(width, height).m);
  const std::uint32_t fontColour = font != nullptr ? font->Color : 0;
  for (const WhDialogPaintItem& item : items) DrawItem(font, item);
  if (font != nullptr) font->SetColor(fontColour);
  // The scene's flag and the back end's mode were switched together and must return together, or
  // the two would disagree.
  if (wireframe) {
    scene->SetWireframe(true);
    RenderBackEnd_p->SetWireframe(true);
  }
}
