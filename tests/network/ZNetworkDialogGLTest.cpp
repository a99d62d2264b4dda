// The lobby drawn in an offscreen Mesa context of 1024 x 768 pixels with the
// demo's default font, read back: the tab window centred on the screen, its
// panel, the client page's controls and their texts.
#include "core/ZResourceTable.h"
#include "network/ZNetworkDialog.h"
#include "network/ZNetworkDialogTemplates.h"
#include "platform/WhDialog.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZDialogPainter.h"
#include "render/ZDrawHelpers.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZTexture.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/network/ZLobbyTestHost.h"
#include "tests/render/ZDemoFontFixture.h"
#include "tests/scene/ZSceneGLFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace ZLobbyTest;

namespace {

// The back end clears only while a scene is current: the fixture's is.
class LobbyDialogGLTest : public ZSceneGLTestOf<1024, 768> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTestOf::SetUp());
    ASSERT_NO_FATAL_FAILURE(LoadDemoFont(Table, Font));

    WriteModules(LoopbackNetwork(FreePort()));
    Host.Dialog = &Dialog;
    ASSERT_TRUE(Dialog.Create(nullptr));
  }

  void TearDown() override {
    Dialog.Destroy();
    Host.Dialog = nullptr;
    WhResetDialogs();
    if (Font != nullptr) Font->Release();
    ZResourceTable::SetActive(nullptr);
    ZSceneGLTestOf::TearDown();
  }

  void Draw() {
    BackEnd->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    ZDialogPainter::Render(nullptr, Font);
    Pixels = Read();
  }
  // The pixel at (x, y) of the last read-back, y counted downwards from the top row.
  ZPixel Pixel(int x, int y) const { return TopDown(Pixels, x, y); }
  bool Is(int x, int y, std::uint32_t abgr) const {
    const ZPixel c = Pixel(x, y);
    const int r = static_cast<int>(abgr & 0xff), g = static_cast<int>((abgr >> 8) & 0xff), b = static_cast<int>((abgr >> 16) & 0xff);
    return std::abs(c.R - r) <= 3 && std::abs(c.G - g) <= 3 && std::abs(c.B - b) <= 3;
  }
  bool Dark(int x, int y) const {
    const ZPixel c = Pixel(x, y);
    return c.R + c.G + c.B < 3 * 100;
  }
  // Dark pixels inside the rectangle, and the rightmost column holding one (-1 for none).
  int DarkCount(const RECT& r, int* rightmost = nullptr) const {
    int n = 0;
    if (rightmost != nullptr) *rightmost = -1;
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x)
        if (Dark(static_cast<int>(x), static_cast<int>(y))) {
          ++n;
          if (rightmost != nullptr && x > *rightmost) *rightmost = static_cast<int>(x);
        }
    return n;
  }
  RECT Inside(HWND control, int inset) const {
    RECT r;
    GetWindowRect(control, &r);
    return RECT{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
  }

  ZResourceTable Table;
  ZFont* Font = nullptr;
  std::vector<unsigned char> Pixels;
  TestHost Host;
  ZNetworkDialog Dialog;
};

