// Text layout as data: word wrapping with its line prefixes, measuring, and the
// glyph quads, colours and reference calls that drawing a text produces.
#include "render/ZFont.h"
#include "render/ZTextCode.h"
#include "tests/render/ZFontTestFont.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class ZFontLayoutTest : public testing::Test {
protected:
  void SetUp() override {
    Font = MakeTestFont();
    for (int i = 0; i < 32; ++i)
      UITextPalette[i] = 0xff000000u | static_cast<std::uint32_t>(i + 1);
  }
  void TearDown() override {
    Font->Release();
    for (std::uint32_t& c : UITextPalette)
      c = 0;
  }

  std::string Format(const std::string& text, int width, int alignment, int spacing = 0) const {
    const ZString out = Font->FormatText(width, spacing, text.c_str(), alignment);
    return std::string(out.c_str(), out.length());
  }
  ZCaptureSink Layout(const std::string& text, float x, float y, float width, int alignment, int maxLines,
                      ZTextRefTarget* target = nullptr, int spacing = 0, int lineSpacing = 0) {
    ZCaptureSink sink;
    Font->LayoutText(x, y, width, text.c_str(), spacing, lineSpacing, alignment, maxLines, target, sink);
    return sink;
  }

  ZFont* Font = nullptr;
};

// A prefix of the given kind and value, as FormatText writes it.
std::string Prefix(int value, unsigned char kind = 0x80) {
  unsigned char b[2];
  ZFont::EncodePrefixValue(value, b);
  return std::string{static_cast<char>(kind), static_cast<char>(b[0]), static_cast<char>(b[1])};
}

TEST_F(ZFontLayoutTest, MeasuresTheFirstLine) {
  EXPECT_EQ(Font->GetTextWidth("", 0), 0);
  EXPECT_EQ(Font->GetTextWidth("", 3), -3);
  EXPECT_EQ(Font->GetTextWidth("ab\ncd", 0), 20);
  EXPECT_EQ(Font->GetTextWidth("ab cd", 1), 10 + 1 + 10 + 1 + 4 + 1 + 10 + 1 + 10);
  EXPECT_EQ(Font->GetTextWidth("^O1a", 0), 40); // codes are measured as glyphs
}

struct FormatCase {
  const char* Name;
  std::string Text;
  int Width;
  int Alignment;
  std::string Expected;
};

TEST_F(ZFontLayoutTest, FormatTextTable) {
  const FormatCase cases[] = {
      // "one two" is 64 wide, "one two three" 118.
      {"wrap-left", "one two three", 64, 0, Prefix(0) + "one two\n" + Prefix(0) + "three \n"},
      {"centre", "ab cd", 100, 1, Prefix((100 - 48) / 2) + "ab cd \n"},
      {"right", "ab cd", 100, 2, Prefix(100 - 48) + "ab cd \n"},
      // The broken line is justified; the paragraph's last line is left-aligned.
      {"justify", "aa bb cc dd", 50, 3, Prefix(4 - 44 + 50, 0x7f) + "aa bb\n" + Prefix(0) + "cc dd \n"},
      {"justify-no-space", "aa", 50, 3, Prefix(0) + "aa\n"},
      {"negative-centre", "abcdefghij", 50, 1, Prefix(-25) + "abcdefghij\n"},
      {"clamped-low", "abcdefghijklmnopqrst", 10, 1, Prefix(-31) + "abcdefghijklmnopqrst\n"},
      {"clamped-high", "a", 1000, 2, Prefix(446) + "a\n"},
      {"above-223", "a", 300, 2, std::string("\x80\x63\xff", 3) + "a\n"},
      {"newlines-keep-empty-lines", "ab\n\ncd", 100, 0, Prefix(0) + "ab \n" + Prefix(0) + " \n" + Prefix(0) + "cd\n"},
      {"newline-wraps-first", "aaaa bbbb\ncc", 40, 0,
       Prefix(0) + "aaaa\n" + Prefix(0) + "bbbb \n" + Prefix(0) + "cc \n"},
      {"alignment-code", "^Cab", 100, 0, Prefix(40) + "ab\n"},
      // The letter takes effect when the scan meets it, so the line broken after it is aligned by it too.
      {"alignment-code-mid-text", "aa bb ^Rcc dd", 50, 0, Prefix(50 - 44) + "aa bb\n" + Prefix(50 - 48) + "cc dd \n"},
      {"unknown-caret-stays", "^Qa", 100, 2, Prefix(70) + "^Qa\n"},
      {"trailing-caret-stays", "a^", 100, 2, Prefix(80) + "a^\n"},
      // Codes are not drawn, so their width does not count.
      {"code-not-counted", "^O5:ab cd", 100, 2, Prefix(100 - 48) + "^O5:ab cd \n"},
      {"code-before-break", "aa ^O1bb cc", 50, 2, Prefix(50 - 44) + "aa ^O1bb\n" + Prefix(50 - 24) + "cc \n"},
      {"code-after-break", "aa bb ^O1cc", 50, 2, Prefix(50 - 44) + "aa bb\n" + Prefix(50 - 24) + "^O1cc \n"},
      {"long-word-own-line", "ab abcdefghij cd", 30, 0,
       Prefix(0) + "ab\n" + Prefix(0) + "abcdefghij\n" + Prefix(0) + "cd \n"},
      {"laid-out-unchanged", "\x80  ab", 100, 0, "\x80  ab"},
      {"laid-out-inside-unchanged", "ab \x7f", 100, 0, "ab \x7f"},
      {"width-zero-unchanged", "ab cd", 0, 1, "ab cd"},
      {"empty-unchanged", "", 100, 1, ""},
  };
  for (const FormatCase& c : cases)
    EXPECT_EQ(Format(c.Text, c.Width, c.Alignment), c.Expected) << c.Name;
}

