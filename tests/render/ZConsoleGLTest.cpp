// The console drawn in an offscreen Mesa context of 1024 x 512 pixels, so that
// the virtual screen (1024 units wide) maps one unit to one pixel, with the
// demo's generated default font; pixels are read back and measured.
#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"

#include "core/ZResourceTable.h"
#include "platform/WhClock.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZConsole.h"
#include "render/ZConsoleStatsSource.h"
#include "render/ZDrawHelpers.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/render/ZDemoFontFixture.h"
#include "tests/render/ZRenderGLFixture.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class ZConsoleScene : public ZRenderSceneState {
public:
  bool GetWireframe() const override { return Wireframe_b; }
  void SetWireframe(bool on) override {
    Wireframe_b = on;
    Switches.push_back(on);
  }
  bool Wireframe_b = false;
  std::vector<bool> Switches; // every SetWireframe, in order
};

class ZCountingStats : public ZConsoleStatsSource {
public:
  bool GetDebug() const override { return true; }
  int TakeShadowCount() override { return ++Takes; }
  int Takes = 0;
};

class ZConsoleGLTest : public ZRenderGLTestOf<1024, 512, ZConsoleScene> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderGLTestOf::SetUp());
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;
    BackEnd->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);

    Previous = std::filesystem::current_path();
    ASSERT_NO_FATAL_FAILURE(LoadDemoFont(Table, Font));
    std::filesystem::current_path(Folder.Path());
    std::filesystem::create_directories("data/scripts");
    Clock.Now = 10000000000LL; // 10,000 ms: 10000 % 500 = 0, the caret is off
  }

  void TearDown() override {
    ZConsole::StatsSource_p = nullptr;
    WhiteMaterial_p = nullptr;
    if (Font != nullptr) Font->Release();
    ZResourceTable::SetActive(nullptr);
    if (!Previous.empty()) std::filesystem::current_path(Previous);
    delete FrontEnd;
    RenderFrontEnd_p = nullptr;
    ZRenderGLTestOf::TearDown();
  }

  // A console drawing with the demo font (one more reference) and the given background.
  ZConsole* MakeConsole(ZMaterial* background, bool notice) {
    Font->AddRef();
    ZConsole* console = new ZConsole(Font, background);
    console->ShowNotice_b = notice;
    return console;
  }

  // Opens the panel all the way.
  void Open(ZConsole& console) {
    console.SetClosed(false);
    Clock.AdvanceMilliseconds(500);
    console.Update();
    ASSERT_EQ(console.Height, ZConsole::PanelHeight);
  }

  void Read() {
    Pixels = ZRenderGLTestOf::Read();
  }
  // The pixel at (x, y) of the last read-back, y counted downwards from the top row.
  ZPixel Pixel(int x, int y) const { return TopDown(Pixels, x, y); }
  bool Lit(int x, int y) const {
    const ZPixel c = Pixel(x, y);
    return c.R > 60 || c.G > 60 || c.B > 60;
  }
  // The rightmost lit column of the rows [y0, y1) within [x0, x1), or -1.
  int RightmostLit(int y0, int y1, int x0 = 0, int x1 = W) const {
    for (int x = x1 - 1; x >= x0; --x)
      for (int y = y0; y < y1; ++y)
        if (Lit(x, y)) return x;
    return -1;
  }
  int LitCount(int y0, int y1, int x0 = 0, int x1 = W) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += Lit(x, y) ? 1 : 0;
    return n;
  }

  ZRenderFrontEnd* FrontEnd = nullptr;
  ZResourceTable Table;
  ZFont* Font = nullptr;
  WhTempFolder Folder;
  std::filesystem::path Previous;
  WhManualClock Clock;
  std::vector<unsigned char> Pixels;
};

