// The ray and vertical walks of the terrain quadtree and the terrain ray test
// of a node: what every ray query of the tree is built on. A walk calls its
// visitor for a node (ray in world space) and for an object filed in it (ray
// carried into the object's local space, so that no vertex is transformed);
// a false from the visitor ends the whole walk.
#include "scene/terrain/ZQuadTree.h"

#include "core/ZRay3.h"
#include "core/ZTriangle3.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZSceneView.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/terrain/ZTerrainColumnIndex.h"
#include "scene/terrain/ZTerrainHit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The ray carried into an object's local space: the origin as a point, the
// direction through the 3x3 part only (not renormalised).
ZRay3 LocalRay(ZGraphObjectBase* object, const ZRay3& ray) {
  const ZMatrix4 inverse = ZMatrix4::GetAffineInverse(object->GetWorldMatrix());
  return ZRay3(ZMatrix4::TransformPoint(ray.Origin, inverse), ZMatrix4::TransformVector(ray.Direction, inverse));
}

// 1 / sqrt(x) from the bit pattern, with one Newton step.
float FastInverseSqrt(float x) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  bits = 0x5F3759DFu - (bits >> 1);
  float y = 0.0f;
  std::memcpy(&y, &bits, sizeof y);
  return y * (1.5f - 0.5f * x * y * y);
}

ZVector3 PositionOf(const ZVertex& v) { return ZVector3(v.PosX, v.PosY, v.PosZ); }

constexpr float ParallelLimit = 0.001f; // |n . d| below it: the ray runs along the triangle
constexpr float EdgeMargin = 0.01f;     // how far each corner moves outward

} // namespace

// ---------------------------------------------------------------------------
// The tree's walks

bool ZQuadTree::WalkRay(const ZVector3& origin, const ZVector3& direction, ZQuadTreeRayVisitor visitor, void* context,
                        bool visitObjects) {
  if (Root_p == nullptr || visitor == nullptr) return true;
  return Root_p->WalkRay(ZRay3(origin, direction), visitor, context, visitObjects);
}

bool ZQuadTree::GetPickRay(int x, int y, ZVector3& origin, ZVector3& direction) const {
  const ZSceneView* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
  if (camera == nullptr) return false;
  ZRay3 ray;
  MakePickRay(ray, x, y, camera->Near, camera->Fov, camera->CameraMatrix);
  origin = ray.Origin;
  direction = ray.Direction;
  return true;
}

bool ZQuadTree::WalkScreenRay(int x, int y, ZQuadTreeRayVisitor visitor, void* context, bool visitObjects) {
  if (Root_p == nullptr) return true;
  ZVector3 origin, direction;
  if (!GetPickRay(x, y, origin, direction)) return true;
  return WalkRay(origin, direction, visitor, context, visitObjects);
}

bool ZQuadTree::WalkVertical(float x, float z, ZQuadTreeRayVisitor visitor, void* context) {
  if (Root_p == nullptr || visitor == nullptr) return true;
  return Root_p->WalkVertical(x, z, visitor, context);
}

// ---------------------------------------------------------------------------
// The node's walks

bool ZQuadTreeNode::WalkRay(const ZRay3& ray, ZQuadTreeRayVisitor visitor, void* context, bool visitObjects) {
  if (visitObjects) {
    // Objects may reach out of the node's own box: only the tall box prunes.
    if (!IntersectRayBox(ray, TallBox)) return true;
    if (IntersectRaySphere(ray, GetSphere()) && IntersectRayBox(ray, GetOrientedBox()) &&
        !visitor(ZQuadTreeRayVisit{this, nullptr, ray.Origin, ray.Direction}, context))
      return false;
    for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
      for (std::size_t i = 0; i < layer.size(); ++i) {
        ZGraphObjectBase* object = layer[i];
        if (!object->IsVisible()) continue;
        const ZRay3 local = LocalRay(object, ray);
        if (!IntersectRaySphere(local, object->GetSphere()) || !IntersectRayBox(local, object->GetOrientedBox())) continue;
        if (!visitor(ZQuadTreeRayVisit{this, object, local.Origin, local.Direction}, context)) return false;
      }
  } else {
    if (!IntersectRaySphere(ray, GetSphere()) || !IntersectRayBox(ray, GetOrientedBox())) return true;
    if (!visitor(ZQuadTreeRayVisit{this, nullptr, ray.Origin, ray.Direction}, context)) return false;
  }
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr && !child->WalkRay(ray, visitor, context, visitObjects)) return false;
  return true;
}

