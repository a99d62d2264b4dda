// Environment mapping: the first texture pair follows the horizontal components
// of the world-space normal plus the unit direction from the camera to the vertex.
#pragma once

#include "render/ZTCGen.h"

class ZVector3;

class ZTCGenEnvironment : public ZTCGen {
public:
  ZTCGenEnvironment() = default;

  int GetType() const override { return ENVIRONMENT; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count) const
      override; // u0, v0 from normal and camera direction; asserts and does nothing without vertices, normals or count

  static void ComputeTexCoord(const ZMatrix4& world, const ZVector3& camera, const float* position, const float* normal,
                              float& u, float& v); // the pair of one vertex
  static float FastInverseSqrt(float d);           // 1 / sqrt(d) from the 0x5F3759DF estimate and one Newton step
};
