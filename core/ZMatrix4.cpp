/*
 * Combines, inverts and applies 4x4 row-vector transforms, and builds projections and rotations.
 * Rotations are delegated to the 3x3 code and placed in the upper block. A view matrix times a
 * MakePerspective result can go to TransformPoint, which divides by w, or to ExtractFrustumPlanes,
 * which reads the clip limits back out of the columns. Input that a builder or the inverse cannot
 * handle gives the identity instead of an error.
 */
#include "core/ZMatrix4.h"

#include "core/ZFrustum.h"

#include <cmath>

bool ZMatrix4::operator==(const ZMatrix4& o) const {
  for (int i = 0; i < 16; ++i) {
    if (m[i] != o.m[i]) return false;
  }
  return true;
}

void ZMatrix4::Multiply(const ZMatrix4& N, ZMatrix4& result) const {
  ZMatrix4 t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      t.m[4 * r + c] = m[4 * r] * N.m[c] + m[4 * r + 1] * N.m[4 + c] + m[4 * r + 2] * N.m[8 + c] +
                       m[4 * r + 3] * N.m[12 + c];
    }
  }
  result = t;
}

ZMatrix4 ZMatrix4::operator*(const ZMatrix4& N) const {
  ZMatrix4 r;
  Multiply(N, r);
  return r;
}

ZMatrix4 ZMatrix4::Transpose() const {
  ZMatrix4 t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) t.m[4 * c + r] = m[4 * r + c];
  }
  return t;
}

ZMatrix3 ZMatrix4::GetUpper3x3() const {
  return ZMatrix3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
}

void ZMatrix4::SetUpper3x3(const ZMatrix3& r) {
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) m[4 * row + c] = r.m[3 * row + c];
  }
}

void ZMatrix4::MakePerspective(float fieldOfView, float aspect, float zNear, float zFar) {
  // h and w are half the height and width of the view at the near plane. A zero zNear makes both
  // zero, so it also ends in the identity.
  const float h = zNear * std::tan(fieldOfView / 2.0f);
  const float w = h * aspect;
  const float depth = zFar - zNear;
  if (w == 0.0f || h == 0.0f || depth == 0.0f) {
    *this = Identity;
    return;
  }
  for (float& e : m) e = 0.0f;
  m[0] = 2.0f * zNear / (2.0f * w);
  m[5] = 2.0f * zNear / (2.0f * h);
  m[8] = 0.0f;
  m[9] = 0.0f;
  // Depth maps to -1 at the near plane and 1 at the far one, looking down -z. With zNear 1 and
  // zFar 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
  m[10] = -(zFar + zNear) / depth;
  m[11] = -1.0f;
  m[14] = -2.0f * zFar * zNear / depth;
}

void ZMatrix4::SetRotationAxis(const ZVector3& axis, float angle) {
  const float len = axis.Length();
  if (len == 0.0f) {
    *this = Identity;
    return;
  }
  const ZVector3 a(axis.x / len, axis.y / len, axis.z / len);
  *this = Identity;
  // Only nine elements are written here, so the reset to the identity must come first to clear the
  // old translation and w column.
  SetUpper3x3(Matrix3FromAxisAngle(a, angle));
}

ZVector3 ZMatrix4::TransformPoint(const ZVector3& p, const ZMatrix4& M) {
  const float w = p.x * M.m[3] + p.y * M.m[7] + p.z * M.m[11] + M.m[15];
  // Just an exact zero is caught: a tiny w gives huge coordinates, and a negative one flips the
  // signs.
  if (w == 0.0f) return ZVector3(0.0f, 0.0f, 0.0f);
  const float x = p.x * M.m[0] + p.y * M.m[4] + p.z * M.m[8] + M.m[12];
  const float y = p.x * M.m[1] + p.y * M.m[5] + p.z * M.m[9] + M.m[13];
  const float z = p.x * M.m[2] + p.y * M.m[6] + p.z * M.m[10] + M.m[14];
  return ZVector3(x / w, y / w, z / w);
}

