/*
 * Fits a circle by repeated averaging and a line by an eigenvalue problem. Both start from the
 * mean of the points; the circle fit then moves its centre until it settles, while the line fit
 * hands a matrix of squared deviations to ZEigen.
 */
#include "core/ZFit.h"

#include "core/ZEigen.h"

#include <cmath>

bool CircleFit2D(int count, const float* points, float& centerX, float& centerY, float& radius) {
  if (count <= 0 || points == nullptr) {
    centerX = 0.0f;
    centerY = 0.0f;
    radius = 0.0f;
    return false;
  }
  const float invCount = 1.0f / float(count);
  float xm = 0.0f, ym = 0.0f;
  for (int i = 0; i < count; ++i) {
    xm += points[2 * i];
    ym += points[2 * i + 1];
  }
  xm *= invCount;
  ym *= invCount;

  float a = xm, b = ym;
  for (int iteration = 0; iteration < 64; ++iteration) {
    float sa = 0.0f, sb = 0.0f, sl = 0.0f;
    for (int i = 0; i < count; ++i) {
      const float dx = points[2 * i] - a;
      const float dy = points[2 * i + 1] - b;
      const float length = std::sqrt(dx * dx + dy * dy);
      // Skipping near-coincident points avoids dividing by zero; they still count in invCount.
      if (length > 0.000001f) {
        sa -= dx / length;
        sb -= dy / length;
        sl += length;
      }
    }
    const float r = sl * invCount;
    // The new centre is the mean plus r times the average unit vector from points to the old
    // centre. For (0, 0) and (2, 0) the unit vectors cancel, so the first pass returns centre (1,
    // 0), radius 1.
    const float a1 = xm + r * sa * invCount;
    const float b1 = ym + r * sb * invCount;
    radius = r;
    centerX = a1;
    centerY = b1;
    const bool converged = std::fabs(a1 - a) <= 0.000001f && std::fabs(b1 - b) <= 0.000001f;
    a = a1;
    b = b1;
    if (converged) return true;
  }
  return false;
}

void FitLine3D(int count, const ZVector3* points, ZVector3& origin, ZVector3& direction) {
  if (count <= 0 || points == nullptr) {
    origin = ZVector3(0.0f, 0.0f, 0.0f);
    direction = ZVector3(0.0f, 0.0f, 1.0f);
    return;
  }
  ZVector3 mean;
  for (int i = 0; i < count; ++i) mean += points[i];
  mean = mean * (1.0f / float(count));
  origin = mean;

  float sxx = 0.0f, sxy = 0.0f, sxz = 0.0f, syy = 0.0f, syz = 0.0f, szz = 0.0f;
  for (int i = 0; i < count; ++i) {
    const ZVector3 d = points[i] - mean;
    sxx += d.x * d.x;
    sxy += d.x * d.y;
    sxz += d.x * d.z;
    syy += d.y * d.y;
    syz += d.y * d.z;
    szz += d.z * d.z;
  }

  ZEigen eigen(3);
  // Each eigenvalue is the total spread minus the spread along its eigenvector. Points at x = -1
  // and 1 give diagonal (0, 2, 2), so the x axis sorts into column 2.
  eigen.Matrix[0] = {syy + szz, -sxy, -sxz};
  eigen.Matrix[1] = {-sxy, sxx + szz, -syz};
  eigen.Matrix[2] = {-sxz, -syz, sxx + syy};
  eigen.Solve();
  // The smallest eigenvalue of this matrix belongs to the direction of largest spread.
  direction = ZVector3(eigen.Matrix[0][2], eigen.Matrix[1][2], eigen.Matrix[2][2]);
}
