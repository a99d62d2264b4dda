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
constexpr double kTurn = 6.283185307179586;
constexpr std::uint64_t kAllAngles = ~std::uint64_t(0);
static_assert(ZLandscapePlacementNode::RingAngles == 64, "one bit per patch angle in a band's word");

// A spot is searched at (d, 0, 0) turned about the vertical axis by the angle: its direction from the node, as
// an angle from the x axis toward z, is the searched angle times this sign.
float AngleSign() {
  static const float sign = [] {
    ZMatrix4 turn;
    turn.SetRotationAxis(ZVector3(0.0f, 1.0f, 0.0f), 1.0f);
    return ZMatrix4::TransformPoint(ZVector3(1.0f, 0.0f, 0.0f), turn).z > 0.0f ? 1.0f : -1.0f;
  }();
  return sign;
}

// The slack left for rounding in the position of a candidate at this distance.
double Slack(double distance) { return 1e-3 + 1e-4 * distance; }
} // namespace

bool ZLandscapePlacementNode::FindSpot(const ZLandscapeSector& sector, float d, ZVector3& position,
                                       ZLandscapePlacementNode*& node) {
  std::vector<ZLandscapePlacementNode*> pending = {this};
  while (!pending.empty()) {
    ZLandscapePlacementNode* n = pending.back();
    pending.pop_back();
    if (n->LiveInSubtree == 0) {
      ZRandSkip(n->SubtreeSize); // one start angle per node of the subtree, none of which has a spot left
      continue;
    }
    const float start = static_cast<float>(ZRand()) * kRandToRadians;
    const float end = start + FullTurn;
    const ZLandscapePlacementNode& root = *(n->Root_p != nullptr ? n->Root_p : n);
    // The patches refused at this distance: when all are, no spot is left around the node at this distance,
    // its draw is made and its children searched.
    const std::uint64_t refused = n->RefusedAngles(root, d);
    if (refused != kAllAngles) {
      const float distMin = n->Group_p->DistMin;
      const bool indexed = root.CellSize >= distMin;
      for (float a = start; a < end; a += AngleStep) {
        if (refused != 0 && (refused >> AngleBin(a) & 1u) != 0) continue;
        ZMatrix4 turn;
        turn.SetRotationAxis(ZVector3(0.0f, 1.0f, 0.0f), a);
        const ZVector3 Q = n->Position + ZMatrix4::TransformPoint(ZVector3(d, 0.0f, 0.0f), turn);
        // Both tests must pass; the distance test, the cheaper, refuses most candidates of a grown tree.
        if (!(indexed ? root.IsIndexedAtLeast(Q, distMin) : root.IsAtLeast(Q, distMin))) continue;
        if (sector.TestPoint(Q) == 0) {
          position = Q;
          node = n;
          return true;
        }
      }
      // Proving patches costs more than a search: it is done at the 4th, 16th, 64th ... failed search.
      if (indexed && root.RingFar > 0.0f && ++n->Failures >= n->NextProof) {
        n->NextProof = n->NextProof < (1u << 28) ? n->NextProof * 4 : n->NextProof;
        const bool live = !n->IsSpent();
        n->Prove(sector, root);
        if (live && n->IsSpent())
          for (ZLandscapePlacementNode* p = n; p != nullptr; p = p->Parent_p) --p->LiveInSubtree;
      }
    }
    // The children are searched in order, each with its own children first.
    for (auto child = n->Children_v.rbegin(); child != n->Children_v.rend(); ++child) pending.push_back(*child);
  }
  return false;
}

void ZLandscapePlacementNode::AddChild(ZLandscapePlacementNode* child) {
  child->Parent_p = this;
  child->Root_p = Root_p != nullptr ? Root_p : this;
  Children_v.push_back(child);
  for (ZLandscapePlacementNode* p = this; p != nullptr; p = p->Parent_p) {
    p->SubtreeSize += child->SubtreeSize;
    p->LiveInSubtree += child->LiveInSubtree;
  }
}

