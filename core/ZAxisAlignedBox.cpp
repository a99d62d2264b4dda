/*
 * Grows a box around points by keeping a running minimum and maximum per axis, with inverted
 * corners standing for the empty box.
 */
#include "core/ZAxisAlignedBox.h"

void ZAxisAlignedBox::Clear() {
  Min = ZVector3(FLT_MAX, FLT_MAX, FLT_MAX);
  Max = ZVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

bool ZAxisAlignedBox::IsEmpty() const {
  return Min.x > Max.x || Min.y > Max.y || Min.z > Max.z;
}

void ZAxisAlignedBox::AddPoint(const ZVector3& p) {
  if (p.x < Min.x) Min.x = p.x;
  if (p.y < Min.y) Min.y = p.y;
  if (p.z < Min.z) Min.z = p.z;
  // Not an else of the tests above: the first point in an empty box must set both corners.
  if (p.x > Max.x) Max.x = p.x;
  if (p.y > Max.y) Max.y = p.y;
  if (p.z > Max.z) Max.z = p.z;
}

void ZAxisAlignedBox::AddBox(const ZAxisAlignedBox& b) {
  // The inverted corners of a cleared b would otherwise stretch this box to FLT_MAX both ways.
  if (b.IsEmpty()) return;
  AddPoint(b.Min);
  AddPoint(b.Max);
}

bool ZAxisAlignedBox::ContainsPoint(const ZVector3& p) const {
  return p.x >= Min.x && p.x <= Max.x && p.y >= Min.y && p.y <= Max.y && p.z >= Min.z && p.z <= Max.z;
}

ZVector3 ZAxisAlignedBox::GetCenter() const {
  if (IsEmpty()) return ZVector3();
  return ZVector3((Min.x + Max.x) * 0.5f, (Min.y + Max.y) * 0.5f, (Min.z + Max.z) * 0.5f);
}

ZVector3 ZAxisAlignedBox::GetSize() const {
  if (IsEmpty()) return ZVector3();
  return Max - Min;
}