TEST_F(LobbyDialogGLTest, TheLobbyIsCentredWithItsPanelAndTexts) {
  Draw();
  RECT tab;
  ASSERT_TRUE(GetWindowRect(Dialog.GetTabWindow(), &tab));
  EXPECT_EQ(tab.left, (W - 591) / 2);
  EXPECT_EQ(tab.top, (H - 445) / 2);
  // The frame and the panel inside it; the screen beside it stays black.
  EXPECT_TRUE(Is(tab.left - 2, (tab.top + tab.bottom) / 2, 0xff000000u));
  EXPECT_TRUE(Is(tab.right + 1, (tab.top + tab.bottom) / 2, 0xff000000u));
  EXPECT_TRUE(Is(tab.left, (tab.top + tab.bottom) / 2, ZDialogPainter::FrameColour));
  EXPECT_TRUE(Is(tab.left + 2, tab.bottom - 4, ZDialogPainter::PanelColour));
  EXPECT_TRUE(Is(W / 2, tab.top - 2, 0xff000000u));

  // Captions and button texts are drawn where their controls are, as wide as the font makes them.
  const HWND client = Dialog.GetPage(ZLobbyPage_Client);
  const HWND scan = GetDlgItem(client, ZCtl_ScanNow);
  int right = -1;
  const RECT scanFace = Inside(scan, 2);
  EXPECT_GT(DarkCount(scanFace, &right), 20);
  RECT r;
  GetWindowRect(scan, &r);
  const int textWidth = Font->GetTextWidth("Scan now", 0);
  EXPECT_NEAR(right, (r.left + r.right + textWidth) / 2, 3);
  EXPECT_TRUE(Is(scanFace.left + 1, scanFace.top + 1, ZDialogPainter::ButtonColour));

  // The character list: white field, four rows of text; the connected list says "Unknown" four times.
  const RECT list = Inside(GetDlgItem(client, ZCtl_AvailablePlayers), 2);
  EXPECT_TRUE(Is(list.right - 2, list.bottom - 2, ZDialogPainter::FieldColour));
  for (int row = 0; row < 5; ++row) {
    const LONG top = list.top + 1 + row * WhDialogRowHeight;
    const int dark = DarkCount(RECT{list.left, top, list.right, top + WhDialogRowHeight - 1});
    if (row < 4) EXPECT_GT(dark, 10) << row;
    else EXPECT_EQ(dark, 0);
  }
  const RECT connected = Inside(GetDlgItem(client, ZCtl_ConnectedPlayers), 2);
  int unknownRight = -1;
  DarkCount(RECT{connected.left, connected.top + 1, connected.right, connected.top + WhDialogRowHeight}, &unknownRight);
  EXPECT_NEAR(unknownRight, connected.left + 1 + Font->GetTextWidth("Unknown", 0), 3);

  // Disabled buttons draw grey text, not black.
  EXPECT_EQ(DarkCount(Inside(GetDlgItem(client, ZCtl_Connect), 2)), 0);

  // A chat line appears on top of the log; a selected row turns dark blue.
  const RECT log = Inside(GetDlgItem(client, ZCtl_ChatLog), 2);
  EXPECT_EQ(DarkCount(log), 0);
  SendMessageA(client, WM_LOBBY_CHAT, reinterpret_cast<WPARAM>("Ahoy there"), 0);
  SendDlgItemMessageA(client, ZCtl_AvailablePlayers, LB_SETCURSEL, 1, 0);
  Draw();
  int chatRight = -1;
  EXPECT_GT(DarkCount(RECT{log.left, log.top, log.right, log.top + 14}, &chatRight), 20);
  EXPECT_NEAR(chatRight, log.left + 1 + Font->GetTextWidth("Ahoy there", 0), 3);
  EXPECT_EQ(DarkCount(RECT{log.left, log.top + 18, log.right, log.bottom}), 0);
  EXPECT_TRUE(Is(list.right - 2, list.top + 1 + WhDialogRowHeight + 1, ZDialogPainter::SelectionColour));

  // The server tab: its page replaces the client page.
  SendMessageA(Dialog.GetTabWindow(), WM_NOTIFY, ZCtl_Tabs, 0);
  const HWND tabs = GetDlgItem(Dialog.GetTabWindow(), ZCtl_Tabs);
  SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
  NMHDR header;
  header.hwndFrom = tabs;
  header.idFrom = ZCtl_Tabs;
  header.code = TCN_SELCHANGE;
  SendMessageA(Dialog.GetTabWindow(), WM_NOTIFY, ZCtl_Tabs, reinterpret_cast<LPARAM>(&header));
  Draw();
  const RECT name = Inside(GetDlgItem(client, ZCtl_PlayerName), 1);
  EXPECT_EQ(DarkCount(name), 0);
  EXPECT_TRUE(Is((name.left + name.right) / 2, (name.top + name.bottom) / 2, ZDialogPainter::PanelColour));
  EXPECT_GT(DarkCount(Inside(GetDlgItem(Dialog.GetPage(ZLobbyPage_Server), ZCtl_StartGame), 2)), 20);

  // Closed: nothing is drawn.
  Dialog.Destroy();
  Draw();
  EXPECT_TRUE(Is(W / 2, H / 2, 0xff000000u));
}

} // namespace
