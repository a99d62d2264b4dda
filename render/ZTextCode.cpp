#include "render/ZTextCode.h"

#include <cstdint>

namespace {

// Reads at most MaxDigits digits at text[pos] (and a ':' right after them);
// false when there is no digit. The value saturates far above any int.
bool ReadNumber(const char* text, std::size_t length, std::size_t& pos, std::uint64_t& value) {
  value = 0;
  int digits = 0;
  while (pos < length && digits < ZTextCode::MaxDigits && text[pos] >= '0' && text[pos] <= '9') {
    if (value < (1ull << 40)) value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0) return false;
  if (pos < length && text[pos] == ':') ++pos;
  return true;
}

void SetPalette(std::uint64_t n, ZTextCode& code) {
  if (n > 0x7FFFFFFFull) {
    code.Ignored_b = true;
    code.PaletteIndex = 0;
    return;
  }
  code.PaletteIndex = n < ZTextCode::PaletteSize ? static_cast<int>(n) : 0;
}

} // namespace

bool ZTextCode::Parse(const char* text, std::size_t length, std::size_t pos, ZTextCode& code) {
  // Every code has at least three bytes: the caret, its letter and one more.
  if (text == nullptr || pos >= length || text[pos] != '^' || length - pos < 3) return false;
  code = ZTextCode();
  const char letter = text[pos + 1];
  std::size_t p = pos + 2;
  if (letter == 'O') {
    if (text[p] == 'O') {
      code.Kind = ZTextCode_ColorReset;
      code.Length = 3;
      return true;
    }
    std::uint64_t n = 0;
    if (!ReadNumber(text, length, p, n)) return false;
    code.Kind = ZTextCode_Color;
    SetPalette(n, code);
    code.Length = p - pos;
    return true;
  }
  if (letter == 'F') {
    if (text[p] == 'F') {
      code.Kind = ZTextCode_RefEnd;
      code.Length = 3;
      return true;
    }
    std::uint64_t n = 0, id = 0;
    if (!ReadNumber(text, length, p, n)) return false;
    if (p >= length || text[p] != ',') return false;
    ++p;
    if (!ReadNumber(text, length, p, id)) return false;
    code.Kind = ZTextCode_RefBegin;
    SetPalette(n, code);
    code.RefId = id > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<std::int32_t>(id);
    code.Length = p - pos;
    return true;
  }
  return false;
}
