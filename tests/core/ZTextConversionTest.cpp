/*
 * Checks the conversions between narrow and wide text by their count: -1 converts the whole text,
 * a positive count limits the output with its terminator included, and zero, other negative counts
 * or a null pointer leave the destination untouched.
 */
#include "core/ZTextConversion.h"
#include <cstring>

#include <gtest/gtest.h>
#include <string>

TEST(TextConversion, WholeTextWithMinusOne) {
  char16_t out[16];
  // Byte 0x80 must become U+20AC, so merely widening each byte to the same code would fail here.
  ConvertAnsiToWide(out, "ab\x80\xE9", -1);
  EXPECT_EQ(std::u16string(out), u"ab\u20AC\u00E9");
  char back[16];
  ConvertWideToAnsi(back, out, -1);
  EXPECT_STREQ(back, "ab\x80\xE9");
}

TEST(TextConversion, TruncatesAndTerminatesWithinN) {
  char16_t out[8];
  for (char16_t& c : out) c = u'#';
  ConvertAnsiToWide(out, "sixchr", 4);
  EXPECT_EQ(std::u16string(out), u"six");
  EXPECT_EQ(out[4], u'#'); // nothing past n

  char a[8];
  std::memset(a, '#', sizeof(a));
  ConvertWideToAnsi(a, u"sixchr", 4);
  EXPECT_STREQ(a, "six");
  EXPECT_EQ(a[4], '#');
  ConvertWideToAnsi(a, u"\u4E2Dx", -1);
  EXPECT_STREQ(a, "?x");
}

TEST(TextConversion, CountsOfZeroOrBelowAndNullsWriteNothing) {
  char16_t guard[3] = {u'g', u'h', u'i'};
  for (int n : {0, -2, -100}) {
    // The target is the second element, so a terminator stored at n - 1 = -1 for n = 0 would show
    // in guard[0].
    ConvertAnsiToWide(guard + 1, "abc", n);
    ConvertTextToWide(guard + 1, "abc", n);
  }
  EXPECT_EQ(guard[0], u'g');
  EXPECT_EQ(guard[1], u'h');
  char g2[3] = {'g', 'h', 'i'};
  ConvertWideToAnsi(g2 + 1, u"abc", 0);
  ConvertWideToText(g2 + 1, u"abc", -5);
  ConvertWideToText(nullptr, u"abc", 3);
  ConvertTextToWide(guard, nullptr, 3);
  EXPECT_EQ(g2[0], 'g');
  EXPECT_EQ(g2[1], 'h');
  ConvertTextToWide(guard, "z", 2);
  EXPECT_EQ(guard[0], u'z');
  EXPECT_EQ(guard[1], 0);
}
