#include "mentality/ZPathFinder.h"

#include "core/ZAssert.h"
#include "mentality/ZMap.h"
#include "mentality/ZMapNode.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhClock.h"
#include "render/ZDrawHelpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The cell steps of the eight directions and the node's own, by direction
// 3 x (di + 1) + (dj + 1).
constexpr int StepI[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
constexpr int StepJ[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};

constexpr float BudgetSplit = 0.6f; // share of a continued search's budget spent on the first pass

// Walks of a node stack stop after this many steps, so a stack whose links
// loop (a damaged file) cannot hold the search.
std::int32_t StackLimit(const ZMap* map) { return map != nullptr ? map->Allocator + 1 : 0; }

ZMapNode* LowestOf(ZMapNode* node, std::int32_t limit) {
  for (std::int32_t k = 0; node != nullptr && node->Down_p != nullptr && k < limit; ++k) node = node->Down_p;
  return node;
}

bool IsFinite(const ZVector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

std::atomic<std::uint64_t> NextSerial{1};

} // namespace

struct ZPathFinder::Space {
  std::uint64_t Owner = 0; // the finder whose search is loaded, 0 none
  const ZMap* Map = nullptr;
  int CellsX = 0, CellsZ = 0;
  ZPathNodeIndex ByCell; // cell to the cell's latest search node
  ZPathOpenSet Open1;    // state 1
  ZPathOpenSet Open2;    // state 2
};

ZPathFinder::Space& ZPathFinder::ThreadSpace() {
  thread_local Space space;
  return space;
}

ZPathFinder::ZPathFinder() : Serial(NextSerial.fetch_add(1)) {
  std::fill(ClassCache, ClassCache + CachedTypes, std::int8_t(-1));
  ResetSearch();
}

ZPathFinder::~ZPathFinder() {
  Space& space = ThreadSpace();
  if (Space_p == &space && space.Owner == Serial) space.Owner = 0;
}

ZPathFinder::Space& ZPathFinder::Acquire() {
  Space& space = ThreadSpace();
  const ZMap* map = Request_p ? Request_p->Param.Map : nullptr;
  const int cellsX = map != nullptr ? map->CellsX : 0, cellsZ = map != nullptr ? map->CellsZ : 0;
  if (Space_p == &space && space.Owner == Serial && space.Map == map && space.CellsX == cellsX && space.CellsZ == cellsZ)
    return space;
  // Load this finder's search: the cells in the order the nodes were made (the
  // latest of a cell wins, as it did), the open sets from the nodes' states.
  space.Owner = Serial;
  space.Map = map;
  space.CellsX = cellsX;
  space.CellsZ = cellsZ;
  Space_p = &space;
  space.ByCell.Reset(cellsX, cellsZ);
  space.Open1.Clear();
  space.Open2.Clear();
  for (std::size_t k = 0; k < NodeCount; ++k) {
    const ZPathNode& pn = NodeAt(k);
    if (pn.node == nullptr) continue;
    space.ByCell.Set(pn.node->I, pn.node->J, static_cast<std::uint32_t>(k));
    if (pn.State == ZPathNode::State_Open1) space.Open1.Add(pn, pn.node->Id);
    if (pn.State == ZPathNode::State_Open2) space.Open2.Add(pn, pn.node->Id);
  }
  return space;
}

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
  return object != nullptr ? ZMentalityCommandProcessor::Of(object->GetMentalityPart()) : nullptr;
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
  Displaced_v.clear();
  Links_v.clear();
  LinksKept_b = false;
  Space& space = ThreadSpace();
  if (Space_p == &space && space.Owner == Serial) space.Owner = 0; // loaded afresh, empty, when next needed
}

