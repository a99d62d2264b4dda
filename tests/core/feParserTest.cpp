/*
 * Feeds the tokenizer texts from memory and from files in temporary folders, then compares tokens,
 * error codes and messages. The end of the text arrives as an exception like the other errors, so
 * a run loops until a throw and keeps what it read before. Memory texts fail while tokens are
 * read, whereas a file with a bad include or an oversized token already fails in the constructor.
 * Messages are checked in the exception's Log and, where a test opens a capture, in the debug
 * output too.
 */
#include "core/feParser.h"

#include "platform/WhDebugOutput.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What one run produced: the tokens in reading order, then the code and message of the throw that
// ended it. Code stays -1 if the loop guard in Tokenize runs out first.
struct TokenRun {
  std::vector<std::string> Tokens;
  int Code = -1; // the code of the error that ended the run
  std::string Log;
};

// Reads tokens until the tokenizer throws.
TokenRun Tokenize(feParser& parser) {
  TokenRun run;
  // The bound turns a tokenizer that stops advancing into a test failure instead of an endless
  // loop.
  for (int guard = 0; guard < 100000; ++guard) {
    try {
      parser.NextToken();
    } catch (const feParserError& e) {
      run.Code = e.Code;
      run.Log = e.Log.c_str();
      return run;
    }
    run.Tokens.push_back(parser.GetToken().c_str());
  }
  ADD_FAILURE() << "the tokenizer never reached an end";
  return run;
}

TokenRun TokenizeBuffer(const std::string& text) {
  // The size is passed explicitly, so a zero byte inside the text reaches the tokenizer as data.
  feParser parser(text.data(), static_cast<int>(text.size()));
  return Tokenize(parser);
}

using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* Name;
  std::string Text;
  Tokens Expected;
  // 1 for a run that used up its text, 2 for one stopped by a token of 1024 characters.
  int Code;
};

} // namespace

TEST(feParser, TokenSequences) {
  // These two words sit on either side of the length limit: 1023 characters pass and 1024 fail,
  // quoted or not, at the end of the text or before more of it.
  const std::string word1023(1023, 'w');
  const std::string word1024(1024, 'w');
  // Two literals are split after a hex escape, because a following b or c would otherwise be read
  // as another hex digit. The control byte case gives its length, 6, since the string constructor
  // would stop at the zero byte without it.
  const TokenCase cases[] = {
      {"braces split words", "a{b}c", {"a", "{", "b", "}", "c"}, 1},
      {"semicolon after a word starts a comment", "key value; comment", {"key", "value"}, 1},
      {"hash comment", "# x", {}, 1},
      {"slash comment", "// x", {}, 1},
      {"comments end at the line feed", "# x\r\ny // z\nw", {"y", "w"}, 1},
      {"quoted string keeps its spaces", "\"two words\" next", {"two words", "next"}, 1},
      {"empty quoted string", "\"\" x", {"", "x"}, 1},
      {"quoted string has no escapes", "\"a\\\"b", {"a\\", "b"}, 1},
      {"unterminated quote ends at the end", "\"open end", {"open end"}, 1},
      {"block comment across lines", "a /* one\r\ntwo\n*/ b", {"a", "b"}, 1},
      {"unterminated block comment", "a /* never closed", {"a"}, 1},
      {"single slash is a word", "a / b/c", {"a", "/", "b/c"}, 1},
      {"high byte splits words", "a\xE9" "b", {"a", "b"}, 1},
      {"control bytes are white space", std::string("a\0b\x01" "c\x7f", 6), {"a", "b", "c\x7f"}, 1},
      {"1023 characters at the end", word1023, {word1023}, 1},
      {"1023 characters then more", word1023 + " x", {word1023, "x"}, 1},
      {"1024 characters at the end", word1024, {}, 2},
      {"1024 characters then more", "a " + word1024 + " x", {"a"}, 2},
      {"1024-character quoted string", "\"" + word1024 + "\"", {}, 2},
      {"1023-character quoted string", "\"" + word1023 + "\"", {word1023}, 1},
      {"empty text", "", {}, 1},
      {"white space only", " \r\n\t ", {}, 1},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TokenRun run = TokenizeBuffer(c.Text);
    EXPECT_EQ(run.Tokens, c.Expected);
    EXPECT_EQ(run.Code, c.Code);
    // The index of the case, from pointer subtraction, gives each seed its own name, starting at
    // tokens-0.
    WhWriteFuzzSeed("parser", std::string("tokens-") + std::to_string(&c - cases), c.Text);
  }
}

TEST(feParser, TokenTooLargeLogsTheLineCounter) {
  const std::string text = "a\n\nb " + std::string(1500, 'q');
  WhDebugCapture capture;
  const TokenRun run = TokenizeBuffer(text);
  EXPECT_EQ(run.Code, feParserError_TokenTooLarge);
  EXPECT_EQ(run.Log, "[token too large] line 2\n");
  EXPECT_EQ(capture.Text(), "[token too large] line 2\n");
}