void ZLandscapePlacementNode::SetSearchRing(float nearest, float farthest) {
  const bool usable = nearest > 0.0f && nearest <= farthest && std::isfinite(farthest);
  RingNear = usable ? nearest : 0.0f;
  RingFar = usable ? farthest : 0.0f;
}

bool ZLandscapePlacementNode::IsSpent() const {
  for (const std::uint64_t band : Refused)
    if (band != kAllAngles) return false;
  return true;
}

std::uint64_t ZLandscapePlacementNode::RefusedAngles(const ZLandscapePlacementNode& root, float d) const {
  if (!(d >= root.RingNear && d <= root.RingFar)) return 0;
  const double band = (static_cast<double>(root.RingFar) - root.RingNear) / RingBands;
  const int b = band > 0.0 ? std::clamp(static_cast<int>((d - root.RingNear) / band), 0, RingBands - 1) : 0;
  return Refused[static_cast<size_t>(b)];
}

int ZLandscapePlacementNode::AngleBin(float angle) {
  static const double sign = AngleSign();
  double direction = sign * static_cast<double>(angle);
  direction -= kTurn * std::floor(direction / kTurn);
  return std::min(static_cast<int>(direction * (RingAngles / kTurn)), RingAngles - 1);
}

void ZLandscapePlacementNode::Prove(const ZLandscapeSector& sector, const ZLandscapePlacementNode& root) {
  // The nodes that can cover part of the ring: nearer than its outer radius and the distance kept. They lie
  // within a few cells of this node, the cells being no narrower than the distance kept.
  const float distMin = Group_p->DistMin;
  if (!(root.CellSize >= distMin)) return;
  const float reach = root.RingFar + distMin + static_cast<float>(Slack(root.RingFar + distMin));
  std::vector<ZVector3> near;
  root.VisitNear(Position, reach, [&](const ZVector3& p) {
    if ((p - Position).LengthSqr() < reach * reach) near.push_back(p);
    return true;
  });
  // The sector test never changes and nodes are only added: with no new node near, nothing new is refused.
  if (near.size() == ProvedWith) return;
  ProvedWith = near.size();
  const double band = (static_cast<double>(root.RingFar) - root.RingNear) / RingBands;
  for (int a = 0; a < RingAngles; ++a)
    for (int b = 0; b < RingBands; ++b) {
      const std::uint64_t bit = std::uint64_t(1) << a;
      std::uint64_t& refused = Refused[static_cast<size_t>(b)];
      if ((refused & bit) != 0) continue;
      const double r0 = root.RingNear + band * b, r1 = b + 1 == RingBands ? root.RingFar : r0 + band;
      if (ProveRegion(sector, near, kTurn / RingAngles * a, kTurn / RingAngles * (a + 1), r0, r1, ProofDepth)) refused |= bit;
    }
}

