/*
 * Keeps a list of shapes in the spray's local space and bounces particles off them. The Add
 * methods all go through AddShape, which returns the index that SetAtten and SetSliding take.
 * Apply runs each particle through the shapes in insertion order, so a later shape tests the
 * position an earlier bounce left. DeflectParticle takes the path into local space, asks
 * IntersectShape for the crossing, and writes the bounced position and velocity back in world
 * space.
 */
#include "scene/effects/ZSprayModDeflector.h"

#include "core/ZMatrix4.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/effects/ZSpray.h"

#include <cmath>

int ZSprayModDeflector::AddShape(int type, const ZVector3* corners, int count, const ZVector3& a, const ZVector3& b,
                                 const ZVector3& c) {
  auto shape = std::make_unique<ZSprayDeflectorShape>();
  shape->Type = type;
  for (int i = 0; i < count; ++i) shape->Corners[i] = corners[i];
  shape->Plane.SetFromPoints(a, b, c);
  Shapes_vp.push_back(std::move(shape));
  return static_cast<int>(Shapes_vp.size()) - 1;
}

int ZSprayModDeflector::AddTriangle(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2) {
  const ZVector3 c[3] = {p0, p1, p2};
  return AddShape(ZDeflectorShape_Triangle, c, 3, p0, p1, p2);
}

int ZSprayModDeflector::AddQuad(const ZVector3& p0, const ZVector3& p1, const ZVector3& p2, const ZVector3& p3) {
  const ZVector3 c[4] = {p0, p1, p2, p3};
  // The plane comes from p0, p1 and p2 alone; p3 counts only in the edge tests.
  return AddShape(ZDeflectorShape_Quad, c, 4, p0, p1, p2);
}

int ZSprayModDeflector::AddPlane(const ZVector3& a, const ZVector3& b, const ZVector3& c) {
  return AddShape(ZDeflectorShape_Plane, nullptr, 0, a, b, c);
}

bool ZSprayModDeflector::SetAtten(int i, float f) {
  if (i < 0 || i >= GetNumberOfShapes()) return false;
  Shapes_vp[static_cast<std::size_t>(i)]->Atten = f;
  return true;
}

bool ZSprayModDeflector::SetSliding(int i, float f) {
  if (i < 0 || i >= GetNumberOfShapes()) return false;
  Shapes_vp[static_cast<std::size_t>(i)]->Sliding = f;
  return true;
}

bool ZSprayModDeflector::IntersectShape(const ZSprayDeflectorShape& shape, const ZVector3& a0, const ZVector3& a1,
                                        ZVector3& hit, float& rest) {
  const float s0 = shape.Plane.Distance(a0);
  const float s1 = shape.Plane.Distance(a1);
  // A path that starts on the plane counts, one that ends on it does not. With s1 strictly
  // negative, s1 / s0 is never 0 / 0.
  if (!(s0 >= 0.0f && s1 < 0.0f)) return false;
  // s0 = 0 gives 1 / (1 + inf) = 0: the crossing is the start of the path.
  const float t = 1.0f / (1.0f + std::fabs(s1 / s0));
  // With s0 = 3 and s1 = -1, t is 1 / (1 + 1/3) = 0.75. hit and rest are written even when the
  // corner tests then return false.
  hit = a0 + (a1 - a0) * t;
  rest = (a1 - hit).Length();
  const ZVector3* p = shape.Corners;
  const auto ahead = [&](int from, int to) { return (p[to] - p[from]).Dot(hit - p[from]) >= 0.0f; };
  switch (shape.Type) {
  case ZDeflectorShape_Triangle: return ahead(0, 1) && ahead(1, 2) && ahead(2, 0);
  case ZDeflectorShape_Quad: return ahead(0, 1) && ahead(1, 2) && ahead(2, 3) && ahead(3, 0);
  default: return true;
  }
}

bool ZSprayModDeflector::DeflectParticle(const ZSprayDeflectorShape& shape, ZSprayParticle& p, const ZMatrix4& W,
                                         const ZMatrix4& I, float dt) {
  const ZVector3 a0 = ZMatrix4::TransformPoint(p.PrevPosition, I);
  const ZVector3 a1 = ZMatrix4::TransformPoint(p.Position, I);
  ZVector3 hit;
  float rest = 0.0f;
  if (!IntersectShape(shape, a0, a1, hit, rest)) return false;
  const ZVector3& n = shape.Plane.Normal;
  const ZVector3 v = ZMatrix4::TransformVector(p.Velocity, I);
  // With n = (0, 1, 0), v = (1, -2, 0) becomes (1, 2, 0); this needs a unit normal.
  const ZVector3 r = v - n * (2.0f * v.Dot(n));
  const ZVector3 a = r * shape.Atten;
  ZVector3 slide;
  // The unit vector of a zero vector is zero: a stopped or head-on bounce does not slide.
  if (std::fabs(shape.Sliding) > 0.0001f) slide = n.Cross(a.Cross(n)).GetNormalized() * (dt * shape.Sliding);
  p.Velocity = ZMatrix4::TransformVector(a, W);
  // The particle still covers the full remaining length: Atten scales its velocity, not this
  // distance. PrevPosition stays as it was, so the next shape tests from the same start.
  p.Position = ZMatrix4::TransformPoint(hit + a.GetNormalized() * rest + slide, W);
  return true;
}

void ZSprayModDeflector::Apply(ZSpray& spray, float dt) {
  const ZMatrix4 W = spray.GetWorldMatrix();
  const ZMatrix4 I = ZMatrix4::GetAffineInverse(W);
  for (ZSprayParticle& p : spray.Particles_v)
    for (const std::unique_ptr<ZSprayDeflectorShape>& shape : Shapes_vp) DeflectParticle(*shape, p, W, I, dt);
}

PyObject* ZSprayModDeflector::NewScriptObject() { return ZScriptFactory<ZSprayModDeflector>::New(this); }
