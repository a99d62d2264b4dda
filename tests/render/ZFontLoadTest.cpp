// Loading fonts without GL: files written by the test under a data folder of
// its own; refused files leave the font as it was, a missing file raises the
// assertion, and a material without a glyph sheet loads a font that draws nothing.
#include "render/ZFont.h"

#include "core/ZAssert.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "render/ZShaderPass.h"
#include "tests/fixtures/WhTempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

class ZFontLoadTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Folder.Path());
    ZResourceTable::SetActive(&Table);
    Table.RegisterNamedCreator(0, "material", ZMaterial::Create, 0);
    Table.RegisterNamedCreator(0, "font", ZFont::Create, 0);
  }
  void TearDown() override {
    ZResourceTable::SetActive(nullptr);
    std::filesystem::current_path(Previous);
  }

  WhTempFolder Folder;
  ZResourceTable Table;
  std::filesystem::path Previous;
};

TEST_F(ZFontLoadTest, MissingFileAssertsAndIsNotRetried) {
  ZFont* font = static_cast<ZFont*>(Table.LoadResource("fnt_nothing", false, "font"));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetClassId(), ZGraphObjClassId_Font);
  const int before = ZAssertionCount();
  font->LoadByName("nothing");
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_NE(WhLastMessageBox().Text.find("File_p != NULL"), std::string::npos);
  EXPECT_TRUE(font->Loaded_b);
  EXPECT_EQ(font->LineHeight, -1);
  EXPECT_EQ(font->Material_p, nullptr);

  // A second user gets the same font (still empty).
  ZResource* again = Table.LoadResource("fnt_nothing", false, "font");
  EXPECT_EQ(again, font);
  EXPECT_EQ(font->GetRefCount(), 2);
  again->Release();
  font->Release();
}

TEST_F(ZFontLoadTest, DamagedFileLeavesTheFontEmpty) {
  Folder.Write("Data/Fonts/bad.fdf", "bad 12 bad.bmp\nA 0 0 5\nB oops 0 5\nC 0 0 5\n");
  ZFont* font = new ZFont();
  WhDebugCapture debug;
  font->LoadByName("bad");
  EXPECT_TRUE(font->Loaded_b);
  EXPECT_EQ(font->LineHeight, -1);
  EXPECT_EQ(font->GetName(), "");
  EXPECT_EQ(font->Glyphs['A'].Width, 0);
  EXPECT_EQ(font->Material_p, nullptr);
  EXPECT_NE(debug.Text().find("line 3"), std::string::npos) << debug.Text();
  font->Release();
}

TEST_F(ZFontLoadTest, MaterialWithoutGlyphSheetLoadsAFontThatDrawsNothing) {
  // No texture of that name exists: the material falls back to one pass whose
  // slot stays empty. The font has its material, so it is loaded; it notes on
  // the debugger output that it has nothing to draw with.
  Folder.Write("data/fonts/sheetless.fdf", "sheetless 14 sheetless.bmp\n%65 1 2 7\n");
  ZFont* font = new ZFont();
  WhDebugCapture debug;
  EXPECT_TRUE(font->Load("Data\\Fonts\\sheetless.fdf"));
  EXPECT_EQ(font->GetName(), "sheetless");
  EXPECT_EQ(font->LineHeight, 14);
  EXPECT_EQ(font->MaterialName, "sheetless.bmp");
  EXPECT_EQ(font->Glyphs['A'].Width, 7);
  ASSERT_NE(font->Material_p, nullptr);
  EXPECT_EQ(font->GetGlyphSheet(), nullptr);
  EXPECT_FALSE(font->NormalizeGlyphs());
  EXPECT_FALSE(font->Normalized_b);
  EXPECT_FLOAT_EQ(font->Glyphs['A'].Left, 1.0f); // untouched
  // The first pass draws with alpha blending and drops transparent texels.
  ASSERT_FALSE(font->Material_p->Passes_vp.empty());
  const ZShaderPass& pass = *font->Material_p->Passes_vp[0];
  EXPECT_EQ(pass.BlendFunc, 6);
  EXPECT_TRUE(pass.AlphaTest);
  EXPECT_EQ(pass.AlphaFunc, 4);
  EXPECT_EQ(pass.AlphaRef, 0.0f);
  EXPECT_NE(debug.Text().find("no glyph sheet"), std::string::npos) << debug.Text();
  // Drawing without a sheet draws nothing and does not fail.
  font->DrawTextA(0, 0, 100, 0, "AAA", 0, 0, 0, 0, nullptr);
  font->DrawLine(0, 0, "AAA", 0);
  font->Release();
}

TEST_F(ZFontLoadTest, MissingMaterialCreatorFailsTheLoad) {
  Table.UnregisterNamedCreator(0, "material", ZMaterial::Create);
  Folder.Write("Data/Fonts/plain.fdf", "plain 10 plain.bmp\n");
  ZFont* font = new ZFont();
  EXPECT_FALSE(font->Load("Data/Fonts/plain.fdf"));
  EXPECT_EQ(font->Material_p, nullptr);
  const int before = ZAssertionCount();
  font->DrawTextA(0, 0, 0, 0, "x", 0, 0, 0, 0, nullptr);
  EXPECT_EQ(ZAssertionCount(), before + 1); // "Material_p != NULL"
  font->Release();
}

TEST_F(ZFontLoadTest, OversizedFileIsRefused) {
  std::string text = "big 10 big.bmp\n";
  while (text.size() <= ZFont::MaxFileSize)
    text += "A 0 0 5\n";
  Folder.Write("Data/Fonts/big.fdf", text);
  ZFont* font = new ZFont();
  EXPECT_FALSE(font->Load("Data/Fonts/big.fdf"));
  EXPECT_EQ(font->LineHeight, -1);
  font->Release();
}

} // namespace
