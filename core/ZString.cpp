#include "core/ZString.h"

#include "core/ZAssert.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

const char kEmpty[1] = {0};

// The six single-byte white-space characters; bytes from 0x80 up never are.
bool IsSpaceByte(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

unsigned ClampToUnsigned(long long v) {
  if (v < 0) return 0;
  if (v > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<unsigned>(v);
}

// The length estimate the formatter is given room for: every conversion counts
// a generous upper bound, and fixed-point numbers are measured.
unsigned EstimateLength(const char* format, va_list args) {
  long long total = 0;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++total;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      ++total;
      ++p;
      continue;
    }
    long long itemLen = 0;
    int width = 0;
    int precision = -1;
    // flags
    for (;; ++p) {
      if (*p == '#') itemLen += 2;
      else if (*p == '-' || *p == '+' || *p == '0' || *p == ' ') {
      } else break;
    }
    if (*p == '*') {
      int w = va_arg(args, int);
      width = w < 0 ? -w : w;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        width = width * 10 + (*p - '0');
        if (width > 100000000) width = 100000000;
        ++p;
      }
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int pr = va_arg(args, int);
        precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        precision = 0;
        while (*p >= '0' && *p <= '9') {
          precision = precision * 10 + (*p - '0');
          if (precision > 100000000) precision = 100000000;
          ++p;
        }
      }
    }
    // size prefixes
    bool wide = false;
    bool is64 = false;
    bool longDouble = false;
    for (;;) {
      if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        is64 = true;
        p += 3;
      } else if (*p == 'h') {
        ++p;
      } else if (*p == 'l') {
        wide = true;
        is64 = true; // long is 64 bits here
        ++p;
      } else if (*p == 'j' || *p == 'z' || *p == 't') {
        is64 = true;
        ++p;
      } else if (*p == 'L') {
        longDouble = true;
        ++p;
      } else if (*p == 'F' || *p == 'N') {
        ++p;
      } else break;
    }
    const int wp = width + (precision > 0 ? precision : 0);
    switch (*p) {
    case 'c':
    case 'C': {
      (void)va_arg(args, int);
      itemLen = 2;
      if (precision >= 0 && itemLen > precision) itemLen = precision;
      if (itemLen < width) itemLen = width;
      break;
    }
    case 's':
    case 'S': {
      long long n;
      if (*p == 'S' || wide) {
        const wchar_t* s = va_arg(args, const wchar_t*);
        n = s == nullptr ? 6 : static_cast<long long>(std::wcslen(s)) * MB_LEN_MAX;
        if (s != nullptr && n == 0) n = 1;
      } else {
        const char* s = va_arg(args, const char*);
        n = s == nullptr ? 6 : static_cast<long long>(std::strlen(s));
        if (s != nullptr && n == 0) n = 1;
      }
      itemLen = n;
      if (precision >= 0 && itemLen > precision) itemLen = precision;
      if (itemLen < width) itemLen = width;
      break;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (is64) (void)va_arg(args, long long);
      else (void)va_arg(args, int);
      itemLen = wp > 32 ? wp : 32;
      break;
    case 'p':
      (void)va_arg(args, void*);
      itemLen = wp > 32 ? wp : 32;
      break;
    case 'e':
    case 'g':
    case 'G':
      if (longDouble) (void)va_arg(args, long double);
      else (void)va_arg(args, double);
      itemLen = wp > 128 ? wp : 128;
      break;
    case 'f': {
      int pr = (precision > 0 ? precision : 0) + 6;
      int n;
      if (longDouble) n = std::snprintf(nullptr, 0, "%*.*Lf", width, pr, va_arg(args, long double));
      else n = std::snprintf(nullptr, 0, "%*.*f", width, pr, va_arg(args, double));
      itemLen = n > 0 ? n : 0;
      break;
    }
    case 'n':
      (void)va_arg(args, void*);
      itemLen = 0;
      break;
    default:
      AssertFailed("FALSE", "zstring", __LINE__, "ZString::printf");
      // The arguments can no longer be followed; the measured length covers the rest.
      return ClampToUnsigned(total);
    }
    total += itemLen;
    if (*p != '\0') ++p;
  }
  return ClampToUnsigned(total);
}

} // namespace

