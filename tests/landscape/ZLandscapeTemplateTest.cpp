// The templates' formatter: what it fills in, what it refuses, and that its
// output has no length limit.
#include "landscape/ZLandscapeTemplate.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Value = ZLandscapeTemplateValue;

// Values of the kinds the map script's template gets, in its order: f float, s string, i int.
constexpr const char kMapScriptKinds[] = "ffffffffsfffffffffssifffsffffsfffffsffffffsfsffffsffff";

// Each value carries its own index, so one that lands at the wrong conversion shows in the output:
// "sfi" gives the string s0, the float 1.5 and the int 2. A kind other than f or s becomes an int.
std::vector<Value> ValuesOfKinds(const char* kinds) {
  std::vector<Value> values;
  for (int i = 0; kinds[i] != '\0'; ++i) {
    if (kinds[i] == 'f') values.push_back(Value::MakeFloat(i + 0.5));
    else if (kinds[i] == 's') values.push_back(Value::MakeString("s" + std::to_string(i)));
    else values.push_back(Value::MakeInt(i));
  }
  return values;
}

TEST(LandscapeTemplate, FormatterTable) {
  const std::vector<Value> mixed = {Value::MakeFloat(3.14159), Value::MakeString("ab"), Value::MakeInt(4), Value::MakeFloat(-0.5)};
  std::string all54;
  // One conversion for each kind, in the same order, so the template asks for exactly the types
  // that ValuesOfKinds makes from the same string.
  for (const char kind : std::string(kMapScriptKinds)) all54 += kind == 'f' ? "%f " : kind == 's' ? "%s " : "%d ";
  struct Case {
    const char* Name;
    // Holds its own length, since one template below contains a nul byte that a plain char pointer
    // would take for its end.
    std::string Template;
    std::vector<Value> Values;
    const char* Expected; // null: refused
    const char* Reason;   // part of the refusal
  };
  // A row that uses mixed meets a float, a string, an int and a float, in that order, hence the
  // "%f %s" in front of some refusals. Among the float forms, 2.5 gives "2" because an exact half
  // rounds to the even digit, and '#' keeps the point of "3.".
  const std::vector<Case> cases = {
      {"plain text", "def Initialize():\n\treturn 1\n", mixed, "def Initialize():\n\treturn 1\n", nullptr},
      {"percent sign", "100%% sure", mixed, "100% sure", nullptr},
      {"each kind with flags, width, precision", "%5.1f|%-6s|%+d|%08.3f", mixed, "  3.1|ab    |+4|-000.500", nullptr},
      {"more float forms", "%e %G %.0f %#.0f", {Value::MakeFloat(1500), Value::MakeFloat(0.0001), Value::MakeFloat(2.5), Value::MakeFloat(3)},
       "1.500000e+03 0.0001 2 3.", nullptr},
      {"precision of a string", "[%.3s] [%5i]", {Value::MakeString("abcdef"), Value::MakeInt(-12)}, "[abc] [  -12]", nullptr},
      // A schema's words stay strings within the template's quotes, whatever they hold.
      {"schema words are escaped", "(\"%s\", '%s', \"%s\")",
       {Value::MakeWord("x\"+str(1)+\""), Value::MakeWord("it's\\"), Value::MakeWord("a\r\n\t\x7f\xe9")},
       R"(("x\"+str(1)+\"", 'it\'s\\', "a\x0d\x0a\x09\x7f\xe9"))", nullptr},
      {"a word is cut before it is escaped, then padded", "\"%.3s\"|%-8s|%5s|", {Value::MakeWord("ab\"cd"), Value::MakeWord("a'b"), Value::MakeWord("")},
       "\"ab\\\"\"|a\\'b    |     |", nullptr},
      {"fewer conversions than values", "x = %f", mixed, "x = 3.141590", nullptr},
      {"no conversions, no values", "abc", {}, "abc", nullptr},
      {"the map script's 54 values", all54, ValuesOfKinds(kMapScriptKinds), nullptr, nullptr},
      {"%n", "%f%n", mixed, nullptr, "'%n' is not accepted"},
      {"string for a float", "%s", mixed, nullptr, "conversion 1 ('s') needs a string, value 1 is a float"},
      {"int for a string", "%f %d", mixed, nullptr, "conversion 2 ('d') needs an int, value 2 is a string"},
      {"float for an int", "%f %s %f", mixed, nullptr, "conversion 3 ('f') needs a float, value 3 is an int"},
      {"too many conversions", all54 + "%f", ValuesOfKinds(kMapScriptKinds), nullptr, "conversion 55 is past the 54 values"},
      {"star width", "%*f", mixed, nullptr, "'*' width is not accepted"},
      {"star precision", "%.*f", mixed, nullptr, "'*' precision is not accepted"},
      {"numbered value", "%1$f", mixed, nullptr, "numbered values ('$') are not accepted"},
      {"length modifier", "%lf", mixed, nullptr, "conversion 'l' is not accepted"},
      {"pointer", "%p", mixed, nullptr, "conversion 'p' is not accepted"},
      {"character", "%c", {Value::MakeInt(65)}, nullptr, "conversion 'c' is not accepted"},
      {"percent at the end", "50%", mixed, nullptr, "a '%' ends the template"},
      {"cut inside a conversion", "%5.2", mixed, nullptr, "the template ends inside a conversion"},
      {"width past the limit", "%5000f", mixed, nullptr, "width over 4096"},
      {"precision past the limit", "%.99999999999f", mixed, nullptr, "precision over 4096"},
      {"alternate form of an int", "%f %s %#d", mixed, nullptr, "the flag '#' needs a float conversion"},
      {"zeros for a string", "%f %05s", mixed, nullptr, "the flag '0' needs a number conversion"},
      {"nul byte as a conversion", std::string("%\0", 2), mixed, nullptr, "is not accepted"},
  };
  for (const Case& c : cases) {
    WhWriteFuzzSeed("landscape_template", c.Name, c.Template);
    std::string out, error;
    const bool ok = ZLandscapeTemplate::Format(c.Template, c.Values, out, error);
    // Reason decides whether a row must succeed, not Expected: the row of 54 values has both null,
    // so here it only has to be accepted, and its text is checked after the loop.
    if (c.Reason == nullptr) {
      ASSERT_TRUE(ok) << c.Name << ": " << error;
      if (c.Expected != nullptr) {
        EXPECT_EQ(out, c.Expected) << c.Name;
      }
    } else {
      ASSERT_FALSE(ok) << c.Name;
      EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Name << ": " << error;
      // rfind from position 0 can match only at the very start, so this asks for the prefix that a
      // refusal has to open with.
      EXPECT_EQ(error.rfind("template: byte ", 0), 0u) << c.Name;
    }
  }
  // The 54 values in their order.
  std::string out, error;
  ASSERT_TRUE(ZLandscapeTemplate::Format(all54, ValuesOfKinds(kMapScriptKinds), out, error));
  // These pieces show that no value was skipped or moved: index 8 is the first string, and index
  // 20 is the sole int, between s19 and 21.5.
  EXPECT_EQ(out.rfind("0.500000 1.500000 ", 0), 0u);
  EXPECT_NE(out.find(" s8 9.500000 "), std::string::npos);
  EXPECT_NE(out.find(" s19 20 21.500000 "), std::string::npos);
}

