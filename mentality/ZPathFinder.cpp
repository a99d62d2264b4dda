#include "mentality/ZPathFinder.h"

#include "core/ZAssert.h"
#include "mentality/ZMap.h"
#include "mentality/ZMapNode.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhClock.h"
#include "render/ZDrawHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float BudgetSplit = 0.6f; // share of a continued search's budget spent on the first pass

// Walks of a node stack stop after this many steps, so a stack whose links
// loop (a damaged file) cannot hold the search.
std::int32_t StackLimit(const ZMap* map) { return map != nullptr ? map->Allocator + 1 : 0; }

ZMapNode* LowestOf(ZMapNode* node, std::int32_t limit) {
  for (std::int32_t k = 0; node != nullptr && node->Down_p != nullptr && k < limit; ++k) node = node->Down_p;
  return node;
}

bool IsFinite(const ZVector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

} // namespace

ZPathFinder::ZPathFinder() {
  std::fill(ClassCache, ClassCache + CachedTypes, std::int8_t(-1));
  ResetSearch();
}

ZPathFinder::~ZPathFinder() { ClearSearch(); }

// ---------------------------------------------------------------------------
// Request and state

void ZPathFinder::RefreshRequest(const ZPathFinderParam& param) {
  if (!Request_p) Request_p = std::make_unique<Request>();
  Request_p->Param = param;
  Request_p->Target = param.Point_To != nullptr ? *param.Point_To : ZPathTarget();
  Request_p->TargetHold.Reset(Request_p->Target.GraphObject_p);
  Request_p->Param.Point_To = &Request_p->Target;
  std::fill(ClassCache, ClassCache + CachedTypes, std::int8_t(-1));
}

ZPath* ZPathFinder::GetPath() { return Path.Points_v.empty() ? nullptr : &Path; }

ZVector3 ZPathFinder::GetPointTo() const { return Request_p ? Request_p->Target.Point : ZVector3(); }

ZGraphObjectBase* ZPathFinder::GetTargetObject() const { return Request_p ? Request_p->TargetHold.Get() : nullptr; }

ZMentalityCommandProcessor* ZPathFinder::GetTargetMentality() const {
  ZGraphObjectBase* object = GetTargetObject();
  return object != nullptr ? object->GetMentalityPart() : nullptr;
}

std::int32_t ZPathFinder::GetRequestFlags() const { return Request_p ? Request_p->Param.Flags : 0; }

bool ZPathFinder::CheckFlags(std::int32_t bits) const {
  if (!Request_p) {
    AssertFailed("lpParam", __FILE__, __LINE__, "ZPathFinder::CheckFlags");
    return false;
  }
  return (Request_p->Param.Flags & bits) != 0;
}

void ZPathFinder::ResetSearch() {
  Result = PF_NOT_FOUND;
  StartTime = 0;
  ObjectHeight = 0.0f;
  StepLimit = 0.0f;
  RadiusI = RadiusJ = 0;
  NearMinI = NearMinJ = 1;
  NearMaxI = NearMaxJ = 0;
  StartNode_p = nullptr;
  GoalNode_p = nullptr;
  GoalUnstandable_b = 0;
  ClosestDistance = NoDistance;
}

void ZPathFinder::ClearSearch() {
  NodeCount = 0;
  ByNode.Clear();
  ByCell.Clear();
  Open1.Clear();
  Open2.Clear();
}

std::uint32_t ZPathFinder::CalcDistance(const ZMapNode* from, const ZMapNode* to) const {
  if (from == nullptr) AssertFailed("from", __FILE__, __LINE__, "ZPathFinder::CalcDistance");
  if (to == nullptr) AssertFailed("to", __FILE__, __LINE__, "ZPathFinder::CalcDistance");
  if (from == nullptr || to == nullptr) return NoDistance;
  const std::int64_t di = static_cast<std::int64_t>(from->I) - to->I;
  const std::int64_t dj = static_cast<std::int64_t>(from->J) - to->J;
  return static_cast<std::uint32_t>(di * di + dj * dj);
}

void ZPathFinder::StartTimer() { StartTime = timeGetTime(); }

bool ZPathFinder::IsTimeUp(float budget) const {
  // The difference of the millisecond counts, so neither the counter's wrap
  // nor the precision of a float of seconds since start-up matters.
  const DWORD elapsed = timeGetTime() - StartTime;
  return static_cast<float>(elapsed) * 0.001f >= budget;
}

