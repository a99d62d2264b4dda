// The processor's blur of shadow tiles against the rounds as the blur defines
// them: each texel the mean of four linear samples a quarter texel off its
// centre, the samples clamped to the tile's edge texels, rounded into the
// format every round; worked here on the whole tile in doubles.
#include "render/ZShadowBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

} // namespace
