// One pass of setting a placed model down onto its layer's grid: the model's
// lowest vertices are cast straight down onto the grid triangles around them,
// the model is raised out of any triangle it pierces, turned about its nearest
// contact so that its farthest one comes down (when it may tilt), and lowered
// onto the ground.
#include "landscape/ZLandscapeBuilder.h"

#include "core/ZRay3.h"
#include "core/ZTriangle3.h"
#include "scene/base/ZIntersection.h"
#include "scene/mesh/ZGraphObject.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinContacts = 5;
constexpr float kToleranceStep = 0.0001f;
constexpr float kSameVertex = 0.001f;
constexpr float kCastHeight = 100.0f;
constexpr float kEven = 0.01f;

struct Hit {
  int Contact;      // index into the contact list
  ZVector3 Point;
};

// The contact list: the lowest vertex and those within a tolerance of its height that stand apart from the
// ones already in, the tolerance growing until there are enough or every vertex was let in.
void FindContacts(const std::vector<ZVector3>& points, std::vector<std::int32_t>& contacts) {
  int lowest = -1;
  float lowestY = 100000.0f;
  for (size_t i = 0; i < points.size(); ++i)
    if (points[i].y < lowestY) {
      lowestY = points[i].y;
      lowest = static_cast<int>(i);
    }
  if (lowest < 0) {
    contacts.clear();
    return;
  }
  float highest = lowestY;
  for (const ZVector3& p : points) highest = std::max(highest, p.y);
  float t = 0.0f;
  float rebuildAt = -1.0f; // the list only changes once t passes the next vertex's height difference
  while (static_cast<int>(contacts.size()) < kMinContacts) {
    const float grown = t + kToleranceStep;
    if (!(grown > t)) break; // a model so tall that the tolerance stops growing
    t = grown;
    if (t > rebuildAt) {
      contacts.assign(1, lowest);
      rebuildAt = 1e30f;
      for (size_t i = 0; i < points.size(); ++i) {
        if (static_cast<int>(i) == lowest) continue;
        const float dy = std::fabs(points[i].y - lowestY);
        if (!(dy < t)) {
          rebuildAt = std::min(rebuildAt, dy);
          continue;
        }
        bool apart = true;
        for (std::int32_t c : contacts)
          if ((points[static_cast<size_t>(c)] - points[i]).Length() < kSameVertex) {
            apart = false;
            break;
          }
        if (apart) contacts.push_back(static_cast<std::int32_t>(i));
      }
    }
    if (!(t <= highest - lowestY)) break; // every vertex was let in: fewer contacts is all the model has
  }
}

} // namespace

bool ZLandscapeBuilder::FitObjectToGround(ZGraphObject& model, std::vector<std::int32_t>& contacts, ZMatrix4& M,
                                          bool tiltAllowed, int layer) {
  const int count = model.GetNumbefOfVerts();
  std::vector<ZVector3> points(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) points[static_cast<size_t>(i)] = ZMatrix4::TransformPoint(model.GetVertexPosition(i), M);
  if (static_cast<int>(contacts.size()) < kMinContacts) FindContacts(points, contacts);

  const bool water = layer == 1 && !WaterVertices_v.empty();
  const std::vector<ZLandscapeVertex>& vertices = water ? WaterVertices_v : GroundVertices_v;
  const std::vector<ZLandscapeTriangle>& triangles = water ? WaterTriangles_v : GroundTriangles_v;
  const int cells = GridSize - 1;
  auto corner = [&](std::int32_t v) {
    const ZLandscapeVertex& g = vertices[static_cast<size_t>(v)];
    return ZVector3(g.x, g.y, g.z);
  };

  // Downward casts and the raise out of every triangle hit.
  std::vector<Hit> hits;
  float depth = 0.0f;
  for (size_t c = 0; c < contacts.size(); ++c) {
    const ZVector3& w = points[static_cast<size_t>(contacts[c])];
    const ZRay3 ray(ZVector3(w.x, w.y + kCastHeight, w.z), ZVector3(0.0f, -1.0f, 0.0f));
    const double x0 = std::floor(w.x) - 1.0, x1 = std::ceil(w.x) + 1.0;
    const double z0 = std::floor(w.z) - 1.0, z1 = std::ceil(w.z) + 1.0;
    for (double x = std::max(x0, 0.0); x <= x1 && x < cells; ++x) {
      for (double z = std::max(z0, 0.0); z <= z1 && z < cells; ++z) {
        const size_t slot = static_cast<size_t>(x) * static_cast<size_t>(cells) + static_cast<size_t>(z);
        for (size_t k = 0; k < 2; ++k) {
          const ZLandscapeTriangle& triangle = triangles[2 * slot + k];
          const ZVector3 V0 = corner(triangle.v[0]), V1 = corner(triangle.v[1]), V2 = corner(triangle.v[2]);
          ZVector3 point;
          if (!IntersectRayTriangle(ray, ZTriangle3::FromPoints(V0, V1, V2), &point)) continue;
          if (water) point.y = 0.0f;
          hits.push_back({static_cast<int>(c), point});
          const ZVector3 n = (V1 - V0).Cross(V2 - V1).GetNormalized();
          const float s = n.Dot(w - V0);
          if (s < 0.0f) depth = std::max(depth, -s);
        }
      }
    }
  }
  M.m[13] += depth;

  // Distances from the raised contacts to the ground under them.
  float smallest = 100000.0f, largest = -100000.0f;
  int nearContact = -1, farContact = -1;
  for (const Hit& hit : hits) {
    ZVector3 w = points[static_cast<size_t>(contacts[static_cast<size_t>(hit.Contact)])];
    w.y += depth;
    const float dist = (hit.Point - w).Length();
    if (dist < smallest) {
      smallest = dist;
      nearContact = hit.Contact;
    }
    if (dist > largest) {
      largest = dist;
      farContact = hit.Contact;
    }
  }
  if (hits.empty() || nearContact < 0 || farContact < 0) return false;
  if (nearContact == farContact || (std::fabs(largest - smallest) < kEven && smallest < kEven && largest < kEven)) {
    M.m[13] -= largest;
    return false;
  }
  ZVector3 p = points[static_cast<size_t>(contacts[static_cast<size_t>(nearContact)])];
  ZVector3 q = points[static_cast<size_t>(contacts[static_cast<size_t>(farContact)])];
  p.y += depth;
  q.y += depth;
  const ZVector3 u = (q - p).GetNormalized();
  const ZVector3 v = ((q - ZVector3(0.0f, largest, 0.0f)) - (p - ZVector3(0.0f, smallest, 0.0f))).GetNormalized();
  const float c = u.Dot(v);
  if (tiltAllowed && std::fabs(std::fabs(c) - 1.0f) >= kEven) {
    ZMatrix4 toP, turn, back;
    toP.SetTranslation(ZVector3(-p.x, -p.y, -p.z));
    turn.SetRotationAxis(ZVector3(0.0f, 1.0f, 0.0f).Cross(u), -std::acos(std::clamp(c, -1.0f, 1.0f)));
    back.SetTranslation(p);
    M = M * toP * turn * back;
  }
  M.m[13] -= smallest;
  return true;
}
