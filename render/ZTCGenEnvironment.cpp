/*
 * Fills the first texture pair of each vertex from its normal and the view direction.
 * ProcessVertices checks its arguments, fetches the camera position once and passes each vertex to
 * ComputeTexCoord, which works in world space and uses FastInverseSqrt for the unit direction.
 */
#include "render/ZTCGenEnvironment.h"

#include "core/ZAssert.h"
#include "core/ZMatrix4.h"
#include "render/ZMaterialEnvironment.h"
#include "render/ZVertex.h"

#include <bit>
#include <cstdint>

void ZTCGenEnvironment::ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals,
                                        int count) const {
  bool usable = true;
  // The three checks run one after another, so a call with several bad arguments reports each of
  // them before giving up. A negative count is not reported; the loop below simply does not run.
  if (count == 0) {
    AssertFailed("numVerts", "ZMtlTCGens", __LINE__, "ZTCGenEnvironment::ProcessVertices");
    usable = false;
  }
  if (vertices == nullptr) {
    AssertFailed("vx", "ZMtlTCGens", __LINE__, "ZTCGenEnvironment::ProcessVertices");
    usable = false;
  }
  if (normals == nullptr) {
    AssertFailed("normals", "ZMtlTCGens", __LINE__, "ZTCGenEnvironment::ProcessVertices");
    usable = false;
  }
  if (!usable) return; // nothing to read after an ignored assertion

  const ZVector3 camera = ZMaterialEnvironment::CameraPosition();
  for (int i = 0; i < count; ++i) {
    ZVertex& vertex = vertices[i];
    const float position[3] = {vertex.PosX, vertex.PosY, vertex.PosZ};
    // Normals are packed as three floats per vertex, so vertex 2 reads elements 6 to 8.
    ComputeTexCoord(world, camera, position, normals + 3 * i, vertex.U0, vertex.V0);
  }
}

void ZTCGenEnvironment::ComputeTexCoord(const ZMatrix4& world, const ZVector3& camera, const float* position,
                                        const float* normal, float& u, float& v) {
  const float* m = world.m;
  const float px = position[0], py = position[1], pz = position[2];
  // World position as a row vector with w = 1 (translation included, no division).
  const float wx = px * m[0] + py * m[4] + pz * m[8] + m[12];
  const float wy = px * m[1] + py * m[5] + pz * m[9] + m[13];
  const float wz = px * m[2] + py * m[6] + pz * m[10] + m[14];
  const float dx = wx - camera.x;
  const float dy = wy - camera.y;
  const float dz = wz - camera.z;
  // With the camera exactly on the vertex the estimate is large but finite, and the zero
  // differences multiplied by it leave just the normal's share.
  const float r = FastInverseSqrt(dx * dx + dy * dy + dz * dz);
  // The normal through the rotation-scale block only, not normalised.
  const float nx = normal[0] * m[0] + normal[1] * m[4] + normal[2] * m[8];
  const float nz = normal[0] * m[2] + normal[1] * m[6] + normal[2] * m[10];
  u = nx + dx * r;
  v = nz + dz * r;
}

// Halving the bit pattern roughly halves the exponent, and the Newton step then refines the
// estimate. For d = 4 the first estimate is about 0.483 and the result about 0.499, against an
// exact 0.5.
float ZTCGenEnvironment::FastInverseSqrt(float d) {
  const std::int32_t bits = std::bit_cast<std::int32_t>(d);
  const float r0 = std::bit_cast<float>(static_cast<std::int32_t>(0x5F3759DF - (bits >> 1)));
  return r0 * (1.5f - 0.5f * d * r0 * r0);
}