TEST_F(ZConsoleGLTest, PanelShowsTheLastTwentyLinesOldestFirst) {
  WhScopedClock scoped(&Clock);
  std::string history;
  for (int n = 1; n <= 22; ++n)
    history += std::string(static_cast<std::size_t>(n), 'H') + "\n";
  Folder.Write("data/scripts/console.py", history);
  ZConsole* console = MakeConsole(nullptr, false);
  console->Print(("`" + std::string(23, 'H')).c_str());                   // a note line
  console->Print(std::string(3000, 'H').c_str());                         // far wider than the screen
  console->Print("HH\nHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"); // one line on screen
  Open(*console);
  console->Render();
  Read();
  EXPECT_EQ(Font->LineHeight, ZConsole::LineHeight);

  // Bands k = 0..16 hold the lines of 9..25 'H's (the first 5 of 25 are not shown).
  const int h = Font->GetTextWidth("H", 0);
  ASSERT_GT(h, 3);
  for (int k = 0; k < 17; ++k) {
    const int width = Font->GetTextWidth(std::string(static_cast<std::size_t>(k + 6), 'H').c_str(), 0);
    const int right = RightmostLit(18 * k, 18 * k + 18);
    EXPECT_LE(right, width) << "band " << k;
    EXPECT_GE(right, width - h) << "band " << k;
  }
  // Band 17: the note line, green and without its backquote.
  {
    const int width = Font->GetTextWidth(std::string(23, 'H').c_str(), 0);
    const int right = RightmostLit(18 * 17, 18 * 17 + 18);
    EXPECT_LE(right, width);
    EXPECT_GE(right, width - h);
    int green = 0, grey = 0;
    for (int y = 18 * 17; y < 18 * 18; ++y)
      for (int x = 0; x < width; ++x) {
        const ZPixel c = Pixel(x, y);
        if (c.G > 100 && c.R < 40 && c.B < 40) ++green;
        if (c.R > 100 && c.B > 100) ++grey;
      }
    EXPECT_GT(green, 20);
    EXPECT_EQ(grey, 0);
    // The line above is grey.
    int greyAbove = 0;
    for (int y = 18 * 16; y < 18 * 17; ++y)
      for (int x = 0; x < width; ++x) {
        const ZPixel c = Pixel(x, y);
        if (c.R > 100 && std::abs(c.R - c.G) < 12 && std::abs(c.G - c.B) < 12) ++greyAbove;
      }
    EXPECT_GT(greyAbove, 20);
  }
  // Band 18: the wide line reaches the right edge but stays in its band.
  EXPECT_GE(RightmostLit(18 * 18, 18 * 19), W - h);
  // Band 19: only the text before the newline; nothing spills below it on the left.
  EXPECT_LE(RightmostLit(18 * 19, 18 * 20), Font->GetTextWidth("HH", 0));
  EXPECT_GT(RightmostLit(18 * 19, 18 * 20), 0);
  EXPECT_EQ(LitCount(18 * 20, ZConsole::PanelHeight, 0, 600), 0);
  // The title sits right-aligned on the edit line; nothing is drawn below the panel.
  const int title = Font->GetTextWidth(ZConsole::Title, 0);
  EXPECT_GE(RightmostLit(ZConsole::PanelHeight - 18, ZConsole::PanelHeight, W - title - 2, W), W - 4);
  EXPECT_GT(LitCount(ZConsole::PanelHeight - 18, ZConsole::PanelHeight, W - title, W), 30);
  EXPECT_EQ(LitCount(ZConsole::PanelHeight, H), 0);
  delete console;
}

TEST_F(ZConsoleGLTest, BackgroundCoversTheVisiblePartOfTheSlidingPanel) {
  WhScopedClock scoped(&Clock);
  ZMaterial* background = new ZMaterial("plain");
  background->AddPass();
  ZMaterial* white = new ZMaterial("white");
  white->AddPass();
  WhiteMaterial_p = white;
  ZConsole* console = MakeConsole(background, false);
  console->SetClosed(false);
  Clock.AdvanceMilliseconds(100);
  console->Update();
  ASSERT_EQ(console->Height, 192);
  Clock.Now = 10000000000LL + 300000000LL; // 300 ms into a blink period: the caret shows
  console->Render();
  Read();
  const ZPixel top = Pixel(500, 0), bottom = Pixel(500, 189);
  EXPECT_GT(top.R + top.G + top.B, 3 * 240);
  EXPECT_GT(bottom.R + bottom.G + bottom.B, 3 * 240);
  EXPECT_FALSE(Lit(500, 192));
  EXPECT_EQ(LitCount(193, H), 0);
  delete console;
  white->Release();
}

