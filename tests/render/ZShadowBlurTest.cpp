// The processor's blur of shadow tiles against the rounds as the blur defines
// them: each texel the mean of four linear samples a quarter texel off its
// centre, the samples clamped to the tile's edge texels, rounded into the
// format every round; worked here on the whole tile in doubles. The packed
// 3-3-2 bytes give the same texels as R, G, B, A bytes, and the blur names
// the rectangle of the texels it leaves coloured.
#include "render/ZShadowBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Image {
  int Width, Height;
  std::vector<unsigned char> Rgba;
  unsigned char& At(int x, int y, int c) { return Rgba[(static_cast<std::size_t>(y) * Width + x) * 4 + c]; }
};

// One channel of one tile, rounds times, by the definition.
std::vector<double> Reference(Image& image, int x0, int y0, int size, int rounds, int channel, int bits) {
  const int levels = bits > 0 && bits < 8 ? (1 << bits) - 1 : 255;
  std::vector<double> t(static_cast<std::size_t>(size * size));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) t[y * size + x] = image.At(x0 + x, y0 + y, channel);
  const auto linear = [&](const std::vector<double>& from, double u, double v) {
    // u, v in texels from the tile's lower-left corner; clamped to the edge texels' centres.
    u = std::clamp(u, 0.5, size - 0.5) - 0.5;
    v = std::clamp(v, 0.5, size - 0.5) - 0.5;
    const int i = std::min(static_cast<int>(u), size - 1), j = std::min(static_cast<int>(v), size - 1);
    const int i1 = std::min(i + 1, size - 1), j1 = std::min(j + 1, size - 1);
    const double fu = u - i, fv = v - j;
    return (1 - fu) * (1 - fv) * from[j * size + i] + fu * (1 - fv) * from[j * size + i1] +
           (1 - fu) * fv * from[j1 * size + i] + fu * fv * from[j1 * size + i1];
  };
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> next(t.size());
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        double mean = 0.0;
        for (int k = 0; k < 4; ++k)
          mean += 0.25 * linear(t, x + 0.5 + ((k & 1) ? 0.25 : -0.25), y + 0.5 + ((k & 2) ? 0.25 : -0.25));
        const double level = std::floor(mean * levels / 255.0 + 0.5);
        next[y * size + x] = std::floor(level * 255.0 / levels + 0.5);
      }
    t.swap(next);
  }
  return t;
}

TEST(ZShadowBlur, EqualsTheRoundsAsDefinedOnlyInsideItsTileAndKeepsWhiteWhite) {
  struct Case {
    const char* What;
    int Bits[4];
    int Size, Rounds;
    std::vector<std::pair<int, int>> Dark; // texels of the tile set to a dark colour
  } const cases[] = {
      {"one texel in the middle, 3-3-2", {3, 3, 2, 0}, 16, 5, {{8, 7}}},
      {"a corner and an edge, the clamp", {3, 3, 2, 0}, 16, 5, {{0, 0}, {15, 9}, {6, 15}}},
      {"a block, 8 bits", {8, 8, 8, 8}, 12, 3, {{4, 4}, {5, 4}, {4, 5}, {5, 5}, {6, 6}}},
      {"a block, 4 bits, one round", {4, 4, 4, 4}, 8, 1, {{2, 3}, {3, 3}, {7, 7}}},
      {"nothing dark", {3, 3, 2, 0}, 8, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Three tiles in a row; the middle one is blurred, its neighbours are dark
    // everywhere, so a read or write past the tile shows.
    const int s = c.Size;
    Image image{3 * s, s + 2, std::vector<unsigned char>(static_cast<std::size_t>(3 * s * (s + 2) * 4), 20)};
    for (int y = 1; y < s + 1; ++y)
      for (int x = s; x < 2 * s; ++x)
        for (int k = 0; k < 4; ++k) image.At(x, y, k) = 255;
    for (const auto& [x, y] : c.Dark) {
      image.At(s + x, 1 + y, 0) = 73;
      image.At(s + x, 1 + y, 1) = 146;
      image.At(s + x, 1 + y, 2) = 0;
    }
    Image expected = image;
    ZShadowBlur blur(c.Bits);
    blur.Blur(image.Rgba.data(), image.Width, s, 1, s, c.Rounds);
    for (int ch = 0; ch < 4; ++ch) {
      const std::vector<double> want = Reference(expected, s, 1, s, c.Rounds, ch, c.Bits[ch]);
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
          ASSERT_EQ(image.At(s + x, 1 + y, ch), want[y * s + x]) << "texel " << x << ", " << y << " channel " << ch;
    }
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x)
        if (x < s || x >= 2 * s || y == 0 || y == s + 1)
          for (int k = 0; k < 4; ++k) ASSERT_EQ(image.At(x, y, k), 20) << "outside the tile at " << x << ", " << y;
    if (c.Dark.empty())
      for (int y = 1; y < s + 1; ++y)
        for (int x = s; x < 2 * s; ++x) ASSERT_EQ(image.At(x, y, 0), 255);
  }
}

