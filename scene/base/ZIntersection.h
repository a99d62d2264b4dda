// Overlap tests and ray hits between bounding volumes (oriented boxes, spheres,
// cylinders, planes, rays, triangles), the collision test of two scene objects
// by their colliding volumes and the pick ray through a point of the virtual
// screen. All are float32 and free of side effects; true means the volumes
// overlap or the ray hits.
#pragma once

#include "core/ZBox3.h"
#include "core/ZCylinder3.h"
#include "core/ZMatrix4.h"
#include "core/ZPlane3.h"
#include "core/ZRay3.h"
#include "core/ZSphere3.h"
#include "core/ZTriangle3.h"
#include "core/ZVector3.h"


bool IntersectBoxBox(const ZBox3& a, const ZBox3& b);                 // true unless one of the 15 axes separates them (touching boxes meet)
bool IntersectSphereBox(const ZSphere3& sphere, const ZBox3& box);    // false when the sphere lies wholly outside one face plane (touching is outside)
bool IntersectUprightCylinders(const ZCylinder3& a, const ZCylinder3& b); // (ra + rb)^2 >= dx^2 + dz^2; heights and y ignored
bool IntersectCylinderBox(const ZCylinder3& cylinder, const ZBox3& box); // false when the cylinder lies wholly outside one face plane
bool IntersectSphereCylinder(const ZSphere3& sphere, const ZCylinder3& cylinder); // within both cap planes and within rc + rs of the axis
bool IntersectRayBox(const ZRay3& ray, const ZBox3& box);             // the ray meets the box
bool IntersectRaySphere(const ZRay3& ray, const ZSphere3& sphere);    // the centre within the radius of the ray
bool IntersectRayTriangle(const ZRay3& ray, const ZTriangle3& triangle, ZVector3* point); // squared ray-triangle distance at most 1e-12; the ray point there
bool IntersectRayCylinder(const ZRay3& ray, const ZCylinder3& cylinder, int* count, ZVector3 points[2]); // hits at t >= 0 (caps only while solid)
bool IntersectRayFace(const ZVector3& origin, const ZVector3& direction, const ZVector3& t0, const ZVector3& t1,
                      const ZVector3& t2); // the line through origin and origin + direction passes inside the triangle (either winding)
bool IsBoxBehindPlane(const ZPlane3& plane, const ZBox3& box);        // the whole box on the negative side (touching counts)
bool IsSphereBehindPlane(const ZPlane3& plane, const ZSphere3& sphere, bool unitNormal); // normal . centre + d <= -radius
bool IsCylinderBehindPlane(const ZPlane3& plane, const ZCylinder3& cylinder, bool unitNormal); // the whole cylinder on the negative side
void MakePickRay(ZRay3& ray, int x, int y, float nearDistance, float fieldOfView,
                 const ZMatrix4& cameraMatrix); // from the eye through (x, y) of the 1024 x 768 virtual screen, unit direction