TEST_F(ZConsoleGLTest, CaretBlinksAtTheEditLine) {
  WhScopedClock scoped(&Clock);
  ZMaterial* white = new ZMaterial("white");
  white->AddPass();
  WhiteMaterial_p = white;
  ZConsole* console = MakeConsole(nullptr, false);
  Open(*console);
  Clock.Now = (Clock.Now / 500000000LL) * 500000000LL + 100000000LL; // 100 ms into a period: off
  console->Render();
  Read();
  const int lineY = ZConsole::PanelHeight - 18;
  EXPECT_EQ(LitCount(lineY, lineY + 16, 0, 4), 0);
  Clock.AdvanceMilliseconds(200); // 300 ms: on
  BackEnd->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  console->Render();
  Read();
  EXPECT_GT(LitCount(lineY + 1, lineY + 16, 0, 2), 10);
  EXPECT_EQ(LitCount(lineY, lineY + 16, 3, 600), 0);
  delete console;
  white->Release();
}

TEST_F(ZConsoleGLTest, StatisticsAndNoticeWithoutThePanel) {
  WhScopedClock scoped(&Clock);
  ZCountingStats stats;
  ZConsole::StatsSource_p = &stats;
  ZConsole* console = MakeConsole(nullptr, true);
  console->Print("not shown while closed");
  console->Update();
  console->Render();
  console->Render();
  Read();
  EXPECT_EQ(stats.Takes, 2); // the shadow count is taken once a frame
  // Eleven green lines from x = 250, one every 15 units, below nothing.
  EXPECT_EQ(LitCount(0, H, 0, 250), 0);
  for (int i = 0; i < 11; ++i)
    EXPECT_GT(LitCount(15 * i + 2, 15 * i + 12, 250, 600), 10) << "line " << i;
  EXPECT_EQ(LitCount(15 * 10 + 19, H), 0);
  int green = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 250; x < 500; ++x) {
      const ZPixel c = Pixel(x, y);
      if (c.G > 100 && c.R < 40 && c.B < 40) ++green;
    }
  EXPECT_GT(green, 200);
  // The notice: right-aligned at the top edge in the accent colour.
  const int notice = Font->GetTextWidth(ZConsole::Notice, 0);
  EXPECT_GE(RightmostLit(0, 18, W - notice - 2, W), W - 8);
  int accent = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = W - notice; x < W; ++x) {
      const ZPixel c = Pixel(x, y);
      if (c.R > 150 && c.R > c.G && c.G > c.B && c.B > 60) ++accent;
    }
  EXPECT_GT(accent, 20);
  delete console;
}

TEST_F(ZConsoleGLTest, NothingButTheNoticeWhileClosed) {
  WhScopedClock scoped(&Clock);
  ZConsole* console = MakeConsole(nullptr, false);
  console->Print("hidden");
  console->Update();
  console->Render();
  Read();
  EXPECT_EQ(LitCount(0, H), 0);
  console->ShowNotice_b = true;
  console->Render();
  Read();
  const int notice = Font->GetTextWidth(ZConsole::Notice, 0);
  EXPECT_GT(LitCount(0, 18, W - notice, W), 50);
  EXPECT_EQ(LitCount(0, H, 0, W - notice - 1), 0);
  EXPECT_EQ(LitCount(18, H), 0);
  delete console;
}

} // namespace

TEST_F(ZConsoleGLTest, WireframeSceneDrawsTheConsoleTextured) {
  // The same console frame drawn once in a filled scene and once in a wireframe
  // one must light the same pixels: the glyphs keep their sheet, so no glyph or
  // title shows as a solid quad, and no edge is drawn as lines.
  WhScopedClock scoped(&Clock);
  ZConsole* console = MakeConsole(nullptr, true);
  console->Print("HHHH history line");
  Open(*console);
  console->Render();
  Read();
  const std::vector<unsigned char> filled = Pixels;
  const int lit = LitCount(0, H);
  ASSERT_GT(lit, 200);

  BackEnd->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Scene.Wireframe_b = true;
  BackEnd->SetWireframe(true); // as the frame's start does for a wireframe scene
  console->Render();
  Read();
  EXPECT_EQ(LitCount(0, H), lit);
  EXPECT_TRUE(Pixels == filled);
  // Both switches are on again for the rest of the frame.
  EXPECT_EQ(Scene.Switches, (std::vector<bool>{false, true}));
  EXPECT_TRUE(Scene.Wireframe_b);
  GLint mode[2] = {0, 0};
  ZGL::glGetIntegerv(GL_POLYGON_MODE, mode);
  EXPECT_EQ(mode[0], GL_LINE);
  delete console;
}
