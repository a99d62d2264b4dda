/*
 * Checks assertion reporting from the text builder through to the recorded message box, debug
 * output and process exit, and then the stack of activity label buffers. The assertion count and
 * the label stack outlive a single call, so the tests compare against a count taken beforehand and
 * pop every label they push.
 */
#include "core/ZActivityLabel.h"
#include "core/ZAssert.h"

#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(AssertFailed, TextLayout) {
  const std::string t = ZBuildAssertionText("mtl != NULL", "/src/engine/render/ZMaterial.cpp", 42, "ZMaterial::Load");
  EXPECT_EQ(t,
            "Assertion failed!\n\nFile: ZMaterial.cpp\nLine: 42\nFunction: ZMaterial::Load\n\n"
            "Expression: mtl != NULL\n\n(Press Retry to debug - JIT must be enabled)");
  // Backslashes separate folders too, so a Windows path is also cut down to its file name.
  EXPECT_NE(ZBuildAssertionText("x", "C:\\a\\b\\win.cpp", 1, "f").find("File: win.cpp\n"), std::string::npos);
}

TEST(AssertFailed, LongNamesAndExpressionsAreCut) {
  const std::string name60(60, 'n');
  std::string t = ZBuildAssertionText("x", ("/dir/" + name60).c_str(), 1, "f");
  // A shortened name is 49 characters plus three dots, 52 in all, which is why the 52-character
  // name below stays whole.
  EXPECT_NE(t.find("File: " + std::string(49, 'n') + "...\n"), std::string::npos);
  const std::string name52(52, 'm');
  t = ZBuildAssertionText("x", name52.c_str(), 1, "f");
  EXPECT_NE(t.find("File: " + name52 + "\n"), std::string::npos);

  const std::string expr(600, 'e');
  t = ZBuildAssertionText(expr.c_str(), "a.cpp", 1, "f");
  const size_t cut = t.find("...");
  ASSERT_NE(cut, std::string::npos);
  // The fixed text before the expression takes 64 characters here, so 425 of the 600 are kept
  // before the dots.
  EXPECT_EQ(cut, 489u); // the text up to the cut is 489 characters
  EXPECT_LE(t.size(), 539u);

  // A function name that fills the whole budget leaves no room for the expression, and nothing overflows.
  const std::string fn(700, 'F');
  t = ZBuildAssertionText(expr.c_str(), "a.cpp", 1, fn.c_str());
  EXPECT_NE(t.find("Expression: ...\n\n"), std::string::npos);
}

TEST(AssertFailed, BatchModeCountsCapturesAndIgnoreGoesOn) {
  WhSetMessageBoxBatch(true);
  WhSetMessageBoxBatchAnswer(0);
  // Must exist before the assertion fires, since its text is checked for the message at the end.
  WhDebugCapture capture;
  const int before = ZAssertionCount();
  bool after = false;
  ZASSERT(1 + 1 == 3);
  after = true; // Ignore returns to the caller
  EXPECT_TRUE(after);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  const WhMessageBoxRecord box = WhLastMessageBox();
  EXPECT_EQ(box.Caption, "Wyrm Harbour Debug System");
  EXPECT_EQ(box.Style, 0x12012u);
  EXPECT_EQ(box.Answer, IDIGNORE);
  EXPECT_NE(box.Text.find("Expression: 1 + 1 == 3"), std::string::npos);
  // GoogleTest builds this class name from the suite and test names, so renaming the test means
  // changing this string.
  EXPECT_NE(box.Text.find("Function: AssertFailed_BatchModeCountsCapturesAndIgnoreGoesOn_Test::TestBody"),
            std::string::npos);
  EXPECT_NE(capture.Text().find("Assertion failed!"), std::string::npos);
}

TEST(AssertFailedDeathTest, AbortEndsWithExitCode3) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WhSetMessageBoxBatch(true);
        WhSetMessageBoxBatchAnswer(IDABORT);
        AssertFailed("x", "f.cpp", 1, "F::G");
      },
      testing::ExitedWithCode(3), "");
}

TEST(AssertFailed, QualifiedFunctionName) {
  EXPECT_EQ(ZQualifiedFunctionName("bool ZChunkFile::Open(const char*, int, bool)"), "ZChunkFile::Open");
  EXPECT_EQ(ZQualifiedFunctionName("void f()"), "f");
  // The return type itself contains a space and a comma, so cutting at the first space would not
  // find the name.
  EXPECT_EQ(ZQualifiedFunctionName("static std::vector<int, std::allocator<int> > Z::Make(int)"), "Z::Make");
}

TEST(ActivityLabel, StackHandsOutBuffersInOrderAndSurvivesOverflow) {
  // Later checks treat the first buffer as slot 0, which holds only if the stack starts empty.
  ASSERT_EQ(ZActivityLabelIndex(), -1);
  char* a = PushActivityLabel();
  char* b = PushActivityLabel();
  EXPECT_EQ(b - a, ZActivityLabelSize);
  std::strcpy(b, "rendering");
  PopActivityLabel();
  PopActivityLabel();
  EXPECT_EQ(PushActivityLabel(), a);
  PopActivityLabel();

  char* last = nullptr;
  for (int i = 0; i < 70; ++i) last = PushActivityLabel();
  // There are 64 slots, 0 to 63, so the 70th push gets the last one again.
  EXPECT_EQ(last, a + 63 * ZActivityLabelSize);
  EXPECT_EQ(ZActivityLabelIndex(), 63);
  for (int i = 0; i < 70; ++i) PopActivityLabel();
  EXPECT_EQ(ZActivityLabelIndex(), -1);
  PopActivityLabel(); // an unpaired pop leaves the stack valid
  EXPECT_EQ(ZActivityLabelIndex(), -1);
  EXPECT_EQ(PushActivityLabel(), a);
  PopActivityLabel();
}
