// Screen billboards over the recording back end: line metrics and scrolling,
// the one-time layout, reference rectangles recorded while the text is drawn,
// hit tests and reference colours, the colour arithmetic, the queue entry and
// what a frame draws (panel per pass, text after the last one).
#include "tests/render/ZFontTestFont.h"
#include "tests/render/ZRenderQueueFixture.h"

#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZGraphObjClassId.h"
#include "core/ZMathConstants.h"
#include "render/ZFont.h"
#include "scene/effects/ZBillboard.h"
#include "scene/world/ZScene.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The recording table answers the viewport query with an 800 x 600 viewport.
inline void RecordViewport() {
  ZGL::glGetFloatv = [](GLenum name, GLfloat* out) {
    const GLfloat viewport[4] = {0.0f, 0.0f, 800.0f, 600.0f};
    for (int i = 0; i < 4; ++i) out[i] = name == GL_VIEWPORT ? viewport[i] : 0.0f;
  };
}

class ZBillboardTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    RecordViewport();
    Font = MakeTestFont(); // line height 12, glyphs 10 wide, the space 4
    Font->Material_p = new ZMaterial("font");
    Font->Material_p->AddPass();
    Board = new ZBillboard();
  }
  void TearDown() override {
    Board->Release();
    Font->Release();
    ZRenderQueueTest::TearDown();
  }
  int GlyphDraws() const { return ZGLRecorder::Count("glDrawArrays"); }  // the font draws each glyph on its own
  int PanelDraws() const { return ZGLRecorder::Count("glDrawElements"); } // the panel goes through an index buffer

  ZFont* Font = nullptr;
  ZBillboard* Board = nullptr;
};

TEST_F(ZBillboardTest, LineMetricsAndScrolling) {
  struct Case {
    const char* Text;
    bool WithFont;
    int RowSpacing;
    std::vector<int> Scrolls;
    int Lines;
    int Visible; // GetVisibleLineCount
    int Top;
  };
  const Case cases[] = {
      {"a|b|c", true, 0, {}, 3, 3, 0},
      {"", true, 0, {}, 0, 3, 0},
      {"one line", true, 0, {}, 1, 3, 0},
      {"1|2|3|4|5", true, 0, {10}, 5, 3, 2},
      {"1|2|3|4|5", true, 0, {10, -10}, 5, 3, 0},
      {"1|2|3|4|5", true, 0, {1, 1}, 5, 3, 2},
      {"1|2", true, 0, {1}, 2, 3, -1},           // fewer lines than the panel holds
      {"1|2|3|4|5", true, 6, {10}, 5, 2, 3},     // 36 / (12 + 6)
      {"1|2|3|4|5", true, -12, {10}, 5, 36, -31}, // no advance left: one unit per line, no division by zero
      {"1|2|3|4|5", true, -40, {10}, 5, 36, -31},
      {"1|2|3|4|5", false, 0, {3}, 5, 5, 0},     // without a font every line is visible
  };
  for (const Case& c : cases) {
    ZBillboard board;
    if (c.WithFont) board.SetFont(Font);
    board.RowSpacing = c.RowSpacing;
    board.Set(0, 0, 0, 200, 36);
    board.SetText(c.Text);
    for (int lines : c.Scrolls) board.Scroll(lines);
    EXPECT_EQ(board.LineCount, c.Lines) << c.Text;
    EXPECT_EQ(board.GetVisibleLineCount(), c.Visible) << c.Text << " " << c.RowSpacing;
    EXPECT_EQ(board.VisibleLines, c.WithFont ? c.Visible : ZBillboard::MaxLines) << c.Text;
    EXPECT_EQ(board.TopIndex, c.Top) << c.Text << " " << c.RowSpacing;
  }
}

