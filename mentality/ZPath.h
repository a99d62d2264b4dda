// The path a unit follows: nodes-map cells from the one the unit stands on to
// the one it wants to reach, first point first. The path finder fills it; the
// unit's target machine measures it before searching again; the root motion of
// the unit's skeleton walks it with Advance, which turns the unit towards the
// next point, keeps the height, consumes the points it reaches and takes a step
// back that would push the unit into others.
#pragma once

#include "core/ZVector3.h"
#include "mentality/ZPathPoint.h"
#include "platform/WhTypes.h"

#include <vector>

class ZGraphObjectBase;
class ZMapNode;

class ZPath {
public:
  static constexpr float ReachDistance = 0.01f;       // a point nearer than this is reached
  static constexpr float FarDistanceSquared = 100.0f; // what GetDistanceSquared answers for points far from every segment
  static constexpr float AlongPathAngle = 0.34906542f; // IsAlongPath's limit on acos of the direction product

  ZPath();                                                 // no points, valid
  virtual ~ZPath();                                        // frees the points

  void Clear() { Points_v.clear(); }                       // every point removed, the valid byte kept
  void SetValid() { Valid_b = 1; }                         // the path is followed again
  int GetPointCount() const { return static_cast<int>(Points_v.size()); }
  ZPathPoint GetPoint(int i) const { return Points_v[static_cast<std::size_t>(i)]; } // i below GetPointCount
  void InsertFront(const ZPathPoint& point) { Points_v.insert(Points_v.begin(), point); } // the path finder builds from the end
  std::vector<ZPathPoint>& GetPoints() { return Points_v; }

  float GetRemainingLength(float x, float y, float z) const; // from (x, z) to the first cell corner, then corner to corner; at least one point
  float GetDistanceSquared(float x, float y, float z) const; // squared horizontal distance to the nearest segment foot, at most 100
  bool IsAlongPath(float x, float y, float z) const;         // the unnormalised direction product passes the angle test
  ZMapNode* Advance(ZGraphObjectBase* object, ZVector3 move, ZMapNode* node); // one step of the root motion; the node reached, or null

  // Members, in order.
  BYTE Valid_b;
  ZVector3 Direction;  // from the unit towards the first point, unit length
  float Distance;      // horizontal distance from the unit to the first point
  float BaseHeight;    // the unit's ground height along the path
  std::vector<ZPathPoint> Points_v;

private:
  ZMapNode* PopFront();  // removes the first point and answers its node; the valid byte set
};