// A format's stored 8-bit value of a level, as the GL reads it back.
int ValueOf(int level, int bits) {
  const int levels = bits > 0 && bits < 8 ? (1 << bits) - 1 : 255;
  return static_cast<int>(std::floor(level * 255.0 / levels + 0.5));
}

TEST(ZShadowBlur, BothLayoutsEqualTheDefinitionOverRandomTilesAndNameTheTexelsLeftColoured) {
  // Tiles of the format's own values: blobs and noise of random levels, some on
  // a channel or two only, some over the tile's edges, under a random number of
  // rounds; the tile sits in an image of random texels that must stay as they
  // are. The packed 3-3-2 bytes must give the same texels as R, G, B, A bytes.
  // Every other tile's ink takes any byte (which the first round sees as the
  // GL would not give it), so that sums fall on every side of the levels'
  // thresholds. Every fourth tile is grey, its channels of the same bits alike.
  struct Layout {
    const char* What;
    int Bits[4];
  } const layouts[] = {{"3-3-2, no alpha", {3, 3, 2, 0}},
                       {"2-2-2-2", {2, 2, 2, 2}},
                       {"4-4-4-4", {4, 4, 4, 4}},
                       {"8 bits", {8, 8, 8, 8}},
                       {"5-6-5, rounded through the table", {5, 6, 5, 0}}};
  std::mt19937 random(76);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.What);
    const bool packs = layout.Bits[0] == 3 && layout.Bits[1] == 3 && layout.Bits[2] == 2 && layout.Bits[3] == 0;
    const auto top = [&](int c) { return layout.Bits[c] > 0 && layout.Bits[c] < 8 ? (1 << layout.Bits[c]) - 1 : 255; };
    ZShadowBlur blur(layout.Bits);
    for (int tile = 0; tile < 14; ++tile) {
      SCOPED_TRACE("tile " + std::to_string(tile));
      const int s = tile == 0 ? 16 : std::vector<int>{5, 8, 16, 33, 64}[static_cast<std::size_t>(below(5))];
      const int rounds = tile == 0 ? 5 : std::vector<int>{0, 1, 2, 5}[static_cast<std::size_t>(below(4))];
      const int width = s + 3, height = s + 2, x0 = 1, y0 = 1;
      // Levels: the image random, the tile white but for its ink.
      std::vector<int> levels(static_cast<std::size_t>(width * height * 4));
      const auto level = [&](int x, int y, int c) -> int& { return levels[(static_cast<std::size_t>(y) * width + x) * 4 + c]; };
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 4; ++c) {
            const bool inside = x >= x0 && x < x0 + s && y >= y0 && y < y0 + s;
            level(x, y, c) = inside || (packs && c == 3) ? top(c) : below(top(c) + 1);
          }
      if (tile == 0) {
        // One faint texel whose neighbours round back to white: what stays
        // coloured is far less than the rectangle the rounds work on.
        level(x0 + 7, y0 + 9, 0) = top(0) - 1;
      } else {
        const int blobs = 1 + below(3);
        for (int b = 0; b < blobs; ++b) {
          // A rectangle of one colour or of noise, reaching past the tile's edges now and then.
          const int bx0 = below(s + 2) - 1, by0 = below(s + 2) - 1, bw = 1 + below(s / 2 + 1), bh = 1 + below(s / 2 + 1);
          const bool noise = below(2) == 0;
          const int channels = 1 + below(15); // which channels it darkens, a bit each
          int colour[4];
          for (int c = 0; c < 4; ++c) colour[c] = below(top(c) + 1);
          for (int y = std::max(0, by0); y < std::min(s, by0 + bh); ++y)
            for (int x = std::max(0, bx0); x < std::min(s, bx0 + bw); ++x)
              for (int c = 0; c < 4; ++c)
                if ((channels >> c & 1) != 0 && !(packs && c == 3)) level(x0 + x, y0 + y, c) = noise ? below(top(c) + 1) : colour[c];
        }
        if (tile % 4 == 2)
          for (int y = y0; y < y0 + s; ++y)
            for (int x = x0; x < x0 + s; ++x)
              for (int c = 1; c < 4; ++c)
                if (layout.Bits[c] == layout.Bits[0] && !(packs && c == 3)) level(x, y, c) = level(x, y, 0);
      }
      Image image{width, height, std::vector<unsigned char>(levels.size())};
      std::vector<unsigned char> bytes(static_cast<std::size_t>(width * height));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < 4; ++c) image.At(x, y, c) = static_cast<unsigned char>(ValueOf(level(x, y, c), layout.Bits[c]));
          bytes[static_cast<std::size_t>(y * width + x)] =
              static_cast<unsigned char>(level(x, y, 0) << 5 | (packs ? level(x, y, 1) << 2 | level(x, y, 2) : 0));
        }
      const bool raw = tile % 2 == 1;
      for (int y = y0; y < y0 + s && raw; ++y)
        for (int x = x0; x < x0 + s; ++x)
          for (int c = 0; c < 4; ++c)
            if (level(x, y, c) != top(c) && below(2) == 0) image.At(x, y, c) = static_cast<unsigned char>(below(256));
      const Image before = image;
      const std::vector<unsigned char> bytesBefore = bytes;
      int coloured[4] = {-1, -1, -1, -1};
      const bool any = blur.Blur(image.Rgba.data(), width, x0, y0, s, rounds, coloured);

      for (int c = 0; c < 4; ++c) {
        Image from = before;
        const std::vector<double> want = Reference(from, x0, y0, s, rounds, c, layout.Bits[c]);
        for (int y = 0; y < s; ++y)
          for (int x = 0; x < s; ++x)
            ASSERT_EQ(image.At(x0 + x, y0 + y, c), want[static_cast<std::size_t>(y * s + x)])
                << "texel " << x << ", " << y << " channel " << c << " size " << s << " rounds " << rounds;
      }
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (x < x0 || x >= x0 + s || y < y0 || y >= y0 + s)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(image.At(x, y, c), before.Rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]);
      int rect[4];
      const unsigned char* first = image.Rgba.data() + (static_cast<std::size_t>(y0) * width + x0) * 4;
      EXPECT_EQ(any, ZShadowBlur::FindColoured(first, width, s, rect));
      EXPECT_EQ(std::vector<int>(coloured, coloured + 4), std::vector<int>(rect, rect + 4));
      if (tile == 0) EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{7, 9, 8, 10}));

      if (!packs || raw) continue;
      int packedColoured[4] = {-1, -1, -1, -1};
      EXPECT_EQ(blur.BlurPacked(bytes.data(), width, x0, y0, s, rounds, packedColoured), any);
      EXPECT_EQ(std::vector<int>(packedColoured, packedColoured + 4), std::vector<int>(rect, rect + 4));
      int packedRect[4];
      EXPECT_EQ(ZShadowBlur::FindColouredPacked(bytes.data() + y0 * width + x0, width, s, packedRect), any);
      EXPECT_EQ(std::vector<int>(packedRect, packedRect + 4), std::vector<int>(rect, rect + 4));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const unsigned char b = bytes[static_cast<std::size_t>(y * width + x)];
          if (x < x0 || x >= x0 + s || y < y0 || y >= y0 + s) {
            ASSERT_EQ(b, bytesBefore[static_cast<std::size_t>(y * width + x)]) << "outside the tile at " << x << ", " << y;
            continue;
          }
          const int unpacked[3] = {ValueOf(b >> 5, 3), ValueOf(b >> 2 & 7, 3), ValueOf(b & 3, 2)};
          for (int c = 0; c < 3; ++c) ASSERT_EQ(unpacked[c], image.At(x, y, c)) << "packed texel " << x << ", " << y << " channel " << c;
        }
    }
  }
}

} // namespace
