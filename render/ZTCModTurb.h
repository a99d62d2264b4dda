// Per-vertex texture modifier: a turbulence of the first texture pair that runs
// over the vertices' own coordinates and over game time.
#pragma once

#include "render/ZVertexDeformer.h"

#include "platform/WhTypes.h"

class ZTCModTurb : public ZVertexDeformer {
public:
  ZTCModTurb(float base, float amplitude, float phase, float frequency)
      : Base(base), Amplitude(amplitude), Phase(phase), Frequency(frequency) {}

  int GetType() const override { return TURB; }
  void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count, int batch,
                       ZVertexStreamSource* source) const override;         // the turbulence at the current game time
  void ProcessVerticesAt(ZVertex* vertices, int count, DWORD timeMs) const; // the turbulence at the given game time

  float GetBase() const { return Base; } // kept; the turbulence does not use it
  float GetAmplitude() const { return Amplitude; }
  float GetPhase() const { return Phase; }
  float GetFrequency() const { return Frequency; }

private:
  float Base;
  float Amplitude;
  float Phase;
  float Frequency;
};