TEST_F(ZFontLayoutTest, PrefixValuesRoundTrip) {
  for (int v = ZFont::MinPrefixValue; v <= ZFont::MaxPrefixValue; ++v) {
    unsigned char b[2];
    ZFont::EncodePrefixValue(v, b);
    EXPECT_EQ(ZFont::DecodePrefixValue(b[0], b[1]), v);
    EXPECT_NE(b[0], 0) << v;
  }
  unsigned char b[2];
  ZFont::EncodePrefixValue(-1000, b);
  EXPECT_EQ(ZFont::DecodePrefixValue(b[0], b[1]), -31);
  ZFont::EncodePrefixValue(100000, b);
  EXPECT_EQ(ZFont::DecodePrefixValue(b[0], b[1]), 446);
}

// Splits laid-out text into its lines, checking that each starts with a prefix
// and ends with a newline; returns the lines without prefix and newline.
std::vector<std::string> CheckedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    EXPECT_GE(out.size() - pos, 4u);
    const unsigned char kind = static_cast<unsigned char>(out[pos]);
    EXPECT_TRUE(kind == 0x80 || kind == 0x7f);
    std::size_t end = out.find('\n', pos + 3);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) break;
    lines.push_back(out.substr(pos + 3, end - pos - 3));
    pos = end + 1;
  }
  return lines;
}

TEST_F(ZFontLayoutTest, LongTextsWrapCompletely) {
  // Far beyond any fixed buffer: 40,000 words, and one word of 100,000 bytes.
  std::string text;
  for (int i = 0; i < 40000; ++i)
    text += (i % 7 == 0) ? "abcde " : "ab ";
  text += "end";
  const std::string out = Format(text, 100, 0);
  std::string rebuilt;
  for (const std::string& line : CheckedLines(out)) {
    EXPECT_LE(Font->GetTextWidth(line.c_str(), 0), 100 + 4) << line; // a line may keep its closing space
    rebuilt += line;
    if (!rebuilt.empty() && rebuilt.back() != ' ') rebuilt += ' ';
  }
  EXPECT_EQ(rebuilt, text + " ");

  const std::string word(100000, 'w');
  const std::string wordOut = Format("x " + word + " y", 100, 1);
  const std::vector<std::string> lines = CheckedLines(wordOut);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], word);
  EXPECT_EQ(wordOut.substr(wordOut.find(word) - 3, 3), Prefix(-31));
}

