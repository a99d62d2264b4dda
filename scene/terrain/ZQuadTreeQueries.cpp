// The spatial questions the terrain quadtree answers with its walks: what a
// screen point picks, where a ray meets the land, every surface a ray or a
// vertical line crosses, the terrain triangles around a point, and the objects
// in a circle or inside a screen rectangle.
#include "scene/terrain/ZQuadTree.h"

#include "core/ZGraphObjClassId.h"
#include "core/ZPlane3.h"
#include "core/ZRay3.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/terrain/ZRayTarget.h"
#include "scene/terrain/ZTerrainHit.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr float FarthestHitSqr = 100000.0f; // hits this far (squared) or farther are never reported

// ---------------------------------------------------------------------------
// Hit collection shared by IntersectRay and CollectRayHits: a node's terrain
// hits and an object's mesh hits, each appended to its own list.

bool AddTerrainHit(const ZTerrainHit& hit, void* context) {
  static_cast<ZRayHitMap*>(context)->Add(hit.Node_p, ZRayHit{hit.Point, hit.Material_p, hit.DistanceSqr});
  return true;
}

bool AddMeshHit(const ZGraphObjectHit& hit, void* context) {
  static_cast<ZRayHitMap*>(context)->Add(hit.Object_p, ZRayHit{hit.Point, hit.Material_p, hit.DistanceSqr});
  return true;
}

bool CollectHits(const ZQuadTreeRayVisit& visit, void* context) {
  const ZRay3 ray(visit.Origin, visit.Direction);
  if (visit.Object_p == nullptr) {
    visit.Node_p->IntersectRayTerrain(ray, &AddTerrainHit, context);
  } else if (visit.Object_p->GetClassId() == ZGraphObjClassId_GraphObject) {
    // Only meshes have triangles.
    static_cast<ZGraphObject*>(visit.Object_p)->IntersectRay(ray, &AddMeshHit, context);
  }
  return true;
}

// The points where the ray meets a spray of the plain list, as one new list of
// the spray with its material and squared distances.
void AddSprayHits(ZGraphObjectBase* spray, const ZRay3& ray, ZRayHitMap& hits) {
  ZRayTarget* target = dynamic_cast<ZRayTarget*>(spray);
  if (target == nullptr) return;
  ZRayHit found[2];
  const int n = target->IntersectRay(ray, found);
  if (n <= 0) return;
  std::vector<ZRayHit>& list = hits.NewList(spray);
  for (int k = 0; k < n; ++k) list.push_back(found[k]);
}

// ---------------------------------------------------------------------------
// Picking and land intersection

struct PickSearch {
  float BestSqr = FarthestHitSqr;
  ZGraphObjectBase* Best_p = nullptr;
};

bool PickVisit(const ZQuadTreeRayVisit& visit, void* context) {
  if (visit.Object_p == nullptr || visit.Object_p->GetClassId() != ZGraphObjClassId_GraphObject) return true;
  PickSearch& search = *static_cast<PickSearch*>(context);
  ZGraphObject* mesh = static_cast<ZGraphObject*>(visit.Object_p);
  const ZVector3& o = visit.Origin;
  const ZVector3& d = visit.Direction;
  const ZMatrix4& world = mesh->GetWorldMatrix();
  const ZVector3 worldOrigin = ZMatrix4::TransformPoint(o, world);
  const std::vector<ZGraphObject::SubMesh>& subMeshes = mesh->GetSubMeshes();
  for (int s = 0; s < static_cast<int>(subMeshes.size()); ++s) {
    const int triangles = subMeshes[static_cast<std::size_t>(s)].IndexCount / 3;
    for (int t = 0; t < triangles; ++t) {
      ZVector3 c0, c1, c2, normal;
      if (!mesh->GetSubMeshFace(s, t, &c0, &c1, &c2, &normal) || !IntersectRayFace(o, d, c0, c1, c2)) continue;
      ZPlane3 plane;
      plane.SetFromPoints(c0, c1, c2);
      // The crossing of the plane with the line through o and o - 200 d; the
      // distances it gives keep the order of the faces along the ray.
      const ZVector3 candidate = ZMatrix4::TransformPoint(plane.IntersectSegment(o, o - d * 200.0f), world);
      const float distanceSqr = (candidate - worldOrigin).LengthSqr();
      if (distanceSqr < search.BestSqr) {
        search.BestSqr = distanceSqr;
        search.Best_p = mesh;
      }
    }
  }
  return true;
}

struct LandSearch {
  float BestSqr = FarthestHitSqr;
  bool Found_b = false;
  ZLandIntersection* Result_p = nullptr;
  void Offer(const ZVector3& point, float distanceSqr, int triangle, ZGraphObjectBase* thing) {
    if (distanceSqr >= BestSqr) return;
    BestSqr = distanceSqr;
    Found_b = true;
    Result_p->Point = point;
    Result_p->Triangle = triangle;
    Result_p->Object_p = thing;
  }
};

