/*
 * Finds where a line meets a finite cylinder by moving the line into the cylinder's own frame,
 * where the caps are planes of constant z and the side is a circle in x and y. Find and FindSide
 * differ only in whether Intersect tests the caps. Entries of t beyond the returned count stay
 * unwritten.
 */
#include "scene/base/ZIntr3DLinCyln.h"

#include "core/ZAssert.h"
#include "render/ZDrawHelpers.h"

#include <cmath>

int ZIntr3DLinCyln::Find(const ZVector3& origin, const ZVector3& direction, const ZCylinder3& cylinder, float t[2]) {
  return Intersect(origin, direction, cylinder, true, t);
}

int ZIntr3DLinCyln::FindSide(const ZVector3& origin, const ZVector3& direction, const ZCylinder3& cylinder,
                             float t[2]) {
  return Intersect(origin, direction, cylinder, false, t);
}

int ZIntr3DLinCyln::Intersect(const ZVector3& origin, const ZVector3& direction, const ZCylinder3& cylinder,
                              bool caps, float t[2]) {
  // The cylinder's own frame: U, V across the axis, W along it.
  ZVector3 u, v, w = cylinder.Axis;
  MakeOrthonormalBasis(u, v, w, true);
  ZVector3 d(u.Dot(direction), v.Dot(direction), w.Dot(direction));
  const float length = d.NormalizeIfLonger(1e-6f);
  if (length == 0.0f) return 0; // a line without a direction meets nothing
  // Roots below are distances along the unit direction; k turns them into parameters of the given
  // one, so distance 10 with a direction of length 2 gives 5.
  const float k = 1.0f / length;
  const ZVector3 rel = origin - cylinder.Center;
  const ZVector3 p(u.Dot(rel), v.Dot(rel), w.Dot(rel));
  const float r2 = cylinder.Radius * cylinder.Radius;
  const float g = 0.5f * cylinder.Height;
  int count = 0;

  if (std::fabs(d.z) >= 1.0f - 1e-12f) {
    // Along the axis: only the caps can be met, and for the side only a line on the surface.
    const float radial = p.x * p.x + p.y * p.y;
    if (caps ? radial <= r2 : radial == r2) {
      // The cap on the positive axis side comes first, so the values need not ascend: p.z = -5, g
      // = 1, d.z = 1, k = 1 give 6, then 4.
      t[0] = (g - p.z) / d.z * k;
      t[1] = (-g - p.z) / d.z * k;
      return 2;
    }
    return 0;
  }

  const float a = d.x * d.x + d.y * d.y;
  const float b = d.x * p.x + d.y * p.y;
  const float c = p.x * p.x + p.y * p.y - r2;
  // b is half the usual linear coefficient, so the roots are (-b -+ sqrt(q)) / a: radius 1, p =
  // (-3, 0), d = (1, 0) across the axis give q = 1 and roots 2 and 4.
  const float q = b * b - a * c;

  if (std::fabs(d.z) <= 1e-12f) {
    // Across the axis: the side roots, when the line runs between the cap planes.
    if (std::fabs(p.z) > g) return 0;
    if (q < 0.0f) return 0;
    if (q == 0.0f) {
      t[0] = -b / a * k;
      return 1;
    }
    const float root = std::sqrt(q);
    t[0] = (-b - root) / a * k;
    t[1] = (-b + root) / a * k;
    return 2;
  }

  const float t0 = (g - p.z) / d.z;
  const float t1 = (-g - p.z) / d.z;
  float found[2];
  if (caps) {
    for (const float tc : {t0, t1}) {
      const float x = p.x + tc * d.x, y = p.y + tc * d.y;
      if (x * x + y * y <= r2) found[count++] = tc;
    }
    if (count == 2) {
      t[0] = found[0] * k;
      t[1] = found[1] * k;
      return 2;
    }
  }
  if (q < 0.0f) {
    if (count != 0) AssertFailed("iQuantity == 0", "ZIntr3DLinCyln", 106, "Find");
    return 0;
  }
  // t0 is the smaller one only when the line runs against the axis, so the range between the caps
  // is ordered first.
  const float lo = t0 < t1 ? t0 : t1;
  const float hi = t0 < t1 ? t1 : t0;
  auto record = [&](float root) {
    if (count < 2 && root >= lo && root <= hi) found[count++] = root;
  };
  if (q > 0.0f) {
    const float root = std::sqrt(q);
    record((-b - root) / a);
    record((-b + root) / a);
  } else {
    record(-b / a);
  }
  for (int i = 0; i < count; ++i) t[i] = found[i] * k;
  return count;
}
