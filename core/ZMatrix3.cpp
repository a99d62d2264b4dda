/*
 * Products, transposes and rotation builders for 3x3 matrices acting on row vectors, so the left
 * factor of a product takes effect first. The two builders turn opposite ways for the same angle,
 * which matters when their results are mixed.
 */
#include "core/ZMatrix3.h"

#include <cmath>

bool ZMatrix3::operator==(const ZMatrix3& o) const {
  for (int i = 0; i < 9; ++i) {
    if (m[i] != o.m[i]) return false;
  }
  return true;
}

void ZMatrix3::Multiply(const ZMatrix3& other, ZMatrix3& result) const {
  // Built apart, since writing straight into result would spoil elements still to be read when it
  // is also an operand.
  ZMatrix3 t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      t.m[3 * r + c] = m[3 * r] * other.m[c] + m[3 * r + 1] * other.m[3 + c] + m[3 * r + 2] * other.m[6 + c];
    }
  }
  result = t;
}

ZMatrix3 ZMatrix3::operator*(const ZMatrix3& other) const {
  ZMatrix3 r;
  Multiply(other, r);
  return r;
}

ZMatrix3 ZMatrix3::Transpose() const {
  return ZMatrix3(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
}

ZVector3 ZMatrix3::TransformVector(const ZVector3& v, const ZMatrix3& M) {
  return ZVector3(v.x * M.m[0] + v.y * M.m[3] + v.z * M.m[6],
                  v.x * M.m[1] + v.y * M.m[4] + v.z * M.m[7],
                  v.x * M.m[2] + v.y * M.m[5] + v.z * M.m[8]);
}

ZMatrix3 Matrix3FromEulerAngles(float a, float b, float c) {
  const float ca = std::cos(a), sa = std::sin(a);
  const float cb = std::cos(b), sb = std::sin(b);
  const float cc = std::cos(c), sc = std::sin(c);
  const ZMatrix3 rx(1.0f, 0.0f, 0.0f, 0.0f, ca, sa, 0.0f, -sa, ca);
  const ZMatrix3 ry(cb, 0.0f, -sb, 0.0f, 1.0f, 0.0f, sb, 0.0f, cb);
  const ZMatrix3 rz(cc, sc, 0.0f, -sc, cc, 0.0f, 0.0f, 0.0f, 1.0f);
  return (rx * ry) * rz;
}

// The axis is used as given; SetRotationAxis divides by its length before calling. About z by 90
// degrees, (1, 0, 0) goes to (0, -1, 0), while rz in Matrix3FromEulerAngles sends it to (0, 1, 0).
ZMatrix3 Matrix3FromAxisAngle(const ZVector3& axis, float angle) {
  const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  return ZMatrix3(c + k * x * x, k * x * y - s * z, k * x * z + s * y,
                  k * x * y + s * z, c + k * y * y, k * y * z - s * x,
                  k * x * z - s * y, k * y * z + s * x, c + k * z * z);
}
