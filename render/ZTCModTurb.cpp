/*
 * Displaces the first texture pair with sine waves over position and time. ProcessVertices
 * supplies the game time, and ProcessVerticesAt does the work for a given time.
 */
#include "render/ZTCModTurb.h"

#include "render/ZMaterialEnvironment.h"
#include "render/ZVertex.h"

#include <cmath>

void ZTCModTurb::ProcessVertices(const ZMatrix4&, ZVertex* vertices, const float*, int count, int,
                                 ZVertexStreamSource*) const {
  ProcessVerticesAt(vertices, count, ZMaterialEnvironment::GameTimeMs());
}

void ZTCModTurb::ProcessVerticesAt(ZVertex* vertices, int count, DWORD timeMs) const {
  if (vertices == nullptr) return;
  const double t = static_cast<double>(timeMs) * 0.001;
  const double amplitude = 0.5 * Amplitude;
  const double frequency = 0.1 * Frequency;
  for (int i = 0; i < count; ++i) {
    ZVertex& vertex = vertices[i];
    // The offset is added to the coordinates already present, so repeated calls on the same
    // vertices accumulate. U follows x + z and V follows y; an amplitude of 2 moves either by at
    // most 1.
    vertex.U0 += static_cast<float>(amplitude * std::sin(frequency * (vertex.PosX + vertex.PosZ) + Phase + t));
    vertex.V0 += static_cast<float>(amplitude * std::sin(frequency * vertex.PosY + Phase + t));
  }
}
