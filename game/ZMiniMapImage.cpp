// The minimap's radius, circular mask, cut-out, resize and byte order.
#include "game/ZMiniMapImage.h"

#include <algorithm>

// Scans only the middle row, so the circle is taken to be centred in the image. At 400 x 300 the
// centre is (200, 150): a first hit at column 80 gives 200 - 80 = 120, while a hit at column 0
// gives 200 and is clamped to 150. A first hit right of the centre gives a negative difference,
// returned as 0.
int ZMiniMapImage::FindRadius(int width, int height, const BYTE* pixels) {
  const int cx = width / 2;
  const int cy = height / 2;
  const BYTE* row = pixels + static_cast<size_t>(cy) * static_cast<size_t>(width) * 4;
  int first = -1;
  for (int i = 0; i < width; ++i) {
    const BYTE* px = row + static_cast<size_t>(i) * 4;
    if (px[0] != 0 && px[1] != 0 && px[2] != 0) {
      first = i;
      break;
    }
  }
  if (first < 0) return 0;
  // Terrain across the whole row would give a radius of half the width, past the top and bottom of a wide image.
  const int radius = std::min({cx - first, cx, cy, width - cx, height - cy});
  return std::max(radius, 0);
}

bool ZMiniMapImage::Build(int width, int height, const BYTE* pixels, size_t byteCount, std::vector<BYTE>& out) {
  out.clear();
  if (width <= 0 || height <= 0 || pixels == nullptr) return false;
  // Dividing the byte count instead of multiplying the sizes keeps the check free of overflow.
  if (byteCount / 4 / static_cast<size_t>(width) < static_cast<size_t>(height)) return false;
  const int r = FindRadius(width, height, pixels);
  if (r <= 0) return false;
  const int cx = width / 2;
  const int cy = height / 2;
  const int side = 2 * r;
  const long long r2 = static_cast<long long>(r) * r;

  // The square around the centre, top row first, with the circle's alpha.
  std::vector<BYTE> cut(static_cast<size_t>(side) * side * 4);
  for (int k = 0; k < side; ++k) {
    // The source rows run bottom up, so k = 0 must pick the highest one. With height 300 and r =
    // 120, j runs from 299 - 30 = 269 down to 30, inside the image thanks to the clamped radius.
    const int j = height - 1 - (cy - r + k);
    const BYTE* src = pixels + (static_cast<size_t>(j) * width + static_cast<size_t>(cx - r)) * 4;
    BYTE* dst = cut.data() + static_cast<size_t>(k) * side * 4;
    std::copy(src, src + static_cast<size_t>(side) * 4, dst);
    const long long dj = j - cy;
    for (int c = 0; c < side; ++c) {
      const long long di = (cx - r + c) - cx;
      dst[static_cast<size_t>(c) * 4 + 3] = di * di + dj * dj <= r2 ? 255 : 0;
    }
  }

  out.resize(static_cast<size_t>(Size) * Size * 4);
  // The resize flips the rows: the top-first cut-out comes out bottom up.
  ResizeImageNearest(4, side, side, cut.data(), Size, Size, out.data());
  for (size_t p = 0; p < out.size(); p += 4) std::swap(out[p], out[p + 2]);
  return true;
}

void ZMiniMapImage::ResizeImageNearest(int bytesPerPixel, int srcWidth, int srcHeight, const BYTE* src, int dstWidth,
                                       int dstHeight, BYTE* dst) {
  if (bytesPerPixel <= 0 || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  const size_t bpp = static_cast<size_t>(bytesPerPixel);
  for (int a = 0; a < dstHeight; ++a) {
    // Rounding down keeps the index below srcHeight: from 240 rows to 256, a = 255 gives 239, the
    // last row.
    const long long srcRow = static_cast<long long>(a) * srcHeight / dstHeight;
    const BYTE* in = src + static_cast<size_t>(srcRow) * srcWidth * bpp;
    BYTE* outRow = dst + static_cast<size_t>(dstHeight - 1 - a) * dstWidth * bpp;
    for (int b = 0; b < dstWidth; ++b) {
      const long long srcCol = static_cast<long long>(b) * srcWidth / dstWidth;
      std::copy(in + static_cast<size_t>(srcCol) * bpp, in + static_cast<size_t>(srcCol + 1) * bpp,
                outRow + static_cast<size_t>(b) * bpp);
    }
  }
}
