// The console's statistics overlay in the running game: the scripts' r_debug
// switch on the current scene shows the counter lines over the frame the game
// draws, and switching it off hides them. The console draws with a font of
// solid glyph blocks made from the test data's white texture, so its text is
// easy to find in the frame read back. (The offscreen video driver keeps the
// drawable at the size the window was made with, 100 x 100, so the window is
// sized to fit in it while the frame is drawn.)
#include "tests/game/ZGameTestHost.h"

#include "core/ZConsoleOverlay.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "platform/WhDisplayModes.h"
#include "platform/WhWindow.h"
#include "render/ZConsole.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderTypes.h"
#include "tests/fixtures/WhPixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

constexpr int FrameW = 100;
constexpr int FrameH = 75;

// Every printable glyph a 40 x 18 block of the white sheet; the space is empty.
void WriteBlockFont(const std::string& folder) {
  std::filesystem::create_directories(folder + "/data/fonts");
  std::ofstream out(folder + "/data/fonts/blocks.fdf");
  out << "blocks 18 white.bmp\n";
  for (int c = 33; c < 127; ++c)
    out << "%" << c << " 0 0 40\n";
}

class ConsoleStatisticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    ASSERT_NE(RenderBackEnd_p, nullptr);
    WriteBlockFont(Folder());
    ZGameManager& game = Game();
    Console = new ZConsole(game.LoadFont("blocks"), game.LoadMaterial("white.bmp"));
    Console->ShowNotice_b = false;
    Previous = game.Console_p;
    game.Console_p = Console;
    RunScript("import gamemodule\nstatsScene = gamemodule.Scene_CreateNew()\nstatsScene.CreateInnerData()\n"
              "gamemodule.GameManager_SetScene(statsScene)\n");
    ASSERT_NE(game.GetScene(), nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(Window().Window_h, &client));
    Saved = client;
    SetWindowPos(Window().Window_h, nullptr, 0, 0, FrameW, FrameH, SWP_NOMOVE | SWP_NOZORDER);
  }
  void TearDown() override {
    SetWindowPos(Window().Window_h, nullptr, 0, 0, Saved.right - Saved.left, Saved.bottom - Saved.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    RunScript("gamemodule.GameManager_SetScene(0)\nstatsScene.DeleteInnerData()\ndel statsScene\n");
    Game().Console_p = Previous;
    delete Console;
  }

  // Draws one frame of the game and reads it back.
  void DrawFrame() {
    RenderBackEnd_p->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    Game().Render();
    float viewport[4];
    RenderBackEnd_p->GetViewport(viewport);
    ASSERT_EQ(static_cast<int>(viewport[2]), FrameW);
    ASSERT_EQ(static_cast<int>(viewport[3]), FrameH);
    Pixels.assign(static_cast<std::size_t>(FrameW) * FrameH * 4, 0);
    RenderBackEnd_p->ReadPixels(Pixels.data());
  }
  // Green pixels (the overlay's colour) in a rectangle of the virtual screen
  // (1024 units wide, y downwards), and the rectangle's pixel count.
  int GreenIn(float x0, float y0, float x1, float y1, int* area = nullptr) const {
    const float scale = static_cast<float>(FrameW) / 1024.0f;
    int n = 0, all = 0;
    for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale) && y < FrameH; ++y)
      for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale) && x < FrameW; ++x) {
        const ZPixel p = WhPixelTopDown(Pixels, FrameW, FrameH, x, y);
        if (p.G > 200 && p.B < 40 && p.R < 40) ++n;
        ++all;
      }
    if (area != nullptr) *area = all;
    return n;
  }

  ZConsole* Console = nullptr;
  ZConsoleOverlay* Previous = nullptr;
  RECT Saved{};
  std::vector<unsigned char> Pixels;
};

TEST_F(ConsoleStatisticsTest, DebugSwitchShowsTheOverlayInTheGamesFrame) {
  RunScript("gamemodule.r_debug(1)\n");
  DrawFrame();
  // Eleven lines from x = 250, 18 high, one every 15 units: they cover the band
  // from y = 0 to 168 without a gap, and each starts with four glyphs or more.
  int area = 0;
  const int green = GreenIn(260.0f, 0.0f, 400.0f, 165.0f, &area);
  EXPECT_GT(area, 150);
  EXPECT_GE(green, area * 9 / 10);
  EXPECT_EQ(GreenIn(0.0f, 0.0f, 240.0f, 768.0f), 0);    // nothing left of the overlay
  // Nor below its last line; the switch also draws the scene's world axes, whose
  // green y axis the default camera puts near x = 840, right of this band.
  EXPECT_EQ(GreenIn(0.0f, 175.0f, 800.0f, 768.0f), 0);

  RunScript("gamemodule.r_debug(0)\n");
  DrawFrame();
  EXPECT_EQ(GreenIn(0.0f, 0.0f, 1024.0f, 768.0f), 0);
}

} // namespace
