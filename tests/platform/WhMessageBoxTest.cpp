/*
 * Checks message boxes that answer themselves in batch mode and report through debug output, and
 * the capture that reads those reports. Batch mode, the preset answer and the output sink persist
 * between calls, so tests set what they need and put back the answer and sink.
 */
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include <gtest/gtest.h>

TEST(WhMessageBox, BatchBoxAnswersAtOnceAndReportsToDebugOutput) {
  WhSetMessageBoxBatch(true);
  WhResetMessageBoxLog();
  // Must exist before the box opens, or the report goes to the previous sink.
  WhDebugCapture capture;
  EXPECT_EQ(MessageBoxA(nullptr, "the text", "the caption", MB_OK), IDOK);
  EXPECT_EQ(WhMessageBoxCount(), 1);
  EXPECT_EQ(WhLastMessageBox().Caption, "the caption");
  EXPECT_EQ(WhLastMessageBox().Text, "the text");
  EXPECT_NE(capture.Text().find("the caption: the text"), std::string::npos);
}

TEST(WhMessageBox, DefaultAnswersFollowTheStyle) {
  struct Case {
    UINT Style;
    int Answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_ABORTRETRYIGNORE | MB_ICONHAND, IDIGNORE}, // assertion boxes go on
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_OK | MB_DEFBUTTON3, IDOK}, // a default past the last button falls back to the first
  };
  for (const Case& c : cases) EXPECT_EQ(WhMessageBoxDefaultAnswer(c.Style), c.Answer) << c.Style;
}

TEST(WhMessageBox, PresetAnswerOverridesTheDefault) {
  WhSetMessageBoxBatch(true);
  WhSetMessageBoxBatchAnswer(IDNO);
  WhDebugCapture quiet;
  EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDNO);
  // Zero clears the preset, so the style decides again.
  WhSetMessageBoxBatchAnswer(0);
  EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES);
}

TEST(WhDebugOutput, CaptureRestoresThePreviousSink) {
  std::string outer;
  WhDebugSink old = WhSetDebugOutputSink([&outer](std::string_view s) { outer.append(s); });
  {
    WhDebugCapture inner;
    OutputDebugStringA("inner");
    EXPECT_EQ(inner.Text(), "inner");
  }
  OutputDebugStringA("outer");
  // A null string adds nothing, so outer still holds exactly one word.
  OutputDebugStringA(nullptr);
  EXPECT_EQ(outer, "outer");
  // The lambda refers to the local string, so the old sink has to return before that string is
  // destroyed.
  WhSetDebugOutputSink(std::move(old));
}
