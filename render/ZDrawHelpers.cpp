/*
 * Builds vertices for screen rectangles, lines and wire shapes and draws them at once. A draw
 * binds the ring's buffer, has a material pass set, then locks the ring, writes, unlocks and draws
 * from the position the lock gave. BeginWireDrawing does the first two steps for the wire shapes;
 * screen rectangles set each pass themselves, or leave that to the caller in
 * DrawScreenRectsAsSetUp. Rings and cone planes come from turning a start vector about an axis,
 * and MakeConeCrossVector supplies that vector for cylinders and cones.
 */
#include "render/ZDrawHelpers.h"

#include "core/ZCylinder3.h"
#include "core/ZMatrix4.h"
#include "render/DynamicVB.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

ZMaterial* WhiteMaterial_p = nullptr;

namespace {

// A non-null result means that the back end exists too, so callers that have checked the ring use
// RenderBackEnd_p without a test of their own.
DynamicVB<ZVertex>* Ring() {
  if (RenderBackEnd_p == nullptr || RenderFrontEnd_p == nullptr) return nullptr;
  return RenderFrontEnd_p->DynamicVB_p;
}

ZVertex MakeVertex(const ZVector3& p, std::uint32_t colour) {
  return ZVertex{p.x, p.y, p.z, colour, 0.0f, 0.0f, 0.0f, 0.0f};
}

// Binds the ring and sets pass 0 of the white material; false when something
// needed for drawing is missing.
bool BeginWireDrawing(DynamicVB<ZVertex>*& ring) {
  // The ring is assigned even when the result is false, so callers go by the result and not by the
  // pointer.
  ring = Ring();
  if (ring == nullptr || ring->mpVB == nullptr || WhiteMaterial_p == nullptr || WhiteMaterial_p->Passes_vp.empty())
    return false;
  RenderBackEnd_p->SetVertexBuffer(0, ring->mpVB);
  RenderBackEnd_p->SetMaterialPass(WhiteMaterial_p, 0, ZMatrix4::Identity);
  return true;
}

// Writes the vertices into the ring and draws them as primitives of the type.
void DrawVertices(DynamicVB<ZVertex>& ring, const std::vector<ZVertex>& vertices, int type, int primitives) {
  std::uint32_t count = static_cast<std::uint32_t>(vertices.size()), first = 0;
  ZVertex* out = ring.Lock(count, first);
  // Without memory from the ring this draw is dropped silently; the next one tries again.
  if (out == nullptr) return;
  for (std::size_t i = 0; i < vertices.size(); ++i)
    out[i] = vertices[i];
  // The buffer has to be unlocked before the draw that reads it.
  ring.Unlock();
  RenderBackEnd_p->DrawPrimitive(type, static_cast<int>(first), primitives);
}

// The points start turned about the axis by i x WireCircleAngle / segments, i = 0 .. segments.
std::vector<ZVector3> RingPoints(const ZVector3& axis, const ZVector3& start, int segments) {
  std::vector<ZVector3> points;
  // One point more than segments: the last lies almost on the first and closes the ring.
  points.reserve(static_cast<std::size_t>(segments) + 1);
  ZMatrix4 rotation;
  for (int i = 0; i <= segments; ++i) {
    // Each point is turned from the start by its full angle, not from its neighbour, so rounding
    // does not add up. With 4 segments, point 1 stands at 6.283178 / 4 = 1.5707945 radians.
    rotation.SetRotationAxis(axis, static_cast<float>(i) * WireCircleAngle / static_cast<float>(segments));
    points.push_back(ZMatrix4::TransformVector(start, rotation));
  }
  return points;
}

void DrawRing(DynamicVB<ZVertex>& ring, const ZVector3& centre, const std::vector<ZVector3>& points,
              std::uint32_t colour) {
  std::vector<ZVertex> vertices;
  vertices.reserve(points.size());
  for (const ZVector3& p : points)
    vertices.push_back(MakeVertex(centre + p, colour));
  // A strip draws one line fewer than it has points: 17 points for 16 segments make 16 lines.
  DrawVertices(ring, vertices, ZPrim_LineStrip, static_cast<int>(points.size()) - 1);
}

// 1 / sqrt(s) by the bit-level estimate refined with one Newton step.
float FastInverseSqrt(float s) {
  // The result is slightly short: s = 1 starts from about 0.9662 and the step brings it to about
  // 0.9983. For s = 0 it is a huge but finite number, not infinity.
  float y = std::bit_cast<float>(std::uint32_t(0x5f3759dfu - (std::bit_cast<std::uint32_t>(s) >> 1)));
  return y * (1.5f - 0.5f * y * y * s);
}

} // namespace