TEST_F(ZBillboardTest, SetKeepsThePlacementAndResortsOnANewLayer) {
  Board->Set(10.5f, 20.25f, 3, 100.9f, 50.2f);
  EXPECT_EQ(Board->X, 10.5f);
  EXPECT_EQ(Board->Y, 20.25f);
  EXPECT_EQ(Board->Width, 100);
  EXPECT_EQ(Board->Height, 50);
  EXPECT_EQ(Board->GetPriority(), 3);
  EXPECT_EQ(Board->GetClassId(), ZGraphObjClassId_Billboard);
  EXPECT_EQ(Board->Clone(), Board);
  Board->Release();

  ZBillboard* other = new ZBillboard();
  ZTestSceneEnvironment environment;
  ZScene scene;
  other->Set(0, 0, 5, 10, 10);
  scene.AddBillboard(Board);
  scene.AddBillboard(other);
  EXPECT_EQ(scene.GetBillboards(), (std::vector<ZGraphObjectBase*>{Board, other}));
  const int references = Board->GetRefCount();
  Board->Set(0, 0, 9, 10, 10); // a new layer: re-sorted behind the other
  EXPECT_EQ(scene.GetBillboards(), (std::vector<ZGraphObjectBase*>{other, Board}));
  EXPECT_EQ(Board->GetRefCount(), references);
  Board->Set(5, 5, 9, 10, 10);        // same layer: nothing moves
  EXPECT_EQ(scene.GetBillboards(), (std::vector<ZGraphObjectBase*>{other, Board}));
  scene.RemoveBillboard(other);
  other->Release();
  scene.RemoveBillboard(Board);
}

TEST_F(ZBillboardTest, TheTextIsLaidOutOncePerText) {
  Board->SetFont(Font);
  Board->Set(0, 0, 0, 70, 100); // holds "one two" (64 units) but not the third word
  Board->SetText("one two three");
  Board->SetTextAlignment(0);
  const std::string laidOut = "\x80\x20\x20one two\n\x80\x20\x20three \n";
  EXPECT_EQ(std::string(Board->Text.c_str()), laidOut);
  EXPECT_EQ(Board->LineCount, 3); // the closing line break leaves an empty last line
  Board->SetTextAlignment(1);     // already laid out: kept
  EXPECT_EQ(std::string(Board->Text.c_str()), laidOut);
  EXPECT_EQ(Board->Alignment, 1);

  ZBillboard bare; // without a font the alignment is only stored
  bare.SetText("one two three");
  bare.SetTextAlignment(2);
  EXPECT_EQ(std::string(bare.Text.c_str()), "one two three");
  EXPECT_EQ(bare.GetTextWidth(), -1);
  EXPECT_EQ(bare.GetFontSize(), -1);
  Board->SetText("ab|cd");
  EXPECT_EQ(Board->GetTextWidth(), 20); // the first line only
  EXPECT_EQ(Board->GetFontSize(), 12);
}