void ZPathFinder::ForgetNodesMap() {
  Path.Clear();
  Path.SetValid();
  ClearSearch();
  ResetSearch();
  if (Request_p) {
    Request_p->Param.Map = nullptr;
    Request_p->Param.StartNode_p = nullptr;
  }
  Map_p = nullptr;
  MapCells_p = nullptr;
  MapCellCount = 0;
  MapNodes_p = nullptr;
  MapNodeCount = 0;
  MapCellsX = MapCellsZ = 0;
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
  if (type < 0 || type >= CachedTypes) return Unit_p->GetPassability(type);
  std::int8_t& cached = ClassCache[type];
  if (cached < 0) {
    const int cls = Unit_p->GetPassability(type);
    if (cls < 0 || cls > 127) return cls; // not a small class: asked each time
    cached = static_cast<std::int8_t>(cls);
  }
  return cached;
}

ZPathNode* ZPathFinder::NewPathNode() {
  if (NodeCount == Chunks_v.size() * ChunkSize) Chunks_v.push_back(std::make_unique<ZPathNode[]>(ChunkSize));
  const std::uint32_t index = static_cast<std::uint32_t>(NodeCount);
  ZPathNode* pn = &NodeAt(NodeCount++);
  *pn = ZPathNode();
  pn->Index = index;
  if (LinksKept_b) {
    if (Links_v.size() < NodeCount) Links_v.resize(NodeCount);
    Links_v[index].fill(ZPathNode::None);
  }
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
  Space_p->ByCell.Set(pn->node->I, pn->node->J, pn->Index);
}

std::size_t ZPathFinder::CellKey(int i, int j) const {
  const ZMap* map = Request_p->Param.Map;
  if (!map->IsInsideGrid(i, j)) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(map->CellsZ) + static_cast<std::size_t>(j);
}

// Every search node belongs to one nodes-map node; the cell index finds it
// unless a newer node took its cell over.
ZPathNode* ZPathFinder::FindByNode(const ZMapNode* node) const {
  if (node == nullptr || NodeCount == 0) return nullptr;
  ZPathNode* pn = FindByCell(node->I, node->J);
  if (pn != nullptr && pn->node->Id == node->Id) return pn;
  for (std::uint32_t k : Displaced_v)
    if (NodeAt(k).node->Id == node->Id) return &NodeAt(k);
  return nullptr;
}

ZPathNode* ZPathFinder::FindByCell(int i, int j) const {
  if (NodeCount == 0) return nullptr; // the space may hold another finder's search
  const std::uint32_t k = Space_p->ByCell.Find(i, j);
  return k != ZPathNode::None ? &NodeAt(k) : nullptr;
}

void ZPathFinder::Link(ZPathNode* cur, int dir, ZPathNode* m) {
  cur->Linked = static_cast<std::uint16_t>(cur->Linked | (1u << dir));
  m->Linked = static_cast<std::uint16_t>(m->Linked | (1u << (8 - dir)));
  if (LinksKept_b) {
    Links_v[cur->Index][static_cast<std::size_t>(dir)] = m->Index;
    Links_v[m->Index][static_cast<std::size_t>(8 - dir)] = cur->Index;
  }
}

void ZPathFinder::Displace(ZPathNode* old) {
  if (!LinksKept_b) {
    // Until now every meeting was with the cell's only node: write them down
    // before the cell gets a second one.
    LinksKept_b = true;
    Links_v.resize(NodeCount);
    for (std::size_t k = 0; k < NodeCount; ++k) {
      const ZPathNode& pn = NodeAt(k);
      std::array<std::uint32_t, 9>& links = Links_v[k];
      links.fill(ZPathNode::None);
      if (pn.node == nullptr) continue;
      for (int dir = 0; dir < 9; ++dir) {
        if ((pn.Linked & (1u << dir)) == 0) continue;
        const ZPathNode* m = FindByCell(pn.node->I + dir / 3 - 1, pn.node->J + dir % 3 - 1);
        if (m != nullptr) links[static_cast<std::size_t>(dir)] = m->Index;
      }
    }
  }
  Displaced_v.push_back(old->Index);
}