int ZPathFinder::ClassOf(const ZMapNode* node) {
  const std::int32_t type = node->Surface_p != nullptr ? node->Surface_p->Passability : 0;
  if (type < 0 || type >= CachedTypes) return Request_p->Param.Object->GetPassability(type);
  std::int8_t& cached = ClassCache[type];
  if (cached < 0) {
    const int cls = Request_p->Param.Object->GetPassability(type);
    if (cls < 0 || cls > 127) return cls; // not a small class: asked each time
    cached = static_cast<std::int8_t>(cls);
  }
  return cached;
}

ZPathNode* ZPathFinder::NewPathNode() {
  if (NodeCount == Chunks_v.size() * ChunkSize) Chunks_v.push_back(std::make_unique<ZPathNode[]>(ChunkSize));
  ZPathNode* pn = &NodeAt(NodeCount++);
  *pn = ZPathNode();
  return pn;
}

void ZPathFinder::AddPathNode(ZPathNode* pn) {
  if (pn == nullptr) {
    AssertFailed("pn", __FILE__, __LINE__, "ZPathFinder::AddPathNode");
    return;
  }
  if (pn->node == nullptr) {
    AssertFailed("pn->node", __FILE__, __LINE__, "ZPathFinder::AddPathNode");
    return;
  }
  ByNode.Set(pn->node->Id, pn);
  ByCell.Set(pn->node->I * Request_p->Param.Map->CellsZ + pn->node->J, pn);
}

ZPathNode* ZPathFinder::FindByNode(const ZMapNode* node) const { return node != nullptr ? ByNode.Find(node->Id) : nullptr; }

ZPathNode* ZPathFinder::FindByCell(int i, int j) const { return ByCell.Find(i * Request_p->Param.Map->CellsZ + j); }

void ZPathFinder::SetOpen(ZPathNode* pn) {
  if (pn->State == ZPathNode::State_Open1)
    Open1.Push(pn, pn->node->Id);
  else if (pn->State == ZPathNode::State_Open2)
    Open2.Push(pn, pn->node->Id);
  else
    ++pn->Version;
}

ZPathNode* ZPathFinder::GetBestOpenNode(std::int32_t state) {
  if (state == ZPathNode::State_Open1) return Open1.Top(state);
  if (state == ZPathNode::State_Open2) return Open2.Top(state);
  return nullptr;
}

const ZPathNode* ZPathFinder::ScanBestOpenNode(std::int32_t state) const {
  const ZPathNode* best = nullptr;
  for (std::size_t k = 0; k < NodeCount; ++k) {
    const ZPathNode& pn = NodeAt(k);
    if (pn.node == nullptr || ByNode.Find(pn.node->Id) != &pn) continue;
    if (pn.State != state || pn.F >= ZPathOpenSet::Unreachable) continue;
    if (best == nullptr || pn.F < best->F || (pn.F == best->F && pn.node->Id < best->node->Id)) best = &pn;
  }
  return best;
}

// ---------------------------------------------------------------------------
// The search