TEST(feParser, PushBackDeliversTheTokenAgain) {
  const std::string text = "one two";
  feParser parser(text.data(), static_cast<int>(text.size()));
  parser.NextToken();
  parser.PushBack();
  // The pushed back token is delivered first; the call after it moves on to "two".
  parser.NextToken();
  EXPECT_STREQ(parser.GetToken().c_str(), "one");
  parser.NextToken();
  EXPECT_STREQ(parser.GetToken().c_str(), "two");
}

TEST(feParser, MemoryBufferMessagesNameTheBuffer) {
  const std::string text = "a\nb\n";
  feParser parser(text.data(), static_cast<int>(text.size()));
  parser.NextToken();
  parser.NextToken();
  try {
    parser.RaiseExpressionError();
  } catch (const feParserError& e) {
    EXPECT_EQ(e.Code, feParserError_Expression);
    EXPECT_STREQ(e.Log.c_str(), "[error in expression] file 'memory buffer', line 2, expression 'b'\n");
  }
}

TEST(feParser, WithoutTheFileFlagHoldsNoText) {
  // The capture opens before the parser is built, so it holds the message whether the constructor
  // or NextToken writes it. The exact comparison below also shows that it is written once.
  WhDebugCapture capture;
  feParser parser(ZString("anything.txt"), false);
  try {
    parser.NextToken();
    FAIL() << "a token from no text";
  } catch (const feParserError& e) {
    EXPECT_EQ(e.Code, feParserError_EndOfData);
    EXPECT_STREQ(e.Log.c_str(), "custom filesystem is not supported in this version.\n");
  }
  EXPECT_EQ(capture.Text(), "custom filesystem is not supported in this version.\n");
}

namespace {

// Builds a tokenizer on the file, returning the code it throws (-1 when none).
int ConstructionCode(const std::string& path, std::string* log = nullptr) {
  try {
    feParser parser(ZString(path.c_str()), true);
  } catch (const feParserError& e) {
    if (log != nullptr) *log = e.Log.c_str();
    return e.Code;
  }
  return -1;
}

// Replaces every "\n" of the text by the line ending.
std::string WithEnding(const std::string& text, const std::string& ending) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += ending;
    else out += c;
  }
  return out;
}

} // namespace

TEST(feParser, IncludedTextKeepsItsOwnLocations) {
  struct Layout {
    const char* Name;
    std::string Ending;
    bool IncludedEndsWithNewline;
  };
  // Without a final line ending, "bad" touches the end of the included text. It must still stay
  // apart from "after", and the line numbers of the main file must not shift.
  const Layout layouts[] = {
      {"CR LF", "\r\n", true},
      {"LF", "\n", true},
      {"CR LF, included file without a final line ending", "\r\n", false},
      {"LF, included file without a final line ending", "\n", false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.Name);
    WhTempFolder t;
    const std::string main = t.Write("main.txt", WithEnding("first\nsecond\n$include \"common.txt\"\nafter\n", l.Ending));
    std::string common = WithEnding("c1\nc2 bad", l.Ending);
    if (l.IncludedEndsWithNewline) common += l.Ending;
    t.Write("common.txt", common);
    WhWriteFuzzSeed("parser", std::string("include-") + std::to_string(&l - layouts), WhTempFolder::Read(main));

    feParser parser(ZString(main.c_str()), true);
    const Tokens expected = {"first", "second", "c1", "c2", "bad", "after"};
    Tokens got;
    std::string badLog;
    std::string afterLog;
    for (size_t i = 0; i < expected.size(); ++i) {
      parser.NextToken();
      got.push_back(parser.GetToken().c_str());
      // One token from the included file and one from the main file after it, to check that
      // locations switch back.
      if (got.back() == "bad" || got.back() == "after") {
        try {
          // Raising the error consumes no token, so the loop can go on reading after the catch.
          parser.RaiseExpressionError();
        } catch (const feParserError& e) {
          EXPECT_EQ(e.Code, feParserError_Expression);
          (got.back() == "bad" ? badLog : afterLog) = e.Log.c_str();
        }
      }
    }
    EXPECT_EQ(got, expected);
    const std::string commonPath = t.File("common.txt");
    EXPECT_EQ(badLog, "[error in expression] file '" + commonPath + "', line 2, expression 'bad'\n");
    // The include line became an empty line 3, so "after" is still on line 4.
    EXPECT_EQ(afterLog, badLog + "[error in expression] file '" + main + "', line 4, expression 'after'\n");

    WhDebugCapture capture;
    EXPECT_EQ(Tokenize(parser).Code, feParserError_EndOfData);
    parser.ReportUnexpectedEnd();
    EXPECT_EQ(capture.Text(), "[unexpected end of file]: file '" + main + "', line 5\n");
  }
}

