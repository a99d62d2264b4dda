// The minimap's pixel work on synthetic read-back images: hand-computed pixels
// of a small image, terrain across the whole middle row of a wide image (the
// cut-out stays inside the buffer), images without a circle, and the resize.
#include "game/ZMiniMapImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A read-back image whose pixel (column i, row j) is blue 10 + i, green 20 + j, red 30, alpha 7,
// except where `covered` says the terrain is absent (all bytes 0).
template <typename Covered>
std::vector<BYTE> Image(int w, int h, Covered covered) {
  std::vector<BYTE> px(static_cast<size_t>(w) * h * 4, 0);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (!covered(i, j)) continue;
      BYTE* p = px.data() + (static_cast<size_t>(j) * w + i) * 4;
      p[0] = static_cast<BYTE>(10 + i);
      p[1] = static_cast<BYTE>(20 + j);
      p[2] = 30;
      p[3] = 7;
    }
  }
  return px;
}

const BYTE* At(const std::vector<BYTE>& out, int row, int col) {
  return out.data() + (static_cast<size_t>(row) * ZMiniMapImage::Size + col) * 4;
}

TEST(MiniMapImage, SmallImageGivesHandComputedPixels) {
  // 8 x 8, middle row 4 covered from column 2: centre (4, 4), radius 2, cut-out
  // columns 2..5 and read-back rows 5, 4, 3, 2 (top first), each 64 x 64 in the result.
  const auto px = Image(8, 8, [](int i, int) { return i >= 2; });
  std::vector<BYTE> out;
  ASSERT_TRUE(ZMiniMapImage::Build(8, 8, px.data(), px.size(), out));
  ASSERT_EQ(out.size(), 256u * 256u * 4u);
  struct Case {
    int Row, Col;       // in the result, bottom row first
    int SrcCol, SrcRow; // the read-back pixel it shows
    BYTE Alpha;         // inside the circle around (4, 4) of radius 2
  };
  const Case cases[] = {
      {0, 0, 2, 2, 0},       // (2-4)^2 + (2-4)^2 = 8
      {255, 128, 4, 5, 255}, // 0 + 1
      {128, 128, 4, 4, 255}, // the centre
      {64, 255, 5, 3, 255},  // 1 + 1
      {255, 0, 2, 5, 0},     // 4 + 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.Row << " col " << c.Col);
    const BYTE* p = At(out, c.Row, c.Col);
    EXPECT_EQ(p[0], 30);            // red first after the swap
    EXPECT_EQ(p[1], 20 + c.SrcRow); // green
    EXPECT_EQ(p[2], 10 + c.SrcCol); // blue
    EXPECT_EQ(p[3], c.Alpha);
  }
}

TEST(MiniMapImage, TerrainAcrossTheWholeRowStaysInsideTheImage) {
  // Wide images: the unclamped radius (half the width) would read rows past the buffer.
  struct Size2 {
    int W, H;
  };
  for (const Size2 s : {Size2{64, 16}, Size2{1024, 768}, Size2{7, 5}, Size2{5, 300}}) {
    SCOPED_TRACE(testing::Message() << s.W << " x " << s.H);
    const auto px = Image(s.W, s.H, [](int, int) { return true; });
    EXPECT_EQ(ZMiniMapImage::FindRadius(s.W, s.H, px.data()), std::min(s.W / 2, s.H / 2));
    std::vector<BYTE> out;
    ASSERT_TRUE(ZMiniMapImage::Build(s.W, s.H, px.data(), px.size(), out));
    EXPECT_EQ(At(out, 128, 128)[3], 255); // inside the circle
    EXPECT_EQ(At(out, 0, 0)[3], 0);       // a corner is outside
  }
}

TEST(MiniMapImage, NoCircleGivesNothing) {
  std::vector<BYTE> out{1, 2, 3};
  const auto empty = Image(32, 32, [](int, int) { return false; });
  EXPECT_FALSE(ZMiniMapImage::Build(32, 32, empty.data(), empty.size(), out));
  EXPECT_TRUE(out.empty());
  // The first covered pixel of the middle row at or past the centre: no radius.
  const auto right = Image(32, 32, [](int i, int) { return i >= 16; });
  EXPECT_FALSE(ZMiniMapImage::Build(32, 32, right.data(), right.size(), out));
  // A pixel with one colour byte zero is not terrain.
  auto partial = Image(32, 32, [](int, int) { return true; });
  for (size_t p = 0; p < partial.size(); p += 4) partial[p + 1] = 0;
  EXPECT_FALSE(ZMiniMapImage::Build(32, 32, partial.data(), partial.size(), out));
  // A buffer shorter than the image, and sizes of nothing.
  const auto full = Image(32, 32, [](int, int) { return true; });
  EXPECT_FALSE(ZMiniMapImage::Build(32, 32, full.data(), full.size() - 1, out));
  EXPECT_FALSE(ZMiniMapImage::Build(0, 32, full.data(), full.size(), out));
  EXPECT_FALSE(ZMiniMapImage::Build(32, -1, full.data(), full.size(), out));
  EXPECT_FALSE(ZMiniMapImage::Build(1, 1, full.data(), 4, out));
  EXPECT_TRUE(out.empty());
}

TEST(MiniMapImage, ResizeNearestWritesRowsBottomFirst) {
  // 2 x 2 one-byte source -> 4 x 4: destination row 3 - a takes source row a / 2.
  const BYTE src[] = {1, 2, 3, 4};
  BYTE dst[16] = {};
  ZMiniMapImage::ResizeImageNearest(1, 2, 2, src, 4, 4, dst);
  const BYTE want[] = {3, 3, 4, 4, 3, 3, 4, 4, 1, 1, 2, 2, 1, 1, 2, 2};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], want[i]) << i;
  // 3 -> 2 with two bytes a pixel: columns 0 and 1 (floor(1 * 3 / 2)).
  const BYTE src3[] = {10, 11, 20, 21, 30, 31};
  BYTE dst2[4] = {};
  ZMiniMapImage::ResizeImageNearest(2, 3, 1, src3, 2, 1, dst2);
  EXPECT_EQ(dst2[0], 10);
  EXPECT_EQ(dst2[1], 11);
  EXPECT_EQ(dst2[2], 20);
  EXPECT_EQ(dst2[3], 21);
}

} // namespace