TEST_F(ZFontLayoutTest, GlyphQuadsOfOneLine) {
  Font->SetColor(0xff123456u);
  const ZCaptureSink sink = Layout("ab", 10.7f, 20.2f, 0.0f, 0, 0);
  ASSERT_EQ(sink.Quads.size(), 2u);
  EXPECT_EQ(sink.Lines, 1);
  const ZCapturedQuad& a = sink.Quads[0];
  // Bottom-left, bottom-right, top-right, top-left at whole units, z -1.
  const float expected[4][4] = {{10, 32, 'a', 'a' + 1000.5f},
                                {20, 32, 'a' + 0.5f, 'a' + 1000.5f},
                                {20, 20, 'a' + 0.5f, 'a' + 1000.0f},
                                {10, 20, 'a', 'a' + 1000.0f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(a.V[i].PosX, expected[i][0]);
    EXPECT_FLOAT_EQ(a.V[i].PosY, expected[i][1]);
    EXPECT_FLOAT_EQ(a.V[i].PosZ, -1.0f);
    EXPECT_FLOAT_EQ(a.V[i].U0, expected[i][2]);
    EXPECT_FLOAT_EQ(a.V[i].V0, expected[i][3]);
    EXPECT_EQ(a.V[i].U1, 0.0f);
    EXPECT_EQ(a.V[i].V1, 0.0f);
    EXPECT_EQ(a.V[i].Color, 0xff123456u);
  }
  EXPECT_EQ(sink.Quads[1].Glyph(), 'b');
  EXPECT_FLOAT_EQ(sink.Quads[1].X(), 20.0f);
}

TEST_F(ZFontLayoutTest, SpacingLinesAndAlignment) {
  ZCaptureSink sink = Layout("ab\ncd\nef", 0, 0, 0, 0, 0, nullptr, 2, 3);
  ASSERT_EQ(sink.Glyphs(), "abcdef");
  EXPECT_FLOAT_EQ(sink.Quads[1].X(), 12.0f); // advance 10 plus the spacing
  EXPECT_FLOAT_EQ(sink.Quads[2].Y(), 15.0f); // line height 12 plus the line spacing
  EXPECT_FLOAT_EQ(sink.Quads[4].Y(), 30.0f);

  EXPECT_EQ(Layout("ab\ncd", 0, 0, 0, 0, 1).Glyphs(), "ab");
  EXPECT_EQ(Layout("ab\ncd\nef", 0, 0, 0, 0, 2).Glyphs(), "abcd");
  EXPECT_EQ(Layout("ab\ncd\nef", 0, 0, 0, 0, -1).Glyphs(), "abcdef");
  EXPECT_EQ(Layout("ab\n", 0, 0, 0, 0, 0).Lines, 2);     // a closing newline ends with an empty line
  EXPECT_EQ(Layout("ab\n\ncd", 0, 0, 0, 0, 0).Lines, 3); // an empty line in between is one

  EXPECT_FLOAT_EQ(Layout("ab", 0, 0, 101, 1, 0).Quads[0].X(), 40.0f); // (101 - 20) truncated, halved toward zero
  EXPECT_FLOAT_EQ(Layout("ab", 1024, 0, 0, 2, 0).Quads[0].X(), 1004.0f);
  EXPECT_FLOAT_EQ(Layout("ab", 5, 0, 100, 3, 0).Quads[0].X(), 5.0f);
  EXPECT_FLOAT_EQ(Layout("ab", 5, 0, 100, 9, 0).Quads[0].X(), 5.0f);
}

TEST_F(ZFontLayoutTest, PrefixedLines) {
  // A line offset, then a justified line whose spaces advance by 7.
  const std::string text = Prefix(26) + "ab\n" + Prefix(7, 0x7f) + "a b";
  ZCaptureSink sink = Layout(text, 100, 0, 500, 2, 0); // the prefixes win over the alignment
  ASSERT_EQ(sink.Glyphs(), "abab");
  EXPECT_FLOAT_EQ(sink.Quads[0].X(), 126.0f);
  EXPECT_FLOAT_EQ(sink.Quads[2].X(), 100.0f);
  EXPECT_FLOAT_EQ(sink.Quads[3].X(), 117.0f);
}

TEST_F(ZFontLayoutTest, OffsetEncodedAsNewlineKeepsItsLine) {
  // A centre offset of -22 stores the byte 0x0a, the newline.
  const std::string out = Format("abcdefghi\nxy", 50, 1); // the first line with its added space is 94 wide
  ASSERT_EQ(out.substr(0, 3), std::string("\x80\x0a\x20", 3));
  ZCaptureSink sink = Layout(out, 100, 0, 50, 0, 0);
  EXPECT_EQ(sink.Glyphs(), "abcdefghi xy");
  EXPECT_EQ(sink.Lines, 3); // and the empty line after the closing newline
  EXPECT_FLOAT_EQ(sink.Quads[0].X(), 78.0f);
  EXPECT_FLOAT_EQ(sink.Quads[0].Y(), 0.0f);
  EXPECT_FLOAT_EQ(sink.Quads[10].X(), 115.0f);
  EXPECT_FLOAT_EQ(sink.Quads[10].Y(), 12.0f);
  EXPECT_EQ(Font->GetTextWidth(out.c_str(), 0),
            10 + 10 + 4 + 94); // the prefix bytes (0x80, 0x0a, space) measure as glyphs; the line goes on
}

TEST_F(ZFontLayoutTest, CodesWithoutTargetChangeNoColour) {
  Font->SetColor(0xff00ff00u);
  const ZCaptureSink sink = Layout("a^O5:1^F2,9b^FF^OOc^Q", 0, 0, 0, 0, 0);
  EXPECT_EQ(sink.Glyphs(), "a1bc^Q");
  for (const ZCapturedQuad& q : sink.Quads)
    EXPECT_EQ(q.Color(), 0xff00ff00u);
  EXPECT_FLOAT_EQ(sink.Quads[1].X(), 10.0f); // codes take no room
}

TEST_F(ZFontLayoutTest, PaletteCodesColourTheGlyphsAfterThem) {
  Font->SetColor(0xffabcdefu);
  ZRecordingTarget target;
  const ZCaptureSink sink = Layout("^O5:1^O31x^O99999999999999z^O40y^OOw", 0, 0, 0, 0, 0, &target);
  ASSERT_EQ(sink.Glyphs(), "1xzyw");
  EXPECT_EQ(sink.Quads[0].Color(), ZRecordingTarget::Modulated(UITextPalette[5]));
  EXPECT_EQ(sink.Quads[1].Color(), ZRecordingTarget::Modulated(UITextPalette[31]));
  EXPECT_EQ(sink.Quads[2].Color(), ZRecordingTarget::Modulated(UITextPalette[31])); // too large for an int: ignored
  EXPECT_EQ(sink.Quads[3].Color(), ZRecordingTarget::Modulated(UITextPalette[0]));  // 32 or more: entry 0
  EXPECT_EQ(sink.Quads[4].Color(), ZRecordingTarget::Modulated(0xffabcdefu));
  const std::vector<std::string> spans = {"span ff000006", "span ff000020", "span ff000001", "span ffabcdef"};
  std::vector<std::string> seen;
  for (const std::string& call : target.Calls)
    if (call.rfind("span", 0) == 0) seen.push_back(call);
  EXPECT_EQ(seen, spans);
}

TEST_F(ZFontLayoutTest, ReferenceSpanningTwoLines) {
  Font->SetColor(0xff0000ffu);
  ZRecordingTarget target;
  const ZCaptureSink sink = Layout("a^F3,7:bc\nd^FFe", 5, 8, 0, 0, 0, &target);
  EXPECT_EQ(sink.Glyphs(), "abcde");
  const std::vector<std::string> expected = {
      "begin 5 8 -1 00000000", // line 1 begins, no reference open
      "span ff000004",         // palette entry 3
      "begin 15 8 7 ff000004", // the reference at the glyph after 'a'
      "end 25 20 1",           // line end at the last glyph drawn, bottom edge
      "begin 5 20 7 00000000", // line 2 continues the open reference
      "span ff0000ff",         // ^FF: back to the font colour
      "end 15 32 0",           // the reference ends after 'd'
      "end 15 32 1",           // line 2 ends
  };
  EXPECT_EQ(target.Calls, expected);
  EXPECT_EQ(sink.Quads[1].Color(), ZRecordingTarget::Modulated(0xff000004u));
  EXPECT_EQ(sink.Quads[4].Color(), ZRecordingTarget::Modulated(0xff0000ffu));
}

TEST_F(ZFontLayoutTest, ClosingNewlineEndsWithAnEmptyLineAtTheTarget) {
  // Laid-out text always ends with a newline: the empty line after it is a line
  // of its own, so an open reference gets its rectangle there too.
  ZRecordingTarget target;
  const ZCaptureSink sink = Layout("a^F3,7:b\n", 5, 8, 0, 0, 0, &target, 0, 2);
  EXPECT_EQ(sink.Glyphs(), "ab");
  EXPECT_EQ(sink.Lines, 2);
  const std::vector<std::string> expected = {
      "begin 5 8 -1 00000000", "span ff000004", "begin 15 8 7 ff000004", "end 15 20 1",
      "begin 5 22 7 00000000", // the empty line: at the next line's place, the open reference continues
      "end 5 34 1",            // and ends with it
  };
  EXPECT_EQ(target.Calls, expected);
  // maxLines still counts it.
  EXPECT_EQ(Layout("a\n", 0, 0, 0, 0, 1).Lines, 1);
}

TEST_F(ZFontLayoutTest, LongLineDrawsEveryGlyph) {
  const std::string text(200000, 'q');
  const ZCaptureSink sink = Layout(text, 0, 0, 0, 1, 0);
  ASSERT_EQ(sink.Quads.size(), text.size());
  EXPECT_FLOAT_EQ(sink.Quads.back().X(), 10.0f * 199999.0f - 1000000.0f);
}

TEST(ZTextCode, ParsesTheFourCodesAndRefusesTheRest) {
  struct Case {
    const char* Text;
    bool Ok;
    int Kind;
    int Palette;
    int Id;
    std::size_t Length;
    bool Ignored;
  };
  const Case cases[] = {
      {"^OO", true, ZTextCode_ColorReset, 0, 0, 3, false},
      {"^O7x", true, ZTextCode_Color, 7, 0, 3, false},
      {"^O12:3", true, ZTextCode_Color, 12, 0, 5, false},
      {"^O32", true, ZTextCode_Color, 0, 0, 4, false},
      {"^O2147483647", true, ZTextCode_Color, 0, 0, 12, false},
      {"^O2147483648", true, ZTextCode_Color, 0, 0, 12, true},
      {"^O123456789012345678901234567", true, ZTextCode_Color, 0, 0, 26, true}, // at most 24 digits
      {"^F4,99:x", true, ZTextCode_RefBegin, 4, 99, 7, false},
      {"^F4:,99", true, ZTextCode_RefBegin, 4, 99, 7, false},
      {"^F1,99999999999", true, ZTextCode_RefBegin, 1, 0x7fffffff, 15, false},
      {"^FF", true, ZTextCode_RefEnd, 0, 0, 3, false},
      {"^F4", false, 0, 0, 0, 0, false},
      {"^F4,", false, 0, 0, 0, 0, false},
      {"^Fx", false, 0, 0, 0, 0, false},
      {"^O", false, 0, 0, 0, 0, false},
      {"^Ox", false, 0, 0, 0, 0, false},
      {"^L", false, 0, 0, 0, 0, false},
      {"^", false, 0, 0, 0, 0, false},
      {"x^OO", false, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    ZTextCode code;
    const std::string text = c.Text;
    EXPECT_EQ(ZTextCode::Parse(text.data(), text.size(), 0, code), c.Ok) << c.Text;
    if (!c.Ok) continue;
    EXPECT_EQ(code.Kind, c.Kind) << c.Text;
    EXPECT_EQ(code.PaletteIndex, c.Palette) << c.Text;
    EXPECT_EQ(code.RefId, c.Id) << c.Text;
    EXPECT_EQ(code.Length, c.Length) << c.Text;
    EXPECT_EQ(code.Ignored_b, c.Ignored) << c.Text;
  }
}

} // namespace
