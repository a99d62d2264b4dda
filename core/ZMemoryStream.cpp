/*
 * Keeps bytes in one buffer with separate read and write positions, neither of which passes Size_,
 * nor Size_ Capacity_. Writes go through Reserve, which enlarges the buffer or turns a view into
 * an owned copy, so pointers from Data() may go stale after a write.
 */
#include "core/ZMemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

ZMemoryStream::ZMemoryStream() : Data_p(nullptr), Size_(0), Capacity_(0), ReadPos_(0), WritePos_(0), Owned_b(true) {}

ZMemoryStream::ZMemoryStream(std::size_t capacity) : ZMemoryStream() {
  // The first allocation is only a size hint: when it cannot be had, halve it
  // and let the stream grow on demand.
  while (capacity > 0) {
    Data_p = static_cast<unsigned char*>(std::malloc(capacity));
    if (Data_p != nullptr) {
      Capacity_ = capacity;
      return;
    }
    capacity /= 2;
  }
}

ZMemoryStream::ZMemoryStream(ZMemoryStream&& other) noexcept
    : Data_p(other.Data_p), Size_(other.Size_), Capacity_(other.Capacity_), ReadPos_(other.ReadPos_),
      WritePos_(other.WritePos_), Owned_b(other.Owned_b) {
  // Without this reset both destructors would free the same buffer.
  other.Data_p = nullptr;
  other.Size_ = other.Capacity_ = other.ReadPos_ = other.WritePos_ = 0;
  other.Owned_b = true;
}

ZMemoryStream& ZMemoryStream::operator=(ZMemoryStream&& other) noexcept {
  // A self-move would otherwise free the data before taking it.
  if (this == &other) return *this;
  Free();
  Data_p = other.Data_p;
  Size_ = other.Size_;
  Capacity_ = other.Capacity_;
  ReadPos_ = other.ReadPos_;
  WritePos_ = other.WritePos_;
  Owned_b = other.Owned_b;
  other.Data_p = nullptr;
  other.Size_ = other.Capacity_ = other.ReadPos_ = other.WritePos_ = 0;
  other.Owned_b = true;
  return *this;
}

ZMemoryStream::~ZMemoryStream() { Free(); }

void ZMemoryStream::Free() {
  if (Owned_b) std::free(Data_p);
  Data_p = nullptr;
  Size_ = Capacity_ = ReadPos_ = WritePos_ = 0;
  Owned_b = true;
}

void ZMemoryStream::Adopt(void* buffer, std::size_t size) {
  // Also sets Owned_b, so the adopted buffer is freed later. The buffer must not be the one this
  // stream already holds.
  Free();
  if (buffer == nullptr) return;
  Data_p = static_cast<unsigned char*>(buffer);
  Size_ = size;
  Capacity_ = size;
  ReadPos_ = 0;
  WritePos_ = size;
}

void ZMemoryStream::View(const void* data, std::size_t size) {
  Free();
  if (data == nullptr) return;
  Data_p = static_cast<unsigned char*>(const_cast<void*>(data)); // never written through: Reserve copies first
  Size_ = size;
  Capacity_ = size;
  ReadPos_ = 0;
  WritePos_ = size;
  Owned_b = false;
}

bool ZMemoryStream::SeekRead(std::uint64_t position) {
  // Compared in 64 bits before narrowing, so a huge offset cannot wrap into range; the end itself
  // is allowed.
  if (position > Size_) return false;
  ReadPos_ = static_cast<std::size_t>(position);
  return true;
}

bool ZMemoryStream::Seek(std::uint64_t position) {
  if (position > Size_) return false;
  ReadPos_ = WritePos_ = static_cast<std::size_t>(position);
  return true;
}

bool ZMemoryStream::Read(void* out, std::size_t n) {
  // Subtracting cannot underflow, whereas ReadPos_ + n could overflow.
  if (n > Size_ - ReadPos_) return false;
  if (n == 0) return true;
  std::memcpy(out, Data_p + ReadPos_, n);
  ReadPos_ += n;
  return true;
}

void ZMemoryStream::Write(const void* data, std::size_t n) {
  if (n == 0) return;
  if (n > SIZE_MAX - WritePos_) throw std::bad_alloc();
  const std::size_t end = WritePos_ + n;
  // May move the buffer, so data must not point into this stream.
  Reserve(end);
  std::memcpy(Data_p + WritePos_, data, n);
  WritePos_ = end;
  // Overwriting keeps the tail: with 10 bytes held, writing 3 at position 4 ends at 7 and the size
  // stays 10.
  if (end > Size_) Size_ = end;
}

void ZMemoryStream::Reserve(std::size_t n) {
  // Tested before the capacity, because an overwrite within a view would fit and so change the
  // other owner's bytes.
  if (!Owned_b) {
    // A view's first write: its bytes are copied into a buffer of its own.
    const std::size_t room = n > Size_ ? n : Size_;
    unsigned char* own = static_cast<unsigned char*>(std::malloc(room > 0 ? room : 1));
    if (own == nullptr) throw std::bad_alloc();
    if (Size_ > 0) std::memcpy(own, Data_p, Size_);
    Data_p = own;
    Capacity_ = room;
    Owned_b = true;
    return;
  }
  if (n <= Capacity_) return;
  // Doubling keeps repeated small writes cheap: from no buffer, a need of 200 goes 64, 128, 256.
  // Near the top of the size range it takes n exactly, as doubling would overflow.
  std::size_t grown = Capacity_ < 64 ? 64 : Capacity_;
  while (grown < n)
    grown = grown > SIZE_MAX / 2 ? n : grown * 2;
  void* p = std::realloc(Data_p, grown);
  // A failed realloc leaves the old block valid and Data_p still holds it, so the stream is
  // unchanged when this throws.
  if (p == nullptr) throw std::bad_alloc();
  Data_p = static_cast<unsigned char*>(p);
  Capacity_ = grown;
}
