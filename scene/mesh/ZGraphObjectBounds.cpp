/*
 * Keeps four bounding volumes lazily: invalidating marks them stale, and a reader calls the
 * matching virtual Update only while that volume's byte is set. Setters store a volume and clear
 * its byte, so a set volume is returned as is until the next invalidation. The separate reference
 * set has no such bytes and changes only when it is written directly.
 */
#include "scene/mesh/ZGraphObjectBounds.h"

#include "core/ZAssert.h"
#include "core/ZCont3D.h"

#include <algorithm>

ZGraphObjectBounds::ZGraphObjectBounds() : OutOfDate_b{1, 1, 1, 1} {}

void ZGraphObjectBounds::UpdateAxisAlignedBox() { ZASSERT(false); }

void ZGraphObjectBounds::UpdateOrientedBox() { ZASSERT(false); }

void ZGraphObjectBounds::UpdateSphere() { ZASSERT(false); }

void ZGraphObjectBounds::UpdateCylinder() { ZASSERT(false); }

void ZGraphObjectBounds::InvalidateBounds() {
  // The bytes are set before the hook runs, so a handler that reads a volume there already finds
  // it stale.
  std::fill(OutOfDate_b, OutOfDate_b + BoundCount, std::uint8_t(1));
  OnBoundsChanged();
}

void ZGraphObjectBounds::CopyBoundsTo(ZGraphObjectBounds* target) const {
  if (target == nullptr || target == this) return;
  // The bytes travel with the volumes: one that is stale here is recomputed by the target's own
  // Update.
  std::copy(OutOfDate_b, OutOfDate_b + BoundCount, target->OutOfDate_b);
  target->AxisAlignedBox = AxisAlignedBox;
  target->OrientedBox = OrientedBox;
  target->Sphere = Sphere;
  target->Cylinder = Cylinder;
  target->OnBoundsChanged();
}

void ZGraphObjectBounds::SetAxisAlignedBox(const ZVector3& minimum, const ZVector3& maximum) {
  AxisAlignedBox = ZAxisAlignedBox(minimum, maximum);
  OutOfDate_b[Bound_AxisAlignedBox] = 0;
}

void ZGraphObjectBounds::SetOrientedBoxFromPoints(const ZVector3 points[8]) {
  ZCont3D::MinimumBox(OrientedBox, 8, points);
  OutOfDate_b[Bound_OrientedBox] = 0;
}

void ZGraphObjectBounds::SetSphere(const ZVector3& centre, float radius) {
  Sphere = ZSphere3(centre, radius);
  OutOfDate_b[Bound_Sphere] = 0;
  // Of the four setters only this one calls the hook.
  OnBoundsChanged();
}

void ZGraphObjectBounds::SetCylinder(const ZVector3& centre, const ZVector3& axis, float height, float radius) {
  Cylinder.Center = centre;
  Cylinder.Axis = axis;
  Cylinder.Height = height;
  Cylinder.Radius = radius;
  OutOfDate_b[Bound_Cylinder] = 0;
}

const ZAxisAlignedBox& ZGraphObjectBounds::GetAxisAlignedBox() {
  // The reader does not clear the byte; an Update that leaves it set runs again on each read.
  if (OutOfDate_b[Bound_AxisAlignedBox]) UpdateAxisAlignedBox();
  return AxisAlignedBox;
}

const ZBox3& ZGraphObjectBounds::GetOrientedBox() {
  if (OutOfDate_b[Bound_OrientedBox]) UpdateOrientedBox();
  return OrientedBox;
}

const ZSphere3& ZGraphObjectBounds::GetSphere() {
  if (OutOfDate_b[Bound_Sphere]) UpdateSphere();
  return Sphere;
}

const ZCylinder3& ZGraphObjectBounds::GetCylinder() {
  if (OutOfDate_b[Bound_Cylinder]) UpdateCylinder();
  return Cylinder;
}

ZCylinder3 ZGraphObjectBounds::GetUprightCylinder() {
  // An empty reference box has no size: the cylinder is then a point at the origin.
  const ZVector3 size = RefAxisAlignedBox.GetSize();
  RefCylinder.Center = RefAxisAlignedBox.GetCenter();
  RefCylinder.Axis = ZVector3(0.0f, 1.0f, 0.0f);
  RefCylinder.Height = size.y;
  // A reference box of size (4, 10, 6) gives height 10 and radius 3.
  RefCylinder.Radius = 0.5f * std::max(size.x, size.z);
  return RefCylinder;
}

void ZGraphObjectBounds::SnapshotBounds() {
  RefOrientedBox = GetOrientedBox();
  RefAxisAlignedBox = GetAxisAlignedBox();
  RefSphere = GetSphere();
  // GetUprightCylinder later overwrites this copy.
  RefCylinder = GetCylinder();
}