std::int32_t ZPathFinder::FindPath(const ZPathFinderParam* param) {
  if (param == nullptr) {
    AssertFailed("param", __FILE__, __LINE__, "ZPathFinder::FindPath");
    return PF_NOT_FOUND;
  }
  bool missing = false;
  if (param->Point_To == nullptr) AssertFailed("lpParam->Point_To", __FILE__, __LINE__, "ZPathFinder::FindPath"), missing = true;
  if (param->Object == nullptr) AssertFailed("lpParam->Object", __FILE__, __LINE__, "ZPathFinder::FindPath"), missing = true;
  if (param->Map == nullptr) AssertFailed("lpParam->Map", __FILE__, __LINE__, "ZPathFinder::FindPath"), missing = true;
  if (missing) return Result = PF_NOT_FOUND;

  RefreshRequest(*param);
  ZPathFinderParam& r = Request_p->Param;
  ZMentalityGameObject* unit = r.Object;
  if (unit->FlyingHeight > 0.0f)
    r.Flags &= ~PFF_HEIGHT_STEP;
  else
    r.Flags &= ~PFF_SMOOTH_HEIGHT;

  if (r.Flags & PFF_RESET_PATH) {
    Path.Clear();
    Path.SetValid();
  }
  const bool fresh = (r.Flags & PFF_RESET_SEARCH) != 0;
  if (fresh) {
    ResetSearch();
    ClearSearch();
  }

  float b1 = r.Budget;
  float b2 = 0.0f;
  if (Result == PF_FOUND || Result == PF_HALF_FOUND || Result == PF_UNATTAINABLE) {
    b2 = b1;
    b1 = 0.0f;
  } else if (!fresh) {
    b1 = BudgetSplit * r.Budget;
    b2 = r.Budget - b1;
  }

  ZMapNode* start = r.StartNode_p != nullptr ? r.StartNode_p : unit->CurrentNode_p;
  if (start == nullptr) return Result = PF_NOT_FOUND;
  StartNode_p = start;
  CalcObjectRadiusAngel(start);

  if (fresh) {
    // A point outside the grid, in an empty cell or not a number has no goal.
    const ZPathTarget& target = Request_p->Target;
    ZMapNode* goal = nullptr;
    if (IsFinite(target.Point)) {
      bool onObject = false;
      goal = r.Map->GetNodeForUnit(target.Point.x, target.Point.y, target.Point.z, target.GraphObject_p, &onObject, unit);
    }
    if (goal == nullptr) return Result = PF_NOT_FOUND;
    ZPathNode probe;
    probe.node = goal;
    probe.Height = goal->Top;
    ZMapNode* standable = AnalizeSurfacePoint(probe, goal);
    GoalUnstandable_b = standable == nullptr ? 1 : 0;
    // The search enters a cell on the node a unit stands on there. When the
    // goal's cell stacks walkable nodes (two surfaces meeting at one height),
    // the goal is that node, else the search floods the map and never meets it.
    GoalNode_p = standable != nullptr ? standable : goal;
  }
  if (GoalNode_p == nullptr) return Result = PF_NOT_FOUND;
  ZMapNode* goal = GoalNode_p;

  if (FindByNode(start) == nullptr) {
    ZPathNode* pn = NewPathNode();
    pn->node = start;
    pn->State = ZPathNode::State_Open1;
    float sx = 0.0f, sz = 0.0f;
    start->GetXZPos(sx, sz);
    const ZVector3 position = unit->GetPosition();
    pn->XOffset = position.x - sx;
    pn->ZOffset = position.z - sz;
    pn->Height = unit->FlyingHeight + start->Top;
    pn->G = 0;
    pn->H = CalcDistance(start, goal);
    pn->Collision = CheckCollision(*pn) * CollisionScale;
    pn->F = pn->H + pn->Collision;
    AddPathNode(pn);
    SetOpen(pn);
  }

  ZPathNode* out = FindByNode(goal);
  if (b1 != 0.0f) {
    StartTimer();
    out = SearchPass(ZPathNode::State_Open1, goal, b1);
  }
  if (Result == PF_FOUND && out != nullptr) GoalUnstandable_b = GetCollisionCost(*out) > 0 ? 1 : 0;

  if (b2 != 0.0f) {
    if (out == nullptr) return Result = PF_NOT_FOUND;
    for (std::size_t k = 0; k < NodeCount; ++k) {
      ZPathNode& pn = NodeAt(k);
      if (pn.State == ZPathNode::State_Open1) continue;
      pn.State = ZPathNode::State_Reset;
      pn.Parent_p = nullptr;
    }
    Open2.Clear();
    ZPathNode* first = FindByNode(start);
    first->State = ZPathNode::State_Open2;
    first->Parent_p = nullptr;
    first->XOffset = first->ZOffset = 0.0f;
    first->Height = unit->FlyingHeight + start->Top;
    first->G = 0;
    first->H = CalcDistance(start, out->node);
    first->Collision = 0;
    first->F = first->H;
    SetOpen(first);
    StartTimer();
    out = SearchPass(ZPathNode::State_Open2, out->node, b2);
  }
  if (out == nullptr) return Result = PF_NOT_FOUND;

  out->Height = (r.Height != 0.0f ? r.Height : unit->FlyingHeight) + out->node->Top;
  StartTimer();
  ConstructPath(out);
  if (out->node != goal && Result == PF_FOUND) Result = PF_HALF_FOUND;
  if (Result == PF_FOUND || Result == PF_HALF_FOUND) {
    const std::uint32_t d = CalcDistance(out->node, goal);
    if (d > ClosestDistance)
      Result = PF_UNATTAINABLE;
    else
      ClosestDistance = d;
  }
  return Result;
}