// Maps x = 0 to -1 and x = width to 1, y = 0 to 1 and y = height to -1; at width 800, x = 400
// gives 400 * 2 / 800 - 1 = 0. Neither size may be zero.
ZMatrix4 ScreenMatrix(float width, float height) {
  ZMatrix4 screen;
  screen.m[0] = 2.0f / width;
  screen.m[5] = -2.0f / height;
  screen.m[12] = -1.0f;
  screen.m[13] = 1.0f;
  return screen;
}

void DrawScreenRect(float x, float y, float w, float h, float s0, float t0, float s1, float t1, ZMaterial* material,
                    std::uint32_t colour) {
  if (material == nullptr) return;
  DynamicVB<ZVertex>* ring = Ring();
  if (ring == nullptr || ring->mpVB == nullptr) return;
  RenderBackEnd_p->SetVertexBuffer(0, ring->mpVB);
  const float right = x + w - 1.0f;
  const float bottom = y + h - 1.0f;
  // Bottom left, bottom right, top right, top left: the order lets a fan from the first corner
  // cover the rectangle with two triangles.
  const std::vector<ZVertex> vertices = {
      {x, bottom, -1.0f, colour, s0, t0, 0.0f, 0.0f},
      {right, bottom, -1.0f, colour, s1, t0, 0.0f, 0.0f},
      {right, y, -1.0f, colour, s1, t1, 0.0f, 0.0f},
      {x, y, -1.0f, colour, s0, t1, 0.0f, 0.0f},
  };
  // The pass count is read on every step: nothing here changes it.
  for (std::size_t i = 0; i < material->Passes_vp.size(); ++i) {
    RenderBackEnd_p->SetMaterialPass(material, static_cast<int>(i), ZMatrix4::Identity);
    // The vertices are written to the ring anew for each pass; a material without passes draws
    // nothing.
    DrawVertices(*ring, vertices, ZPrim_TriangleFan, 2);
  }
}

void DrawScreenRectsAsSetUp(const ZScreenQuad* quads, int count, std::uint32_t colour) {
  if (quads == nullptr || count <= 0) return;
  DynamicVB<ZVertex>* ring = Ring();
  if (ring == nullptr || ring->mpVB == nullptr) return;
  RenderBackEnd_p->SetVertexBuffer(0, ring->mpVB);
  // Each rectangle as the two triangles of DrawScreenRect's fan, so that the
  // same pixels get the same values.
  constexpr int QuadsPerDraw = 256;
  std::vector<ZVertex> vertices;
  vertices.reserve(static_cast<std::size_t>(std::min(count, QuadsPerDraw)) * 6);
  for (int first = 0; first < count; first += QuadsPerDraw) {
    // A count of 600 goes out as draws of 256, 256 and 88 rectangles, so no lock asks for more
    // than 256 * 6 = 1536 vertices.
    const int n = std::min(QuadsPerDraw, count - first);
    vertices.clear();
    for (int q = first; q < first + n; ++q) {
      const ZScreenQuad& r = quads[q];
      const float right = r.X + r.W - 1.0f;
      const float bottom = r.Y + r.H - 1.0f;
      const ZVertex v0{r.X, bottom, -1.0f, colour, r.S0, r.T0, 0.0f, 0.0f};
      const ZVertex v1{right, bottom, -1.0f, colour, r.S1, r.T0, 0.0f, 0.0f};
      const ZVertex v2{right, r.Y, -1.0f, colour, r.S1, r.T1, 0.0f, 0.0f};
      const ZVertex v3{r.X, r.Y, -1.0f, colour, r.S0, r.T1, 0.0f, 0.0f};
      // A triangle list shares no corners, so v0 and v2, the fan's diagonal, are written twice.
      vertices.insert(vertices.end(), {v0, v1, v2, v0, v2, v3});
    }
    DrawVertices(*ring, vertices, ZPrim_TriangleList, 2 * n);
  }
}

