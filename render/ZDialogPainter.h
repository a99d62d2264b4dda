// Draws the engine's dialogs (the dialog layer's visible windows owned by a
// window) over the frame, in that window's client pixels: panels, buttons,
// edits, list boxes, captions and tab controls as filled rectangles of the
// white material with text in the given font. Drawn after the scene and before
// the console.
#pragma once

#include "platform/WhTypes.h"

#include <cstdint>
#include <string>

class ZFont;

class ZDialogPainter {
public:
  // Colours, 0xAABBGGRR.
  static constexpr std::uint32_t PanelColour = 0xffc8d0d4u;
  static constexpr std::uint32_t FrameColour = 0xff404040u;
  static constexpr std::uint32_t ButtonColour = 0xffe4e4e4u;
  static constexpr std::uint32_t PressedColour = 0xffa0a0a0u;
  static constexpr std::uint32_t FieldColour = 0xffffffffu;
  static constexpr std::uint32_t TextColour = 0xff000000u;
  static constexpr std::uint32_t DisabledTextColour = 0xff808080u;
  static constexpr std::uint32_t SelectionColour = 0xff800000u; // dark blue
  static constexpr std::uint32_t SelectedTextColour = 0xffffffffu;

  static void Render(HWND owner, ZFont* font); // every dialog of the owner; nothing without a back end or white material
  static std::string FitText(const ZFont* font, const std::string& text, int width); // the longest start of the text no wider than width
};
