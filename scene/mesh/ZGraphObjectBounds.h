// The bounding volumes of a scene object: an axis-aligned box, an oriented box,
// a sphere and a cylinder, each kept lazily behind an out-of-date byte, and a
// second, reference set that mesh loading fills once and the collision test
// reads. Each kind of object decides how it computes its volumes through the
// four Update operations; the base has no geometry and asserts there, so a base
// object's volume is defined only once it has been set.
#pragma once

#include "core/ZAxisAlignedBox.h"
#include "core/ZBox3.h"
#include "core/ZCylinder3.h"
#include "core/ZSphere3.h"

#include <cstdint>

class ZGraphObjectBounds {
public:
  enum { Bound_AxisAlignedBox = 0, Bound_OrientedBox = 1, Bound_Sphere = 2, Bound_Cylinder = 3, BoundCount = 4 };

  ZGraphObjectBounds(); // all four volumes out of date and zeroed, both axis-aligned boxes empty
  virtual ~ZGraphObjectBounds() = default;

  // Virtual operations, in slot order.
  virtual void UpdateAxisAlignedBox(); // assertion "false" (no geometry); classes with geometry recompute and clear the byte
  virtual void UpdateOrientedBox();    // assertion "false"; as above
  virtual void UpdateSphere();         // assertion "false"; as above
  virtual void UpdateCylinder();       // assertion "false"; as above
  virtual void InvalidateBounds();     // every volume out of date
  virtual void CopyBoundsTo(ZGraphObjectBounds* target) const; // the bytes and the four lazy volumes; the reference set stays
  virtual void SetAxisAlignedBox(const ZVector3& minimum, const ZVector3& maximum); // stores the box, current
  virtual void SetOrientedBoxFromPoints(const ZVector3 points[8]); // minimum-volume box of the points, current
  virtual void SetSphere(const ZVector3& centre, float radius);    // stores the sphere, current
  virtual void SetCylinder(const ZVector3& centre, const ZVector3& axis, float height,
                           float radius); // centre, axis, height and radius; the record's other words stay; current

  // Readers: the volume, brought up to date first when its byte is set.
  const ZAxisAlignedBox& GetAxisAlignedBox();
  const ZBox3& GetOrientedBox();
  const ZSphere3& GetSphere();
  const ZCylinder3& GetCylinder();
  bool IsBoundOutOfDate(int bound) const { return OutOfDate_b[bound] != 0; } // the byte of one volume

  void SnapshotBounds();           // every volume brought up to date and copied into the reference set
  ZCylinder3 GetUprightCylinder(); // from the reference box: its centre, axis (0, 1, 0), height its y extent, radius half the larger of x and z extents; also stored as the reference cylinder

  // The reference set (no out-of-date bytes), filled by loaders.
  ZAxisAlignedBox RefAxisAlignedBox;
  ZBox3 RefOrientedBox;
  ZSphere3 RefSphere;
  ZCylinder3 RefCylinder;

protected:
  virtual void OnBoundsChanged() {} // a volume was made out of date, set or made (the sphere's readers are told)
  std::uint8_t OutOfDate_b[BoundCount];
  ZAxisAlignedBox AxisAlignedBox;
  ZBox3 OrientedBox;
  ZSphere3 Sphere;
  ZCylinder3 Cylinder;
};
