// Fonts and drawing helpers in an offscreen Mesa context, read back pixel by
// pixel. The screen space is set to one unit per pixel (64 x 64, y down), the
// way the console and billboards set up the virtual screen.
#include "tests/render/ZRenderGLFixture.h"

#include "core/ZCylinder3.h"
#include "core/ZMatrix4.h"
#include "core/ZResourceTable.h"
#include "render/ZDrawHelpers.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/fixtures/WhTextureFixture.h"

#include <filesystem>
#include <string>

namespace {

class ZFontGLTest : public ZRenderGLTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderGLTest::SetUp());
    if (HasFatalFailure()) return;
    FrontEnd = new ZRenderFrontEnd();
    RenderFrontEnd_p = FrontEnd;
    ZMatrix4 screen = ScreenMatrix(W, H); // x 0..64 to the left and right edges, y 0..64 downwards
    screen.m[10] = 0.01f;
    BackEnd->SetTransform(ZTransform_Projection, screen.m);
    BackEnd->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
    BackEnd->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
    BackEnd->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder.Path());
    Table.RegisterFileCreator(116, "texture", &ZTexture::CreateFromChunkFile, 0);
    Table.RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
    ZResourceTable::SetActive(&Table);
  }
  void TearDown() override {
    WhiteMaterial_p = nullptr;
    for (ZResource* r : Owned)
      r->Release();
    Owned.clear();
    if (FrontEnd != nullptr) {
      delete FrontEnd;
      RenderFrontEnd_p = nullptr;
    }
    ZResourceTable::SetActive(nullptr);
    if (!Previous.empty()) std::filesystem::current_path(Previous);
    ZRenderGLTest::TearDown();
  }

  static bool Dark(const ZPixel& p) { return p.R < 8 && p.G < 8 && p.B < 8; }

  // A font "test" of line height 8 whose glyph sheet (32 x 16, nearest
  // filtering) holds 'A' as a solid white 8 x 8 block at (0, 0) and 'B' at
  // (8, 0), white in its right half and transparent in its left half.
  ZFont* LoadTestFont() {
    WhTextureSpec sheet;
    sheet.Name = "glyphs.bmp";
    sheet.Width = 32;
    sheet.Height = 16;
    sheet.Alpha = 1;
    sheet.MagFilter = 1;
    sheet.Pixels = WhTexturePixels(32, 16, 4, [](int x, int y) -> std::uint32_t {
      if (y >= 8) return 0;
      if (x < 8) return 0xffffffffu;
      if (x < 12) return 0x00ffffffu;
      if (x < 16) return 0xffffffffu;
      return 0;
    });
    WhWriteTextureFile(Folder, "Data/glyphs.tex", sheet);
    Folder.Write("Data/index.txt", "glyphs.bmp|glyphs.tex\n");
    Folder.Write("Data/Fonts/test.fdf", "test 8 glyphs.bmp\nA 0 0 8\nB 8 0 8\n%32 0 8 3\n");
    EXPECT_TRUE(Table.AddFromTextFile("Data/index.txt"));
    ZFont* font = new ZFont();
    Owned.push_back(font);
    font->LoadByName("test");
    return font;
  }

  // A material of the given number of passes without textures (vertex colour only).
  ZMaterial* PlainMaterial(int passes, int blend) {
    ZMaterial* m = new ZMaterial("plain");
    for (int i = 0; i < passes; ++i)
      m->AddPass()->BlendFunc = blend;
    Owned.push_back(m);
    return m;
  }

  ZRenderFrontEnd* FrontEnd = nullptr;
  WhTempFolder Folder;
  ZResourceTable Table;
  std::filesystem::path Previous;
  std::vector<ZResource*> Owned;
};

TEST_F(ZFontGLTest, GlyphRectanglesAndColour) {
  ZFont* font = LoadTestFont();
  ASSERT_NE(font->GetGlyphSheet(), nullptr);
  EXPECT_EQ(font->GetName(), "test");
  font->SetColor(0xff0000ffu); // red
  font->DrawTextA(4.6f, 4.2f, 0, 0, "AB", 0, 0, 0, 0, nullptr);
  EXPECT_TRUE(font->Normalized_b);
  EXPECT_FLOAT_EQ(font->Glyphs['B'].Left, 0.25f);
  EXPECT_FLOAT_EQ(font->Glyphs['B'].Right, 0.5f);
  EXPECT_FLOAT_EQ(font->Glyphs['B'].Bottom, 0.5f);
  const std::vector<unsigned char> p = Read();
  // 'A' covers x 4..11, y 4..11; 'B' shows only its right half, x 16..19.
  EXPECT_PIXEL_NEAR(TopDown(p, 4, 4), 255, 0, 0, 2);
  EXPECT_PIXEL_NEAR(TopDown(p, 11, 11), 255, 0, 0, 2);
  EXPECT_TRUE(Dark(TopDown(p, 3, 4)));
  EXPECT_TRUE(Dark(TopDown(p, 4, 3)));
  EXPECT_TRUE(Dark(TopDown(p, 4, 12)));
  EXPECT_TRUE(Dark(TopDown(p, 12, 6))); // transparent texels are dropped
  EXPECT_TRUE(Dark(TopDown(p, 15, 6)));
  EXPECT_PIXEL_NEAR(TopDown(p, 16, 6), 255, 0, 0, 2);
  EXPECT_PIXEL_NEAR(TopDown(p, 19, 11), 255, 0, 0, 2);
  EXPECT_TRUE(Dark(TopDown(p, 20, 6)));
}

