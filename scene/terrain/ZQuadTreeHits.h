// What the terrain quadtree's ray queries report: the visit record of the ray
// and vertical walks, a terrain triangle's hit, the hit lists per hit thing and
// the land intersection of a screen point.
#pragma once

#include "core/ZVector3.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class ZGraphObjectBase;
class ZMaterial;
class ZQuadTreeNode;

// A node (no object) or an object filed in it, with the ray: in world space for
// a node, carried into the object's local space for an object.
struct ZQuadTreeRayVisit {
  ZQuadTreeNode* Node_p;
  ZGraphObjectBase* Object_p;
  ZVector3 Origin;
  ZVector3 Direction;
};
using ZQuadTreeRayVisitor = bool (*)(const ZQuadTreeRayVisit& visit, void* context); // false stops the walk

// One terrain triangle a ray meets.
struct ZTerrainHit {
  ZQuadTreeNode* Node_p;
  ZVector3 Point;
  ZMaterial* Material_p; // the batch's, not held; may be null
  float DistanceSqr;     // from the ray's origin
  int Triangle;          // the batch's first index / 3 + the triangle's place in the batch
};
using ZTerrainHitCallback = bool (*)(const ZTerrainHit& hit, void* context); // false stops the test

// One entry of a hit list.
struct ZRayHit {
  ZVector3 Point;        // world space
  ZMaterial* Material_p; // the surface's material, not held; may be null
  float DistanceSqr;     // from the ray's origin
};

// The hits of one query per hit thing (a terrain node or an object), the things
// in the order they were first hit, so that results do not depend on where
// objects happen to lie in memory.
class ZRayHitMap {
public:
  using Entry = std::pair<ZGraphObjectBase*, std::vector<ZRayHit>>;

  void Clear();                                                // no things, no hits (the lists' room kept for the next query)
  std::vector<ZRayHit>& ListOf(ZGraphObjectBase* thing);       // the thing's list, made empty (at the end) on its first hit
  std::vector<ZRayHit>& NewList(ZGraphObjectBase* thing);      // the thing's list emptied (made at the end when missing)
  void Add(ZGraphObjectBase* thing, const ZRayHit& hit) { ListOf(thing).push_back(hit); } // appends to the thing's list
  const std::vector<ZRayHit>* Find(const ZGraphObjectBase* thing) const; // the thing's list, null when it was not hit
  std::size_t size() const { return Used; }                    // things hit
  bool empty() const { return Used == 0; }
  const Entry& operator[](std::size_t i) const { return Entries[i]; } // the i-th thing hit, with its list
  std::vector<Entry>::const_iterator begin() const { return Entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return Entries.begin() + static_cast<std::ptrdiff_t>(Used); }

private:
  static constexpr std::size_t ScanLimit = 16; // up to this many things a lookup scans the entries; past it the index answers
  std::size_t Slot(const ZGraphObjectBase* thing) const; // the thing's entry, Used when it has none
  std::vector<Entry> Entries;  // the first Used are this query's; the rest keep their lists' room
  std::size_t Used = 0;
  std::unordered_map<const ZGraphObjectBase*, std::size_t> Index; // thing -> its entry, once more than ScanLimit things
};

// Where a screen point's ray first meets the land: a terrain triangle or a face
// of a placed mesh.
struct ZLandIntersection {
  ZVector3 Point;
  std::int32_t Triangle = -1;          // the terrain triangle or the mesh face
  ZGraphObjectBase* Object_p = nullptr; // the terrain node or the mesh
};
