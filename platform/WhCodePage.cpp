#include "platform/WhCodePage.h"

namespace {
// 0x80 to 0x9F of Windows-1252; the five unassigned bytes map to the C1 control
// of the same value, so every byte round-trips.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

char16_t WhAnsiToWideChar(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
  return static_cast<char16_t>(c);
}

bool WhWideToAnsiChar(char16_t w, unsigned char& out) {
  if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
    out = static_cast<unsigned char>(w);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == w) {
      out = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  out = '?';
  return false;
}