TEST_F(ZFontGLTest, LinesAlignmentAndLineLimit) {
  ZFont* font = LoadTestFont();
  font->DrawTextA(0, 0, 0, 0, "A\nA", 0, 2, 0, 1, nullptr); // only the first line
  font->DrawTextA(64, 30, 0, 0, "AA", 0, 0, 2, 0, nullptr); // right-aligned against x = 64
  std::vector<unsigned char> p = Read();
  EXPECT_PIXEL_NEAR(TopDown(p, 2, 2), 255, 255, 255, 2);
  EXPECT_TRUE(Dark(TopDown(p, 2, 12)));
  EXPECT_PIXEL_NEAR(TopDown(p, 48, 33), 255, 255, 255, 2);
  EXPECT_PIXEL_NEAR(TopDown(p, 63, 37), 255, 255, 255, 2);
  EXPECT_TRUE(Dark(TopDown(p, 47, 33)));

  BackEnd->Clear(0xff000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  font->DrawTextA(0, 0, 0, 0, "A\nA", 0, 2, 0, 0, nullptr); // both lines, 8 + 2 apart
  p = Read();
  EXPECT_PIXEL_NEAR(TopDown(p, 2, 10), 255, 255, 255, 2);
  EXPECT_PIXEL_NEAR(TopDown(p, 2, 17), 255, 255, 255, 2);
  EXPECT_TRUE(Dark(TopDown(p, 2, 9)) || Dark(TopDown(p, 2, 8)));
  EXPECT_TRUE(Dark(TopDown(p, 2, 18)));
}

TEST_F(ZFontGLTest, FontWithoutSheetDrawsNothing) {
  Folder.Write("Data/Fonts/nosheet.fdf", "nosheet 8 missing.bmp\nA 0 0 8\n");
  ZFont* font = new ZFont();
  Owned.push_back(font);
  font->LoadByName("nosheet");
  font->DrawTextA(0, 0, 0, 0, "AAAA", 0, 0, 0, 0, nullptr);
  const std::vector<unsigned char> p = Read();
  for (int x = 0; x < 32; ++x)
    EXPECT_TRUE(Dark(TopDown(p, x, 4)));
}

TEST_F(ZFontGLTest, ScreenRectSpansOneLessThanItsSize) {
  ZMaterial* plain = PlainMaterial(1, 0);
  DrawScreenRect(2, 3, 20, 10, 0, 0, 1, 1, plain, 0xff00ff00u);
  DrawScreenRect(2, 40, 64, 1, 0, 0, 1, 1, plain, 0xffffffffu); // one unit high: empty
  DrawScreenRect(30, 30, 10, 10, 0, 0, 1, 1, nullptr, 0xffffffffu);
  const std::vector<unsigned char> p = Read();
  EXPECT_PIXEL_NEAR(TopDown(p, 2, 3), 0, 255, 0, 2);
  EXPECT_PIXEL_NEAR(TopDown(p, 20, 11), 0, 255, 0, 2);
  EXPECT_TRUE(Dark(TopDown(p, 21, 5)));
  EXPECT_TRUE(Dark(TopDown(p, 5, 12)));
  EXPECT_TRUE(Dark(TopDown(p, 1, 5)));
  EXPECT_TRUE(Dark(TopDown(p, 5, 2)));
  for (int x = 0; x < 64; ++x)
    EXPECT_TRUE(Dark(TopDown(p, x, 40)));
  EXPECT_TRUE(Dark(TopDown(p, 34, 34)));
}

TEST_F(ZFontGLTest, ScreenRectDrawsEveryPass) {
  ZMaterial* additive = PlainMaterial(3, 1); // one, one: each pass adds its colour
  DrawScreenRect(0, 0, 16, 16, 0, 0, 1, 1, additive, 0xff404040u);
  const std::vector<unsigned char> p = Read();
  EXPECT_PIXEL_NEAR(TopDown(p, 8, 8), 192, 192, 192, 3);
}

TEST_F(ZFontGLTest, LinesAndWireShapes) {
  WhiteMaterial_p = PlainMaterial(1, 0);
  DrawLine(ZVector3(2, 5, 0), ZVector3(60, 5, 0), 1.0f, 0xffff0000u); // blue
  DrawArrow(ZVector3(2, 20, 0), ZVector3(1, 0, 0), 60.0f, 1.0f, 0xff00ff00u);
  DrawWireSphere(ZVector3(32, 44, 0), 12.0f, 4, 0xffffffffu);
  const std::vector<unsigned char> p = Read();
  EXPECT_PIXEL_NEAR(TopDown(p, 30, 5), 0, 0, 255, 2);
  EXPECT_TRUE(Dark(TopDown(p, 30, 8)));
  EXPECT_PIXEL_NEAR(TopDown(p, 10, 20), 0, 255, 0, 2); // first two thirds green
  EXPECT_PIXEL_NEAR(TopDown(p, 55, 20), 255, 0, 0, 2); // last third red
  // The sphere: a diamond in the XY plane and the two other rings seen edge-on.
  // Lines along pixel edges may land on either neighbour.
  auto litNear = [&](int x, int y) {
    return !Dark(TopDown(p, x, y)) || !Dark(TopDown(p, x - 1, y)) || !Dark(TopDown(p, x, y - 1));
  };
  EXPECT_TRUE(litNear(38, 38)); // the diamond's edge
  EXPECT_TRUE(litNear(40, 44)); // the XZ ring along y = 44
  EXPECT_TRUE(litNear(32, 50)); // the YZ ring along x = 32
  EXPECT_TRUE(Dark(TopDown(p, 36, 40)));
  EXPECT_TRUE(Dark(TopDown(p, 50, 50)));
}

TEST_F(ZFontGLTest, WireCylinderOutline) {
  WhiteMaterial_p = PlainMaterial(1, 0);
  ZCylinder3 cyl;
  cyl.Center = ZVector3(32, 32, 0);
  cyl.Axis = ZVector3(0, 0, 1); // seen along its axis: the rims are one circle
  cyl.Height = 20.0f;
  cyl.Radius = 20.0f;
  DrawWireCylinder(cyl, 32, 0xffffffffu);
  const std::vector<unsigned char> p = Read();
  int lit = 0;
  for (int a = 0; a < 16; ++a) {
    const float t = a * 0.3926991f;
    const int x = static_cast<int>(std::lround(32 + 20 * std::cos(t)));
    const int y = static_cast<int>(std::lround(32 + 20 * std::sin(t)));
    bool near = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        near = near || !Dark(TopDown(p, x + dx, y + dy));
    lit += near ? 1 : 0;
  }
  EXPECT_EQ(lit, 16);
  EXPECT_TRUE(Dark(TopDown(p, 32, 32)));
  EXPECT_TRUE(Dark(TopDown(p, 32, 20)));
}

#ifdef WH_DEMO_DATA_DIR
TEST_F(ZFontGLTest, GeneratedDefaultFontLoadsAndDraws) {
  const std::filesystem::path demo = std::filesystem::path(WH_DEMO_DATA_DIR).parent_path();
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(WH_DEMO_DATA_DIR) / "Fonts" / "wh_tahoma11.fdf"));
  std::filesystem::current_path(demo);
  ASSERT_TRUE(Table.AddFromTextFile("Data\\Fonts\\fonts.idx"));
  ZFont* font = new ZFont();
  Owned.push_back(font);
  ASSERT_TRUE(font->Load("Data\\Fonts\\wh_tahoma11.fdf"));
  EXPECT_EQ(font->GetName(), "wh_tahoma11");
  EXPECT_EQ(font->LineHeight, 18);
  EXPECT_GT(font->Glyphs[' '].Width, 0);
  EXPECT_EQ(font->Glyphs[0x7f].Width, 0);
  EXPECT_EQ(font->Glyphs[0x80].Width, 0);
  for (int c = 'A'; c <= 'Z'; ++c)
    EXPECT_GT(font->Glyphs[c].Width, 3) << static_cast<char>(c);
  EXPECT_GT(font->Glyphs[0xe9].Width, 0);
  EXPECT_GT(font->GetTextWidth("W", 0), font->GetTextWidth("i", 0));

  // A vertical bar is a column of lit pixels most of the line high; nothing
  // is drawn outside the text's box.
  const int width = font->GetTextWidth("|H", 0);
  font->DrawTextA(4, 4, 0, 0, "|H", 0, 0, 0, 0, nullptr);
  const std::vector<unsigned char> p = Read();
  int bestColumn = 0;
  for (int x = 4; x < 4 + font->Glyphs['|'].Width; ++x) {
    int run = 0;
    for (int y = 4; y < 22; ++y)
      run += TopDown(p, x, y).R > 128 ? 1 : 0;
    if (run > bestColumn) bestColumn = run;
  }
  EXPECT_GE(bestColumn, 12);
  int outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inBox = x >= 4 && x < 4 + width && y >= 4 && y < 22;
      if (!inBox && !Dark(TopDown(p, x, y))) ++outside;
    }
  EXPECT_EQ(outside, 0);
}
#endif

} // namespace
