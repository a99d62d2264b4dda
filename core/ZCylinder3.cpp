/*
 * Moves, tests and stores a cylinder bound. The containment test relies on the unit axis that the
 * transform restores, and the record's writer and reader must agree on every byte offset.
 */
#include "core/ZCylinder3.h"

#include "core/ZLittleEndian.h"
#include "core/ZMatrix4.h"

#include <bit>
#include <cmath>

namespace {
void PutVector(std::uint8_t* out, const ZVector3& v) {
  ZPutFloatLE(out, v.x);
  ZPutFloatLE(out + 4, v.y);
  ZPutFloatLE(out + 8, v.z);
}

ZVector3 GetVector(const std::uint8_t* in) {
  return ZVector3(ZGetFloatLE(in), ZGetFloatLE(in + 4), ZGetFloatLE(in + 8));
}
} // namespace


void ZCylinder3::Transform(const ZMatrix4& M) {
  Center = ZMatrix4::TransformPoint(Center, M);
  const ZVector3 a = ZMatrix4::TransformVector(Axis, M);
  // The stretch of the unit axis is the scale: a length of 2 doubles both height and radius.
  const float len = a.Length();
  Axis = a / len;
  Height *= len;
  Radius *= len;
}

bool ZCylinder3::ContainsPoint(const ZVector3& p, float tolerance) const {
  const ZVector3 d = p - Center;
  const float along = d.Dot(Axis);
  // The negated comparison also rejects a NaN distance.
  if (!(std::fabs(along) <= Height * 0.5f + tolerance)) return false;
  // Removing the part along the axis leaves the radial offset, compared squared to spare a root.
  const float radial = (d - Axis * along).LengthSqr();
  const float r = Radius + tolerance;
  return radial <= r * r;
}

void ZCylinder3::WriteRecord(std::uint8_t out[RecordSize]) const {
  PutVector(out + 0, Center);
  PutVector(out + 12, Axis);
  PutVector(out + 24, Reserved[0]);
  PutVector(out + 36, Reserved[1]);
  ZPutFloatLE(out + 48, Height);
  ZPutFloatLE(out + 52, Radius);
  out[56] = Solid_b ? 1 : 0;
  // Fixed padding bytes keep the record's contents fully determined by the fields.
  out[57] = out[58] = out[59] = 0;
}

bool ZCylinder3::ReadRecord(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < RecordSize) return false;
  // Both checks come before the first assignment, so a refused record leaves the cylinder
  // untouched.
  if (data[56] > 1) return false;
  Center = GetVector(data + 0);
  Axis = GetVector(data + 12);
  Reserved[0] = GetVector(data + 24);
  Reserved[1] = GetVector(data + 36);
  Height = ZGetFloatLE(data + 48);
  Radius = ZGetFloatLE(data + 52);
  Solid_b = data[56] != 0;
  return true;
}
