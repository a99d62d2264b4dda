// One glyph of a bitmap font. After loading, Left and Top hold the pixel
// position of the glyph's top-left corner in the glyph sheet and Right, Bottom
// are 0; normalisation turns the four into texture coordinates. Width is the
// glyph's advance and quad width in pixels.
#pragma once

#include <cstdint>

struct ZFontGlyph {
  float Left = 0.0f;
  float Top = 0.0f;
  float Right = 0.0f;
  float Bottom = 0.0f;
  std::int32_t Width = 0;
};
