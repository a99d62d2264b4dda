/*
 * Displaces vertices in place along their normals. ProcessVertices supplies the current game time
 * and ProcessVerticesAt does the work, so the same wave can be computed for a chosen time.
 */
#include "render/ZVertexDeformerWave_Sin.h"

#include "core/ZMathConstants.h"
#include "render/ZMaterialEnvironment.h"
#include "render/ZVertex.h"

#include <cmath>

ZVertexDeformerWave_Sin::ZVertexDeformerWave_Sin(float base, float amplitude, float phase, float frequency,
                                                 const float* direction)
    : Base(base), Amplitude(amplitude), Phase(phase), Frequency(frequency) {
  if (direction != nullptr) Direction = ZVector3(direction[0], direction[1], direction[2]);
  Direction.Normalize();
}

void ZVertexDeformerWave_Sin::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float* normals, int count, int,
                                              ZVertexStreamSource*) const {
  ProcessVerticesAt(vertices, normals, count, ZMaterialEnvironment::GameTimeMs());
}

void ZVertexDeformerWave_Sin::ProcessVerticesAt(ZVertex* vertices, const float* normals, int count,
                                                DWORD timeMs) const {
  if (vertices == nullptr || normals == nullptr) return;
  // In seconds, so Frequency counts cycles per second. Coordinate sums that differ by 5 are one
  // full wave apart, since 5 x 0.2 = 1.
  const float t = static_cast<float>(timeMs) * 0.001f;
  for (int i = 0; i < count; ++i) {
    ZVertex& vertex = vertices[i];
    const float* n = normals + 3 * i;
    // The engine's 2 pi (6.2831779); the amplitude scales the wave twice.
    const float s = std::sin(((vertex.PosX + vertex.PosZ + vertex.PosY) * 0.2f + t * Frequency + Phase) * ZTwoPi);
    // With Base 1 and Amplitude 2 the offset runs from (1 - 2) x 2 = -2 to (1 + 2) x 2 = 6. It is
    // added to the position, so a second call on the same array displaces it further.
    const float e = (Base + Amplitude * s) * Amplitude;
    vertex.PosX += e * n[0];
    vertex.PosY += e * n[1];
    vertex.PosZ += e * n[2];
  }
}
