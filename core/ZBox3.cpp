/*
 * Moves, tests and stores an oriented box kept as a centre, axes and half-lengths. Transform moves
 * any stretch of the axes into the extents, so the axes stay unit length. ContainsPoint and
 * GetVolume depend on that, since they take the extents as true distances.
 */
#include "core/ZBox3.h"

#include "core/ZLittleEndian.h"
#include "core/ZMatrix4.h"

#include <bit>
#include <cmath>


void ZBox3::Transform(const ZMatrix4& M) {
  Center = ZMatrix4::TransformPoint(Center, M);
  for (int i = 0; i < 3; ++i) {
    const ZVector3 a = ZMatrix4::TransformVector(Axis[i], M);
    const float len = a.Length();
    // An axis stretched to length 2 turns an extent of 3 into 6, and the division below makes the
    // axis unit again.
    Extent[i] *= len;
    Axis[i] = a / len;
  }
}

void ZBox3::GetCorners(ZVector3 corners[8]) const {
  const ZVector3 u = Axis[0] * Extent[0];
  const ZVector3 v = Axis[1] * Extent[1];
  const ZVector3 w = Axis[2] * Extent[2];
  corners[0] = Center - u - v - w;
  corners[1] = Center + u - v - w;
  corners[2] = Center + u + v - w;
  corners[3] = Center - u + v - w;
  corners[4] = Center - u - v + w;
  corners[5] = Center + u - v + w;
  corners[6] = Center + u + v + w;
  corners[7] = Center - u + v + w;
}

bool ZBox3::ContainsPoint(const ZVector3& p, float tolerance) const {
  const ZVector3 d = p - Center;
  for (int i = 0; i < 3; ++i) {
    // Written as a negated <= so that a NaN distance counts as outside.
    if (!(std::fabs(d.Dot(Axis[i])) <= Extent[i] + tolerance)) return false;
  }
  return true;
}

float ZBox3::GetVolume() const {
  // Each side is twice its extent, hence 2 x 2 x 2 = 8.
  return 8.0f * Extent[0] * Extent[1] * Extent[2];
}

void ZBox3::WriteRecord(std::uint8_t out[RecordSize]) const {
  const float f[15] = {Center.x,  Center.y,  Center.z,  Axis[0].x, Axis[0].y, Axis[0].z, Axis[1].x, Axis[1].y,
                       Axis[1].z, Axis[2].x, Axis[2].y, Axis[2].z, Extent[0], Extent[1], Extent[2]};
  for (int i = 0; i < 15; ++i) ZPutFloatLE(out + 4 * i, f[i]);
}

bool ZBox3::ReadRecord(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < RecordSize) return false;
  float f[15];
  for (int i = 0; i < 15; ++i) f[i] = ZGetFloatLE(data + 4 * i);
  Center = ZVector3(f[0], f[1], f[2]);
  // Axis[2] takes f[9] to f[11], so the extents start at f[12].
  for (int a = 0; a < 3; ++a) Axis[a] = ZVector3(f[3 + 3 * a], f[4 + 3 * a], f[5 + 3 * a]);
  for (int e = 0; e < 3; ++e) Extent[e] = f[12 + e];
  return true;
}