ZVector3 ZMatrix4::TransformVector(const ZVector3& v, const ZMatrix4& M) {
  return ZVector3(v.x * M.m[0] + v.y * M.m[4] + v.z * M.m[8],
                  v.x * M.m[1] + v.y * M.m[5] + v.z * M.m[9],
                  v.x * M.m[2] + v.y * M.m[6] + v.z * M.m[10]);
}

ZMatrix4 ZMatrix4::GetAffineInverse(const ZMatrix4& M) {
  const float* a = M.m;
  if (std::fabs(a[15] - 1.0f) > 0.001f || std::fabs(a[3]) > 0.001f || std::fabs(a[7]) > 0.001f ||
      std::fabs(a[11]) > 0.001f) {
    return Identity;
  }
  // Cofactors of the 3x3 block, laid out as the adjugate (transposed cofactor matrix).
  const float c00 = a[5] * a[10] - a[6] * a[9];
  const float c01 = a[2] * a[9] - a[1] * a[10];
  const float c02 = a[1] * a[6] - a[2] * a[5];
  const float c10 = a[6] * a[8] - a[4] * a[10];
  const float c11 = a[0] * a[10] - a[2] * a[8];
  const float c12 = a[2] * a[4] - a[0] * a[6];
  const float c20 = a[4] * a[9] - a[5] * a[8];
  const float c21 = a[1] * a[8] - a[0] * a[9];
  const float c22 = a[0] * a[5] - a[1] * a[4];
  const float det = a[0] * c00 + a[1] * c10 + a[2] * c20;
  // Dividing before the zero test is harmless, as the result is discarded. The finite test also
  // catches a tiny determinant: a uniform scale of 1e-13 has one near 1e-39, whose reciprocal
  // overflows a float, so it too yields the identity.
  const float inv = 1.0f / det;
  // A singular block has no inverse; it is reported as the identity like any
  // other matrix that cannot be inverted, never as infinities.
  if (det == 0.0f || !std::isfinite(inv)) return Identity;

  ZMatrix4 r;
  r.m[0] = c00 * inv;
  r.m[1] = c01 * inv;
  r.m[2] = c02 * inv;
  r.m[4] = c10 * inv;
  r.m[5] = c11 * inv;
  r.m[6] = c12 * inv;
  r.m[8] = c20 * inv;
  r.m[9] = c21 * inv;
  r.m[10] = c22 * inv;
  r.m[3] = r.m[7] = r.m[11] = 0.0f;
  r.m[15] = 1.0f;
  const float tx = a[12], ty = a[13], tz = a[14];
  // Since p' = p x A + t, the way back is p' x inverse(A) - t x inverse(A). For scale 2 and
  // translation 4 in x, this gives 0.5 and -2, so 1 goes to 6 and back to 1.
  r.m[12] = -(tx * r.m[0] + ty * r.m[4] + tz * r.m[8]);
  r.m[13] = -(tx * r.m[1] + ty * r.m[5] + tz * r.m[9]);
  r.m[14] = -(tx * r.m[2] + ty * r.m[6] + tz * r.m[10]);
  return r;
}

void ZMatrix4::ExtractFrustumPlanes(const ZMatrix4& M, ZFrustum& frustum) {
  // The planes combine column 3 of M with one other column, read as (a, b, c, d):
  // right C3 - C0, left C3 + C0, bottom C3 + C1, top C3 - C1, far C3 - C2, near C3 + C2.
  struct Source { int column; float sign; };
  // The order here fixes the index of each plane in frustum.Planes. A point is inside when -w <=
  // x, y, z <= w; the right plane, for one, is w - x >= 0.
  const Source sources[ZFrustum::PlaneCount] = {{0, -1.0f}, {0, 1.0f}, {1, 1.0f}, {1, -1.0f}, {2, -1.0f}, {2, 1.0f}};
  for (int p = 0; p < ZFrustum::PlaneCount; ++p) {
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = M.m[4 * i + 3] + sources[p].sign * M.m[4 * i + sources[p].column];
    // The length covers the normal alone, but d is divided by it too, which keeps the plane in
    // place and makes its values true distances.
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len != 0.0f) {
      for (float& e : v) e /= len;
    }
    frustum.Planes[p].Normal = ZVector3(v[0], v[1], v[2]);
    frustum.Planes[p].D = v[3];
  }
}
