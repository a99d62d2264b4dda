/*
 * Converts strings between the ANSI code page and 16-bit text one character at a time, stopping at
 * the source's terminator or after n - 1 characters. The two Text variants forward to the Ansi
 * ones.
 */
#include "core/ZTextConversion.h"

#include "platform/WhCodePage.h"

#include <cstring>

namespace {
int WideLength(const char16_t* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}
} // namespace

// A count of 0 or below (other than -1) would place the terminator before the
// buffer, so such calls write nothing.
void ConvertAnsiToWide(char16_t* out, const char* in, int n) {
  if (out == nullptr || in == nullptr) return;
  if (n == -1) n = static_cast<int>(std::strlen(in)) + 1;
  if (n <= 0) return;
  int i = 0;
  for (; i < n - 1 && in[i] != '\0'; ++i) out[i] = WhAnsiToWideChar(static_cast<unsigned char>(in[i]));
  out[i] = 0;
  // Text shorter than the buffer gets two terminators with the gap left untouched: "ab" with n = 5
  // sets out[2] and out[4] to 0 and skips out[3].
  out[n - 1] = 0;
}

void ConvertWideToAnsi(char* out, const char16_t* in, int n) {
  if (out == nullptr || in == nullptr) return;
  if (n == -1) n = WideLength(in) + 1;
  if (n <= 0) return;
  int i = 0;
  for (; i < n - 1 && in[i] != 0; ++i) {
    unsigned char c;
    WhWideToAnsiChar(in[i], c);
    out[i] = static_cast<char>(c);
  }
  out[i] = '\0';
  out[n - 1] = '\0';
}

void ConvertTextToWide(char16_t* out, const char* in, int n) {
  if (n == 0) return;
  ConvertAnsiToWide(out, in, n);
}

void ConvertWideToText(char* out, const char16_t* in, int n) {
  if (n == 0) return;
  ConvertWideToAnsi(out, in, n);
}
