#include "render/ZShadowBlur.h"

#include <algorithm>
#include <cstddef>

ZShadowBlur::ZShadowBlur(const int bits[4]) : Round_v(static_cast<std::size_t>(4 * Sums)) {
  for (int c = 0; c < 4; ++c) {
    const int b = bits[c];
    const int levels = b > 0 && b < 8 ? (1 << b) - 1 : 255;
    for (int sum = 0; sum < Sums; ++sum) {
      // The mean sum / 64 of values 0 ... 255 to the nearest of the format's levels, and back.
      const int level = (2 * sum * levels + 64 * 255) / (2 * 64 * 255);
      Round_v[static_cast<std::size_t>(c) * Sums + static_cast<std::size_t>(sum)] =
          static_cast<unsigned char>((2 * level * 255 + levels) / (2 * levels));
    }
  }
}

bool ZShadowBlur::FindColoured(const unsigned char* rgba, int width, int size, int rect[4]) {
  rect[0] = rect[1] = size;
  rect[2] = rect[3] = 0;
  for (int y = 0; y < size; ++y) {
    const unsigned char* row = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (int x = 0; x < size; ++x)
      if ((row[4 * x] & row[4 * x + 1] & row[4 * x + 2] & row[4 * x + 3]) != 255) {
        rect[0] = std::min(rect[0], x);
        rect[2] = std::max(rect[2], x + 1);
        rect[1] = std::min(rect[1], y);
        rect[3] = std::max(rect[3], y + 1);
      }
  }
  return rect[2] > rect[0];
}

void ZShadowBlur::Blur(unsigned char* rgba, int width, int x0, int y0, int size, int rounds) {
  if (rgba == nullptr || size <= 0 || rounds <= 0) return;
  const auto at = [&](int x, int y) {
    return rgba + (static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0 + x)) * 4;
  };
  int rect[4];
  if (!FindColoured(at(0, 0), width, size, rect)) return; // all white: every round keeps it
  int bx0 = rect[0], by0 = rect[1], bx1 = rect[2], by1 = rect[3];
  Padded_v.resize(static_cast<std::size_t>(size + 2) * 4);
  for (int round = 0; round < rounds; ++round) {
    bx0 = std::max(0, bx0 - 1);
    by0 = std::max(0, by0 - 1);
    bx1 = std::min(size, bx1 + 1);
    by1 = std::min(size, by1 + 1);
    // Rows by0 - 1 ... by1 (clamped into the tile) across the rectangle's columns.
    const int ry0 = std::max(0, by0 - 1), ry1 = std::min(size, by1 + 1);
    const std::size_t span = static_cast<std::size_t>(bx1 - bx0) * 4;
    Rows_v.resize(static_cast<std::size_t>(ry1 - ry0) * span);
    for (int y = ry0; y < ry1; ++y) {
      // The row's texels bx0 - 1 ... bx1, the edge texel again past the tile's edge.
      const unsigned char* src = at(0, y);
      unsigned char* padded = Padded_v.data();
      const int left = std::max(0, bx0 - 1), right = std::min(size - 1, bx1);
      std::copy(src + 4 * left, src + 4 * left + 4, padded);
      std::copy(src + 4 * bx0, src + 4 * bx1, padded + 4);
      std::copy(src + 4 * right, src + 4 * right + 4, padded + 4 + span);
      std::uint16_t* sums = Rows_v.data() + static_cast<std::size_t>(y - ry0) * span;
      for (std::size_t i = 0; i < span; ++i)
        sums[i] = static_cast<std::uint16_t>(padded[i] + 6 * padded[i + 4] + padded[i + 8]);
    }
    for (int y = by0; y < by1; ++y) {
      const std::uint16_t* up = Rows_v.data() + static_cast<std::size_t>(std::max(0, y - 1) - ry0) * span;
      const std::uint16_t* mid = Rows_v.data() + static_cast<std::size_t>(y - ry0) * span;
      const std::uint16_t* down = Rows_v.data() + static_cast<std::size_t>(std::min(size - 1, y + 1) - ry0) * span;
      unsigned char* out = at(bx0, y);
      const unsigned char* r = Round_v.data();
      const unsigned char* g = r + Sums;
      const unsigned char* b = g + Sums;
      const unsigned char* a = b + Sums;
      // A texel's four channels are read before any is stored: a byte store may
      // alias the sums, which the compiler would otherwise read again.
      for (std::size_t i = 0; i < span; i += 4) {
        const unsigned char t[4] = {r[up[i] + 6 * mid[i] + down[i]], g[up[i + 1] + 6 * mid[i + 1] + down[i + 1]],
                                    b[up[i + 2] + 6 * mid[i + 2] + down[i + 2]],
                                    a[up[i + 3] + 6 * mid[i + 3] + down[i + 3]]};
        std::copy(t, t + 4, out + i);
      }
    }
  }
}