bool ZQuadTreeNode::WalkVertical(float x, float z, ZQuadTreeRayVisitor visitor, void* context) {
  // The node's box is axis-aligned: its footprint is centre +- extent in x and z.
  const ZBox3& box = GetOrientedBox();
  if (std::fabs(x - box.Center.x) > box.Extent[0] || std::fabs(z - box.Center.z) > box.Extent[2]) return true;
  const ZRay3 ray(ZVector3(x, -100.0f, z), ZVector3(0.0f, 1.0f, 0.0f));
  if (!visitor(ZQuadTreeRayVisit{this, nullptr, ray.Origin, ray.Direction}, context)) return false;
  // Hidden objects count: the nodes map is built from everything standing there.
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      const ZRay3 local = LocalRay(object, ray);
      if (!IntersectRayBox(local, object->GetOrientedBox())) continue;
      if (!visitor(ZQuadTreeRayVisit{this, object, local.Origin, local.Direction}, context)) return false;
    }
  for (ZQuadTreeNode* child : Children_p)
    if (child != nullptr && !child->WalkVertical(x, z, visitor, context)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Terrain ray test

bool ZQuadTreeNode::RayMeetsTerrainTriangle(const ZRay3& ray, const ZQuadTree& tree, const ZQuadTreeBatch& batch,
                                            std::uint64_t at, ZVector3& point) {
  const std::vector<ZVertex>& vertices = tree.Vertices_v;
  const std::vector<std::uint16_t>& indices = tree.Indices_v;
  if (at + 2 >= indices.size()) return false;
  std::uint64_t corner[3];
  for (int c = 0; c < 3; ++c) {
    corner[c] = static_cast<std::uint64_t>(batch.FirstVertex) + indices[static_cast<std::size_t>(at) + c];
    if (corner[c] >= vertices.size()) return false;
  }
  const ZVector3 a = PositionOf(vertices[corner[0]]);
  const ZVector3 b = PositionOf(vertices[corner[1]]);
  const ZVector3 c = PositionOf(vertices[corner[2]]);
  ZVector3 n = (b - a).Cross(c - a);
  const float lengthSqr = n.LengthSqr();
  if (lengthSqr <= 0.0f) return false; // no area, no plane
  n = n * FastInverseSqrt(lengthSqr);
  if (std::fabs(n.Dot(ray.Direction)) < ParallelLimit) return false;
  // In-plane outward normals of the edges a-b, b-c and c-a (n is the
  // counter-clockwise normal of a, b, c, so edge x n points out).
  const ZVector3 outAB = (b - a).Cross(n).GetNormalized();
  const ZVector3 outBC = (c - b).Cross(n).GetNormalized();
  const ZVector3 outCA = (a - c).Cross(n).GetNormalized();
  const ZVector3 wa = a + (outCA + outAB).GetNormalized() * EdgeMargin;
  const ZVector3 wb = b + (outAB + outBC).GetNormalized() * EdgeMargin;
  const ZVector3 wc = c + (outBC + outCA).GetNormalized() * EdgeMargin;
  return IntersectRayTriangle(ray, ZTriangle3::FromPoints(wa, wb, wc), &point);
}

bool ZQuadTreeNode::IntersectRayTerrain(const ZRay3& ray, ZTerrainHitCallback callback, void* context) {
  if (Tree_p == nullptr) return true;
  ZQuadTree& tree = *Tree_p;
  tree.ProbeOrigin = ray.Origin;
  tree.ProbeDirection = ray.Direction;
  const std::vector<ZVertex>& vertices = tree.Vertices_v;
  const std::vector<std::uint16_t>& indices = tree.Indices_v;
  // Triangle k of batch b, its first index at `at`: the widened test, and the hit handed on.
  const auto test = [&](const ZQuadTreeBatch& batch, std::uint64_t at, std::uint32_t k) {
    ZVector3 point;
    if (!RayMeetsTerrainTriangle(ray, tree, batch, at, point)) return true;
    tree.ProbeHit = point;
    ZTerrainHit hit;
    hit.Node_p = this;
    hit.Point = point;
    hit.Material_p = batch.Material_p;
    hit.DistanceSqr = (point - ray.Origin).LengthSqr();
    hit.Triangle = static_cast<int>(batch.FirstIndex / 3 + k);
    return callback == nullptr || callback(hit, context);
  };
  // A vertical ray meets only triangles whose x-z bounds hold its column: the
  // node's column index gives those of its cell, in the order of the walk below,
  // and the bounds kept with each pass over the ones that only touch the cell.
  if (ray.Direction.x == 0.0f && ray.Direction.z == 0.0f && ray.Direction.y != 0.0f &&
      ColumnIndex.Prepare(AllBatches_vp, vertices, indices)) {
    const float x = ray.Origin.x, z = ray.Origin.z;
    const ZTerrainColumnIndex::Range candidates = ColumnIndex.At(x, z);
    for (const ZTerrainColumnIndex::Entry* e = candidates.Begin; e != candidates.End; ++e) {
      if (!e->Holds(x, z)) continue;
      const ZQuadTreeBatch& batch = *AllBatches_vp[e->Batch];
      if (!test(batch, static_cast<std::uint64_t>(batch.FirstIndex) + 3ull * e->Triangle, e->Triangle)) return false;
    }
    return true;
  }
  for (const ZQuadTreeBatch* batch : AllBatches_vp) {
    // A batch reaching past the index array is cut where the array ends.
    const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(batch->FirstIndex) + batch->IndexCount,
                                                      indices.size());
    std::uint32_t k = 0;
    for (std::uint64_t at = batch->FirstIndex; at + 2 < end; at += 3, ++k)
      if (!test(*batch, at, k)) return false;
  }
  return true;
}
