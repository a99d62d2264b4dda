// Colour generator of a shader pass (at most one per pass): overwrites the packed
// vertex colours (0xAABBGGRR, red in the lowest byte). Shared by reference count
// between a pass and its copies.
#pragma once

#include "render/ZRefCounted.h"

#include <cstdint>

class ZMatrix4;
struct ZVertex;

class ZColorGen : public ZRefCounted {
public:
  enum { COPYALPHATORGB = 2, SETRGBA = 3, NOISE = 4, INTENSITYNOISE = 5, SETRGB = 6, HEIGHTBAND = 7 };

  virtual int GetType() const = 0; // the kind, one of the values above
  virtual void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                               int count) const = 0; // writes the colours of vertices 0 ... count - 1

  static std::uint8_t ColorByte(float value); // clamped to 0 ... 1 (not a number: 1), times 255, truncated
  static std::uint32_t PackColor(float r, float g, float b, float a); // four clamped channel bytes, red lowest
  static std::int32_t
  Amplitude(float value); // value x 255 truncated toward zero, saturated to the int32 range (not a number: 0)
  static int NoiseChannel(int base, std::int32_t amplitude,
                          int q); // base + (q x A x 2) / 256 - A, clamped to 0 ... 255

protected:
  ~ZColorGen() override = default;
};
