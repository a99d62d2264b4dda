// Vertex deformer: a material keeps a list of them that moves vertex positions
// before any pass is drawn, and a pass keeps per-vertex texture modifiers of the
// same shape. Shared by reference count between materials or passes and their
// copies. Meshes pass batch 0 and no stream source; terrain nodes pass their
// batch number and themselves.
#pragma once

#include "render/ZRefCounted.h"

class ZMatrix4;
class ZVertexStreamSource;
struct ZVertex;

class ZVertexDeformer : public ZRefCounted {
public:
  enum {
    WAVE_SIN = 1, // sine wave along the normals
    TURB = 2      // turbulence of the first texture pair
  };

  virtual int GetType() const = 0; // the kind, one of the values above
  virtual void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count, int batch,
                               ZVertexStreamSource* source)
      const = 0; // works on vertices 0 ... count - 1; normals are three floats per vertex (may be null)

protected:
  ~ZVertexDeformer() override = default;
};