void DrawScreenRects(const ZScreenQuad* quads, int count, ZMaterial* material, std::uint32_t colour) {
  if (material == nullptr || quads == nullptr || count <= 0) return;
  for (std::size_t i = 0; i < material->Passes_vp.size(); ++i) {
    RenderBackEnd_p->SetMaterialPass(material, static_cast<int>(i), ZMatrix4::Identity);
    // All rectangles get one pass before the next pass starts. With several passes, overlapping
    // rectangles can therefore blend differently than through separate DrawScreenRect calls, which
    // finish one rectangle first.
    DrawScreenRectsAsSetUp(quads, count, colour);
  }
}

void DrawLine(const ZVector3& a, const ZVector3& b, float width, std::uint32_t colour) {
  DynamicVB<ZVertex>* ring = nullptr;
  if (!BeginWireDrawing(ring)) return;
  std::uint32_t count = 2, first = 0;
  ZVertex* out = ring->Lock(count, first);
  if (out == nullptr) return;
  out[0] = MakeVertex(a, colour);
  out[1] = MakeVertex(b, colour);
  ring->Unlock();
  // The width is back end state and is not put back, which is why the sphere and the cylinder set
  // theirs to 1 before they draw.
  RenderBackEnd_p->SetLineWidth(width);
  RenderBackEnd_p->DrawPrimitive(ZPrim_LineList, static_cast<int>(first), 1);
}

void DrawArrow(const ZVector3& origin, const ZVector3& direction, float length, float width, std::uint32_t colour) {
  const ZVector3 end = origin + direction * length;
  // The length is in units of direction, so it is a true distance for a unit direction. With
  // length 9 the red part runs from 6 to 9.
  const ZVector3 mid = origin + direction * (length * 0.6666667f);
  DrawLine(origin, end, width, colour);
  DrawLine(mid, end, 2.0f, 0xff0000ffu);
}

void DrawWireSphere(const ZVector3& centre, float radius, int segments, std::uint32_t colour) {
  if (segments < 1) return;
  DynamicVB<ZVertex>* ring = nullptr;
  if (!BeginWireDrawing(ring)) return;
  RenderBackEnd_p->SetLineWidth(1.0f);
  // Each start vector is perpendicular to its axis and as long as the radius; otherwise turning it
  // would trace a smaller circle off the centre.
  DrawRing(*ring, centre, RingPoints(ZVector3(0.0f, 1.0f, 0.0f), ZVector3(radius, 0.0f, 0.0f), segments), colour);
  DrawRing(*ring, centre, RingPoints(ZVector3(0.0f, 0.0f, 1.0f), ZVector3(radius, 0.0f, 0.0f), segments), colour);
  DrawRing(*ring, centre, RingPoints(ZVector3(1.0f, 0.0f, 0.0f), ZVector3(0.0f, radius, 0.0f), segments), colour);
}

void DrawWireCylinder(const ZCylinder3& cylinder, int segments, std::uint32_t colour) {
  if (segments < 1) return;
  DynamicVB<ZVertex>* ring = nullptr;
  if (!BeginWireDrawing(ring)) return;
  RenderBackEnd_p->SetLineWidth(1.0f);
  const ZVector3& a = cylinder.Axis;
  // The rims lie Height apart when Axis has unit length.
  const ZVector3 half = a * (cylinder.Height / 2.0f);
  const ZVector3 top = cylinder.Center + half;
  const ZVector3 bottom = cylinder.Center - half;
  // Both rims use the same offsets, so equal indices stand opposite each other and the side lines
  // run parallel to the axis.
  const std::vector<ZVector3> points = RingPoints(a, MakeConeCrossVector(a) * cylinder.Radius, segments);
  DrawRing(*ring, top, points, colour);
  DrawRing(*ring, bottom, points, colour);
  std::vector<ZVertex> sides;
  sides.reserve(static_cast<std::size_t>(segments) * 2);
  // Stops before the last point, which repeats the first and would draw that side line twice.
  for (int i = 0; i < segments; ++i) {
    sides.push_back(MakeVertex(top + points[static_cast<std::size_t>(i)], colour));
    sides.push_back(MakeVertex(bottom + points[static_cast<std::size_t>(i)], colour));
  }
  DrawVertices(*ring, sides, ZPrim_LineList, segments);
}

