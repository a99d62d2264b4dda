// Texture-coordinate generator of a shader pass (at most one per pass). Shared
// by reference count between a pass and its copies. Some kinds compute the first
// texture pair of every vertex; the others only carry parameters that the back
// end turns into texture-coordinate generation on the card.
#pragma once

#include "render/ZRefCounted.h"

class ZMatrix4;
struct ZVertex;

class ZTCGen : public ZRefCounted {
public:
  enum {
    ENVIRONMENT = 1, // environment mapping of the first texture pair
    PLANAR = 2,      // planar projection, set up by the back end
    SHADOWMAP = 3    // shadow-map projection, set up by the back end
  };

  virtual int GetType() const = 0; // the kind, one of the values above
  virtual void ProcessVertices(const ZMatrix4& world, ZVertex* vertices, const float* normals, int count)
      const = 0; // works on vertices 0 ... count - 1; normals are three floats per vertex (may be null)

protected:
  ~ZTCGen() override = default;
};