ZPathNode* ZPathFinder::SearchPass(std::int32_t state, ZMapNode* goal, float budget) {
  Result = PF_NOT_FOUND;
  ZPathNode* cur = GetBestOpenNode(state);
  if (cur == nullptr) return nullptr;
  for (;;) {
    ExpandNode(cur, goal);
    cur->State = ZPathNode::State_Closed;
    if (cur->node == goal) {
      Result = PF_FOUND;
      return cur;
    }
    if (IsMovingAway(cur)) {
      Result = PF_UNATTAINABLE;
      return cur;
    }
    if (IsTimeUp(budget)) {
      Result = PF_TIME_OUT;
      return cur;
    }
    cur = GetBestOpenNode(state);
    if (cur == nullptr) return nullptr;
  }
}

void ZPathFinder::ExpandNode(ZPathNode* cur, ZMapNode* goal) {
  ++Expanded;
  ZMap* map = Request_p->Param.Map;
  const int i = cur->node->I;
  const int j = cur->node->J;
  const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, map->CellsX - 1);
  const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, map->CellsZ - 1);
  for (int ii = i0; ii <= i1; ++ii) {
    for (int jj = j0; jj <= j1; ++jj) {
      if (ii == i && jj == j) continue;
      const int dir = 3 * (ii - i + 1) + (jj - j + 1);
      ZPathNode* m = cur->Links_p[dir];
      if (m == nullptr) m = FindByCell(ii, jj);
      if (m != nullptr) {
        // The second pass takes over every node it meets that is not closed;
        // the first leaves a node as it was found.
        if (cur->State == ZPathNode::State_Open2 && m->State != ZPathNode::State_Closed) {
          if (m->State == ZPathNode::State_Open1) ExpandNode(m, GoalNode_p);
          m->Parent_p = cur;
          m->State = ZPathNode::State_Open2;
          m->G = cur->G + 1;
          m->H = CalcDistance(m->node, goal);
          m->Collision = CheckCollision(*m) * CollisionScale;
          m->F = m->G + m->H + m->Collision;
          SetOpen(m);
        }
      } else {
        ZMapNode* v = map->GetNodeInCell(ii, jj);
        if (v == nullptr) continue;
        // The new search node is its own probe; it is given back when the
        // cell has no place for the unit.
        m = NewPathNode();
        m->node = v;
        m->Height = cur->Height;
        ZMapNode* a = AnalizeSurfacePoint(*m, cur->node);
        if (a == nullptr) {
          --NodeCount;
          continue;
        }
        m->node = a;
        m->Parent_p = cur;
        m->State = cur->State;
        m->G = cur->G + 1;
        m->H = CalcDistance(a, goal);
        m->Collision = CheckCollision(*m) * CollisionScale;
        m->F = m->G + m->H + m->Collision;
        AddPathNode(m);
        SetOpen(m);
      }
      cur->Links_p[dir] = m;
      m->Links_p[8 - dir] = cur;
    }
  }
}

bool ZPathFinder::IsMovingAway(ZPathNode* cur) {
  if (!GoalUnstandable_b) return false;
  const std::uint32_t d = CalcDistance(cur->node, GoalNode_p);
  if (d > ClosestDistance) {
    GoalNode_p = cur->node;
    return true;
  }
  ClosestDistance = d;
  return false;
}

std::uint32_t ZPathFinder::CheckCollision(const ZPathNode& t) {
  bool counts = CheckFlags(PFF_COLLISION);
  if (!counts && CheckFlags(PFF_NEAR_COLLISION) && t.node != nullptr) {
    const int i = t.node->I, j = t.node->J;
    counts = i >= NearMinI && i <= NearMaxI && j >= NearMinJ && j <= NearMaxJ;
  }
  return counts ? GetCollisionCost(t) : 0u;
}

