#include "scene/base/ZIntersection.h"

#include "core/ZDistance.h"
#include "core/ZLine3.h"
#include "scene/base/ZIntr3DLinCyln.h"

#include <cmath>
#include <cstdint>

namespace {

// The six face planes of a box, normals inward, in the order the sphere test uses.
void BoxFacePlanes(const ZBox3& box, ZPlane3 planes[6]) {
  ZVector3 c[8];
  box.GetCorners(c);
  planes[0].SetFromPoints(c[0], c[1], c[2]);
  planes[1].SetFromPoints(c[5], c[4], c[7]);
  planes[2].SetFromPoints(c[1], c[5], c[6]);
  planes[3].SetFromPoints(c[4], c[0], c[3]);
  planes[4].SetFromPoints(c[4], c[5], c[1]);
  planes[5].SetFromPoints(c[3], c[2], c[6]);
}

// A plane with a unit normal: a longer normal is normalised and d divided by its length.
ZPlane3 UnitPlane(const ZPlane3& plane, bool unitNormal) {
  if (unitNormal) return plane;
  ZPlane3 unit = plane;
  const float length = unit.Normal.NormalizeIfLonger(1e-6f);
  if (length != 0.0f) unit.D /= length;
  return unit;
}

} // namespace

bool IntersectBoxBox(const ZBox3& a, const ZBox3& b) {
  const ZVector3 T = b.Center - a.Center;
  float c[3][3], ac[3][3], Ta[3];
  for (int i = 0; i < 3; ++i) {
    Ta[i] = a.Axis[i].Dot(T);
    for (int j = 0; j < 3; ++j) {
      c[i][j] = a.Axis[i].Dot(b.Axis[j]);
      ac[i][j] = std::fabs(c[i][j]);
    }
  }
  const float* ea = a.Extent;
  const float* eb = b.Extent;
  for (int i = 0; i < 3; ++i) {
    const float rb = eb[0] * ac[i][0] + eb[1] * ac[i][1] + eb[2] * ac[i][2];
    if (std::fabs(Ta[i]) > ea[i] + rb) return false;
  }
  for (int j = 0; j < 3; ++j) {
    const float ra = ea[0] * ac[0][j] + ea[1] * ac[1][j] + ea[2] * ac[2][j];
    if (std::fabs(b.Axis[j].Dot(T)) > ra + eb[j]) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float R = std::fabs(Ta[i2] * c[i1][j] - Ta[i1] * c[i2][j]);
      const float ra = ea[i1] * ac[i2][j] + ea[i2] * ac[i1][j];
      const float rb = eb[j1] * ac[i][j2] + eb[j2] * ac[i][j1];
      if (R > ra + rb) return false;
    }
  }
  return true;
}

bool IntersectSphereBox(const ZSphere3& sphere, const ZBox3& box) {
  ZPlane3 planes[6];
  BoxFacePlanes(box, planes);
  for (const ZPlane3& plane : planes)
    if (plane.Distance(sphere.Center) <= -sphere.Radius) return false;
  return true;
}

bool IntersectUprightCylinders(const ZCylinder3& a, const ZCylinder3& b) {
  const float dx = a.Center.x - b.Center.x;
  const float dz = a.Center.z - b.Center.z;
  const float r = a.Radius + b.Radius;
  return r * r >= dx * dx + dz * dz;
}

bool IntersectCylinderBox(const ZCylinder3& cylinder, const ZBox3& box) {
  ZPlane3 planes[6];
  BoxFacePlanes(box, planes);
  static constexpr int order[6] = {0, 2, 1, 3, 4, 5};
  for (const int i : order)
    if (IsCylinderBehindPlane(planes[i], cylinder, true)) return false;
  return true;
}