bool LandTerrainHit(const ZTerrainHit& hit, void* context) {
  static_cast<LandSearch*>(context)->Offer(hit.Point, hit.DistanceSqr, hit.Triangle, hit.Node_p);
  return true;
}

bool LandMeshHit(const ZGraphObjectHit& hit, void* context) {
  static_cast<LandSearch*>(context)->Offer(hit.Point, hit.DistanceSqr, hit.Triangle, hit.Object_p);
  return true;
}

bool LandVisit(const ZQuadTreeRayVisit& visit, void* context) {
  const ZRay3 ray(visit.Origin, visit.Direction);
  if (visit.Object_p == nullptr)
    visit.Node_p->IntersectRayTerrain(ray, &LandTerrainHit, context);
  else if (visit.Object_p->GetClassId() == ZGraphObjClassId_GraphObject)
    static_cast<ZGraphObject*>(visit.Object_p)->IntersectRay(ray, &LandMeshHit, context);
  return true;
}

// ---------------------------------------------------------------------------
// The triangle under a point

struct NearestTriangle {
  float BestSqr = FarthestHitSqr;
  int Triangle = -1;
};

bool NearestTerrainHit(const ZTerrainHit& hit, void* context) {
  NearestTriangle& nearest = *static_cast<NearestTriangle*>(context);
  if (hit.DistanceSqr < nearest.BestSqr) {
    nearest.BestSqr = hit.DistanceSqr;
    nearest.Triangle = hit.Triangle;
  }
  return true;
}

bool NearestVisit(const ZQuadTreeRayVisit& visit, void* context) {
  if (visit.Object_p == nullptr)
    visit.Node_p->IntersectRayTerrain(ZRay3(visit.Origin, visit.Direction), &NearestTerrainHit, context);
  return true;
}

// ---------------------------------------------------------------------------
// Objects in a screen rectangle

void UnitsInVolumeAt(ZQuadTreeNode* node, const ZPlane3 planes[4], std::vector<ZGraphObjectBase*>& out) {
  const ZBox3 nodeBox = node->GetWorldOrientedBox();
  for (int k = 0; k < 4; ++k)
    if (IsBoxBehindPlane(planes[k], nodeBox)) return;
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      const ZUnitPart* unit = object->GetMentalityPart();
      if (unit == nullptr || unit->GetObjectType() != 2) continue;
      ZBox3 box = object->GetOrientedBox();
      box.Transform(object->GetWorldMatrix());
      bool behind = false;
      for (int k = 0; k < 4 && !behind; ++k) behind = IsBoxBehindPlane(planes[k], box);
      if (!behind) out.push_back(object);
    }
  for (ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) UnitsInVolumeAt(child, planes, out);
}

} // namespace

// ---------------------------------------------------------------------------
// Queries

ZGraphObjectBase* ZQuadTree::PickObject(int x, int y) {
  PickSearch search;
  WalkScreenRay(x, y, &PickVisit, &search, true);
  return search.Best_p;
}

bool ZQuadTree::GetLandIntersection(int x, int y, ZLandIntersection& result) {
  LandSearch search;
  search.Result_p = &result;
  WalkScreenRay(x, y, &LandVisit, &search, true);
  return search.Found_b;
}

void ZQuadTree::IntersectRay(const ZVector3& origin, const ZVector3& direction, ZRayHitMap& hits) {
  hits.Clear();
  WalkRay(origin, direction, &CollectHits, &hits, true);
  const ZRay3 ray(origin, direction);
  for (std::size_t i = 0; i < Children_vp.size(); ++i)
    if (Children_vp[i]->GetClassId() == ZGraphObjClassId_Spray) AddSprayHits(Children_vp[i], ray, hits);
}

void ZQuadTree::IntersectScreenRay(int x, int y, ZRayHitMap& hits) {
  ZVector3 origin, direction;
  if (!GetPickRay(x, y, origin, direction)) {
    hits.Clear();
    return;
  }
  IntersectRay(origin, direction, hits);
}

void ZQuadTree::CollectRayHits(float x, float z, ZRayHitMap& hits) {
  hits.Clear();
  WalkVertical(x, z, &CollectHits, &hits);
}

