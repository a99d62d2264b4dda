// Least-squares fits of point sets: the circle through 2D points and the
// orthogonal line through 3D points.
#pragma once

#include "core/ZVector3.h"

// Circle minimising the sum of (distance to the centre - radius)^2 by fixed-point iteration from the
// mean; points (x, y pairs, 2 n floats) closer than 1e-6 to the current centre are left out of the
// sums. Returns true when the centre moved by at most 1e-6 in both coordinates within 64 iterations;
// otherwise the outputs hold the last iteration. No points (n <= 0): centre (0, 0), radius 0, false.
bool CircleFit2D(int count, const float* points, float& centerX, float& centerY, float& radius);

// Least-squares line: origin = mean of the points, direction = unit vector of largest spread.
// No points (n <= 0): origin (0, 0, 0), direction (0, 0, 1); a single point or coincident points
// give that point with direction (0, 0, 1).
void FitLine3D(int count, const ZVector3* points, ZVector3& origin, ZVector3& direction);
