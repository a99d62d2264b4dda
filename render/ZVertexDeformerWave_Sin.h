// Vertex deformer: moves every vertex along its normal by a sine wave that runs
// over the sum of its coordinates and over game time.
#pragma once

#include "render/ZVertexDeformer.h"

#include "core/ZVector3.h"
#include "platform/WhTypes.h"

class ZVertexDeformerWave_Sin : public ZVertexDeformer {
public:
  ZVertexDeformerWave_Sin(float base, float amplitude, float phase, float frequency,
                          const float* direction); // direction: three floats, normalised (null: zero)

  int GetType() const override { return WAVE_SIN; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count, int batch,
                       ZVertexStreamSource* source)
      const override; // the wave at the current game time; nothing without vertices or normals
  void ProcessVerticesAt(ZVertex* vertices, const float* normals, int count,
                         DWORD timeMs) const; // the wave at the given game time

  float GetBase() const { return Base; }
  float GetAmplitude() const { return Amplitude; }
  float GetPhase() const { return Phase; }
  float GetFrequency() const { return Frequency; }
  const ZVector3& GetDirection() const { return Direction; } // kept; the wave does not use it

private:
  float Base;
  float Amplitude;
  float Phase;
  float Frequency;
  ZVector3 Direction;
};