ZString::ZString() : Text_p(nullptr), Length(0), Capacity(0) {}

ZString::ZString(const char* text) : ZString() { assign(text); }

ZString::ZString(const ZString& other) : ZString() { assign(other, 0, npos); }

ZString::ZString(const ZString& other, unsigned position, unsigned count) : ZString() {
  assign(other, position, count);
}

ZString::ZString(ZString&& other) noexcept : Text_p(other.Text_p), Length(other.Length), Capacity(other.Capacity) {
  other.Text_p = nullptr;
  other.Length = 0;
  other.Capacity = 0;
}

ZString::~ZString() { std::free(Text_p); }

ZString& ZString::operator=(const ZString& other) {
  if (this != &other) assign(other);
  return *this;
}

ZString& ZString::operator=(ZString&& other) noexcept {
  if (this != &other) {
    std::free(Text_p);
    Text_p = other.Text_p;
    Length = other.Length;
    Capacity = other.Capacity;
    other.Text_p = nullptr;
    other.Length = 0;
    other.Capacity = 0;
  }
  return *this;
}

ZString& ZString::operator=(const char* text) { return assign(text); }

const char* ZString::c_str() const { return Text_p != nullptr ? Text_p : kEmpty; }

char ZString::operator[](unsigned index) const { return index < Length ? Text_p[index] : '\0'; }

bool ZString::Owns(const char* p) const {
  return Text_p != nullptr && p >= Text_p && p <= Text_p + Capacity;
}

// A zeroed buffer for n bytes and the terminator; null (after the assertion) when
// it cannot be had. Buffers come from malloc, so that a growing text can be
// extended in place by realloc instead of copied.
static char* NewBuffer(unsigned n) {
  const size_t bytes = static_cast<size_t>(n) + 1;
  char* buf = static_cast<char*>(std::calloc(bytes, 1));
  if (buf == nullptr) {
    AssertFailed("buf", "zstring", __LINE__, "ZString::grow");
    return nullptr;
  }
  return buf;
}

// The text is kept up to its length (cut to n) and terminated there. The bytes
// between the terminator and the end of the buffer are not cleared: nothing
// reads past the terminator, and the last byte of the buffer is always zero, so
// a pointer anywhere into the buffer still reads a terminated text.
bool ZString::Grow(unsigned n) {
  if (Text_p == nullptr) {
    char* buf = NewBuffer(n);
    if (buf == nullptr) return false;
    Text_p = buf;
    Capacity = n;
    return true;
  }
  char* buf = static_cast<char*>(std::realloc(Text_p, static_cast<size_t>(n) + 1));
  if (buf == nullptr) { // the old buffer and its text stay as they were
    AssertFailed("buf", "zstring", __LINE__, "ZString::grow");
    return false;
  }
  Text_p = buf;
  Capacity = n;
  if (Length > n) Length = n;
  Text_p[Length] = '\0';
  Text_p[n] = '\0';
  return true;
}

void ZString::grow(unsigned n) { Grow(n); }

void ZString::reserve(unsigned n) {
  if (Capacity < n || (Text_p == nullptr && n > 0)) Grow(n);
}

void ZString::truncate(unsigned n) {
  if (n > Length || Text_p == nullptr) return;
  std::memset(Text_p + n, 0, Length - n);
  Length = n;
}

void ZString::resize(unsigned n) {
  if (n <= Length) {
    truncate(n);
    return;
  }
  if (Text_p == nullptr || n > Capacity) {
    if (!Grow(n)) return;
  }
  std::memset(Text_p + Length, 0, static_cast<size_t>(n) - Length + 1);
  Length = n;
}

