// The formatter of the builder's templates (the map script, the water
// material): a template is text with printf conversions, filled with a fixed
// list of values. Only "%%" and one conversion per value, of that value's kind,
// are accepted: f F e E g G a A for a float, s for a string, d i for an int,
// with flags, width and precision, but no "*", no "$", no "%n" and no length
// modifier. A template with fewer conversions than values uses the first ones.
// The output grows as needed.
//
// A word a schema hands to a template is data: it is written as the body of a
// Python string literal (backslashes, both quotes, control bytes and bytes past
// 0x7E escaped), so that within the template's own quotes it stays one string
// whatever it holds. A precision cuts the word before it is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ZLandscapeTemplateValue {
  enum Kind { Float, String, Int };

  static ZLandscapeTemplateValue MakeFloat(double value) { return {Float, value, {}, 0}; }
  static ZLandscapeTemplateValue MakeString(std::string_view value) { return {String, 0.0, std::string(value), 0}; } // text written as it stands (the engine's own)
  static ZLandscapeTemplateValue MakeWord(std::string_view value) { return {String, 0.0, std::string(value), 0, true}; } // a schema's word, written escaped
  static ZLandscapeTemplateValue MakeInt(int value) { return {Int, 0.0, {}, value}; }

  Kind Type;
  double FloatValue;
  std::string StringValue;
  int IntValue;
  bool Word_b = false; // a string from the schema: escaped as a Python string literal's body
};

class ZLandscapeTemplate {
public:
  static constexpr int MaxField = 4096; // widest width and longest precision a conversion may ask for

  // Fills the template with the values in order into out; false, with the reason in error and out
  // undefined, when the template asks for anything the rules above refuse.
  static bool Format(std::string_view text, const std::vector<ZLandscapeTemplateValue>& values, std::string& out,
                     std::string& error);
  // The bytes as the body of a Python string literal in either quotes: "\\", "\"" and "\'" for
  // backslash and quotes, "\xNN" for bytes below 0x20 and from 0x7F (their Latin-1 characters, as the
  // engine hands its strings to scripts), every other byte as it stands.
  static std::string EscapeWord(std::string_view word);
};
