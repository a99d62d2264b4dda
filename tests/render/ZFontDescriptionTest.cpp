// The font description reader: good files with every glyph-token form, and a
// table of damaged files that must each be refused with the right error.
#include "render/ZFontDescription.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Feeds font descriptions held in memory to the parser and checks the resulting fields, or the
// error code and line when a text is refused. Good texts go through this helper, which reports a
// failed parse with its reason and still returns the description, so the caller's own checks run
// too. Damaged texts are listed in a table, one fault to a row. The last test sits exactly on the
// limits that some of those rows exceed by one.
ZFontDescription ParseOk(const std::string& text) {
  ZFontDescription d;
  EXPECT_TRUE(d.Parse(text.data(), text.size())) << ZFontDescription::ErrorText(d.Error) << " at line " << d.ErrorLine;
  return d;
}

TEST(ZFontDescription, ReadsHeaderAndGlyphTokens) {
  // A glyph line is a token, left, top and width. A token is either a character or '%' with a
  // decimal byte value, so "%32" defines the space. Mixed line ends are deliberate: both forms
  // must parse alike.
  const std::string text = "tiny 12 tiny.bmp\r\n"
                           "A 1.5 2 7\r\n"
                           "%32 0 0 4\n"
                           "% 3 4 1\n"   // '%' alone: byte 0
                           "%37 5 6 2\n" // the '%' glyph itself
                           "%200 7 8 3\n"
                           "%300 9 9 9\n"  // outside the byte range: ignored
                           "%-1 9 9 9\n"   // ignored as well
                           "Bx 10 11 5\n"  // only the first byte counts
                           "A 20 21 8\n"   // replaces the first line for 'A'
                           "\xe9 30 31 6"; // no newline after the last line
  WhWriteFuzzSeed("font", "good-tokens", text);
  const ZFontDescription d = ParseOk(text);
  EXPECT_EQ(d.FontName, "tiny");
  EXPECT_EQ(d.LineHeight, 12);
  EXPECT_EQ(d.MaterialName, "tiny.bmp");
  EXPECT_FLOAT_EQ(d.Glyphs['A'].Left, 20.0f);
  EXPECT_FLOAT_EQ(d.Glyphs['A'].Top, 21.0f);
  EXPECT_EQ(d.Glyphs['A'].Width, 8);
  EXPECT_EQ(d.Glyphs[' '].Width, 4);
  EXPECT_EQ(d.Glyphs[0].Width, 1);
  EXPECT_FLOAT_EQ(d.Glyphs[0].Left, 3.0f);
  EXPECT_EQ(d.Glyphs['%'].Width, 2);
  EXPECT_EQ(d.Glyphs[200].Width, 3);
  EXPECT_EQ(d.Glyphs['B'].Width, 5);
  // The byte has to be taken as unsigned: as a signed char it would be -23 and index outside the
  // table.
  EXPECT_EQ(d.Glyphs[0xe9].Width, 6);
  EXPECT_FLOAT_EQ(d.Glyphs[0xe9].Top, 31.0f);
  int named = 0;
  for (const ZFontGlyph& g : d.Glyphs) {
    // Parsing fills left, top and width; the other two edges remain zero at this stage.
    EXPECT_EQ(g.Right, 0.0f);
    EXPECT_EQ(g.Bottom, 0.0f);
    if (g.Width != 0) ++named;
  }
  // The seven are 'A', the space, byte 0, '%', 200, 'B' and 0xe9; the repeated 'A' counts once.
  EXPECT_EQ(named, 7); // 9 and the ignored values define nothing
}

TEST(ZFontDescription, GlyphPositionsAreAnyFiniteNumber) {
  // Positions only place a glyph on its sheet (a negative one reaches past the
  // sheet's left or top edge); they decide no memory, so any finite value is read.
  const ZFontDescription d = ParseOk("f 12 m\nA -1 -2.5 3\nB 1e30 -40000 4\n");
  EXPECT_FLOAT_EQ(d.Glyphs['A'].Left, -1.0f);
  EXPECT_FLOAT_EQ(d.Glyphs['A'].Top, -2.5f);
  EXPECT_EQ(d.Glyphs['A'].Width, 3);
  EXPECT_FLOAT_EQ(d.Glyphs['B'].Left, 1e30f);
  EXPECT_FLOAT_EQ(d.Glyphs['B'].Top, -40000.0f);
}

