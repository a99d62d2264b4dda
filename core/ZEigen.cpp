/*
 * Diagonalises a symmetric 3x3 matrix in place through three steps run in fixed order by Solve.
 * The matrix is first reduced to a diagonal and one off-diagonal, with Matrix overwritten by the
 * basis change; QL rotations then shrink the off-diagonal while turning the columns of Matrix; the
 * sort finally moves values and columns together. The steps share state only through the member
 * arrays.
 */
#include "core/ZEigen.h"

#include "core/ZAssert.h"

#include <cmath>
#include <utility>

ZEigen::ZEigen(int size) : Size(size) {
  if (!(size >= 2)) AssertFailed("iSize >= 2", "ZEigen.cpp", 7, "ZEigen::ZEigen");
  const std::size_t n = size > 0 ? std::size_t(size) : 0;
  Matrix.assign(n, std::vector<float>(n, 0.0f));
  Diagonal.assign(n, 0.0f);
  SubDiagonal.assign(n, 0.0f);
}

bool ZEigen::Solve() {
  if (Size != 3) return false;
  Tridiagonal3();
  const bool converged = QLAlgorithm();
  DecreasingSort();
  return converged;
}

void ZEigen::Tridiagonal3() {
  // Only the upper triangle is read, so symmetry is assumed. The entries are copied first because
  // Matrix is overwritten below.
  const float m00 = Matrix[0][0], m01 = Matrix[0][1], m02 = Matrix[0][2];
  const float m11 = Matrix[1][1], m12 = Matrix[1][2], m22 = Matrix[2][2];

  Diagonal[0] = m00;
  SubDiagonal[2] = 0.0f;
  if (m02 == 0.0f) {
    Diagonal[1] = m11;
    Diagonal[2] = m22;
    SubDiagonal[0] = m01;
    SubDiagonal[1] = m12;
    Matrix[0] = {1.0f, 0.0f, 0.0f};
    Matrix[1] = {0.0f, 1.0f, 0.0f};
    Matrix[2] = {0.0f, 0.0f, 1.0f};
    return;
  }
  // Reflects the last two axes so that the corner entry m02 vanishes. With m01 = 3 and m02 = 4,
  // length is 5, u 0.6 and v 0.8; row 0 becomes (m00, 5, 0).
  const float length = std::sqrt(m01 * m01 + m02 * m02);
  const float u = m01 / length;
  const float v = m02 / length;
  const float q = 2.0f * u * m12 + v * (m22 - m11);
  Diagonal[1] = m11 + v * q;
  Diagonal[2] = m22 - v * q;
  SubDiagonal[0] = length;
  SubDiagonal[1] = m12 - u * q;
  Matrix[0] = {1.0f, 0.0f, 0.0f};
  Matrix[1] = {0.0f, u, v};
  Matrix[2] = {0.0f, v, -u};
}

bool ZEigen::QLAlgorithm() {
  const int maxIterations = 32;
  const int n = Size;
  for (int i0 = 0; i0 < n; ++i0) {
    int iteration;
    for (iteration = 0; iteration < maxIterations; ++iteration) {
      int i2;
      for (i2 = i0; i2 <= n - 2; ++i2) {
        const float tmp = std::fabs(Diagonal[i2]) + std::fabs(Diagonal[i2 + 1]);
        // Negligible means that adding the entry no longer changes the float sum of its
        // neighbours. Without such an entry i2 ends at n - 1.
        if (std::fabs(SubDiagonal[i2]) + tmp == tmp) break;
      }
      if (i2 == i0) break;

      float g = (Diagonal[i0 + 1] - Diagonal[i0]) / (2.0f * SubDiagonal[i0]);
      float r = std::sqrt(g * g + 1.0f);
      // Matching the sign of g keeps the denominator at magnitude 1 or more, avoiding
      // cancellation.
      if (g < 0.0f) g = Diagonal[i2] - Diagonal[i0] + SubDiagonal[i0] / (g - r);
      else g = Diagonal[i2] - Diagonal[i0] + SubDiagonal[i0] / (g + r);

      float sn = 1.0f, cs = 1.0f, p = 0.0f;
      for (int i3 = i2 - 1; i3 >= i0; --i3) {
        const float f = sn * SubDiagonal[i3];
        const float b = cs * SubDiagonal[i3];
        if (f == 0.0f && g == 0.0f) {
          // Nothing left to rotate (underflow): an identity rotation keeps the values finite.
          cs = 1.0f;
          sn = 0.0f;
          SubDiagonal[i3 + 1] = 0.0f;
        } else if (std::fabs(f) >= std::fabs(g)) {
          cs = g / f;
          r = std::sqrt(cs * cs + 1.0f);
          SubDiagonal[i3 + 1] = f * r;
          sn = 1.0f / r;
          cs *= sn;
        } else {
          sn = f / g;
          r = std::sqrt(sn * sn + 1.0f);
          SubDiagonal[i3 + 1] = g * r;
          cs = 1.0f / r;
          sn *= cs;
        }
        g = Diagonal[i3 + 1] - p;
        r = (Diagonal[i3] - g) * sn + 2.0f * b * cs;
        p = sn * r;
        Diagonal[i3 + 1] = g + p;
        g = cs * r - b;

        // The same rotation on columns i3 and i3 + 1 keeps the eigenvectors in step with the
        // diagonal.
        for (int i4 = 0; i4 < n; ++i4) {
          const float m = Matrix[i4][i3 + 1];
          Matrix[i4][i3 + 1] = sn * Matrix[i4][i3] + cs * m;
          Matrix[i4][i3] = cs * Matrix[i4][i3] - sn * m;
        }
      }
      Diagonal[i0] -= p;
      SubDiagonal[i0] = g;
      SubDiagonal[i2] = 0.0f;
    }
    if (iteration == maxIterations) return false;
  }
  return true;
}

void ZEigen::DecreasingSort() {
  const int n = Size;
  for (int i0 = 0; i0 <= n - 2; ++i0) {
    int best = i0;
    float bestValue = Diagonal[i0];
    for (int i1 = i0 + 1; i1 < n; ++i1) {
      // The strict comparison leaves equal eigenvalues unswapped.
      if (Diagonal[i1] > bestValue) {
        best = i1;
        bestValue = Diagonal[i1];
      }
    }
    if (best == i0) continue;
    std::swap(Diagonal[best], Diagonal[i0]);
    for (int row = 0; row < n; ++row) std::swap(Matrix[row][i0], Matrix[row][best]);
  }
}