ZString& ZString::assign(const char* text) {
  if (text == nullptr) text = kEmpty;
  if (Owns(text)) {
    std::string copy(text);
    return assign(copy.c_str());
  }
  const size_t len = std::strlen(text);
  const unsigned n = ClampToUnsigned(static_cast<long long>(len));
  resize(n);
  if (Length != n) return *this; // allocation failed
  if (Text_p != nullptr) {
    std::memcpy(Text_p, text, n);
    Text_p[n] = '\0';
  }
  return *this;
}

ZString& ZString::assign(const ZString& other) { return assign(other, 0, npos); }

ZString& ZString::assign(const ZString& other, unsigned position, unsigned count) {
  if (&other == this) {
    ZString copy(*this);
    return assign(copy, position, count);
  }
  unsigned available = position < other.Length ? other.Length - position : 0;
  unsigned n = count < available ? count : available;
  resize(n);
  if (Length != n || Text_p == nullptr) return *this;
  const char* src = other.c_str() + (n > 0 ? position : 0);
  unsigned i = 0;
  for (; i < n && src[i] != '\0'; ++i) Text_p[i] = src[i];
  for (; i <= n; ++i) Text_p[i] = '\0';
  return *this;
}

namespace {

// The capacity an append that needs want bytes grows to: half again at least,
// so that a text built by many appends is copied a bounded number of times per
// byte, not once per append.
unsigned GrownCapacity(unsigned capacity, unsigned want) {
  const unsigned long long grown = static_cast<unsigned long long>(capacity) + capacity / 2;
  return static_cast<unsigned>(std::min<unsigned long long>(std::max<unsigned long long>(want, grown), 0xFFFFFFFEu));
}

} // namespace

ZString& ZString::append(const char* text) {
  if (text == nullptr || text[0] == '\0') return *this;
  const size_t len = std::strlen(text);
  const unsigned old = Length;
  if (len > static_cast<size_t>(0xFFFFFFFEu - old)) return *this;
  const unsigned want = old + static_cast<unsigned>(len);
  if (want > Capacity) {
    if (Owns(text)) {
      // The bytes come from this text, which growing may move.
      const std::string copy(text, len);
      if (!Grow(GrownCapacity(Capacity, want))) return *this;
      std::memcpy(Text_p + old, copy.data(), len);
      Text_p[want] = '\0';
      Length = want;
      return *this;
    }
    if (!Grow(GrownCapacity(Capacity, want))) return *this;
  }
  // A text from this buffer ends at or before the old terminator, so it never
  // overlaps where it goes, unless it starts behind the terminator.
  std::memmove(Text_p + old, text, len);
  Text_p[want] = '\0';
  Length = want;
  return *this;
}

namespace {

// Sixteen bytes, loaded and stored as one vector (the compiler's portable
// vector type), and whether any of them is zero.
typedef char Bytes16 __attribute__((vector_size(16)));
typedef std::int64_t Words2 __attribute__((vector_size(16)));

Bytes16 Load16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store16(char* p, Bytes16 v) { std::memcpy(p, &v, sizeof v); }

bool AnyZero(Bytes16 v) {
  const Words2 zero = reinterpret_cast<Words2>(v == Bytes16{});
  return (zero[0] | zero[1]) != 0;
}

// Every other append of a string: its C text, measured and copied by the
// general append (which also handles a string appended to itself).
[[gnu::noinline]] ZString& AppendText(ZString& s, const ZString& other) { return s.append(other.c_str()); }

} // namespace

