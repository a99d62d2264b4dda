// 4x4 float matrix, row-major, row-vector convention: a point p is carried as
// p' = p x M, and M x N applies M first, then N. Element (row r, column c) is
// m[4r + c]; the translation is in elements 12, 13, 14 and elements 3, 7, 11,
// 15 form the w column.
#pragma once

#include "core/ZMatrix3.h"
#include "core/ZVector3.h"

class ZFrustum;

class ZMatrix4 {
public:
  float m[16];

  constexpr ZMatrix4() // the identity
      : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
  constexpr ZMatrix4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                     float m9, float m10, float m11, float m12, float m13, float m14, float m15) // the sixteen elements row by row
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

  static const ZMatrix4 Identity; // the shared read-only identity

  float operator[](int i) const { return m[i]; }                 // element i of the sixteen
  float& operator[](int i) { return m[i]; }                      // element i of the sixteen
  float operator()(int r, int c) const { return m[4 * r + c]; }  // element (r, c)
  float& operator()(int r, int c) { return m[4 * r + c]; }       // element (r, c)
  bool operator==(const ZMatrix4& o) const;                      // all sixteen elements exactly equal
  bool operator!=(const ZMatrix4& o) const { return !(*this == o); } // some element differs

  void Multiply(const ZMatrix4& N, ZMatrix4& result) const; // result = this x N (this first, then N); result may be either operand
  ZMatrix4 operator*(const ZMatrix4& N) const;             // this x N
  ZMatrix4 Transpose() const;                              // the transposed copy
  ZVector3 GetTranslation() const { return ZVector3(m[12], m[13], m[14]); } // elements 12, 13, 14
  void SetTranslation(const ZVector3& t) { m[12] = t.x; m[13] = t.y; m[14] = t.z; } // replaces elements 12, 13, 14
  ZMatrix3 GetUpper3x3() const;                            // the rotation-scale block
  void SetUpper3x3(const ZMatrix3& r);                     // replaces the rotation-scale block, leaves the rest

  // Builders that overwrite the whole matrix.
  void MakePerspective(float fieldOfView, float aspect, float zNear, float zFar); // symmetric OpenGL frustum for row vectors (m11 = -1, m15 = 0); identity when the field of view, aspect or near-far span is zero
  void SetRotationAxis(const ZVector3& axis, float angle); // rotation about the normalised axis; turns row vectors by -angle; identity for a zero axis

  static ZVector3 TransformPoint(const ZVector3& p, const ZMatrix4& M);  // (p, 1) x M divided by w; (0, 0, 0) when w is exactly 0
  static ZVector3 TransformVector(const ZVector3& v, const ZMatrix4& M); // v x upper-left 3x3 of M; no translation, no division
  static ZMatrix4 GetAffineInverse(const ZMatrix4& M);                   // inverse of an affine matrix; the identity when M is not affine (w column off (0, 0, 0, 1) by more than 0.001) or its 3x3 block is singular
  static void ExtractFrustumPlanes(const ZMatrix4& M, ZFrustum& frustum); // the six planes of view x projection M, unit normals pointing inwards; the mask is left as it is; a plane whose normal is zero is kept unscaled
};

inline constexpr ZMatrix4 ZMatrix4::Identity{};
