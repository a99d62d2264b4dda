// A generated tile's pixel buffer with a one-byte use count in front of its
// pixels: a new buffer starts at 1, every holder adds one, every release takes
// one away and frees the buffer at 0.
#pragma once

#include <cstddef>
#include <cstdint>

class ZLandscapeTilePixels {
public:
  static ZLandscapeTilePixels* Create(std::size_t size); // a new buffer of size zeroed pixel bytes, use count 1

  bool AddRef();                    // one more holder; false (nothing changed) when the count is full at 255
  void Release();                   // one holder less; frees the buffer at 0
  int GetUseCount() const { return Bytes_p[0]; }
  std::uint8_t* Pixels() { return Bytes_p + 1; }
  const std::uint8_t* Pixels() const { return Bytes_p + 1; }
  std::size_t Size() const { return Size_; }

  ZLandscapeTilePixels(const ZLandscapeTilePixels&) = delete;
  ZLandscapeTilePixels& operator=(const ZLandscapeTilePixels&) = delete;

private:
  explicit ZLandscapeTilePixels(std::size_t size);
  ~ZLandscapeTilePixels();

  std::uint8_t* Bytes_p; // the use count, then the pixels
  std::size_t Size_;
};
