#include "scene/terrain/ZQuadTreeWalkOrder.h"

#include "core/ZBox3.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <cmath>

namespace {

bool IsAxisAligned(const ZBox3& box) {
  const ZVector3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
  return box.Axis[0] == x && box.Axis[1] == y && box.Axis[2] == z;
}

void CopyVector(const ZVector3& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The plane's signed distance of a point, as ZPlane3::Distance sums it.
inline float DistanceOf(const ZPlane3& plane, const float* p) {
  return plane.Normal.x * p[0] + plane.Normal.y * p[1] + plane.Normal.z * p[2] + plane.D;
}

// How far an axis-aligned box reaches from its centre along the normal (the
// oriented box's reach with unit axes, summed in the same order).
inline float ReachOf(const ZVector3& n, const float* extent) {
  return extent[0] * std::fabs(n.x) + extent[1] * std::fabs(n.y) + extent[2] * std::fabs(n.z);
}

bool HoldsObjects(const ZQuadTreeNode* node) {
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    if (!layer.empty()) return true;
  return false;
}

} // namespace

bool ZQuadTreeWalkOrder::Append(ZQuadTreeNode* node, std::uint32_t depth) {
  if (!IsAxisAligned(node->TallBox) || !IsAxisAligned(node->OrientedBox) || depth > UINT16_MAX) return false;
  const std::size_t at = Entries_v.size();
  Entries_v.emplace_back();
  {
    Entry& entry = Entries_v.back();
    CopyVector(node->TallBox.Center, entry.TallCenter);
    for (int k = 0; k < 3; ++k) entry.TallExtent[k] = node->TallBox.Extent[k];
    const ZBox3& box = node->OrientedBox;
    CopyVector(box.Center, entry.BoxCenter);
    for (int k = 0; k < 3; ++k) entry.BoxExtent[k] = box.Extent[k];
    const ZSphere3& sphere = node->Sphere;
    CopyVector(sphere.Center, entry.SphereCenter);
    entry.SphereRadius = sphere.Radius;
    entry.Depth = static_cast<std::uint16_t>(depth);
    entry.HasObjects = HoldsObjects(node) ? 1 : 0;
    entry.Node_p = node;
  }
  node->WalkEntry = static_cast<std::uint32_t>(at);
  if (Masks_v.size() < depth + 2) Masks_v.resize(depth + 2);
  for (ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr && !Append(child, depth + 1)) return false;
  Entries_v[at].End = static_cast<std::uint32_t>(Entries_v.size()); // the vector may have moved: index again
  return true;
}

bool ZQuadTreeWalkOrder::Build(ZQuadTreeNode* root) {
  Entries_v.clear();
  Masks_v.assign(2, 0u);
  BuiltRoot_p = root;
  Stale_b = false;
  Usable_b = root != nullptr && Append(root, 0) && Entries_v.size() < UINT32_MAX;
  if (!Usable_b) Entries_v.clear();
  return Usable_b;
}

void ZQuadTreeWalkOrder::NoteObjectsChanged(const ZQuadTreeNode* node) {
  if (Stale_b || node == nullptr || node->WalkEntry >= Entries_v.size()) return;
  Entry& entry = Entries_v[node->WalkEntry];
  if (entry.Node_p == node) entry.HasObjects = HoldsObjects(node) ? 1 : 0;
}

bool ZQuadTreeWalkOrder::WalkPlanes(ZQuadTreeNode* root, const ZPlane3* planes, int count, Visitor visitor, void* context) {
  if (root == nullptr) return true;
  // A walk a visitor starts goes node by node: the outer walk holds the list and the masks.
  if (Walking > 0) return root->WalkPlanes(planes, count, visitor, context);
  if (Stale_b || root != BuiltRoot_p) Build(root);
  if (!Usable_b) return root->WalkPlanes(planes, count, visitor, context);

  constexpr int Masked = ZQuadTreeNode::MaskedPlanes;
  const bool allMaskable = count <= Masked;
  Masks_v[0] = count >= Masked ? ~0u : (1u << count) - 1u;
  ++Walking;
  bool result = true;
  const Entry* entries = Entries_v.data();
  const std::uint32_t n = static_cast<std::uint32_t>(Entries_v.size());
  for (std::uint32_t i = 0; i < n;) {
    const Entry& entry = entries[i];
    std::uint32_t mask = Masks_v[entry.Depth];
    // A plane the tall box lies wholly in front of is in front of every volume of the subtree:
    // the subtree skips it. One the tall box lies wholly behind rejects the subtree.
    bool rejected = false, nodeBehind = false;
    for (int k = 0; k < count; ++k) {
      const std::uint32_t bit = k < Masked ? 1u << k : 0u;
      if (k < Masked && (mask & bit) == 0) continue;
      const ZPlane3& plane = planes[k];
      const float tall = DistanceOf(plane, entry.TallCenter), tallReach = ReachOf(plane.Normal, entry.TallExtent);
      if (tall <= -tallReach) {
        rejected = true;
        break;
      }
      if (tall >= tallReach) {
        mask &= ~bit;
        continue;
      }
      if (!nodeBehind)
        nodeBehind = DistanceOf(plane, entry.SphereCenter) <= -entry.SphereRadius ||
                     DistanceOf(plane, entry.BoxCenter) <= -ReachOf(plane.Normal, entry.BoxExtent);
    }
    if (rejected) {
      i = entry.End;
      continue;
    }
    if (mask == 0 && allMaskable) {
      // Wholly inside: the subtree is reported without a test.
      for (std::uint32_t j = i; j < entry.End && result; ++j) {
        const Entry& inside = entries[j];
        result = visitor(ZQuadTreeVisit{inside.Node_p, nullptr}, context) &&
                 (inside.HasObjects == 0 || inside.Node_p->WalkObjectsOnPlanes(planes, count, visitor, context));
        if (Stale_b) break;
      }
      if (!result || Stale_b) break;
      i = entry.End;
      continue;
    }
    Masks_v[entry.Depth + 1u] = mask;
    if (!nodeBehind && !visitor(ZQuadTreeVisit{entry.Node_p, nullptr}, context)) {
      result = false;
      break;
    }
    if (entry.HasObjects != 0 && !entry.Node_p->WalkObjectsOnPlanes(planes, count, visitor, context)) {
      result = false;
      break;
    }
    // A visitor that changed the tree's shape or volumes leaves the list behind: the walk ends.
    if (Stale_b) break;
    ++i;
  }
  --Walking;
  return result;
}
