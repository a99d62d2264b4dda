// Three-float vector: points and directions, row vectors under the matrices.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

class ZVector3 {
public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr ZVector3() = default;
  constexpr ZVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); } // component i (0 x, 1 y, 2 z)
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }      // component i (0 x, 1 y, 2 z)

  constexpr ZVector3 operator+(const ZVector3& v) const { return ZVector3(x + v.x, y + v.y, z + v.z); } // component-wise sum
  constexpr ZVector3 operator-(const ZVector3& v) const { return ZVector3(x - v.x, y - v.y, z - v.z); } // component-wise difference
  constexpr ZVector3 operator-() const { return ZVector3(-x, -y, -z); }                                 // the opposite vector
  constexpr ZVector3 operator*(float s) const { return ZVector3(x * s, y * s, z * s); }                 // scaled copy
  ZVector3 operator/(float s) const;                     // times 1/s; every component FLT_MAX when s is exactly 0
  ZVector3& operator+=(const ZVector3& v) { x += v.x; y += v.y; z += v.z; return *this; } // adds in place
  ZVector3& operator-=(const ZVector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; } // subtracts in place
  ZVector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }                  // scales in place
  constexpr bool operator==(const ZVector3& v) const { return x == v.x && y == v.y && z == v.z; } // all three exactly equal
  constexpr bool operator!=(const ZVector3& v) const { return !(*this == v); }                   // some component differs

  constexpr float Dot(const ZVector3& v) const { return x * v.x + y * v.y + z * v.z; } // dot product
  constexpr ZVector3 Cross(const ZVector3& v) const {                                  // cross product this x v
    return ZVector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  constexpr float LengthSqr() const { return x * x + y * y + z * z; } // squared length
  float Length() const { return std::sqrt(x * x + y * y + z * z); } // Euclidean length

  void Normalize();                           // divides in place by the length; the zero vector stays zero
  ZVector3 GetNormalized() const;             // a copy divided by the length; the zero vector gives the zero vector
  float NormalizeIfLonger(float epsilon);     // normalises and returns the length when it exceeds epsilon, else leaves the vector and returns 0
  void NormalizeFast();                       // scales in place by an approximate 1/length (one Newton step); the zero vector stays zero
};

constexpr ZVector3 operator*(float s, const ZVector3& v) { return v * s; } // scaled copy

inline ZVector3 ZVector3::operator/(float s) const {
  if (s == 0.0f) return ZVector3(FLT_MAX, FLT_MAX, FLT_MAX);
  const float inv = 1.0f / s;
  return ZVector3(x * inv, y * inv, z * inv);
}

inline void ZVector3::Normalize() {
  const float len = Length();
  if (len == 0.0f) return;
  x /= len;
  y /= len;
  z /= len;
}

inline ZVector3 ZVector3::GetNormalized() const {
  ZVector3 v = *this;
  v.Normalize();
  return v;
}

inline float ZVector3::NormalizeIfLonger(float epsilon) {
  const float len = Length();
  if (!(len > epsilon)) return 0.0f;
  x /= len;
  y /= len;
  z /= len;
  return len;
}

inline void ZVector3::NormalizeFast() {
  const float q = LengthSqr();
  if (q == 0.0f) return;
  float y0 = std::bit_cast<float>(std::uint32_t(0x5F3759DFu - (std::bit_cast<std::uint32_t>(q) >> 1)));
  y0 = y0 * (1.5f - 0.5f * q * y0 * y0);
  x *= y0;
  y *= y0;
  z *= y0;
}