bool ZLandscapePlacementNode::ProveRegion(const ZLandscapeSector& sector, const std::vector<ZVector3>& near, double angle0,
                                          double angle1, double r0, double r1, int depth) const {
  // The disc around the region's middle that holds every candidate of the region, rounding included.
  const double angle = (angle0 + angle1) / 2.0, r = (r0 + r1) / 2.0;
  const ZVector3 centre(Position.x + static_cast<float>(r * std::cos(angle)), Position.y,
                        Position.z + static_cast<float>(r * std::sin(angle)));
  const double slack = Slack(r1);
  const float radius = static_cast<float>((r1 - r0) / 2.0 + slack + (r1 + slack) * ((angle1 - angle0) / 2.0 + 1e-4));
  // Covered: a node nearer than the distance kept to every point of the disc.
  const float distMin = Group_p->DistMin;
  const float reach = distMin - static_cast<float>(Slack(distMin)) - radius;
  bool nodeNearby = false;
  for (const ZVector3& p : near) {
    const float distance = (p - centre).Length();
    if (distance < reach) return true;
    nodeNearby = nodeNearby || distance < distMin + radius;
  }
  if (sector.RefusesDisc(centre, radius)) return true;
  if (depth == 0) return false;
  // Without a node that reaches into the disc only the sector test can refuse its parts; halving a region
  // whose middle passes that test seldom helps.
  if (!nodeNearby && sector.TestPoint(centre) == 0) return false;
  return ProveRegion(sector, near, angle0, angle, r0, r, depth - 1) && ProveRegion(sector, near, angle, angle1, r0, r, depth - 1) &&
         ProveRegion(sector, near, angle0, angle, r, r1, depth - 1) && ProveRegion(sector, near, angle, angle1, r, r1, depth - 1);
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

void ZLandscapePlacementNode::IndexTree(float cellSize, float extent) {
  Cells.clear();
  Outside.clear();
  CellsPerSide = 0;
  CellSize = cellSize > 0.0f && std::isfinite(cellSize) ? cellSize : 0.0f;
  if (CellSize == 0.0f || !(extent > 0.0f) || !std::isfinite(extent)) return;
  // A small distance over a large map would make too many cells: they grow to keep the count.
  CellSize = std::max(CellSize, extent / static_cast<float>(MaxCellsPerSide));
  CellsPerSide = std::min(MaxCellsPerSide, static_cast<int>(std::ceil(extent / CellSize)) + 1);
  Cells.resize(static_cast<size_t>(CellsPerSide) * static_cast<size_t>(CellsPerSide));
}

void ZLandscapePlacementNode::AddToIndex(const ZVector3& position) {
  if (!(CellSize > 0.0f)) return;
  // In double, so that a small cell over a far point cannot overflow before the range check.
  const double x = std::floor(static_cast<double>(position.x) / CellSize);
  const double z = std::floor(static_cast<double>(position.z) / CellSize);
  if (x >= 0.0 && x < CellsPerSide && z >= 0.0 && z < CellsPerSide)
    Cells[static_cast<size_t>(x) + static_cast<size_t>(z) * static_cast<size_t>(CellsPerSide)].push_back(position);
  else
    Outside.push_back(position);
}

template <typename Visit>
void ZLandscapePlacementNode::VisitNear(const ZVector3& point, float reach, Visit&& visit) const {
  for (const ZVector3& p : Outside)
    if (!visit(p)) return;
  if (CellsPerSide == 0) return;
  // The cells that reach into the square of reach around the point, cut to the index.
  const double span = std::ceil(static_cast<double>(reach) / CellSize);
  const double x = std::floor(static_cast<double>(point.x) / CellSize), z = std::floor(static_cast<double>(point.z) / CellSize);
  const double last = CellsPerSide - 1;
  const double x0 = std::max(0.0, x - span), x1 = std::min(last, x + span);
  const double z0 = std::max(0.0, z - span), z1 = std::min(last, z + span);
  if (!(x0 <= x1) || !(z0 <= z1)) return;
  for (int cz = static_cast<int>(z0); cz <= static_cast<int>(z1); ++cz)
    for (int cx = static_cast<int>(x0); cx <= static_cast<int>(x1); ++cx)
      for (const ZVector3& p : Cells[static_cast<size_t>(cx) + static_cast<size_t>(cz) * static_cast<size_t>(CellsPerSide)])
        if (!visit(p)) return;
}

bool ZLandscapePlacementNode::IsIndexedAtLeast(const ZVector3& point, float distance) const {
  if (!std::isfinite(point.x) || !std::isfinite(point.z)) return IsAtLeast(point, distance);
  // A node nearer than one cell width lies in the point's cell or one of its eight neighbours.
  bool atLeast = true;
  VisitNear(point, CellSize, [&](const ZVector3& p) {
    atLeast = std::sqrt((p - point).LengthSqr()) >= distance;
    return atLeast;
  });
  return atLeast;
}
