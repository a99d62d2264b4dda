// A growable in-memory byte stream with a read position and a write position.
// The chunk-file writer nests chunks through a stack of these, and a reader keeps
// a whole payload in one. The buffer comes from the C library's allocator, so a
// buffer made with malloc can be taken over without a copy. A stream may also
// be a view: it reads bytes that another owner keeps, and copies them into a
// buffer of its own only when it is first written to.
#pragma once

#include <cstddef>
#include <cstdint>

class ZMemoryStream {
public:
  ZMemoryStream();                                          // empty, no buffer
  explicit ZMemoryStream(std::size_t capacity);             // empty, with a first allocation of capacity bytes (smaller when that much is not to be had)
  ZMemoryStream(ZMemoryStream&& other) noexcept;            // takes the other's buffer, leaving it empty
  ZMemoryStream& operator=(ZMemoryStream&& other) noexcept; // frees the own buffer, takes the other's
  ~ZMemoryStream();                                         // frees the buffer
  ZMemoryStream(const ZMemoryStream&) = delete;
  ZMemoryStream& operator=(const ZMemoryStream&) = delete;

  void Adopt(void* buffer, std::size_t size);               // takes over a malloc'd buffer of size bytes as the data; read position 0, write position at the end
  void View(const void* data, std::size_t size);            // reads size bytes kept by another owner, who keeps them unchanged while the view lives; positions as Adopt

  const unsigned char* Data() const { return Data_p; }      // the bytes (null when there is no buffer)
  std::size_t Size() const { return Size_; }                // number of bytes held: the end of the data
  std::size_t Capacity() const { return Capacity_; }        // number of bytes the buffer can hold without growing
  std::size_t TellRead() const { return ReadPos_; }         // the read position
  std::size_t TellWrite() const { return WritePos_; }       // the write position
  std::size_t Remaining() const { return Size_ - ReadPos_; } // bytes between the read position and the end
  bool IsEnd() const { return ReadPos_ >= Size_; }          // true when nothing is left to read

  bool SeekRead(std::uint64_t position);                    // moves the read position; false and unchanged past the end
  bool Seek(std::uint64_t position);                        // moves the read and the write position; false and unchanged past the end
  bool Read(void* out, std::size_t n);                      // copies n bytes from the read position and moves past them; false and nothing read when fewer remain
  void Write(const void* data, std::size_t n);              // writes n bytes at the write position, overwriting or growing the data

private:
  void Reserve(std::size_t n);                              // makes room for n bytes (throws std::bad_alloc when memory is exhausted)
  void Free();                                              // frees the buffer (a view's bytes are left alone) and empties the stream

  unsigned char* Data_p;
  std::size_t Size_;
  std::size_t Capacity_;
  std::size_t ReadPos_;
  std::size_t WritePos_;
  bool Owned_b;                                             // false for a view
};
