/*
 * Minimises over n variables by a series of line searches. Each iteration searches along the n
 * current directions in turn, then along the net move they made, which replaces the oldest
 * direction. CurrentPoint and CurrentValue carry the result from one search to the next, while
 * LineMinimizer calls back through LineFunction, which reads CurrentPoint and CurrentDirection;
 * both must therefore be set before a search and stay fixed during it.
 */
#include "core/ZMinimizeND.h"

#include "core/ZAssert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

MinimizeND::MinimizeND(int dimensions, FunctionType function, int maxLevel, int maxBracket, int maxIterations,
                       void* userData)
    : Dimensions(dimensions), Function(function), MaxIterations(maxIterations), UserData(userData),
      LineMinimizer(&MinimizeND::LineFunction, maxLevel, maxBracket, this) {
  if (!(Dimensions >= 1 && Function != nullptr)) {
    AssertFailed("iDimensions >= 1 && oF", "ZMinimizeND.cpp", 11, "MinimizeND::MinimizeND");
  }
  const std::size_t n = Dimensions > 0 ? std::size_t(Dimensions) : 0;
  // Directions_vp points into this storage, so it must not be resized afterwards.
  DirectionStorage_v.assign((n + 1) * n, 0.0f);
  Directions_vp.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i) Directions_vp[i] = DirectionStorage_v.data() + i * n;
  SavedPoint.assign(n, 0.0f);
  CurrentPoint.assign(n, 0.0f);
  LinePoint.assign(n, 0.0f);
}

float MinimizeND::LineFunction(float t, void* userData) {
  MinimizeND* self = static_cast<MinimizeND*>(userData);
  for (int i = 0; i < self->Dimensions; ++i) {
    self->LinePoint[i] = self->CurrentPoint[i] + t * self->CurrentDirection[i];
  }
  return self->Function(self->LinePoint.data(), self->UserData);
}

void MinimizeND::SearchCurrentDirection(const float* boxMin, const float* boxMax) {
  // The t for which CurrentPoint + t x direction stays inside the box.
  float tl = -FLT_MAX;
  float th = FLT_MAX;
  for (int i = 0; i < Dimensions; ++i) {
    const float d = CurrentDirection[i];
    const float p = CurrentPoint[i];
    if (d > 0.0f) {
      tl = std::max(tl, (boxMin[i] - p) / d);
      th = std::min(th, (boxMax[i] - p) / d);
    } else if (d < 0.0f) {
      // A negative component swaps the box sides: with p = 2, d = -0.5 and box 0 to 10, t runs
      // from (10 - 2) / -0.5 = -16 to (0 - 2) / -0.5 = 4.
      tl = std::max(tl, (boxMax[i] - p) / d);
      th = std::min(th, (boxMin[i] - p) / d);
    }
  }
  // The search starts at t = 0, and Minimize1D asserts that its start lies within the interval.
  tl = std::min(tl, 0.0f);
  th = std::max(th, 0.0f);

  float t = 0.0f, value = 0.0f;
  LineMinimizer.GetMinimum(tl, th, 0.0f, t, value);
  for (int i = 0; i < Dimensions; ++i) CurrentPoint[i] += t * CurrentDirection[i];
  CurrentValue = value;
}

void MinimizeND::GetMinimum(const float* boxMin, const float* boxMax, const float* initial, float* point,
                            float& value) {
  value = FLT_MAX;
  if (Dimensions < 1) return;
  const int n = Dimensions;
  if (Function == nullptr) {
    std::copy(initial, initial + n, point);
    return;
  }

  // This value is what the caller gets when MaxIterations is 0.
  CurrentValue = Function(initial, UserData);
  std::copy(initial, initial + n, SavedPoint.begin());
  std::copy(initial, initial + n, CurrentPoint.begin());
  // An earlier call leaves its own directions and a rotated pointer order, so both are rebuilt,
  // starting from the coordinate axes.
  std::fill(DirectionStorage_v.begin(), DirectionStorage_v.end(), 0.0f);
  for (int i = 0; i <= n; ++i) Directions_vp[i] = DirectionStorage_v.data() + std::size_t(i) * n;
  for (int i = 0; i < n; ++i) Directions_vp[i][i] = 1.0f;

  for (int iteration = 0; iteration < MaxIterations; ++iteration) {
    for (int i = 0; i < n; ++i) {
      CurrentDirection = Directions_vp[i];
      SearchCurrentDirection(boxMin, boxMax);
    }

    float* conjugate = Directions_vp[n];
    float lengthSqr = 0.0f;
    for (int i = 0; i < n; ++i) {
      conjugate[i] = CurrentPoint[i] - SavedPoint[i];
      lengthSqr += conjugate[i] * conjugate[i];
    }
    const float length = std::sqrt(lengthSqr);
    // The searches hardly moved the point, so it has settled; leaving here also avoids dividing by
    // a zero length.
    if (length < 1e-6f) break;
    for (int i = 0; i < n; ++i) conjugate[i] /= length;

    CurrentDirection = conjugate;
    SearchCurrentDirection(boxMin, boxMax);

    // Only pointers rotate: for n = 2, rows a, b and buffer c become b, c and buffer a, which the
    // next iteration overwrites.
    float* dropped = Directions_vp[0];
    for (int i = 1; i < n; ++i) Directions_vp[i - 1] = Directions_vp[i];
    Directions_vp[n - 1] = conjugate;
    Directions_vp[n] = dropped;

    // Saved after the extra search, so the next net move covers just the next n searches.
    std::copy(CurrentPoint.begin(), CurrentPoint.end(), SavedPoint.begin());
  }

  std::copy(CurrentPoint.begin(), CurrentPoint.end(), point);
  value = CurrentValue;
}