ZVector3 MakeConeCrossVector(const ZVector3& d) {
  // (d.z, -d.x, d.y) without its part along d. For the directions where that
  // vector is (nearly) parallel to d, such as +-(1, 1, -1) / sqrt(3), it
  // vanishes; a perpendicular built from two components of d is taken instead.
  const ZVector3 u(d.z, -d.x, d.y);
  ZVector3 w = u - d * u.Dot(d);
  const float len = w.Length();
  // Compared with u's own length, so the test for "nearly parallel" does not depend on scale. For
  // d = (0, 0, 1), u is (1, 0, 0), nothing lies along d, and w is u.
  if (len > 1e-3f * u.Length()) return w * (1.0f / len);
  // The smaller of d.x and d.y is left out, so w stays well away from zero. For (1, 1, -1) /
  // sqrt(3) it gives (1, 0, 1) / sqrt(3), whose dot product with d is (1 - 1) / 3 = 0.
  w = std::fabs(d.y) <= std::fabs(d.x) ? ZVector3(-d.z, 0.0f, d.x) : ZVector3(0.0f, d.z, -d.y);
  // A zero direction has no perpendicular to find and gets the X axis.
  if (w.NormalizeIfLonger(0.0f) == 0.0f) return ZVector3(1.0f, 0.0f, 0.0f);
  return w;
}

void MakeSpotConePlanes(const ZVector3& apex, const ZVector3& direction, float angle, float length,
                        ZPlane3 out[SpotConePlaneCount]) {
  const ZVector3& d = direction;
  const ZVector3 baseCentre = apex + d;
  out[0] = ZPlane3(d, -d.Dot(baseCentre));

  // The angle is measured from the axis to the side: at 45 degrees the tangent is 1 and the radius
  // equals length. The base centre comes from direction, so length acts on the radius alone.
  const float radius = std::tan(angle) * length;
  ZVector3 q = baseCentre + MakeConeCrossVector(d) * radius;
  ZMatrix4 rotation;
  rotation.SetRotationAxis(d, 0.7853972f);
  for (int k = 1; k < SpotConePlaneCount; ++k) {
    // q is taken back to an offset from the base centre, turned an eighth of a circle and moved
    // out again, because the rotation acts about the origin.
    const ZVector3 next = apex + ZMatrix4::TransformVector(q - apex - d, rotation) + d;
    // The three points come in the same turning order for each side, so all side planes face the
    // same way relative to the axis.
    out[k].SetFromPoints(apex, q, next);
    q = next;
  }
}

void MakeOrthonormalBasis(ZVector3& u, ZVector3& v, ZVector3& direction, bool normalised) {
  if (!normalised) direction.NormalizeIfLonger(0.000001f);
  const ZVector3& d = direction;
  // Dropping the smaller of x and y keeps the squared sum away from zero for a unit direction. For
  // d = (0, 1, 0) the other branch gives u = (0, 0, -k) with k about 0.998. A zero direction ends
  // with u and v zero.
  if (std::fabs(d.y) <= std::fabs(d.x)) {
    const float k = FastInverseSqrt(d.x * d.x + d.z * d.z);
    u = ZVector3(-d.z * k, 0.0f, d.x * k);
  } else {
    const float k = FastInverseSqrt(d.y * d.y + d.z * d.z);
    u = ZVector3(0.0f, d.z * k, -d.y * k);
  }
  // With d of unit length, v is as long as u, so both share the small error of the fast square
  // root.
  v = d.Cross(u);
}