TEST_F(ZBillboardTest, AReferenceOverTwoLinesRecordsOneRectanglePerLine) {
  Board->SetFont(Font);
  Board->RowSpacing = 2;
  Board->Set(100, 50, 0, 300, 100);
  // Line 1 at y 50: "ab " then the span from x 124; line 2 at y 64 (12 + 2 below).
  Board->SetText("ab ^F0,7cd|ef^FF gh ^F0,9ij^FF");
  Board->Render(0, -1);
  ASSERT_EQ(Board->Refs.size(), 2u);
  const ZBillboardRef& seven = Board->Refs.at(7);
  ASSERT_EQ(seven.Rects_v.size(), 2u);
  // The first from the span's start to where the line's last glyph begins,
  // reaching RowSpacing above and below; the second from the next line's start.
  const ZBillboardRect first = seven.Rects_v[0];
  const ZBillboardRect second = seven.Rects_v[1];
  EXPECT_EQ((std::vector<int>{first.Left, first.Top, first.Right, first.Bottom}), (std::vector<int>{124, 48, 134, 64}));
  EXPECT_EQ((std::vector<int>{second.Left, second.Top, second.Right, second.Bottom}),
            (std::vector<int>{100, 64, 120, 78}));
  EXPECT_EQ(seven.DisabledColor, ZBillboard::DefaultDisabledColor);
  EXPECT_FALSE(Board->CollectRefs_b);
  EXPECT_EQ(Board->CurrentRefId, -1);

  // Hit tests only once references are enabled; right and bottom edges excluded.
  EXPECT_EQ(Board->CheckRefInPoint(125, 50), -1);
  Board->EnableRef(-1, true, 0xff00ff00u);
  struct Probe {
    int X, Y, Id;
  };
  const Probe probes[] = {{124, 48, 7}, {133, 63, 7}, {134, 50, -1}, {124, 64, -1}, {119, 77, 7}, {105, 70, 7},
                          {120, 70, -1}, {99, 70, -1}, {160, 66, 9},  {200, 200, -1}};
  for (const Probe& p : probes) EXPECT_EQ(Board->CheckRefInPoint(p.X, p.Y), p.Id) << p.X << ", " << p.Y;

  // Disabling with an id turns hit tests off for all, the disabled colour of that id only.
  Board->EnableRef(7, false, 0xff0000ffu);
  EXPECT_EQ(Board->CheckRefInPoint(125, 50), -1);
  EXPECT_EQ(Board->Refs.at(7).DisabledColor, 0xff0000ffu);
  EXPECT_EQ(Board->Refs.at(9).DisabledColor, 0xff00ff00u);

  Board->HighlightRef(9, 0xff123456u);
  EXPECT_EQ(Board->Refs.at(9).ShownColor, 0xff123456u);
  EXPECT_EQ(Board->Refs.at(7).ShownColor, Board->Refs.at(7).BaseColor);
  Board->HighlightRef(7, 0xff654321u);
  EXPECT_EQ(Board->Refs.at(9).ShownColor, Board->Refs.at(9).BaseColor);

  // Later draws keep the rectangles; Set, Scroll and the top index collect them again.
  Board->Render(0, -1);
  EXPECT_EQ(Board->Refs.at(7).Rects_v.size(), 2u);
  Board->SetText("x ^F0,3y^FF");
  EXPECT_EQ(Board->Refs.size(), 2u); // SetText keeps them
  Board->Scroll(0);
  EXPECT_TRUE(Board->Refs.empty());
  Board->Render(0, -1);
  EXPECT_EQ(Board->Refs.size(), 1u);
  Board->SetTextTopIndex(0);
  EXPECT_TRUE(Board->Refs.empty() && Board->CollectRefs_b);
}

TEST_F(ZBillboardTest, SpanColoursFollowTheReferencesAndTheTextColour) {
  Board->TextColor = 0xff8fbad9u; // 217, 186, 143, 255: the neutral text colour
  Board->SetSpanColor(0x80402010u);
  EXPECT_EQ(Board->GetSpanColor(false), 0x80402010u);
  EXPECT_EQ(Board->GetSpanColor(true), 0x80402010u);
  Board->BeginRef(0, 0, 4, 0xff0000ffu); // collected: a new reference in red
  EXPECT_EQ(Board->GetRefId(), 4);
  EXPECT_EQ(Board->GetSpanColor(false), ZBillboard::ModulateColor(Board->TextColor, ZBillboard::DefaultDisabledColor));
  Board->EnableRef(-1, true, 0);
  EXPECT_EQ(Board->GetSpanColor(false), 0xff0000ffu); // the shown colour, modulated by the neutral text colour
  Board->EndRef(10, 12, false);
  EXPECT_EQ(Board->GetRefId(), -1);

  struct Mod {
    std::uint32_t A, B, Expected;
  };
  const Mod mods[] = {
      {0xff8fbad9u, 0x12345678u, 0x12345678u}, // the neutral colour leaves the other unchanged
      {0xffffffffu, 0xffffffffu, 0xffc65d2bu}, // bright channels wrap: 255 x 255 / 217 = 299 -> 43, / 186 = 349 -> 93
      {0x00000000u, 0xffffffffu, 0x00000000u},
      {0xff000001u, 0xff0000d9u, 0xff000001u},
  };
  for (const Mod& m : mods) EXPECT_EQ(ZBillboard::ModulateColor(m.A, m.B), m.Expected) << std::hex << m.A << " " << m.B;

  struct Pack {
    float R, G, B, A;
    std::uint32_t Expected;
  };
  const Pack packs[] = {{1, 0, 0, 1, 0xff0000ffu}, {0.5f, 0.25f, 1, 0, 0x00ff3f7fu}, {2, -1, 0.999f, 7, 0xfffe00ffu},
                        {std::nanf(""), 0, 0, 1, 0xff000000u}};
  for (const Pack& p : packs) EXPECT_EQ(ZBillboard::PackColor(p.R, p.G, p.B, p.A), p.Expected);
}

