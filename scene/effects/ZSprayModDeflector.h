// The deflector modifier: bounces particles off triangles, quads and unbounded
// planes given in the spray's local space. A particle whose path over the step
// goes from a shape's front side (or from its plane) to strictly behind it, and
// crosses it inside the shape, leaves the crossing point mirrored in the plane,
// its velocity scaled by the shape's Atten and pushed along the shape by its
// Sliding, for the rest of its path.
#pragma once

#include "core/ZMatrix4.h"
#include "core/ZPlane3.h"
#include "core/ZVector3.h"
#include "scene/effects/ZSprayMod.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ZSprayParticle;

enum {
  ZDeflectorShape_Triangle = 0,
  ZDeflectorShape_Quad = 1,
  ZDeflectorShape_Plane = 2,
};

struct ZSprayDeflectorShape {
  std::int32_t Type = ZDeflectorShape_Plane;
  ZVector3 Corners[4];  // p0 to p3; a triangle uses three, a plane none
  ZPlane3 Plane;        // from the first three points given
  float Atten = 1.0f;   // factor on the reflected velocity
  float Sliding = 0.0f; // slide per second along the shape
};

class ZSprayModDeflector : public ZSprayMod {
public:
  ZSprayModDeflector() = default; // no shapes
  void Apply(ZSpray& spray, float dt) override;

  int AddTriangle(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2);                      // its index
  int AddQuad(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2, const ZVector3& p3);      // its index
  int AddPlane(const ZVector3& a, const ZVector3& b, const ZVector3& c);                            // its index; no corners kept
  bool SetAtten(int i, float f);   // false (nothing written) without an i-th shape
  bool SetSliding(int i, float f); // likewise
  int GetNumberOfShapes() const { return static_cast<int>(Shapes_vp.size()); }
  const ZSprayDeflectorShape& GetShape(int i) const { return *Shapes_vp[static_cast<std::size_t>(i)]; }

  // One particle against one shape over a step, in local space a0 to a1 (W and I
  // the spray's world matrix and its inverse); true when it bounced.
  static bool DeflectParticle(const ZSprayDeflectorShape& shape, ZSprayParticle& p, const ZMatrix4& W,
                              const ZMatrix4& I, float dt);
  // The crossing of the path a0 to a1 with the shape: the point and the length
  // of the path beyond it; false when it does not go from front to behind inside the shape.
  static bool IntersectShape(const ZSprayDeflectorShape& shape, const ZVector3& a0, const ZVector3& a1, ZVector3& hit,
                             float& rest);

  std::vector<std::unique_ptr<ZSprayDeflectorShape>> Shapes_vp; // index = insertion order

protected:
  PyObject* NewScriptObject() override;

private:
  int AddShape(int type, const ZVector3* corners, int count, const ZVector3& a, const ZVector3& b, const ZVector3& c);
};
