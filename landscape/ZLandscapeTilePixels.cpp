#include "landscape/ZLandscapeTilePixels.h"

ZLandscapeTilePixels* ZLandscapeTilePixels::Create(std::size_t size) {
  return new ZLandscapeTilePixels(size);
}

ZLandscapeTilePixels::ZLandscapeTilePixels(std::size_t size) : Bytes_p(new std::uint8_t[size + 1]()), Size_(size) {
  Bytes_p[0] = 1;
}

ZLandscapeTilePixels::~ZLandscapeTilePixels() {
  delete[] Bytes_p;
}

bool ZLandscapeTilePixels::AddRef() {
  // One byte holds the count: a 256th holder would wrap it to 0 and free the buffer under the others.
  if (Bytes_p[0] == 0xFF) return false;
  ++Bytes_p[0];
  return true;
}

void ZLandscapeTilePixels::Release() {
  if (--Bytes_p[0] == 0) delete this;
}