std::uint32_t ZPathFinder::GetCollisionCost(const ZPathNode& t) {
  ZMentalityGameObject* unit = Request_p->Param.Object;
  float x = 0.0f, z = 0.0f;
  if (t.node != nullptr) t.node->GetXZPos(x, z);
  const float y = t.Height + unit->FlyingHeight + ZMentalityGameObject::GetRootHeight(unit->GetGraphObject());
  return unit->GetCrowdingCost(x + t.XOffset, y, z + t.ZOffset);
}

// ---------------------------------------------------------------------------
// Surface tests

void ZPathFinder::CalcObjectRadiusAngel(ZMapNode* from) {
  ZMap* map = Request_p->Param.Map;
  ZMentalityGameObject* unit = Request_p->Param.Object;
  float radius = 0.0f;
  ObjectHeight = 0.0f;
  if (ZGraphObjectBase* object = unit->GetGraphObject()) {
    const ZCylinder3 cylinder = object->GetUprightCylinder();
    radius = cylinder.Radius;
    ObjectHeight = cylinder.Height;
  }
  const float cell = map->CellSize;
  const float cells = cell > 0.0f ? (radius + 0.5f) / cell : 0.0f;
  // A huge or broken cylinder must not turn the footprint into a scan of the world.
  RadiusI = RadiusJ = std::isfinite(cells) ? static_cast<std::int32_t>(std::min(cells, 64.0f)) : 0;
  StepLimit = std::tan(unit->MaxSlope) * cell;
  NearMinI = NearMinJ = 1;
  NearMaxI = NearMaxJ = 0;
  if (from == nullptr) {
    AssertFailed("nodeFrom", __FILE__, __LINE__, "ZPathFinder::CalcObjectRadiusAngel");
    return;
  }
  if (CheckFlags(PFF_NEAR_COLLISION)) {
    const int reach = 7 * RadiusI;
    NearMinI = from->I - reach;
    NearMaxI = from->I + reach;
    NearMinJ = from->J - reach;
    NearMaxJ = from->J + reach;
  }
}

ZMapNode* ZPathFinder::FindStandableNode(ZMapNode* n, ZMapNode*, const float* hIn, float* hOut, float* floor,
                                         float* ceiling, float dist) {
  if (n == nullptr) return nullptr;
  *floor = ZPathNode::NoFloor;
  *ceiling = ZPathNode::NoCeiling;
  const std::int32_t limit = StackLimit(Request_p->Param.Map);
  ZMapNode* candidate = nullptr;
  ZMapNode* p = LowestOf(n, limit);
  for (std::int32_t k = 0; p != nullptr && k < limit; ++k, p = p->Up_p) {
    const int cls = ClassOf(p);
    if (cls == ZMapUnit::Class_Walkable) {
      candidate = p;
    } else if (cls == ZMapUnit::Class_Blocked) {
      if (candidate != nullptr && candidate->Top < p->Bottom) { // headroom over the candidate
        *floor = p->Top;
        *ceiling = p->Bottom;
      } else {
        candidate = nullptr;
      }
    }
  }
  if (candidate == nullptr) return nullptr;
  *hOut = Request_p->Param.Object->FlyingHeight + candidate->Top;
  if (hIn != nullptr && CheckFlags(PFF_HEIGHT_STEP) && std::fabs(*hOut - *hIn) / dist > StepLimit) return nullptr;
  return candidate;
}

ZMapNode* ZPathFinder::AnalizeSurfacePoint(ZPathNode& t, ZMapNode* from) {
  if (t.node == nullptr) {
    AssertFailed("init.node", __FILE__, __LINE__, "ZPathFinder::AnalizeSurfacePoint");
    return nullptr;
  }
  if (!Request_p) {
    AssertFailed("lpParam", __FILE__, __LINE__, "ZPathFinder::AnalizeSurfacePoint");
    return nullptr;
  }
  ZMapNode* p = FindStandableNode(t.node, from, nullptr, &t.Height, &t.Floor, &t.Ceiling, 1.0f);
  if (p == nullptr) return nullptr;
  float d = t.Ceiling;
  if (CheckFlags(PFF_FOOTPRINT)) {
    ZMap* map = Request_p->Param.Map;
    const int i = t.node->I, j = t.node->J;
    for (int jj = j - RadiusJ; jj <= j + RadiusJ; ++jj) {
      for (int ii = i - RadiusI; ii <= i + RadiusI; ++ii) {
        if (ii == i && jj == j) continue;
        if (!map->IsInsideGrid(ii, jj)) return nullptr;
        if (FindByCell(ii, jj) != nullptr) continue;
        ZMapNode* cn = map->GetNodeInCell(ii, jj);
        if (cn == nullptr) return nullptr;
        float h = 0.0f, floor = 0.0f, ceiling = 0.0f;
        const float dist = static_cast<float>(std::max(std::abs(ii - i), std::abs(jj - j)));
        if (FindStandableNode(cn, t.node, &t.Height, &h, &floor, &ceiling, dist) == nullptr) return nullptr;
        if (ceiling < d) d = ceiling;
      }
    }
  }
  if (t.Height < d && d < t.Height + ObjectHeight) return nullptr; // no room under the surface above
  return p;
}

