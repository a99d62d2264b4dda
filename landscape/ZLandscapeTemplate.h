// The formatter of the builder's templates (the map script, the water
// material): a template is text with printf conversions, filled with a fixed
// list of values. Only "%%" and one conversion per value, of that value's kind,
// are accepted: f F e E g G a A for a float, s for a string, d i for an int,
// with flags, width and precision, but no "*", no "$", no "%n" and no length
// modifier. A template with fewer conversions than values uses the first ones.
// The output grows as needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ZLandscapeTemplateValue {
  enum Kind { Float, String, Int };

  static ZLandscapeTemplateValue MakeFloat(double value) { return {Float, value, {}, 0}; }
  static ZLandscapeTemplateValue MakeString(std::string_view value) { return {String, 0.0, std::string(value), 0}; }
  static ZLandscapeTemplateValue MakeInt(int value) { return {Int, 0.0, {}, value}; }

  Kind Type;
  double FloatValue;
  std::string StringValue;
  int IntValue;
};

class ZLandscapeTemplate {
public:
  static constexpr int MaxField = 4096; // widest width and longest precision a conversion may ask for

  // Fills the template with the values in order into out; false, with the reason in error and out
  // undefined, when the template asks for anything the rules above refuse.
  static bool Format(std::string_view text, const std::vector<ZLandscapeTemplateValue>& values, std::string& out,
                     std::string& error);
};
