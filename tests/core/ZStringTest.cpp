#include "core/ZString.h"

#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(ZString, DefaultStringHasNoBufferButReadsEmpty) {
  ZString s;
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 0u);
  EXPECT_TRUE(s.empty());
  s.trim_left();
  s.trim_right();
  s.to_lower();
  s.append("");
  EXPECT_EQ(s.find('x'), ZString::npos);
  EXPECT_EQ(s.capacity(), 0u);
}

TEST(ZString, AssignResizeAndRanges) {
  ZString abc("abc");
  abc.assign("");
  EXPECT_EQ(abc.length(), 0u);
  EXPECT_STREQ(abc.c_str(), "");
  ZString r("abc");
  r.resize(0);
  EXPECT_EQ(r.length(), 0u);

  ZString ab("ab");
  ab.resize(5);
  EXPECT_EQ(ab.length(), 5u);
  EXPECT_EQ(std::memcmp(ab.c_str(), "ab\0\0\0", 6), 0);
  EXPECT_STREQ(ab.c_str(), "ab");

  ZString hello("hello");
  EXPECT_STREQ(ZString(hello, 1, ZString::npos).c_str(), "ello");
  EXPECT_STREQ(ZString(hello, 1, 2).c_str(), "el");
  EXPECT_STREQ(hello.substr(10).c_str(), ""); // a position past the end gives an empty range
  EXPECT_STREQ(hello.substr(5, 3).c_str(), "");
}

TEST(ZString, FindCompareAndEquality) {
  EXPECT_EQ(ZString("key|file").find('|'), 3u);
  EXPECT_EQ(ZString("keyfile").find('|'), ZString::npos);
  EXPECT_EQ(ZString().compare(ZString("")), 0);
  EXPECT_LT(ZString("a").compare(ZString("b")), 0);
  EXPECT_GT(ZString("\xE9").compare(ZString("z")), 0); // bytes compare unsigned
  EXPECT_TRUE(ZString("abc") == "abc");
  EXPECT_FALSE(ZString("abc") == "abd");
  EXPECT_TRUE(ZString() == "");
  EXPECT_STREQ((ZString("ab") + ZString("cd")).c_str(), "abcd");
  EXPECT_STREQ((ZString("ab") + "cd").c_str(), "abcd");
}

TEST(ZString, TrimsAndLowerCase) {
  struct Case {
    const char* In;
    bool Left;
    const char* Out;
  } cases[] = {
      {"  x ", true, "x "}, {" x  ", false, " x"}, {"   ", true, ""},
      {"   ", false, ""},   {"\t\r\n\v\fx", true, "x"}, {"x\xA0", false, "x\xA0"}, // 0xA0 is not white space
  };
  for (const Case& c : cases) {
    ZString s(c.In);
    c.Left ? s.trim_left() : s.trim_right();
    EXPECT_STREQ(s.c_str(), c.Out) << c.In;
    EXPECT_EQ(s.length(), std::strlen(c.Out)) << c.In;
  }
  ZString m("MiXeD \xC9");
  m.to_lower();
  EXPECT_STREQ(m.c_str(), "mixed \xC9"); // only A to Z change
}

TEST(ZString, AssignmentsAndReservesGrowExactlyAppendsByHalfAgain) {
  ZString s("abc");
  EXPECT_EQ(s.capacity(), 3u);
  s.append("d"); // 3 + 3 / 2
  EXPECT_EQ(s.capacity(), 4u);
  s.append(ZString("ef")); // 4 + 2
  EXPECT_EQ(s.capacity(), 6u);
  s.append("g"); // 6 + 3
  EXPECT_EQ(s.capacity(), 9u);
  s.append("hi"); // fits
  EXPECT_EQ(s.capacity(), 9u);
  s.append("0123456789"); // more than half again: exactly the length
  EXPECT_EQ(s.capacity(), 19u);
  EXPECT_STREQ(s.c_str(), "abcdefghi0123456789");
  s.reserve(2); // never shrinks
  EXPECT_EQ(s.capacity(), 19u);
  s.reserve(40);
  EXPECT_EQ(s.capacity(), 40u);
  s = "xy";
  EXPECT_EQ(s.capacity(), 40u);
  ZString t;
  t.append("x"); // the first buffer holds the text exactly
  EXPECT_EQ(t.capacity(), 1u);
  EXPECT_STREQ(s.c_str(), "xy");

  // One byte at a time, 100,000 appends reallocate a few dozen times, not once each.
  ZString many;
  unsigned reallocations = 0, last = 0;
  for (int i = 0; i < 100000; ++i) {
    many.append("x");
    if (many.capacity() != last) ++reallocations;
    last = many.capacity();
  }
  EXPECT_EQ(many.length(), 100000u);
  EXPECT_LT(reallocations, 40u);
}