ZMapNode* ZPathFinder::AnalizePosition(const ZPathFinderParam* param, ZMapNode* node, float* height, bool collision) {
  if (param == nullptr) {
    AssertFailed("param", __FILE__, __LINE__, "ZPathFinder::AnalizePosition");
    return nullptr;
  }
  if (param->Object == nullptr) AssertFailed("param->Object", __FILE__, __LINE__, "ZPathFinder::AnalizePosition");
  if (param->Map == nullptr) AssertFailed("param->Map", __FILE__, __LINE__, "ZPathFinder::AnalizePosition");
  if (param->Object == nullptr || param->Map == nullptr || height == nullptr) return nullptr;
  if (node == nullptr) return nullptr;
  std::unique_ptr<Request> kept = std::move(Request_p);
  RefreshRequest(*param);
  ZPathFinderParam& r = Request_p->Param;
  r.Flags = r.Object->FlyingHeight > 0.0f ? (PFF_FOOTPRINT | PFF_COLLISION) : (PFF_FOOTPRINT | PFF_HEIGHT_STEP | PFF_COLLISION);
  if (!collision) r.Flags &= ~PFF_COLLISION;
  CalcObjectRadiusAngel(node);
  ZPathNode probe;
  probe.node = node;
  probe.Height = *height;
  ZMapNode* found = AnalizeSurfacePoint(probe, node);
  if (found != nullptr && CheckCollision(probe) > 0) found = nullptr;
  *height = probe.Height;
  Request_p = std::move(kept);
  std::fill(ClassCache, ClassCache + CachedTypes, std::int8_t(-1)); // the classes of another request's unit
  return found;
}

// ---------------------------------------------------------------------------
// Results

void ZPathFinder::ConstructPath(ZPathNode* out) {
  if (out == nullptr) {
    AssertFailed("path_node", __FILE__, __LINE__, "ZPathFinder::ConstructPath");
    return;
  }
  // The parent chain, at most one entry more than there are search nodes (a
  // loop of parents stops there), goes before the points already held.
  std::size_t length = 0;
  for (ZPathNode* pn = out; pn != nullptr && length <= NodeCount; pn = pn->Parent_p) ++length;
  std::vector<ZPathPoint>& points = Path.Points_v;
  points.insert(points.begin(), length, ZPathPoint());
  std::size_t k = length;
  for (ZPathNode* pn = out; k > 0; pn = pn->Parent_p) {
    ZPathPoint& point = points[--k];
    point.XOffset = pn->XOffset;
    point.Height = pn->Height;
    point.ZOffset = pn->ZOffset;
    point.Collision = static_cast<float>(pn->Collision);
    point.Steps = static_cast<float>(pn->G);
    point.Node_p = pn->node;
  }

  if (!CheckFlags(PFF_SMOOTH_HEIGHT) || points.empty()) return;
  // Flyers: rise over what lies ahead and behind, blend the two sweeps along
  // the path and average three neighbours.
  const std::size_t n = points.size();
  const float bodyHeight = ObjectHeight;
  const float flying = Request_p->Param.Object->FlyingHeight;
  const float t0 = points.front().Node_p->Top;
  const float tl = points.back().Node_p->Top;
  std::vector<float> forward(n), backward(n), blend(n);
  forward[0] = points[0].Height;
  for (std::size_t k = 1; k < n; ++k) {
    const float top = points[k].Node_p->Top;
    forward[k] = forward[k - 1] > points[k].Height
                     ? forward[k - 1]
                     : top + bodyHeight + (flying - bodyHeight) / (1.0f + (top - t0) * (top - t0));
  }
  backward[n - 1] = points[n - 1].Height;
  for (std::size_t k = n - 1; k-- > 0;) {
    const float top = points[k].Node_p->Top;
    backward[k] = backward[k + 1] > points[k].Height
                      ? backward[k + 1]
                      : top + bodyHeight + (flying - bodyHeight) / (1.0f + (top - tl) * (top - tl));
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const float share = static_cast<float>(k) / static_cast<float>(n);
    blend[k] = (1.0f - share) * forward[k] + share * backward[k];
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const float a1 = k >= 1 ? blend[k - 1] : blend[0];
    const float a2 = k >= 2 ? blend[k - 2] : blend[0];
    points[k].Height = (blend[k] + a1 + a2) * 0.33333334f;
  }
}

