/*
 * Fills printf-style template text with a fixed list of values, checking each conversion by hand
 * before snprintf gets to see it. Format walks the text once, copies plain bytes and rebuilds
 * every conversion in a string of its own from flags, width, precision and letter. It then
 * compares the letter with the kind of the next value and appends the result through
 * AppendFormatted. Strings marked as schema words pass through EscapeWord on the way. The first
 * refusal ends the walk with a message naming the byte where the conversion starts.
 */
#include "landscape/ZLandscapeTemplate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* KindName(ZLandscapeTemplateValue::Kind kind) {
  switch (kind) {
  case ZLandscapeTemplateValue::Float: return "a float";
  case ZLandscapeTemplateValue::String: return "a string";
  case ZLandscapeTemplateValue::Int: return "an int";
  }
  return "a value";
}

// Appends what snprintf makes of one checked conversion.
template <typename T>
void AppendFormatted(std::string& out, const std::string& format, T value) {
  // The first call only measures, so the output has no fixed limit. A result of 0 is an empty
  // conversion and a negative one a failure; both append nothing.
  const int size = std::snprintf(nullptr, 0, format.c_str(), value);
  if (size <= 0) return;
  const size_t at = out.size();
  // The extra byte is room for the terminator snprintf writes; the last resize takes it off again.
  out.resize(at + static_cast<size_t>(size) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(size) + 1, format.c_str(), value);
  out.resize(at + static_cast<size_t>(size));
}

} // namespace

std::string ZLandscapeTemplate::EscapeWord(std::string_view word) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(word.size());
  for (const char c : word) {
    // Unsigned, because a plain char may be negative from 0x80 on and would then shift to a
    // negative index. The byte 0xE9 gives 14 and 9, written as \xe9.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"' || c == '\'') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool ZLandscapeTemplate::Format(std::string_view text, const std::vector<ZLandscapeTemplateValue>& values, std::string& out,
                                std::string& error) {
  out.clear();
  size_t next = 0; // the value the next conversion takes
  auto fail = [&](size_t at, const std::string& reason) {
    error = "template: byte " + std::to_string(at) + ": " + reason;
    return false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const size_t start = i;
    if (++i >= text.size()) return fail(start, "a '%' ends the template");
    if (text[i] == '%') {
      out += '%';
      continue;
    }
    std::string format = "%";
    // A leading 0 counts as a flag here, so "%05d" has the flag 0 and the width 5.
    std::string flags;
    while (i < text.size() && std::strchr("-+ #0", text[i]) != nullptr && text[i] != '\0') flags += text[i++];
    format += flags;
    // Width and precision: plain numbers up to MaxField.
    auto number = [&](const char* what) -> bool {
      long value = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so value stops growing just past the limit and cannot overflow
        // however many digits follow.
        if (value > MaxField) return fail(start, std::string(what) + " over " + std::to_string(MaxField));
        format += text[i++];
      }
      if (i < text.size() && text[i] == '*') return fail(start, std::string("'*' ") + what + " is not accepted");
      if (i < text.size() && text[i] == '$') return fail(start, "numbered values ('$') are not accepted");
      return true;
    };
    if (!number("width")) return false;
    const size_t widthEnd = format.size(); // the format up to its precision
    long precision = -1;
    if (i < text.size() && text[i] == '.') {
      format += text[i++];
      if (!number("precision")) return false;
      // A '.' without digits means precision 0. For "%5.3s" widthEnd is 2, the '.' stands at 2 and
      // the digits are read from 3.
      precision = format.size() > widthEnd + 1 ? std::strtol(format.c_str() + widthEnd + 1, nullptr, 10) : 0;
    }
    if (i >= text.size()) return fail(start, "the template ends inside a conversion");
    const char conversion = text[i];
    ZLandscapeTemplateValue::Kind kind;
    // strchr also finds the terminator of its list, so a zero byte in the template has to be ruled
    // out first.
    if (conversion != '\0' && std::strchr("fFeEgGaA", conversion) != nullptr) kind = ZLandscapeTemplateValue::Float;
    else if (conversion == 's') kind = ZLandscapeTemplateValue::String;
    else if (conversion == 'd' || conversion == 'i') kind = ZLandscapeTemplateValue::Int;
    else if (conversion == 'n') return fail(start, "'%n' is not accepted");
    else return fail(start, std::string("conversion '") + conversion + "' is not accepted");
    // '#' only means something to floats, '0' to numbers; anywhere else printf leaves them undefined.
    if (flags.find('#') != std::string::npos && kind != ZLandscapeTemplateValue::Float)
      return fail(start, "the flag '#' needs a float conversion");
    if (flags.find('0') != std::string::npos && kind == ZLandscapeTemplateValue::String)
      return fail(start, "the flag '0' needs a number conversion");
    if (next >= values.size())
      return fail(start, "conversion " + std::to_string(next + 1) + " is past the " + std::to_string(values.size()) + " values");
    const ZLandscapeTemplateValue& value = values[next];
    // snprintf relies on the format for the argument's type, so letting a mismatch through would
    // be undefined behaviour.
    if (value.Type != kind)
      return fail(start, std::string("conversion ") + std::to_string(next + 1) + " ('" + conversion + "') needs " + KindName(kind) +
                             ", value " + std::to_string(next + 1) + " is " + KindName(value.Type));
    format += conversion;
    ++next;
    switch (kind) {
    case ZLandscapeTemplateValue::Float: AppendFormatted(out, format, value.FloatValue); break;
    case ZLandscapeTemplateValue::String:
      if (value.Word_b) {
        // Cut first, then escaped: a cut through an escape would leave a backslash
        // before the template's closing quote. The width only pads with spaces.
        std::string word = value.StringValue.c_str();
        if (precision >= 0 && word.size() > static_cast<size_t>(precision)) word.resize(static_cast<size_t>(precision));
        // The precision is left out, since it would cut the escaped text again. With "%8.3s" the
        // word ab"cd is cut to ab", escaped to four characters and padded with four spaces.
        AppendFormatted(out, format.substr(0, widthEnd) + conversion, EscapeWord(word).c_str());
      } else {
        AppendFormatted(out, format, value.StringValue.c_str());
      }
      break;
    case ZLandscapeTemplateValue::Int: AppendFormatted(out, format, value.IntValue); break;
    }
  }
  return true;
}