bool IntersectSphereCylinder(const ZSphere3& sphere, const ZCylinder3& cylinder) {
  // The cap planes face into the cylinder, so that a sphere wholly beyond a cap
  // lies behind that plane.
  const ZVector3& w = cylinder.Axis;
  const float g = 0.5f * cylinder.Height;
  const ZVector3 bottom = cylinder.Center - w * g;
  const ZVector3 top = cylinder.Center + w * g;
  if (IsSphereBehindPlane(ZPlane3(w, -w.Dot(bottom)), sphere, true)) return false;
  if (IsSphereBehindPlane(ZPlane3(-w, w.Dot(top)), sphere, true)) return false;
  const float r = cylinder.Radius + sphere.Radius;
  return ZDistance::SqrPointLine(sphere.Center, ZLine3(cylinder.Center, w)) <= r * r;
}

bool IntersectRayBox(const ZRay3& ray, const ZBox3& box) {
  const ZVector3& W = ray.Direction;
  const ZVector3 Q = ray.Origin - box.Center;
  float wa[3], qa[3];
  for (int i = 0; i < 3; ++i) {
    wa[i] = W.Dot(box.Axis[i]);
    qa[i] = Q.Dot(box.Axis[i]);
    if (std::fabs(qa[i]) > box.Extent[i] && wa[i] * qa[i] >= 0.0f) return false;
  }
  const ZVector3 X = W.Cross(Q);
  const float* e = box.Extent;
  if (std::fabs(box.Axis[0].Dot(X)) > e[1] * std::fabs(wa[2]) + e[2] * std::fabs(wa[1])) return false;
  if (std::fabs(box.Axis[1].Dot(X)) > e[0] * std::fabs(wa[2]) + e[2] * std::fabs(wa[0])) return false;
  if (std::fabs(box.Axis[2].Dot(X)) > e[0] * std::fabs(wa[1]) + e[1] * std::fabs(wa[0])) return false;
  return true;
}

bool IntersectRaySphere(const ZRay3& ray, const ZSphere3& sphere) {
  return ZDistance::SqrPointRay(sphere.Center, ray) <= sphere.Radius * sphere.Radius;
}

bool IntersectRayTriangle(const ZRay3& ray, const ZTriangle3& triangle, ZVector3* point) {
  float r = 0.0f;
  const float d = ZDistance::SqrRayTriangle(ray, triangle, &r);
  if (point != nullptr) *point = ray.Origin + ray.Direction * r;
  return d <= 1e-12f;
}

bool IntersectRayCylinder(const ZRay3& ray, const ZCylinder3& cylinder, int* count, ZVector3 points[2]) {
  float t[2];
  const int found = cylinder.Solid_b ? ZIntr3DLinCyln::Find(ray.Origin, ray.Direction, cylinder, t)
                                     : ZIntr3DLinCyln::FindSide(ray.Origin, ray.Direction, cylinder, t);
  int kept = 0;
  for (int i = 0; i < found; ++i)
    if (t[i] >= 0.0f) points[kept++] = ray.Origin + ray.Direction * t[i];
  if (count != nullptr) *count = kept;
  return kept >= 1;
}

namespace {

// A point of the plane across the ray: the corner seen along the ray from its
// origin, sheared so that the ray becomes the plane's origin. Every face that
// shares a corner gets the same point for it, so the faces' edge tests agree.
struct FacePoint {
  double X, Y;
};

FacePoint ProjectAlong(const ZVector3& corner, const ZVector3& origin, int kx, int ky, int kz, double sx, double sy) {
  const ZVector3 a = corner - origin;
  return {static_cast<double>(a[kx]) - sx * static_cast<double>(a[kz]),
          static_cast<double>(a[ky]) - sy * static_cast<double>(a[kz])};
}

// Which of the two faces on a shared edge (or which face of a fan around a
// shared corner) owns a ray that passes exactly through it: the edge counts for
// the face to its left when its direction lies in the half-open half-plane
// y > 0 or (y = 0 and x > 0). Reversing the edge gives the other answer, so
// exactly one of two faces that share it takes the ray.
bool OwnsBoundary(double wx, double wy) { return wy > 0.0 || (wy == 0.0 && wx > 0.0); }

} // namespace