ZVector3 ZPathFinder::FindFreePoint(const ZPathFinderParam* param) {
  const ZVector3 none(-10000.0f, -10000.0f, -10000.0f);
  if (param == nullptr || param->Object == nullptr || param->Map == nullptr) return none;
  RefreshRequest(*param);
  ResetSearch();
  ClearSearch();
  ZPathFinderParam& r = Request_p->Param;
  ZMentalityGameObject* unit = r.Object;
  ZMapNode* start = r.StartNode_p != nullptr ? r.StartNode_p : unit->CurrentNode_p;
  if (start == nullptr) return none;
  ZVector3 answer;
  start->GetXZPos(answer.x, answer.z);
  answer.y = unit->FlyingHeight;

  ZMapNode* goal = nullptr;
  const ZPathTarget& target = Request_p->Target;
  if (IsFinite(target.Point)) {
    bool onObject = false;
    goal = r.Map->GetNodeForUnit(target.Point.x, target.Point.y, target.Point.z, target.GraphObject_p, &onObject, unit);
  }
  if (goal == nullptr) goal = start;
  StartNode_p = start;
  GoalNode_p = goal;
  CalcObjectRadiusAngel(start);

  ZPathNode* first = NewPathNode();
  first->node = start;
  first->State = ZPathNode::State_Open1;
  first->Height = unit->FlyingHeight + start->Top;
  first->H = CalcDistance(start, goal);
  first->Collision = CheckCollision(*first) * CollisionScale;
  first->F = first->H + first->Collision;
  AddPathNode(first);
  SetOpen(first);

  // From here h measures the way back to the unit.
  ZMapNode* towards = unit->CurrentNode_p != nullptr ? unit->CurrentNode_p : start;
  for (ZPathNode* cur = GetBestOpenNode(ZPathNode::State_Open1); cur != nullptr;
       cur = GetBestOpenNode(ZPathNode::State_Open1)) {
    if (cur->Collision == 0) {
      float x = 0.0f, z = 0.0f;
      cur->node->GetXZPos(x, z);
      answer = ZVector3(x + cur->XOffset, 0.0f, z + cur->ZOffset);
      break;
    }
    ExpandNode(cur, towards);
    cur->State = ZPathNode::State_Closed;
  }
  return answer;
}

void ZPathFinder::DrawDebug() {
  std::vector<const ZPathNode*> nodes;
  nodes.reserve(NodeCount);
  for (std::size_t k = 0; k < NodeCount; ++k) {
    const ZPathNode& pn = NodeAt(k);
    if (pn.node != nullptr && ByNode.Find(pn.node->Id) == &pn) nodes.push_back(&pn);
  }
  std::sort(nodes.begin(), nodes.end(), [](const ZPathNode* a, const ZPathNode* b) { return a->node->Id < b->node->Id; });
  for (const ZPathNode* pn : nodes) {
    float width = 1.0f;
    std::uint32_t colour = 0;
    switch (pn->State) {
    case ZPathNode::State_Open1: width = 3.0f, colour = 0xFFFFFFFFu; break;
    case ZPathNode::State_Closed: colour = 0xFF8EBAD8u; break;
    case ZPathNode::State_Reset: colour = 0xFFFF0000u; break;
    default: continue;
    }
    float x = 0.0f, z = 0.0f;
    pn->node->GetXZPos(x, z);
    DrawLine(ZVector3(x, pn->node->Top, z), ZVector3(x, pn->node->Top + 1.0f, z), width, colour);
  }
}
