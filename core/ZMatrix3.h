// 3x3 float matrix, row-major; a row vector v is transformed as v x M.
// Used for rotations in the fitting code.
#pragma once

#include "core/ZVector3.h"

class ZMatrix3 {
public:
  float m[9]; // element (row r, column c) is m[3r + c]

  constexpr ZMatrix3() : m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {} // the identity
  constexpr ZMatrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {} // the nine elements row by row

  float operator()(int r, int c) const { return m[3 * r + c]; } // element (r, c)
  float& operator()(int r, int c) { return m[3 * r + c]; }      // element (r, c)
  bool operator==(const ZMatrix3& o) const;                    // all nine elements exactly equal

  void Multiply(const ZMatrix3& other, ZMatrix3& result) const; // result = this x other; result may be either operand
  ZMatrix3 operator*(const ZMatrix3& other) const;             // this x other
  ZMatrix3 Transpose() const;                                  // the transposed copy
  ZVector3 GetRow(int r) const { return ZVector3(m[3 * r], m[3 * r + 1], m[3 * r + 2]); } // row r
  ZVector3 GetColumn(int c) const { return ZVector3(m[c], m[3 + c], m[6 + c]); }          // column c

  static ZVector3 TransformVector(const ZVector3& v, const ZMatrix3& M); // v x M
};

ZMatrix3 Matrix3FromEulerAngles(float a, float b, float c); // Rx(a) x Ry(b) x Rz(c), each turning row vectors by +angle
ZMatrix3 Matrix3FromAxisAngle(const ZVector3& axis, float angle); // rotation about an already unit axis; same elements as ZMatrix4::SetRotationAxis
