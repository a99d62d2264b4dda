/*
 * Moves an object along a list of points, each a map node's position plus an offset, and measures
 * positions against that list. Advance makes the step: it aims at the first point, turns and
 * shifts the object's matrix, and drops points through PopFront as they are reached, so the list
 * holds only what is still ahead. The measuring methods work in x and z alone and change nothing.
 */
#include "mentality/ZPath.h"

#include "mentality/ZMapNode.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhRandom.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <algorithm>
#include <cmath>

void ZPathPoint::GetWorldXZ(float& x, float& z) const {
  x = 0.0f;
  z = 0.0f;
  if (Node_p != nullptr) Node_p->GetXZPos(x, z);
  x += XOffset;
  z += ZOffset;
}

namespace {

void CornerOf(const ZPathPoint& point, float& x, float& z) {
  x = 0.0f;
  z = 0.0f;
  if (point.Node_p != nullptr) point.Node_p->GetXZPos(x, z);
}

} // namespace

ZPath::ZPath() : Valid_b(1), Direction(), Distance(0.0f), BaseHeight(0.0f) {}

ZPath::~ZPath() = default;

// Measured between the nodes' own positions, without the point offsets. From (0, 0) over nodes at
// (3, 4) and (3, 10) it gives 5 + 6 = 11.
float ZPath::GetRemainingLength(float x, float, float z) const {
  if (Points_v.empty()) return 0.0f;
  float px = 0.0f, pz = 0.0f;
  CornerOf(Points_v.front(), px, pz);
  float length = std::sqrt((px - x) * (px - x) + (pz - z) * (pz - z));
  for (std::size_t k = 1; k < Points_v.size(); ++k) {
    float qx = 0.0f, qz = 0.0f;
    CornerOf(Points_v[k], qx, qz);
    length += std::sqrt((qx - px) * (qx - px) + (qz - pz) * (qz - pz));
    px = qx;
    pz = qz;
  }
  return length;
}

float ZPath::GetDistanceSquared(float x, float, float z) const {
  // Stays the result with fewer than two points or when the position lies beside no segment.
  float best = FarDistanceSquared;
  for (std::size_t k = 1; k < Points_v.size(); ++k) {
    float px, pz, qx, qz;
    Points_v[k - 1].GetWorldXZ(px, pz);
    Points_v[k].GetWorldXZ(qx, qz);
    float fx, fz;
    if (px == qx) { // along z
      if (z < std::min(pz, qz) || z >= std::max(pz, qz)) continue;
      fx = px;
      fz = z;
    } else if (pz == qz) { // along x
      if (x < std::min(px, qx) || x >= std::max(px, qx)) continue;
      fx = x;
      fz = pz;
    } else { // the perpendicular foot on the line, for points within the segment's x range
      if (x < std::min(px, qx) || x >= std::max(px, qx)) continue;
      const float k1 = (qz - pz) / (qx - px);
      const float c = pz - px * k1;
      // For a segment from (0, 0) to (4, 4) and the position (3, 1): k1 = 1, c = 0, the foot is
      // (2, 2) and the squared distance 2.
      fx = (z + x / k1 - c) / (k1 + 1.0f / k1);
      fz = c + k1 * fx;
    }
    const float d = (fx - x) * (fx - x) + (fz - z) * (fz - z);
    if (d < best) best = d;
  }
  return best;
}

bool ZPath::IsAlongPath(float x, float, float z) const {
  if (Points_v.size() < 2) return false;
  float fx, fz, lx, lz;
  Points_v.front().GetWorldXZ(fx, fz);
  Points_v.back().GetWorldXZ(lx, lz);
  // The product of the two differences as they are, not normalised: only
  // values just below 1 pass.
  const float d = (fx - lx) * (fx - x) + (fz - lz) * (fz - z);
  // The negated comparison also turns away NaN, and the upper bound keeps acos within its domain.
  if (!(d >= 0.0f) || d > 1.0f) return false;
  return std::acos(d) < AlongPathAngle;
}

// The list must not be empty. Setting Valid_b lets the next pass of Advance measure against the
// new first point.
ZMapNode* ZPath::PopFront() {
  ZMapNode* node = Points_v.front().Node_p;
  Points_v.erase(Points_v.begin());
  Valid_b = 1;
  return node;
}

ZMapNode* ZPath::Advance(ZGraphObjectBase* object, ZVector3 move, ZMapNode* node) {
  if (object == nullptr) return nullptr;
  ZMentalityGameObject* unit = dynamic_cast<ZMentalityGameObject*>(object->GetMentalityPart());
  if (unit == nullptr) return nullptr;
  const float rootHeight = ZMentalityGameObject::GetRootHeight(object);
  // Each pass spends the step on the first point; a point reached or passed
  // hands the rest of the step on to the next one.
  for (;;) {
    const float len = move.Length();
    const ZVector3 p = ZMentalityTarget::WorldPosition(object);
    float ax = 0.0f, az = 0.0f, aHeight = 0.0f;
    if (Valid_b && !Points_v.empty()) {
      BaseHeight = p.y - rootHeight;
      Points_v.front().GetWorldXZ(ax, az);
      aHeight = Points_v.front().Height;
      Distance = std::sqrt((ax - p.x) * (ax - p.x) + (az - p.z) * (az - p.z));
      Direction = ZVector3(ax - p.x, aHeight - p.y, az - p.z);
      Direction.NormalizeIfLonger(1e-6f);
    } else {
      // Zero counts as reached, so a path with Valid_b cleared drops its first point before it
      // moves.
      Distance = 0.0f;
    }

    if (Distance < ReachDistance) {
      if (Points_v.empty()) return nullptr;
      node = PopFront();
      continue;
    }

    ZVector3 step = move;
    ZVector3 rest;
    const bool overshoot = len > Distance;
    if (overshoot) {
      ZVector3 unitMove = move;
      unitMove.NormalizeIfLonger(0.0f);
      rest = unitMove * (len - Distance);
      step = unitMove * Distance;
    }

    const std::uint32_t before = unit->GetCrowdingCost(p.x, p.y, p.z);

    const float w = std::min(len, Distance);
    // The height changes in proportion to the ground covered: base 0, point height 2, distance 4
    // and a step of 1 give 0.5.
    BaseHeight = BaseHeight + w * (aHeight - BaseHeight) / Distance;

    const ZMatrix4 old = object->GetLocalMatrix();
    ZMatrix4 turn = ZMentalityGameObject::FacingTurn(old, Direction);
    turn.SetTranslation(ZMatrix3::TransformVector(step, turn.GetUpper3x3()));
    ZMatrix4 moved = turn * old;
    moved.m[13] = BaseHeight + rootHeight;
    object->SetLocalMatrix(moved);

    if (overshoot) {
      if (Points_v.empty()) return nullptr;
      node = PopFront();
      move = rest;
      continue;
    }

    bool movingNeighbour = false;
    const std::uint32_t after =
        ZMentalityGameObject::SumCrowdingCost(unit->GetNeighbourCollisions(), &movingNeighbour);
    // Only a pass that does not overshoot gets here. If the crowding cost rose, this pass's move
    // is undone and the unit waits; points dropped earlier in the call stay dropped.
    if (after <= before) return node;
    object->SetLocalMatrix(old);
    unit->Blocked_b = 1;
    unit->SetWaiting(true);
    unit->WaitTime = movingNeighbour ? static_cast<float>(ZRand()) / 32767.0f + 0.5f : 0.2f;
    return nullptr;
  }
}
