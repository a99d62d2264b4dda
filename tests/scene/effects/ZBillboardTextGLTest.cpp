// Billboard text drawn with the numbers a script may give it at the ends of
// their ranges (row spacing and letter spacing of the largest or smallest int,
// positions and offsets far off the screen or not numbers at all), on an
// offscreen Mesa context with the demo font and read back.
#include "tests/render/ZDemoFontFixture.h"
#include "tests/scene/ZSceneGLFixture.h"

#include "core/ZResourceTable.h"
#include "render/ZFont.h"
#include "scene/effects/ZBillboard.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// 1024 x 512 pixels: one virtual-screen unit a pixel.
class ZBillboardTextGL : public ZSceneGLTestOf<1024, 512> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTestOf::SetUp());
    ASSERT_NO_FATAL_FAILURE(LoadDemoFont(Table, Font));
    SavedPalette = UITextPalette[1];
    UITextPalette[1] = 0xffffffffu; // the reference spans show white
  }
  void TearDown() override {
    UITextPalette[1] = SavedPalette;
    if (Font != nullptr) Font->Release();
    ZResourceTable::SetActive(nullptr);
    ZSceneGLTestOf::TearDown();
  }

  // A billboard without panel material at (100, 100), 600 x 300, with three
  // lines of text, the first holding a reference span.
  ZBillboard* MakeBoard() {
    ZBillboard* board = new ZBillboard();
    board->SetFont(Font);
    board->Set(100, 100, 0, 600, 300);
    board->SetText("HHHH ^F1,7HHHH^FF|HHHH|HHHH");
    // The colour under which the text codes' modulation keeps the span colours as they are.
    board->SetTextColor(217.5f / 255.0f, 186.5f / 255.0f, 143.5f / 255.0f, 1.0f);
    return board;
  }

  void Draw(ZBillboard& board) {
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    board.AddToRenderQueue();
    FrontEnd->Flush();
    Pixels = Read();
  }

  bool Lit(int x, int y) const { return TopDown(Pixels, x, y).R > 60; }
  // Lit pixels in the rows [y0, y1) and columns [x0, x1), within the viewport.
  int LitCount(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, W); ++x)
        n += Lit(x, y) ? 1 : 0;
    return n;
  }
  int LitTotal() const { return LitCount(0, 0, W, H); }

  ZResourceTable Table;
  ZFont* Font = nullptr;
  std::uint32_t SavedPalette = 0;
  std::vector<unsigned char> Pixels;
};

// Where the text is expected once drawn with the extreme value: the pixels lit
// inside the box are all the pixels lit on the screen, and there are some
// (an empty box: nothing on the screen at all).
struct ZExtremeCase {
  const char* Name;
  std::function<void(ZBillboard&)> Apply;
  int X0, Y0, X1, Y1;
};

TEST_F(ZBillboardTextGL, ExtremeSpacingsAndPositionsDrawOnlyWhatLiesOnTheScreen) {
  const int lh = Font->LineHeight;
  const int h = Font->GetTextWidth("H", 0);
  ASSERT_GT(lh, 4);
  ASSERT_GT(h, 2);
  // The whole text as drawn normally, for comparison.
  ZBillboard* plain = MakeBoard();
  Draw(*plain);
  const int plainFirstLine = LitCount(100, 100, 700, 100 + lh);
  ASSERT_GT(plainFirstLine, 0);
  ASSERT_GT(LitCount(100, 100 + lh, 700, 100 + 3 * lh), 0);
  plain->Release();

  const ZExtremeCase cases[] = {
      // Only the first line is within reach: the next ones start 2^31 units below or above.
      {"row spacing of the largest int", [](ZBillboard& b) { b.RowSpacing = INT_MAX; }, 100, 100, 700, 100 + lh},
      {"row spacing of the smallest int", [](ZBillboard& b) { b.RowSpacing = INT_MIN; }, 100, 100, 700, 100 + lh},
      // Only the first glyph of each line: the next ones are 2^31 units to the right.
      {"letter spacing of the largest int", [](ZBillboard& b) { b.Leading = INT_MAX; }, 100, 100, 100 + h + 2,
       100 + 3 * lh},
      {"letter spacing of the largest int, centred",
       [](ZBillboard& b) {
         b.Leading = INT_MAX;
         b.SetTextAlignment(1);
       },
       0, 100, 700, 100 + 4 * lh},
      {"letter spacing of the smallest int", [](ZBillboard& b) { b.Leading = INT_MIN; }, 100, 100, 100 + h + 2,
       100 + 3 * lh},
      // Far off the screen: nothing shows.
      {"position 1e10", [](ZBillboard& b) { b.Set(1e10f, 1e10f, 0, 600, 300); }, 0, 0, 0, 0},
      {"position -1e10", [](ZBillboard& b) { b.Set(-1e10f, -1e10f, 0, 600, 300); }, 0, 0, 0, 0},
      {"position of infinity",
       [](ZBillboard& b) { b.Set(std::numeric_limits<float>::infinity(), 100, 0, 600, 300); }, 0, 0, 0, 0},
      {"text offset 1e10", [](ZBillboard& b) { b.SetTextOffset(1e10f, 0); }, 0, 0, 0, 0},
      {"text offset -1e10", [](ZBillboard& b) { b.SetTextOffset(0, -1e10f); }, 0, 0, 0, 0},
      // What is not a number stands for 0.
      {"position not a number", [](ZBillboard& b) { b.Set(NaN, NaN, 0, 600, 300); }, 0, 0, 600, 3 * lh + 2},
      {"text offset not a number", [](ZBillboard& b) { b.SetTextOffset(NaN, NaN); }, 100, 100, 700, 100 + 3 * lh + 2},
  };
  for (const ZExtremeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ZBillboard* board = MakeBoard();
    c.Apply(*board);
    Draw(*board); // the first draw collects the reference rectangles
    Draw(*board);
    const int total = LitTotal();
    const int inside = LitCount(c.X0, c.Y0, c.X1, c.Y1);
    EXPECT_EQ(inside, total);
    if (c.X1 > c.X0)
      EXPECT_GT(inside, 0);
    else
      EXPECT_EQ(total, 0);
    board->Release();
  }
}

// The reference span keeps its rectangle, reaching the row spacing above and
// below the line, where it shows.
TEST_F(ZBillboardTextGL, AReferenceUnderTheLargestRowSpacingIsFoundWhereItShows) {
  const int lh = Font->LineHeight;
  const int before = Font->GetTextWidth("HHHH ", 0);
  ZBillboard* board = MakeBoard();
  board->RowSpacing = INT_MAX;
  Draw(*board);
  board->EnableRef(-1, true, 0xff0000ffu);
  for (int y : {100 + lh / 2, 0, 500}) {
    EXPECT_EQ(board->CheckRefInPoint(100 + before + 2, y), 7) << y;
    EXPECT_EQ(board->CheckRefInPoint(100 + 2, y), -1) << y;
  }
  board->Release();
}

} // namespace
