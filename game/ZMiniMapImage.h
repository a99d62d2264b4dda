// The pixel work of the minimap texture: from a read-back top view of the map
// (blue, green, red, alpha per pixel, rows from the bottom of the screen up)
// to a 256 x 256 circular picture (red, green, blue, alpha, rows bottom up).
// The map's circle is found on the middle row: its radius runs from the first
// covered pixel (any colour byte non-zero) to the centre, clamped so that the
// square around the centre lies inside the image.
#pragma once

#include "platform/WhTypes.h"

#include <cstddef>
#include <vector>

class ZMiniMapImage {
public:
  static constexpr int Size = 256; // width and height of the result

  static bool Build(int width, int height, const BYTE* pixels, size_t byteCount,
                    std::vector<BYTE>& out); // Size x Size x 4 bytes into out; false (out empty) when no circle is found or the image is short
  static int FindRadius(int width, int height, const BYTE* pixels); // clamped radius around (width / 2, height / 2); 0 when none
  static void ResizeImageNearest(int bytesPerPixel, int srcWidth, int srcHeight, const BYTE* src, int dstWidth,
                                 int dstHeight, BYTE* dst); // nearest neighbour; destination rows written bottom first
};