void ZPathFinder::SetOpen(ZPathNode* pn) {
  if (pn->State == ZPathNode::State_Open1)
    Space_p->Open1.Push(*pn, pn->node->Id);
  else if (pn->State == ZPathNode::State_Open2)
    Space_p->Open2.Push(*pn, pn->node->Id);
  else
    ++pn->Version;
}

ZPathNode* ZPathFinder::GetBestOpenNode(std::int32_t state) {
  if (state != ZPathNode::State_Open1 && state != ZPathNode::State_Open2) return nullptr;
  Space& space = *Space_p;
  const auto at = [this](std::uint32_t k) -> const ZPathNode& { return NodeAt(k); };
  const std::uint32_t k = state == ZPathNode::State_Open1 ? space.Open1.Top(state, at) : space.Open2.Top(state, at);
  return k != ZPathNode::None ? &NodeAt(k) : nullptr;
}

const ZPathNode* ZPathFinder::ScanBestOpenNode(std::int32_t state) const {
  const ZPathNode* best = nullptr;
  for (std::size_t k = 0; k < NodeCount; ++k) {
    const ZPathNode& pn = NodeAt(k);
    if (pn.node == nullptr) continue;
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
  Acquire();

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
    if (ZPathNode* old = FindByCell(start->I, start->J)) Displace(old);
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
      pn.Parent = ZPathNode::None;
    }
    Space_p->Open2.Clear();
    // A map whose nodes name other cells than their own (the reader keeps
    // them) can leave the start's node unfiled, outside the grid or taken over
    // by a newer node in its cell: there is no way back to the unit then.
    ZPathNode* first = FindByNode(start);
    if (first == nullptr) return Result = PF_NOT_FOUND;
    first->State = ZPathNode::State_Open2;
    first->Parent = ZPathNode::None;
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

ZMapNode* ZPathFinder::CellNode(std::size_t key) const {
  if (key >= MapCellCount) return nullptr;
  const std::int32_t id = MapCells_p[key];
  return id >= 0 && id < MapNodeCount ? MapNodes_p + id : nullptr;
}

ZMapNode* ZPathFinder::StandableIn(ZMapNode* node, float& height, float& floor, float& ceiling) {
  floor = ZPathNode::NoFloor;
  ceiling = ZPathNode::NoCeiling;
  const std::int32_t limit = StackSteps;
  ZMapNode* candidate = nullptr;
  ZMapNode* p = LowestOf(node, limit);
  for (std::int32_t k = 0; p != nullptr && k < limit; ++k, p = p->Up_p) {
    const int cls = ClassOf(p);
    if (cls == ZMapUnit::Class_Walkable) {
      candidate = p;
    } else if (cls == ZMapUnit::Class_Blocked) {
      if (candidate != nullptr && candidate->Top < p->Bottom) { // headroom over the candidate
        floor = p->Top;
        ceiling = p->Bottom;
      } else {
        candidate = nullptr;
      }
    }
  }
  if (candidate == nullptr) return nullptr;
  height = FlyingHeight + candidate->Top;
  return candidate;
}

void ZPathFinder::ExpandNode(ZPathNode* cur, ZMapNode* goal) {
  if (cur->State == ZPathNode::State_Open1 && !LinksKept_b)
    ExpandInFirstPass(cur, goal);
  else
    ExpandInAnyPass(cur, goal);
}

// The first pass leaves every node it meets as it was found and meets the cells
// only through the cell index, so the eight neighbours are looked up first:
// the map nodes of the cells without a search node are fetched together, and
// each neighbour is then met in the same order as ExpandInAnyPass meets it.
// A neighbour is a fixed step from the node's cell in the map's cell array,
// its index slot a row part plus a column part, and only the cells of the
// grid's border lose the directions that leave it.
void ZPathFinder::ExpandInFirstPass(ZPathNode* cur, ZMapNode* goal) {
  ZPathNodeIndex& byCell = Space_p->ByCell;
  const int i = cur->node->I;
  const int j = cur->node->J;
  const std::size_t stride = static_cast<std::size_t>(MapCellsZ);
  if (!byCell.Covers(MapCellsX, MapCellsZ) || MapCellCount != static_cast<std::size_t>(MapCellsX) * stride || i < 0 ||
      j < 0 || i >= MapCellsX || j >= MapCellsZ) {
    ExpandInAnyPass(cur, goal); // the index or the map's cells do not cover the grid: every lookup checked
    return;
  }
  ++Expanded;
  const std::size_t key = static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j);
  // Bit 3 x (di + 1) + (dj + 1) for each neighbour in the grid, the steps from
  // the node's cell number to theirs, and their slots in the index.
  std::uint32_t valid = 0x1EFu;
  if (i == 0) valid &= ~0x007u;
  if (i == MapCellsX - 1) valid &= ~0x1C0u;
  if (j == 0) valid &= ~0x049u;
  if (j == MapCellsZ - 1) valid &= ~0x124u;
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(stride);
  const std::ptrdiff_t step[9] = {-row - 1, -row, -row + 1, -1, 0, 1, row - 1, row, row + 1};
  // Rows and columns outside the grid give slots never read.
  const std::size_t rows[3] = {byCell.RowOf(i - 1), byCell.RowOf(i), byCell.RowOf(i + 1)};
  const std::size_t columns[3] = {ZPathNodeIndex::ColumnOf(j - 1), ZPathNodeIndex::ColumnOf(j), ZPathNodeIndex::ColumnOf(j + 1)};
  std::uint32_t found[9] = {};
  ZMapNode* cell[9] = {};
  // Both loops are unrolled: each direction's steps become constants.
#pragma GCC unroll 9
  for (int dir = 0; dir < 9; ++dir) {
    if ((valid & (1u << dir)) == 0) continue;
    const std::size_t k = key + static_cast<std::size_t>(step[dir]);
    found[dir] = byCell.FindAt(rows[dir / 3] + columns[dir % 3]);
    if (found[dir] != ZPathNode::None) continue;
    const std::int32_t id = MapCells_p[k];
    if (id < 0 || id >= MapNodeCount) continue;
    cell[dir] = MapNodes_p + id;
    __builtin_prefetch(cell[dir]);
  }
  // Room for eight new nodes, in the pool and in the open set, made once.
  while (NodeCount + 8 > Chunks_v.size() * ChunkSize) Chunks_v.push_back(std::make_unique<ZPathNode[]>(ChunkSize));
  ZPathOpenSet& open = Space_p->Open1;
  open.Reserve(8);
  const bool plainSurface = !Footprint_b || (RadiusI <= 0 && RadiusJ <= 0);
  const bool collision = CollisionAll_b || CollisionNear_b;
  std::uint32_t linked = 0; // cur's meetings, written once at the end
  bool moved = false;       // a node went to another cell than its own: look the cells up again
#pragma GCC unroll 9
  for (int dir = 0; dir < 9; ++dir) {
    if ((valid & (1u << dir)) == 0) continue;
    const int ii = i + StepI[dir], jj = j + StepJ[dir];
    const std::uint32_t k = moved ? byCell.Find(ii, jj) : found[dir];
    const std::uint16_t back = static_cast<std::uint16_t>(1u << (8 - dir)); // the meeting seen from the neighbour
    if (k != ZPathNode::None) {
      ZPathNode& m = NodeAt(k);
      m.Linked = static_cast<std::uint16_t>(m.Linked | back);
      linked |= 1u << dir;
      continue;
    }
    ZMapNode* v = cell[dir];
    if (v == nullptr) continue;
    float height = cur->Height;
    ZMapNode* a = nullptr;
    if (plainSurface) {
      float floor = 0.0f, ceiling = 0.0f;
      a = StandableIn(v, height, floor, ceiling);
      if (a != nullptr && height < ceiling && ceiling < height + ObjectHeight) a = nullptr; // no room under the surface above
    } else {
      a = SurfaceAt(v, cur->node, height);
    }
    if (a == nullptr) continue;
    const std::uint32_t index = static_cast<std::uint32_t>(NodeCount++);
    ZPathNode& m = NodeAt(index);
    const std::uint32_t h = CalcDistance(a, goal);
    const std::uint32_t g = cur->G + 1;
    m = ZPathNode{.node = a, .Index = index, .Parent = cur->Index, .G = g, .H = h, .F = g + h, .Height = height,
                  .State = ZPathNode::State_Open1, .Linked = back};
    if (collision) {
      m.Collision = CheckCollision(m) * CollisionScale;
      m.F += m.Collision;
    }
    byCell.Set(a->I, a->J, index);
    moved |= a->I != ii || a->J != jj;
    open.PushReserved(m, a->Id);
    linked |= 1u << dir;
  }
  cur->Linked = static_cast<std::uint16_t>(cur->Linked | linked);
}