TEST_F(ZBillboardTest, TheFrameDrawsThePanelPerPassAndTheTextAfterTheLast) {
  Board->SetFont(Font);
  Board->Set(10, 10, 7, 100, 50);
  Board->SetText("abc");
  ZMaterial* two = Material(0, 2);
  Board->SetMaterial(two);
  EXPECT_EQ(two->GetRefCount(), 2);
  ZGLRecorder::Clear();
  Board->AddToRenderQueue();
  ASSERT_NE(FrontEnd->FindGroup(7), nullptr); // the layer is the order key
  FrontEnd->Flush();
  EXPECT_EQ(PanelDraws(), 2);
  EXPECT_EQ(GlyphDraws(), 3); // once, after the second pass

  // Hidden: nothing queued. Without a material: the text alone.
  Board->Visible_b = false;
  EXPECT_FALSE(Board->IsVisible());
  Board->AddToRenderQueue();
  EXPECT_TRUE(FrontEnd->FindGroup(7)->Buckets_v[0]->Items_v.empty());
  Board->Visible_b = true;
  Board->SetMaterial(nullptr);
  EXPECT_EQ(two->GetRefCount(), 1);
  ZGLRecorder::Clear();
  Board->AddToRenderQueue();
  FrontEnd->Flush();
  EXPECT_EQ(PanelDraws(), 0);
  EXPECT_EQ(GlyphDraws(), 3);
}

TEST_F(ZBillboardTest, TheTopIndexNeverStartsPastTheText) {
  Board->SetFont(Font);
  Board->Set(0, 0, 0, 200, 36); // three lines
  Board->SetText("a|b|c|d|e");
  struct Case {
    int Top;
    int Glyphs;
  };
  const Case cases[] = {{0, 3}, {2, 3}, {4, 1}, {5, 0}, {99, 0}, {-3, 3}, {1000000, 0}};
  for (const Case& c : cases) {
    Board->SetTextTopIndex(c.Top);
    ZGLRecorder::Clear();
    Board->Render(0, -1);
    EXPECT_EQ(GlyphDraws(), c.Glyphs) << c.Top;
  }
}

TEST_F(ZBillboardTest, RotationTurnsTheWorldMatrixAboutTheCentreOrAPoint) {
  Board->Set(100, 50, 0, 40, 20);
  Board->Rotate(ZPi / 2.0f);
  const ZMatrix4& m = Board->GetWorldMatrix();
  const ZVector3 centre = ZMatrix4::TransformPoint(ZVector3(120, 60, -1), m);
  EXPECT_NEAR(centre.x, 120.0f, 1e-3f);
  EXPECT_NEAR(centre.y, 60.0f, 1e-3f);
  const ZVector3 corner = ZMatrix4::TransformPoint(ZVector3(100, 50, -1), m);
  EXPECT_NEAR(corner.x, 130.0f, 1e-3f); // (-20, -10) from the centre turns to (10, -20)
  EXPECT_NEAR(corner.y, 40.0f, 1e-3f);
  Board->RotateAroundPt(0, 0, ZPi);
  const ZVector3 turned = ZMatrix4::TransformPoint(ZVector3(110, 50, -1), Board->GetWorldMatrix());
  EXPECT_NEAR(turned.x, 90.0f, 1e-3f);
  EXPECT_NEAR(turned.y, 50.0f, 1e-3f);
}

} // namespace