bool ZQuadTree::GatherMeshInCircle(float x, float z, float r, std::vector<ZVertex>& out) {
  out.clear();
  NearestTriangle nearest;
  WalkRay(ZVector3(x, 50.0f, z), ZVector3(0.0f, -1.0f, 0.0f), &NearestVisit, &nearest, false);
  if (nearest.Triangle < 0) return false;
  const std::size_t triangles = Triangles_v.size() / 3;
  const std::size_t start = static_cast<std::size_t>(nearest.Triangle);
  if (start >= triangles) return false; // a batch numbered past the gathered triangles
  const float rr = r * r;
  const auto corner = [&](std::size_t t, int k) -> const ZVertex* {
    const std::uint32_t v = Triangles_v[3 * t + static_cast<std::size_t>(k)];
    return v < Vertices_v.size() ? &Vertices_v[v] : nullptr;
  };
  const auto within = [&](std::size_t t) {
    for (int k = 0; k < 3; ++k) {
      const ZVertex* v = corner(t, k);
      if (v == nullptr) continue;
      const float dx = v->PosX - x, dz = v->PosZ - z;
      if (dx * dx + dz * dz <= rr) return true;
    }
    return false;
  };
  const auto append = [&](std::size_t t) {
    for (int k = 0; k < 3; ++k) {
      const ZVertex* v = corner(t, k);
      out.push_back(ZVertex{v != nullptr ? v->PosX : 0.0f, v != nullptr ? v->PosY : 0.0f, v != nullptr ? v->PosZ : 0.0f,
                            0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 0.0f});
    }
  };
  // The flood runs on its own stack, in the order the recursive flood would
  // take: a triangle's neighbours in list order, each one's flood finished
  // before the next neighbour is looked at.
  append(start);
  std::vector<std::uint8_t> marked(Adjacency_v.size(), 0);
  if (start >= Adjacency_v.size()) return true; // no neighbour list: the triangle alone
  marked[start] = 1;
  std::vector<std::pair<std::size_t, std::size_t>> stack; // triangle, next neighbour to look at
  stack.emplace_back(start, 0);
  while (!stack.empty()) {
    auto& [t, next] = stack.back();
    const ZTriangleAdjacency::List neighbours = Adjacency_v[t];
    if (next >= neighbours.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t q = neighbours[next++];
    if (q >= Adjacency_v.size() || q >= triangles || marked[q] != 0 || !within(q)) continue;
    append(q);
    marked[q] = 1;
    stack.emplace_back(q, 0);
  }
  return true;
}

void ZQuadTree::GetObjectsInCircle(float x, float z, float r, std::vector<ZGraphObjectBase*>& objects, int flags) {
  Grid.FindInCircle(Root_p, x, z, r, flags, objects);
}

void ZQuadTree::GetObjectsInScreenRect(int x, int y, int width, int height, std::vector<ZGraphObjectBase*>& objects) {
  const ZSceneView* scene = GetScene();
  const ZCamera* view = scene != nullptr ? scene->GetCamera() : nullptr;
  if (Root_p == nullptr || view == nullptr) return;
  const ZCamera& camera = *view;
  const float edges[4] = {(512.0f - static_cast<float>(x)) / 512.0f, (512.0f - static_cast<float>(x + width)) / 512.0f,
                          (static_cast<float>(y) - 384.0f) / 384.0f, (static_cast<float>(y + height) - 384.0f) / 384.0f};
  const float tanHalf = std::tan(camera.Fov * 0.5f);
  // The corners at the near and far distances, in the camera space the pick
  // ray uses (the screen point's ray runs from the eye away from them).
  ZVector3 corners[2][4]; // [near, far][left top, right top, left bottom, right bottom]
  const float depths[2] = {camera.Near, camera.Far};
  for (int d = 0; d < 2; ++d)
    for (int c = 0; c < 4; ++c) {
      const float depth = depths[d];
      const ZVector3 local(depth * edges[c & 1] * tanHalf / 0.75f, depth * edges[2 + (c >> 1)] * tanHalf, depth);
      corners[d][c] = ZMatrix4::TransformPoint(local, camera.CameraMatrix);
    }
  const ZVector3 eye = camera.CameraMatrix.GetTranslation();
  // A point inside the selection: on the ray through the rectangle's centre.
  ZVector3 centre;
  for (int c = 0; c < 4; ++c) centre = centre + corners[1][c] * 0.25f;
  const ZVector3 inside = eye - (centre - eye);
  // Left, right, top and bottom sides, each through two near corners and a far one.
  const int sides[4][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}};
  ZPlane3 planes[4];
  for (int k = 0; k < 4; ++k) {
    planes[k].SetFromPoints(corners[0][sides[k][0]], corners[0][sides[k][1]], corners[1][sides[k][0]]);
    if (planes[k].Distance(inside) < 0.0f) {
      planes[k].Normal = -planes[k].Normal;
      planes[k].D = -planes[k].D;
    }
  }
  UnitsInVolumeAt(Root_p, planes, objects);
}
