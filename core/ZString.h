// The engine's byte string: an owned, always terminated heap buffer with its
// length and capacity. The capacity grows to exactly the size asked for,
// except by an append, which grows it by half again at least.
#pragma once

#include <cstdarg>

class ZString {
public:
  static constexpr unsigned npos = 0xFFFFFFFFu;

  ZString();                                          // empty, no buffer
  ZString(const char* text);                          // a copy of the C string (null: empty)
  ZString(const ZString& other);                      // a copy of the whole other string
  ZString(const ZString& other, unsigned position, unsigned count); // a copy of the range of the other string
  ZString(ZString&& other) noexcept;                  // takes the other's buffer, leaving it empty
  virtual ~ZString();                                 // frees the buffer

  ZString& operator=(const ZString& other);           // assigns the whole other string
  ZString& operator=(ZString&& other) noexcept;       // takes the other's buffer
  ZString& operator=(const char* text);               // assigns the C string

  const char* c_str() const;                          // the text, "" when no buffer exists (never null)
  const char* data() const { return c_str(); }        // the same as c_str
  unsigned length() const { return Length; }          // number of text bytes
  unsigned capacity() const { return Capacity; }      // number of text bytes the buffer can hold
  bool empty() const { return Length == 0; }          // true when the length is 0
  char operator[](unsigned index) const;              // the byte at index (0 past the end)

  void grow(unsigned n);                              // capacity becomes exactly n, the text is kept
  void reserve(unsigned n);                           // grows to n when the capacity is smaller; never shrinks
  void truncate(unsigned n);                          // for n <= length: ends the text at n, zeroing the bytes behind it
  void resize(unsigned n);                            // truncates, or appends zero bytes up to length n

  ZString& assign(const char* text);                  // the C string (null: empty)
  ZString& assign(const ZString& other);              // the whole other string
  ZString& assign(const ZString& other, unsigned position, unsigned count); // the range of the other string, stopping at a zero byte
  ZString& append(const char* text);                  // the C string behind the text
  ZString& append(const ZString& other);              // the other's text behind the text

  unsigned find(char c) const;                        // index of the first byte equal to c, else npos
  void to_lower();                                    // every byte through the C library's lower-case conversion
  void trim_left();                                   // removes leading white space
  void trim_right();                                  // removes trailing white space
  int compare(const ZString& other) const;            // negative, 0 or positive, by unsigned bytes
  ZString substr(unsigned position, unsigned count = npos) const; // a new string of the range

  bool operator==(const char* text) const;            // true when compare with the C string gives 0
  bool operator==(const ZString& other) const { return compare(other) == 0; }
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator<(const ZString& other) const { return compare(other) < 0; }
  ZString operator+(const ZString& other) const;      // a new string: this text followed by the other's
  ZString operator+(const char* text) const;          // a new string: this text followed by the C string

  unsigned printf(const char* format, ...) __attribute__((format(printf, 2, 3))); // formats into the string, returns the capacity
  unsigned vprintf(const char* format, va_list args);  // the same with an argument list

private:
  bool Grow(unsigned n);                               // grow, reporting whether the buffer now holds n bytes
  bool Owns(const char* p) const;                      // true when p points into this string's buffer

  char* Text_p;
  unsigned Length;
  unsigned Capacity;
};
