// The search for the next free spot of a sector's tree. The walks keep their
// own stacks, so a long chain of placements does not deepen the call stack.
#include "landscape/ZLandscapePlacementNode.h"

#include "core/ZMatrix4.h"
#include "landscape/ZLandscapeRecords.h"
#include "landscape/ZLandscapeSector.h"
#include "platform/WhRandom.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kRandToRadians = 0.00019175322f;
} // namespace

bool ZLandscapePlacementNode::FindSpot(const ZLandscapeSector& sector, float d, ZVector3& position,
                                       ZLandscapePlacementNode*& node) {
  std::vector<ZLandscapePlacementNode*> pending = {this};
  while (!pending.empty()) {
    ZLandscapePlacementNode* n = pending.back();
    pending.pop_back();
    const float start = static_cast<float>(ZRand()) * kRandToRadians;
    const float end = start + FullTurn;
    const ZLandscapePlacementNode& root = *(n->Root_p != nullptr ? n->Root_p : n);
    for (float a = start; a < end; a += AngleStep) {
      ZMatrix4 turn;
      turn.SetRotationAxis(ZVector3(0.0f, 1.0f, 0.0f), a);
      const ZVector3 Q = n->Position + ZMatrix4::TransformPoint(ZVector3(d, 0.0f, 0.0f), turn);
      if (sector.TestPoint(Q) != 0) continue;
      const float distMin = n->Group_p->DistMin;
      if (root.CellSize >= distMin ? root.IsIndexedAtLeast(Q, distMin) : root.IsAtLeast(Q, distMin)) {
        position = Q;
        node = n;
        return true;
      }
    }
    // The children are searched in order, each with its own children first.
    for (auto child = n->Children_v.rbegin(); child != n->Children_v.rend(); ++child) pending.push_back(*child);
  }
  return false;
}

float ZLandscapePlacementNode::MinDistSq(const ZVector3& point) const {
  float best = (Position - point).LengthSqr();
  std::vector<const ZLandscapePlacementNode*> pending(Children_v.begin(), Children_v.end());
  while (!pending.empty()) {
    const ZLandscapePlacementNode* n = pending.back();
    pending.pop_back();
    best = std::min(best, (n->Position - point).LengthSqr());
    pending.insert(pending.end(), n->Children_v.begin(), n->Children_v.end());
  }
  return best;
}

bool ZLandscapePlacementNode::IsAtLeast(const ZVector3& point, float distance) const {
  std::vector<const ZLandscapePlacementNode*> pending = {this};
  while (!pending.empty()) {
    const ZLandscapePlacementNode* n = pending.back();
    pending.pop_back();
    if (!(std::sqrt((n->Position - point).LengthSqr()) >= distance)) return false;
    pending.insert(pending.end(), n->Children_v.begin(), n->Children_v.end());
  }
  return true;
}

void ZLandscapePlacementNode::IndexTree(float cellSize) {
  CellSize = cellSize;
  Cells.clear();
}

void ZLandscapePlacementNode::AddToIndex(const ZVector3& position) {
  if (!(CellSize > 0.0f)) return;
  const long long cx = static_cast<long long>(std::floor(position.x / CellSize));
  const long long cz = static_cast<long long>(std::floor(position.z / CellSize));
  Cells[CellKey(cx, cz)].push_back(position);
}

bool ZLandscapePlacementNode::IsIndexedAtLeast(const ZVector3& point, float distance) const {
  // A node nearer than one cell width lies in the point's cell or one of its eight neighbours.
  const long long cx = static_cast<long long>(std::floor(point.x / CellSize));
  const long long cz = static_cast<long long>(std::floor(point.z / CellSize));
  for (long long x = cx - 1; x <= cx + 1; ++x)
    for (long long z = cz - 1; z <= cz + 1; ++z) {
      const auto cell = Cells.find(CellKey(x, z));
      if (cell == Cells.end()) continue;
      for (const ZVector3& p : cell->second)
        if (!(std::sqrt((p - point).LengthSqr()) >= distance)) return false;
    }
  return true;
}