void ZPathFinder::ExpandInAnyPass(ZPathNode* cur, ZMapNode* goal) {
  ++Expanded;
  const int i = cur->node->I;
  const int j = cur->node->J;
  const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, MapCellsX - 1);
  const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, MapCellsZ - 1);
  const ZPathNodeIndex& byCell = Space_p->ByCell;
  // The neighbours' map nodes are asked for first, so that their reads
  // overlap instead of waiting one after another.
  for (int ii = i0; ii <= i1; ++ii) {
    const std::size_t row = static_cast<std::size_t>(ii) * static_cast<std::size_t>(MapCellsZ);
    for (int jj = j0; jj <= j1; ++jj) {
      const std::size_t key = row + static_cast<std::size_t>(jj);
      if (key < MapCellCount) {
        const std::int32_t id = MapCells_p[key];
        if (id >= 0 && id < MapNodeCount) __builtin_prefetch(MapNodes_p + id);
      }
    }
  }
  for (int ii = i0; ii <= i1; ++ii) {
    const std::size_t row = static_cast<std::size_t>(ii) * static_cast<std::size_t>(MapCellsZ);
    for (int jj = j0; jj <= j1; ++jj) {
      if (ii == i && jj == j) continue;
      const int dir = 3 * (ii - i + 1) + (jj - j + 1);
      const std::size_t key = row + static_cast<std::size_t>(jj);
      ZPathNode* m = nullptr;
      if (LinksKept_b) {
        const std::uint32_t k = Links_v[cur->Index][static_cast<std::size_t>(dir)];
        if (k != ZPathNode::None) m = &NodeAt(k);
      }
      if (m == nullptr) {
        const std::uint32_t k = byCell.Find(ii, jj);
        if (k != ZPathNode::None) m = &NodeAt(k);
      }
      if (m != nullptr) {
        // The second pass takes over every node it meets that is not closed;
        // the first leaves a node as it was found.
        if (cur->State == ZPathNode::State_Open2 && m->State != ZPathNode::State_Closed) {
          if (m->State == ZPathNode::State_Open1) ExpandNode(m, GoalNode_p);
          m->Parent = cur->Index;
          m->State = ZPathNode::State_Open2;
          m->G = cur->G + 1;
          m->H = CalcDistance(m->node, goal);
          m->Collision = CheckCollision(*m) * CollisionScale;
          m->F = m->G + m->H + m->Collision;
          SetOpen(m);
        }
      } else {
        ZMapNode* v = CellNode(key);
        if (v == nullptr) continue;
        float height = cur->Height;
        ZMapNode* a = SurfaceAt(v, cur->node, height);
        if (a == nullptr) continue;
        m = NewPathNode();
        m->node = a;
        m->Height = height;
        m->Parent = cur->Index;
        m->State = cur->State;
        m->G = cur->G + 1;
        m->H = CalcDistance(a, goal);
        m->Collision = CollisionAll_b || CollisionNear_b ? CheckCollision(*m) * CollisionScale : 0u;
        m->F = m->G + m->H + m->Collision;
        Space_p->ByCell.Set(a->I, a->J, m->Index);
        SetOpen(m);
      }
      Link(cur, dir, m);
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
  bool counts = CollisionAll_b;
  if (!counts && CollisionNear_b && t.node != nullptr) {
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
  Unit_p = unit;
  Map_p = map;
  MapCellsX = map->CellsX;
  MapCellsZ = map->CellsZ;
  MapCells_p = map->Cells_p.data();
  MapCellCount = map->CellsX > 0 && map->CellsZ > 0
                     ? std::min(map->Cells_p.size(), static_cast<std::size_t>(map->CellsX) * static_cast<std::size_t>(map->CellsZ))
                     : 0;
  ZMap* root = map->GetRootMap();
  MapNodes_p = root->Nodes_p.data();
  MapNodeCount = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(std::max(root->Allocator, 0)), root->Nodes_p.size()));
  StackSteps = StackLimit(map);
  FlyingHeight = unit->FlyingHeight;
  const std::int32_t flags = Request_p->Param.Flags;
  Footprint_b = (flags & PFF_FOOTPRINT) != 0;
  HeightStep_b = (flags & PFF_HEIGHT_STEP) != 0;
  CollisionAll_b = (flags & PFF_COLLISION) != 0;
  CollisionNear_b = (flags & PFF_NEAR_COLLISION) != 0;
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
  ZMapNode* candidate = StandableIn(n, *hOut, *floor, *ceiling);
  if (candidate == nullptr) return nullptr;
  if (hIn != nullptr && HeightStep_b && std::fabs(*hOut - *hIn) / dist > StepLimit) return nullptr;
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
  return SurfaceAt(t.node, from, t.Height);
}