TEST(feParser, IncludeNamesUseBackslashesAndAnyCase) {
  WhTempFolder t;
  // The directive has no quotes here, and its name differs from the file on disk in both separator
  // and case.
  const std::string main = t.Write("main.txt", "a\r\n$include SUB\\Part.TXT\r\nc\r\n");
  t.Write("sub/part.txt", "b\r\n");
  feParser parser(ZString(main.c_str()), true);
  const TokenRun run = Tokenize(parser);
  EXPECT_EQ(run.Tokens, (Tokens{"a", "b", "c"}));
  EXPECT_EQ(run.Code, feParserError_EndOfData);
}

TEST(feParser, ExpectNamesTheFileLineAndToken) {
  WhTempFolder t;
  const std::string path = t.Write("expect.txt", "section\nx {\n");
  WhWriteFuzzSeed("parser", "expect", "section\nx {\n");
  feParser parser(ZString(path.c_str()), true);
  parser.Expect("section");
  WhDebugCapture capture;
  try {
    parser.Expect("{");
    FAIL() << "Expect accepted 'x'";
  } catch (const feParserError& e) {
    const std::string message = "[expected '{'] file '" + path + "', line 2, expression 'x'\n";
    EXPECT_EQ(e.Code, feParserError_Expected);
    EXPECT_EQ(std::string(e.Log.c_str()), message);
    EXPECT_EQ(capture.Text(), message);
  }
}

TEST(feParser, ConstructionFailures) {
  WhTempFolder t;
  t.Write("missing-include.txt", "a\r\n$include \"nowhere.txt\"\r\n");
  t.Write("self.txt", "a\n$include self.txt\n");
  t.Write("one.txt", "$include two.txt\n");
  t.Write("two.txt", "x\n$include \"one.txt\"\n");
  t.Write("folder-include.txt", "$include \"\"\n");
  // The oversized word is the second token, so a failure at construction shows that the
  // constructor reads beyond the first one.
  t.Write("long-first-token.txt", "ok\n" + std::string(1024, 'z') + "\n");
  WhWriteFuzzSeed("parser", "self-include", "a\n$include input.txt\n");
  WhWriteFuzzSeed("parser", "include-common", "$include common.txt\nq\n");

  std::string log;
  EXPECT_EQ(ConstructionCode(t.File("absent.txt")), feParserError_FileNotFound);
  EXPECT_EQ(ConstructionCode(t.File("missing-include.txt")), feParserError_FileNotFound);
  EXPECT_EQ(ConstructionCode(t.File("folder-include.txt")), feParserError_FileNotFound);
  EXPECT_EQ(ConstructionCode(t.File("long-first-token.txt")), feParserError_TokenTooLarge);

  EXPECT_EQ(ConstructionCode(t.File("self.txt"), &log), feParserError_Other);
  EXPECT_EQ(log, "[recursive include] file '" + t.File("self.txt") + "'\n");
  EXPECT_EQ(ConstructionCode(t.File("one.txt"), &log), feParserError_Other);
  // one.txt includes two.txt, which includes one.txt again. The message names the file entered a
  // second time, not two.txt, which holds the closing directive.
  EXPECT_EQ(log, "[recursive include] file '" + t.File("one.txt") + "'\n");
}

TEST(feParser, IncludeDepthIsBounded) {
  WhTempFolder t;
  // f0 includes f1 ... includes fN; the last holds a word.
  auto writeChain = [&](int levels) {
    // Writes levels + 1 files: for 2, f0 and f1 hold directives and f2 holds the word.
    for (int i = 0; i < levels; ++i) {
      t.Write("f" + std::to_string(i) + ".txt", "$include f" + std::to_string(i + 1) + ".txt\n");
    }
    t.Write("f" + std::to_string(levels) + ".txt", "deep\n");
  };
  writeChain(feParser::MaxIncludeDepth);
  {
    feParser parser(ZString(t.File("f0.txt").c_str()), true);
    parser.NextToken();
    EXPECT_STREQ(parser.GetToken().c_str(), "deep");
  }
  // One level more overwrites the former last file with a directive and adds a new last file
  // behind it.
  writeChain(feParser::MaxIncludeDepth + 1);
  std::string log;
  EXPECT_EQ(ConstructionCode(t.File("f0.txt"), &log), feParserError_Other);
  // The literal fits a limit of 32, where the longer chain ends in f33.txt; it has to follow a
  // change of MaxIncludeDepth.
  EXPECT_NE(log.find("f33.txt"), std::string::npos) << log;
}

TEST(feParser, LinesPastTheSixteenBitRangeAreClamped) {
  WhTempFolder t;
  std::string text(70000, '\n');
  text += "last";
  const std::string path = t.Write("long.txt", text);
  feParser parser(ZString(path.c_str()), true);
  parser.NextToken();
  try {
    parser.RaiseExpressionError();
  } catch (const feParserError& e) {
    EXPECT_EQ(std::string(e.Log.c_str()), "[error in expression] file '" + path + "', line 65535, expression 'last'\n");
  }
}