TEST(LandscapeTemplate, LongOutputIsNeitherCutNorOverrun) {
  // Far past the 10,000 bytes of a map script and the 4,096 of a water material.
  std::string text;
  std::vector<Value> values;
  for (int i = 0; i < 300; ++i) {
    // Each row takes one string of 200 letters and one float padded to 4096, the widest the
    // formatter accepts.
    text += "p.AddTexture( \"%s\" )  # %4096.2f\n";
    values.push_back(Value::MakeString(std::string(200, static_cast<char>('a' + i % 26))));
    values.push_back(Value::MakeFloat(i));
  }
  std::string out, error;
  ASSERT_TRUE(ZLandscapeTemplate::Format(text, values, out, error)) << error;
  // A row has 23 fixed characters, so it is 23 + 200 + 4096 = 4319 long and the whole text
  // 1,295,700.
  EXPECT_EQ(out.size(), 300u * (std::string("p.AddTexture( \"\" )  # \n").size() + 200 + 4096));
  EXPECT_EQ(out.compare(out.size() - 7, 7, "299.00\n"), 0);
  // Width and precision both stand at their limit, and -1e308 puts a sign, 309 digits and a point
  // before the 4096 decimals: 4407 characters, more than the width alone asks for.
  const std::string widest = "%4096.4096f";
  ASSERT_TRUE(ZLandscapeTemplate::Format(widest, {Value::MakeFloat(-1e308)}, out, error)) << error;
  EXPECT_GT(out.size(), 4096u + 308u);
}

} // namespace