TEST(ZFontDescription, HeaderWithoutGlyphsIsAnEmptyFont) {
  // Empty lines and lines of blanks after the header are skipped, not taken for a truncated glyph.
  const ZFontDescription d = ParseOk("empty 10 mat\n\n  \n");
  EXPECT_EQ(d.LineHeight, 10);
  for (const ZFontGlyph& g : d.Glyphs)
    EXPECT_EQ(g.Width, 0);
}

struct BadFile {
  const char* Name;
  std::string Text;
  int Error;
  int Line;
};

TEST(ZFontDescription, DamagedFilesAreRefused) {
  // One character over the accepted 999 for names; the token below is likewise one over its 199.
  const std::string longName(1000, 'n');
  const std::string longToken(200, 't');
  // Some rows guard against silent conversion: 4294967297 is 2^32 + 1 and would wrap to a width of
  // 1 in 32 bits, and 1e99999 would become infinity. Words such as "nan" and "-inf" are valid to
  // common number readers, so they need a refusal of their own.
  const BadFile cases[] = {
      {"empty", "", ZFontDescription_NoHeader, 1},
      {"name-only", "font\n", ZFontDescription_NoHeader, 2},
      {"no-material", "font 12\n", ZFontDescription_NoHeader, 2},
      {"height-not-number", "font abc mat\n", ZFontDescription_BadLineHeight, 1},
      {"height-huge", "font 99999999999999999999999 mat\n", ZFontDescription_BadLineHeight, 1},
      {"height-negative", "font -4 mat\n", ZFontDescription_BadLineHeight, 1},
      {"height-zero", "font 0 mat\n", ZFontDescription_BadLineHeight, 1},
      {"font-name-long", longName + " 12 mat\n", ZFontDescription_NameTooLong, 1},
      {"material-name-long", "font 12 " + longName + "\n", ZFontDescription_NameTooLong, 1},
      {"glyph-truncated-1", "f 12 m\nA 1 2 3\nB", ZFontDescription_TruncatedGlyph, 3},
      {"glyph-truncated-3", "f 12 m\nA 1 2", ZFontDescription_TruncatedGlyph, 2},
      {"glyph-u-not-number", "f 12 m\nA x 2 3\nB 1 2 3\n", ZFontDescription_BadGlyphPosition, 2},
      {"glyph-v-not-number", "f 12 m\nA 1 ? 3\n", ZFontDescription_BadGlyphPosition, 2},
      {"glyph-width-not-number", "f 12 m\nA 1 2 w\n", ZFontDescription_BadGlyphWidth, 2},
      {"glyph-width-float", "f 12 m\nA 1 2 .5\n", ZFontDescription_BadGlyphWidth, 2},
      {"glyph-u-overflow", "f 12 m\nA 1e99999 2 3\n", ZFontDescription_BadGlyphPosition, 2},
      {"glyph-u-nan", "f 12 m\nA nan 2 3\n", ZFontDescription_BadGlyphPosition, 2},
      {"glyph-v-infinite", "f 12 m\nA 1 -inf 3\n", ZFontDescription_BadGlyphPosition, 2},
      {"glyph-width-huge", "f 12 m\nA 1 2 4294967297\n", ZFontDescription_BadGlyphWidth, 2},
      {"glyph-width-negative", "f 12 m\nA 1 2 -3\n", ZFontDescription_BadGlyphWidth, 2},
      {"glyph-token-long", "f 12 m\n" + longToken + " 1 2 3\n", ZFontDescription_TokenTooLong, 2},
  };
  for (const BadFile& c : cases) {
    WhWriteFuzzSeed("font", c.Name, c.Text);
    // A new description for each row, so no error or glyph carries over from the one before.
    ZFontDescription d;
    // A non-fatal check, so one failing row does not hide the results of those after it.
    EXPECT_FALSE(d.Parse(c.Text.data(), c.Text.size())) << c.Name;
    EXPECT_EQ(d.Error, c.Error) << c.Name << ": " << ZFontDescription::ErrorText(d.Error);
    EXPECT_EQ(d.ErrorLine, c.Line) << c.Name;
  }
}

TEST(ZFontDescription, LimitsAreInclusive) {
  const std::string name(999, 'n');
  const std::string token(199, 't');
  // 16384 is the largest line height and width tested as accepted; for the two positions it is an
  // ordinary value, as they have no such limit.
  const ZFontDescription d = ParseOk(name + " 16384 " + name + "\n" + token + " 16384 16384 16384\n");
  EXPECT_EQ(d.FontName.size(), 999u);
  EXPECT_EQ(d.LineHeight, 16384);
  // The long token is accepted as a whole, yet it defines the glyph of its first byte, 't'.
  EXPECT_EQ(d.Glyphs['t'].Width, 16384);
}

} // namespace
