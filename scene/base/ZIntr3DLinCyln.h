// Intersections of a line with a finite cylinder: the solid cylinder (lateral
// surface and both cap disks) or its lateral surface alone. Parameters are those
// of the given line P + t D, whatever the length of D.
#pragma once

#include "core/ZCylinder3.h"
#include "core/ZVector3.h"

class ZIntr3DLinCyln {
public:
  static int Find(const ZVector3& origin, const ZVector3& direction, const ZCylinder3& cylinder,
                  float t[2]); // 0, 1 or 2 parameters, caps first, then the side roots between the cap planes
  static int FindSide(const ZVector3& origin, const ZVector3& direction, const ZCylinder3& cylinder,
                      float t[2]); // the same for the lateral surface only

private:
  static int Intersect(const ZVector3& origin, const ZVector3& direction, const ZCylinder3& cylinder, bool caps,
                       float t[2]);
};
