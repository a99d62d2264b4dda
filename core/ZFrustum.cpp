/*
 * Rejects points behind an enabled plane; a zero mask accepts every point.
 */
#include "core/ZFrustum.h"

bool ZFrustum::IsPointInside(const ZVector3& p) const {
  for (int i = 0; i < PlaneCount; ++i) {
    if ((Mask & (1 << i)) == 0) continue;
    if (Planes[i].Distance(p) < 0.0f) return false;
  }
  return true;
}