// A grown buffer keeps the text whole and terminated, whether it grows or is
// cut; a string's text ends at its first zero byte, and appending it adds
// only that far.
TEST(ZString, GrowingKeepsTheTextAndAppendsStopAtTheFirstZero) {
  ZString s("abcdef");
  s.grow(64);
  EXPECT_EQ(s.capacity(), 64u);
  EXPECT_STREQ(s.c_str(), "abcdef");
  s.grow(2);
  EXPECT_EQ(s.length(), 2u);
  EXPECT_STREQ(s.c_str(), "ab");
  s.resize(6); // zero bytes behind "ab", in a buffer that held "cdef" there
  EXPECT_EQ(std::memcmp(s.c_str(), "ab\0\0\0\0", 7), 0);

  ZString t("x");
  t.append(s);
  EXPECT_EQ(t.length(), 3u);
  EXPECT_STREQ(t.c_str(), "xab");
  ZString zeros;
  zeros.resize(4);
  t.append(zeros);
  EXPECT_EQ(t.length(), 3u);
  // Lines of 16 to 32 bytes are appended in place: a zero early or late in them still ends them.
  ZString early("abc"), late("0123456789abcdefghij");
  early.resize(20);
  late.resize(24);
  ZString u;
  u.reserve(100);
  u.append(early);
  u.append(late);
  EXPECT_EQ(u.length(), 23u);
  EXPECT_STREQ(u.c_str(), "abc0123456789abcdefghij");
  u.append(u); // itself, 23 bytes
  EXPECT_STREQ(u.c_str(), "abc0123456789abcdefghijabc0123456789abcdefghij");

  // Many appends of a line: the text is every line in order.
  ZString lines;
  std::string expected;
  const ZString line("    [12.500000, 3, 0]\n");
  for (int i = 0; i < 5000; ++i) {
    lines.append(i % 2 == 0 ? line : ZString("|"));
    expected += i % 2 == 0 ? line.c_str() : "|";
  }
  EXPECT_EQ(lines.length(), expected.size());
  EXPECT_EQ(std::string(lines.c_str()), expected);
}

TEST(ZString, SelfReferencingOperationsKeepTheText) {
  ZString s("abcd");
  s.append(s);
  EXPECT_STREQ(s.c_str(), "abcdabcd");
  s.append(s.c_str() + 6);
  EXPECT_STREQ(s.c_str(), "abcdabcdcd");
  s.assign(s.c_str() + 2);
  EXPECT_STREQ(s.c_str(), "cdabcdcd");
  s.assign(s, 1, 3);
  EXPECT_STREQ(s.c_str(), "dab");
  s = s;
  EXPECT_STREQ(s.c_str(), "dab");
}

TEST(ZString, PrintfCapacitiesFollowTheEstimate) {
  ZString nul;
  const char* volatile none = nullptr; // hidden from the compiler's format check
  nul.printf("%s", none);
  EXPECT_EQ(nul.capacity(), 6u);

  ZString pi;
  EXPECT_EQ(pi.printf("%5.1f", 3.14159), 9u); // the length of the measuring text "3.1415900"
  EXPECT_STREQ(pi.c_str(), "  3.1");
  EXPECT_EQ(pi.length(), 5u);

  ZString n;
  n.printf("%d items", 7);
  EXPECT_EQ(n.capacity(), 38u); // 32 for the number, 6 for the text
  EXPECT_STREQ(n.c_str(), "7 items");

  ZString e;
  e.printf("%s", "");
  EXPECT_EQ(e.length(), 0u);
}

TEST(ZString, PrintfNeverWritesPastItsBuffer) {
  // Formats whose estimate falls short of what they print.
  ZString a;
  a.printf("%.200e", 1.0e300);
  EXPECT_EQ(a.length(), std::string(a.c_str()).size());
  char expect[512];
  std::snprintf(expect, sizeof(expect), "%.200e", 1.0e300);
  EXPECT_STREQ(a.c_str(), expect);

  ZString w;
  w.printf("%400.1f|%-300s|%*d|%lld", 2.5, "x", 90, 4, static_cast<long long>(1) << 40);
  std::string ref(1000, '\0');
  ref.resize(std::snprintf(ref.data(), ref.size(), "%400.1f|%-300s|%*d|%lld", 2.5, "x", 90, 4,
                           static_cast<long long>(1) << 40));
  EXPECT_EQ(std::string(w.c_str()), ref);
  EXPECT_LE(w.length(), w.capacity());

  std::string big(5000, 'q');
  ZString b("prefix that is longer than the result");
  b.printf("%s%s", big.c_str(), big.c_str());
  EXPECT_EQ(b.length(), 10000u);
}

// Arguments may point into the string being formatted, whether the buffer has
// to grow for the result or not.
TEST(ZString, PrintfOfItsOwnText) {
  ZString t("abc");
  t.printf("%s-%s", t.c_str(), "x"); // grows
  EXPECT_STREQ(t.c_str(), "abc-x");
  ZString u("a fairly long text");
  u.reserve(200);
  u.printf("<%s|%s>", u.c_str() + 2, u.c_str()); // fits: the text moves within its own buffer
  EXPECT_STREQ(u.c_str(), "<fairly long text|a fairly long text>");
  EXPECT_EQ(u.capacity(), 200u);
  ZString v("tail");
  v.printf("%d %s", 12, v.c_str());
  EXPECT_STREQ(v.c_str(), "12 tail");
}

TEST(ZString, PrintfUnknownConversionAssertsAndStillFormats) {
  WhSetMessageBoxBatch(true);
  WhDebugCapture capture;
  ZString s;
  s.printf("%a", 1.0); // not one the estimator knows
  EXPECT_NE(capture.Text().find("Expression: FALSE"), std::string::npos);
  EXPECT_STREQ(s.c_str(), "0x1p+0");
}