bool IntersectRayFace(const ZVector3& origin, const ZVector3& direction, const ZVector3& t0, const ZVector3& t1,
                      const ZVector3& t2) {
  // The ray's dominant axis is the depth; the corners are sheared onto the
  // plane across it. Each edge's side test is antisymmetric to the bit, so a
  // ray never slips between two faces that share the edge, and the boundary
  // rule gives a ray exactly on it to one of them.
  int kz = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(direction[i]) > std::fabs(direction[kz])) kz = i;
  if (direction[kz] == 0.0f) return false;
  const int kx = (kz + 1) % 3, ky = (kz + 2) % 3;
  const double sx = static_cast<double>(direction[kx]) / direction[kz];
  const double sy = static_cast<double>(direction[ky]) / direction[kz];
  const FacePoint p[3] = {ProjectAlong(t0, origin, kx, ky, kz, sx, sy), ProjectAlong(t1, origin, kx, ky, kz, sx, sy),
                          ProjectAlong(t2, origin, kx, ky, kz, sx, sy)};
  double side[3];
  bool front = false, behind = false;
  for (int i = 0; i < 3; ++i) {
    const FacePoint& u = p[i];
    const FacePoint& v = p[(i + 1) % 3];
    side[i] = u.X * v.Y - u.Y * v.X;
    if (!std::isfinite(side[i])) return false;
    front = front || side[i] > 0.0;
    behind = behind || side[i] < 0.0;
  }
  if (front == behind) return false; // outside an edge, or seen edge-on
  const double sign = front ? 1.0 : -1.0; // either winding
  for (int i = 0; i < 3; ++i) {
    if (side[i] != 0.0) continue;
    const FacePoint& u = p[i];
    const FacePoint& v = p[(i + 1) % 3];
    if (!OwnsBoundary((v.X - u.X) * sign, (v.Y - u.Y) * sign)) return false;
  }
  return true;
}

bool IsBoxBehindPlane(const ZPlane3& plane, const ZBox3& box) {
  const ZVector3& n = plane.Normal;
  const float r = box.Extent[0] * std::fabs(n.Dot(box.Axis[0])) + box.Extent[1] * std::fabs(n.Dot(box.Axis[1])) +
                  box.Extent[2] * std::fabs(n.Dot(box.Axis[2]));
  return plane.Distance(box.Center) <= -r;
}

bool IsSphereBehindPlane(const ZPlane3& plane, const ZSphere3& sphere, bool unitNormal) {
  return UnitPlane(plane, unitNormal).Distance(sphere.Center) <= -sphere.Radius;
}

bool IsCylinderBehindPlane(const ZPlane3& plane, const ZCylinder3& cylinder, bool unitNormal) {
  const ZPlane3 p = UnitPlane(plane, unitNormal);
  const float b = p.Distance(cylinder.Center);
  const float cosine = p.Normal.Dot(cylinder.Axis);
  if (std::fabs(cosine) <= 0.000001f) return b <= -cylinder.Radius;
  // The cylinder's farthest reach towards the plane: the rim across the axis
  // (radius times the sine) plus half the height along it (times the cosine).
  const float sine = std::sqrt(std::fabs(1.0f - cosine * cosine));
  return b <= -(cylinder.Radius * sine + 0.5f * cylinder.Height * std::fabs(cosine));
}

void MakePickRay(ZRay3& ray, int x, int y, float nearDistance, float fieldOfView, const ZMatrix4& cameraMatrix) {
  // 1/768 on both axes: the 1024-unit width spans the 4:3 aspect.
  constexpr float perUnit = 0.0013020834f;
  const float s = std::tan(fieldOfView * 0.5f) * 2.0f * nearDistance;
  // Screen points from scripts may be anywhere in the int range: offsets in 64 bits.
  const ZVector3 local(s * static_cast<float>(static_cast<std::int64_t>(x) - 512) * -perUnit,
                       s * static_cast<float>(static_cast<std::int64_t>(y) - 384) * perUnit, nearDistance);
  const ZVector3 world = ZMatrix4::TransformPoint(local, cameraMatrix);
  const ZVector3 eye = cameraMatrix.GetTranslation();
  ray.Origin = eye;
  ray.Direction = -(world - eye).GetNormalized();
}