ZMapNode* ZPathFinder::SurfaceAt(ZMapNode* node, ZMapNode* from, float& height) {
  float floor = 0.0f, d = 0.0f;
  ZMapNode* p = FindStandableNode(node, from, nullptr, &height, &floor, &d, 1.0f);
  if (p == nullptr) return nullptr;
  if (Footprint_b && (RadiusI > 0 || RadiusJ > 0)) {
    ZMap* map = Map_p;
    const int i = node->I, j = node->J;
    for (int jj = j - RadiusJ; jj <= j + RadiusJ; ++jj) {
      for (int ii = i - RadiusI; ii <= i + RadiusI; ++ii) {
        if (ii == i && jj == j) continue;
        if (!map->IsInsideGrid(ii, jj)) return nullptr;
        if (FindByCell(ii, jj) != nullptr) continue;
        ZMapNode* cn = CellNode(CellKey(ii, jj));
        if (cn == nullptr) return nullptr;
        float h = 0.0f, floor = 0.0f, ceiling = 0.0f;
        const float dist = static_cast<float>(std::max(std::abs(ii - i), std::abs(jj - j)));
        if (FindStandableNode(cn, node, &height, &h, &floor, &ceiling, dist) == nullptr) return nullptr;
        if (ceiling < d) d = ceiling;
      }
    }
  }
  if (height < d && d < height + ObjectHeight) return nullptr; // no room under the surface above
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
  if (NodeCount != 0) Acquire(); // the footprint test skips the cells this finder's search holds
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
  for (ZPathNode* pn = out; pn != nullptr && length <= NodeCount; pn = ParentOf(pn)) ++length;
  // Room at the end and the points held moved behind it (inserting copies of
  // one default point at the front stalled on each copy), then the chain is
  // written in from the back.
  std::vector<ZPathPoint>& points = Path.Points_v;
  const std::size_t held = points.size();
  points.resize(held + length);
  std::move_backward(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(held), points.end());
  std::size_t k = length;
  for (ZPathNode* pn = out; k > 0; pn = ParentOf(pn)) {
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
  Acquire();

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
    if (pn.node != nullptr) nodes.push_back(&pn);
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
