/*
 * Packs one group's four bounds into a fixed little-endian record and unpacks them again, with
 * both methods relying on the same byte offsets.
 */
#include "scene/mesh/ZGroupBounds.h"

#include "core/ZLittleEndian.h"


void ZGroupBounds::WriteRecord(std::uint8_t out[RecordSize]) const {
  const float box[6] = {Box.Min.x, Box.Min.y, Box.Min.z, Box.Max.x, Box.Max.y, Box.Max.z};
  for (int i = 0; i < 6; ++i) ZPutFloatLE(out + 4 * i, box[i]);
  OrientedBox.WriteRecord(out + 24);
  const float sphere[4] = {Sphere.Center.x, Sphere.Center.y, Sphere.Center.z, Sphere.Radius};
  for (int i = 0; i < 4; ++i) ZPutFloatLE(out + 84 + 4 * i, sphere[i]);
  Cylinder.WriteRecord(out + 100);
}

bool ZGroupBounds::ReadRecord(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < RecordSize) return false;
  ZBox3 oriented;
  ZCylinder3 cylinder;
  // The two nested reads can fail, so they fill locals before any member is written; a refused
  // record leaves all four bounds as they were. The plain floats that follow have no failure case.
  if (!oriented.ReadRecord(data + 24, ZBox3::RecordSize) || !cylinder.ReadRecord(data + 100, ZCylinder3::RecordSize))
    return false;
  Box.Min = ZVector3(ZGetFloatLE(data), ZGetFloatLE(data + 4), ZGetFloatLE(data + 8));
  Box.Max = ZVector3(ZGetFloatLE(data + 12), ZGetFloatLE(data + 16), ZGetFloatLE(data + 20));
  OrientedBox = oriented;
  Sphere.Center = ZVector3(ZGetFloatLE(data + 84), ZGetFloatLE(data + 88), ZGetFloatLE(data + 92));
  Sphere.Radius = ZGetFloatLE(data + 96);
  Cylinder = cylinder;
  return true;
}