// The common append of a line into room already there is done in place: 16 to
// 32 bytes read as two overlapping vectors, which tell at once whether a zero
// byte ends the text early, and written as the same vectors. Everything else
// takes the general append.
ZString& ZString::append(const ZString& other) {
  const unsigned n = other.Length;
  const unsigned old = Length;
  if (n >= 16 && n <= 32 && n <= Capacity - old && &other != this) {
    const char* from = other.Text_p;
    const Bytes16 head = Load16(from), tail = Load16(from + n - 16);
    if (!AnyZero(head) && !AnyZero(tail)) {
      char* to = Text_p + old;
      Store16(to, head);
      Store16(to + n - 16, tail);
      to[n] = '\0';
      Length = old + n;
      return *this;
    }
  }
  return AppendText(*this, other);
}

unsigned ZString::find(char c) const {
  for (unsigned i = 0; i < Length; ++i) {
    if (Text_p[i] == c) return i;
  }
  return npos;
}

void ZString::to_lower() {
  for (unsigned i = 0; i < Length; ++i) {
    Text_p[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(Text_p[i])));
  }
}

void ZString::trim_left() {
  if (Length == 0) return;
  unsigned k = 0;
  while (k < Length && IsSpaceByte(static_cast<unsigned char>(Text_p[k]))) ++k;
  if (k == 0) return;
  std::memmove(Text_p, Text_p + k, static_cast<size_t>(Length - k) + 1);
  std::memset(Text_p + (Length - k), 0, k);
  Length -= k;
}

void ZString::trim_right() {
  if (Length == 0) return;
  unsigned n = Length;
  while (n > 0 && IsSpaceByte(static_cast<unsigned char>(Text_p[n - 1]))) --n;
  truncate(n);
}

int ZString::compare(const ZString& other) const {
  const char* a = Length == 0 ? kEmpty : Text_p;
  const char* b = other.Length == 0 ? kEmpty : other.Text_p;
  return std::strcmp(a, b);
}

ZString ZString::substr(unsigned position, unsigned count) const { return ZString(*this, position, count); }

bool ZString::operator==(const char* text) const { return compare(ZString(text)) == 0; }

ZString ZString::operator+(const ZString& other) const {
  ZString out(*this);
  out.append(other);
  return out;
}

ZString ZString::operator+(const char* text) const {
  ZString out(*this);
  out.append(text);
  return out;
}

unsigned ZString::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  unsigned r = vprintf(format, args);
  va_end(args);
  return r;
}

unsigned ZString::vprintf(const char* format, va_list args) {
  if (format == nullptr) format = kEmpty;
  va_list estimateArgs;
  va_copy(estimateArgs, args);
  unsigned estimate = EstimateLength(format, estimateArgs);
  va_end(estimateArgs);

  // The estimate may be short for formats it does not know; the formatter's own
  // measurement keeps the write inside the buffer whatever the format.
  va_list measureArgs;
  va_copy(measureArgs, args);
  int measured = std::vsnprintf(nullptr, 0, format, measureArgs);
  va_end(measureArgs);
  unsigned need = measured > 0 ? static_cast<unsigned>(measured) : 0;
  const unsigned want = estimate > need ? estimate : need;
  const unsigned capacity = Capacity < want || (Text_p == nullptr && want > 0) ? want : Capacity; // as reserve grows

  if (capacity == 0 && Text_p == nullptr) {
    Length = 0;
    return Capacity;
  }
  // The arguments may point into this string's own text: format into a fresh
  // buffer and let the old one go only afterwards.
  char* buf = NewBuffer(capacity);
  if (buf == nullptr) return Capacity;
  int written = std::vsnprintf(buf, static_cast<size_t>(capacity) + 1, format, args);
  std::free(Text_p);
  Text_p = buf;
  Capacity = capacity;
  if (written < 0) written = 0;
  Length = static_cast<unsigned>(written) < Capacity ? static_cast<unsigned>(written) : Capacity;
  if (static_cast<unsigned>(written) > Capacity) AssertFailed("_Len <= capacity()", "zstring", __LINE__, "ZString::printf");
  Text_p[Length] = '\0';
  return Capacity;
}
