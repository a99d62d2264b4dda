/*
 * Entries sit in a slot array and are threaded through two kinds of list: one per object, headed
 * by the object's GridSlot, and one per cell or for the loose entries. Filing only queues an entry
 * as dirty; its sphere is read when a query places it. FindInCircle runs TakeShape, FollowRadius
 * and FlushDirty in that order, so that node ordinals and grid sizes are current before entries
 * are placed. It then gathers candidates from the cells, tests them in Evaluate and sorts the hits
 * into walk order.
 */
#include "scene/terrain/ZObjectGrid.h"

#include "core/ZGraphObjClassId.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// Keeps CellSize above zero even for a query radius of 0, because a CellSize of 0 means that no
// grids have been made yet.
constexpr float MinCellSize = 0.5f;
constexpr std::uint32_t RadiusSamples = 256; // queries between two looks at their radius

bool IsMesh(const ZGraphObjectBase* object) { return object->GetClassId() == ZGraphObjClassId_GraphObject; }

// A sphere the walk cannot read without making it (an out-of-date sphere of an
// object that is no mesh): the walk skips such children and plain-list objects.
bool SphereUnread(const ZGraphObjectBase* object) {
  // A mesh counts as readable even while its sphere is out of date, so GetWorldSphere is called on
  // it regardless.
  return !IsMesh(object) && object->IsBoundOutOfDate(ZGraphObjectBounds::Bound_Sphere);
}

bool SphereMeetsCircle(const ZSphere3& sphere, float x, float z, float r) {
  const float dx = sphere.Center.x - x, dz = sphere.Center.z - z;
  // Height plays no part, and touching counts: radius 2 and r 3 with centres 5 apart give 25 <=
  // 25.
  return dx * dx + dz * dz <= (sphere.Radius + r) * (sphere.Radius + r);
}

bool PassesUnitFilter(const ZGraphObjectBase* object, int flags) {
  return (flags & 2) == 0 || object->GetMentalityPart() != nullptr;
}

// A child of a mesh in sub-object mode other than the active one is hidden.
bool IsHiddenSubObject(ZGraphObjectBase* parent, ZGraphObjectBase* child) {
  // The class id is checked before the cast; a parent that is no mesh hides none of its children.
  ZGraphObject* mesh = IsMesh(parent) ? static_cast<ZGraphObject*>(parent) : nullptr;
  return mesh != nullptr && mesh->IsSubObjectMode() && mesh->GetActiveSubObject() != child;
}

// The distance tests compare squares of sums in floats: the squares the index
// prunes with are a little wider than the spheres and the circle, so that no
// sphere the test accepts falls outside them by a rounding.
float Slack(float a, float b, float c) { return 1e-4f * (1.0f + std::fabs(a) + std::fabs(b) + std::fabs(c)); }

int CellOf(float v, float origin, float width, int cells) {
  const float f = std::floor((v - origin) / width);
  // Both bounds are tested as floats, because casting a NaN or a float outside int's range is
  // undefined. With origin 10 and width 4, v = 19 gives floor(2.25) = 2.
  if (!(f >= 0.0f)) return 0; // below, or no number
  return f >= static_cast<float>(cells - 1) ? cells - 1 : static_cast<int>(f);
}

} // namespace

// Clear writes to the objects it tracks, so they must still be alive here; one that goes earlier
// has to leave through Forget first.
ZObjectGrid::~ZObjectGrid() { Clear(); }

// ---------------------------------------------------------------------------
// Entries

std::uint32_t ZObjectGrid::Add(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer) {
  // A freed slot is taken before the array grows. Links are slot numbers, not pointers, so growth
  // leaves them valid.
  std::uint32_t slot;
  if (!Free_v.empty()) {
    slot = Free_v.back();
    Free_v.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(Entries_v.size());
    Entries_v.emplace_back();
  }
  Entry& e = Entries_v[slot];
  e = Entry{};
  e.Object_p = object;
  e.Node_p = node;
  e.Layer = layer;
  // Slots are reused but serials are not, so the serial alone tells the order of filing.
  e.Serial = NextSerial++;
  if (object->Grid_p == nullptr) {
    object->Grid_p = this;
    object->GridSlot = slot;
  } else if (object->Grid_p == this) {
    // The new entry goes to the front, so an object's chain runs from newest to oldest.
    e.NextOfObject = object->GridSlot;
    object->GridSlot = slot;
  } else {
    e.Untracked_b = true; // the object tells the other index of its moves, not this one
  }
  e.Dirty_b = true;
  Dirty_v.push_back(slot);
  return slot;
}

void ZObjectGrid::Remove(std::uint32_t slot) {
  // Must come before the reset below, which wipes the Where, Level and Cell that Unlink finds the
  // list by.
  Unlink(slot);
  Entry& e = Entries_v[slot];
  ZGraphObjectBase* object = e.Object_p;
  if (!e.Untracked_b && object->Grid_p == this) {
    // Walking a pointer to the link itself lets the head and a later entry be cut out in the same
    // way.
    std::uint32_t* link = &object->GridSlot;
    while (*link != None && *link != slot) link = &Entries_v[*link].NextOfObject;
    if (*link == slot) *link = e.NextOfObject;
    // With its last tracked entry gone, the object is free to be tracked by another index.
    if (object->GridSlot == None) object->Grid_p = nullptr;
  }
  // Dirty_v may still name this slot. The null object makes FlushDirty pass over it; if Add reuses
  // the slot first, the second mention finds Dirty_b already cleared.
  e = Entry{};
  Free_v.push_back(slot);
}

// The same filing can be entered more than once and chains run newest first, so the whole chain is
// compared to find the oldest match.
std::uint32_t ZObjectGrid::FindEntry(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer) const {
  std::uint32_t best = None;
  const auto consider = [&](std::uint32_t s) {
    const Entry& e = Entries_v[s];
    if (e.Object_p == object && e.Node_p == node && e.Layer == layer &&
        (best == None || e.Serial < Entries_v[best].Serial))
      best = s;
  };
  if (object->Grid_p == this) {
    for (std::uint32_t s = object->GridSlot; s != None; s = Entries_v[s].NextOfObject) consider(s);
    // Otherwise the untracked entries are searched too: this index may have begun to track the
    // object after filing it as untracked.
    if (best != None) return best;
  }
  for (std::uint32_t s = 0; s < Entries_v.size(); ++s) // an object another index tracks (rare)
    if (Entries_v[s].Untracked_b) consider(s);
  return best;
}

void ZObjectGrid::Filed(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer) {
  // A null node is refused because it would mark the entry as one of the plain list.
  if (object != nullptr && node != nullptr) Add(object, node, layer);
}

void ZObjectGrid::Unfiled(ZGraphObjectBase* object, ZQuadTreeNode* node, int layer) {
  if (object == nullptr || node == nullptr) return;
  const std::uint32_t slot = FindEntry(object, node, layer);
  if (slot != None) Remove(slot);
}

void ZObjectGrid::Listed(ZGraphObjectBase* object) {
  if (object != nullptr) Add(object, nullptr, 0);
}

void ZObjectGrid::Unlisted(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  const std::uint32_t slot = FindEntry(object, nullptr, 0);
  if (slot != None) Remove(slot);
}

void ZObjectGrid::Forget(ZGraphObjectBase* object) {
  // Each Remove below moves GridSlot on to the object's next entry, which is what ends the loop.
  if (object == nullptr || object->Grid_p != this) return;
  while (object->Grid_p == this && object->GridSlot != None) Remove(object->GridSlot);
  object->Grid_p = nullptr;
  object->GridSlot = None;
}

void ZObjectGrid::Clear() {
  for (Entry& e : Entries_v)
    if (e.Object_p != nullptr && e.Object_p->Grid_p == this) {
      e.Object_p->Grid_p = nullptr;
      e.Object_p->GridSlot = None;
    }
  Entries_v.clear();
  Free_v.clear();
  Dirty_v.clear();
  for (int l = 0; l < Levels; ++l) {
    // The cell size and grid dimensions stay as they are, so entries added later can be placed
    // without PlaceAll.
    std::fill(Heads_v[l].begin(), Heads_v[l].end(), None);
    Counts[l] = 0;
  }
  LooseHead = None;
}

// ---------------------------------------------------------------------------
// Placement

std::uint32_t& ZObjectGrid::HeadOf(std::uint8_t where, std::uint8_t level, std::uint32_t cell) {
  // For a loose entry Level and Cell may be left over from an earlier placing, so they are not
  // looked at.
  return where == Loose ? LooseHead : Heads_v[level][cell];
}

void ZObjectGrid::Unlink(std::uint32_t slot) {
  Entry& e = Entries_v[slot];
  // An entry in no list is left alone, so Place and Remove can call this without checking.
  if (e.Where == Nowhere) return;
  if (e.Prev != None)
    Entries_v[e.Prev].Next = e.Next;
  else
    HeadOf(e.Where, e.Level, e.Cell) = e.Next;
  if (e.Next != None) Entries_v[e.Next].Prev = e.Prev;
  if (e.Where == InCell) --Counts[e.Level];
  e.Where = Nowhere;
  e.Prev = e.Next = None;
}

void ZObjectGrid::Link(std::uint32_t slot) {
  Entry& e = Entries_v[slot];
  // Where, Level and Cell must be set by now. The entry goes to the front; order inside a list is
  // free because hits are sorted later.
  std::uint32_t& head = HeadOf(e.Where, e.Level, e.Cell);
  e.Prev = None;
  e.Next = head;
  if (head != None) Entries_v[head].Prev = slot;
  head = slot;
  if (e.Where == InCell) ++Counts[e.Level];
}

std::uint8_t ZObjectGrid::MakeSquare(Entry& e) {
  ZGraphObjectBase* object = e.Object_p;
  // No Touch would reach this entry when the object moves, so a stored square would go stale.
  if (e.Untracked_b) return Loose;
  float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
  const auto add = [&](const ZSphere3& s) {
    // Radius 2 at x = 10, z = 0 gives a slack of 1e-4 * 13 = 0.0013, so the square runs from
    // 7.9987 to 12.0013 in x.
    const float half = std::fabs(s.Radius) + Slack(s.Radius, s.Center.x, s.Center.z);
    minX = std::min(minX, s.Center.x - half);
    maxX = std::max(maxX, s.Center.x + half);
    minZ = std::min(minZ, s.Center.z - half);
    maxZ = std::max(maxZ, s.Center.z + half);
  };
  if (e.Node_p != nullptr) {
    if (SphereUnread(object)) return Loose; // the walk makes it when it gets there: so does the query
    add(object->GetWorldSphere());
    for (int j = 0; j < object->GetNumberOfChildren(); ++j) {
      ZGraphObjectBase* child = object->GetChild(j);
      // An unread child is left out of the square because Evaluate skips it as well.
      if (child != nullptr && !SphereUnread(child)) add(child->GetWorldSphere());
    }
  } else {
    if (SphereUnread(object)) return Nowhere; // skipped until its sphere is made or set, which tells the index
    add(object->GetWorldSphere());
  }
  if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minZ) && std::isfinite(maxZ))) return Loose;
  e.MinX = minX;
  e.MaxX = maxX;
  e.MinZ = minZ;
  e.MaxZ = maxZ;
  return InCell;
}

void ZObjectGrid::Place(std::uint32_t slot) {
  // The entry leaves its old list while Level and Cell still name it; they are overwritten below.
  Unlink(slot);
  Entry& e = Entries_v[slot];
  e.Dirty_b = true; // what the sphere reads mark out of date meanwhile is read here
  const std::uint8_t where = MakeSquare(e);
  e.Dirty_b = false;
  if (where == Nowhere) return;
  // Stays loose when no grids exist yet or when the square is wider than the cells of the highest
  // level.
  e.Where = Loose;
  if (where == InCell && CellSize > 0.0f) {
    const float w = e.MaxX - e.MinX, d = e.MaxZ - e.MinZ;
    for (int l = 0; l < Levels; ++l) {
      // With widths 4, 8, 16 and so on, a square of 5 by 3 is too wide for level 0 and goes to
      // level 1.
      if (w > Width[l] || d > Width[l]) continue;
      const int i = CellOf(0.5f * (e.MinX + e.MaxX), OriginX, Width[l], CellsX[l]);
      const int k = CellOf(0.5f * (e.MinZ + e.MaxZ), OriginZ, Width[l], CellsZ[l]);
      e.Where = InCell;
      e.Level = static_cast<std::uint8_t>(l);
      e.Cell = static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(CellsX[l]) + static_cast<std::uint32_t>(i);
      break;
    }
  }
  Link(slot);
}

void ZObjectGrid::FlushDirty() {
  // By index: reading spheres may mark further entries.
  for (std::size_t k = 0; k < Dirty_v.size(); ++k) {
    const std::uint32_t slot = Dirty_v[k];
    // Passes over slots that were removed, or already placed through an earlier mention in the
    // queue.
    if (slot >= Entries_v.size() || Entries_v[slot].Object_p == nullptr || !Entries_v[slot].Dirty_b) continue;
    Place(slot);
  }
  Dirty_v.clear();
}

void ZObjectGrid::PlaceAll() {
  // Cells are at least wide enough for MaxCellsASide of them to span the box: an extent of 4096
  // needs a width of 4 or more.
  float width = std::max({CellSize, MinCellSize, ExtentX / MaxCellsASide, ExtentZ / MaxCellsASide});
  for (int l = 0; l < Levels; ++l, width *= 2.0f) {
    Width[l] = width;
    CellsX[l] = std::clamp(static_cast<int>(std::ceil(ExtentX / width)), 1, MaxCellsASide);
    CellsZ[l] = std::clamp(static_cast<int>(std::ceil(ExtentZ / width)), 1, MaxCellsASide);
    Heads_v[l].assign(static_cast<std::size_t>(CellsX[l]) * static_cast<std::size_t>(CellsZ[l]), None);
    Counts[l] = 0;
  }
  LooseHead = None;
  // The heads were just replaced, so old links are dropped here. Otherwise the Unlink in Place
  // would write through cell numbers of the former grids.
  for (Entry& e : Entries_v) {
    e.Where = Nowhere;
    e.Prev = e.Next = None;
  }
  // The loop below places every used slot. Entries touched while it runs are queued afresh for the
  // FlushDirty that follows in the query.
  Dirty_v.clear();
  for (std::uint32_t s = 0; s < Entries_v.size(); ++s)
    if (Entries_v[s].Object_p != nullptr) Place(s);
}

void ZObjectGrid::TakeShape(ZQuadTreeNode* root) {
  if (Shape_b && ShapeRoot_p == root) return;
  Shape_b = true;
  ShapeRoot_p = root;
  Nodes_v.clear();
  Parents_v.clear();
  Tested_v.clear();
  Passed_v.clear();
  // FindInCircle counts up to 1 before testing, so the zeros in Tested_v match no query.
  Query = 0;
  // Depth first, children 0 to 3, as the walk goes.
  std::vector<std::pair<ZQuadTreeNode*, std::uint32_t>> stack{{root, None}};
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    const std::uint32_t ordinal = static_cast<std::uint32_t>(Nodes_v.size());
    node->GridOrdinal = ordinal;
    Nodes_v.push_back(node);
    Parents_v.push_back(parent);
    Tested_v.push_back(0);
    Passed_v.push_back(0);
    // Pushed in reverse so that child 0 is popped first.
    for (int c = 3; c >= 0; --c)
      if (ZQuadTreeNode* child = node->Children_p[c]) stack.emplace_back(child, ordinal);
  }
  const float ox = root->Box.Min.x, oz = root->Box.Min.z;
  const float ex = root->Box.Max.x - ox, ez = root->Box.Max.z - oz;
  // A box that is not finite becomes an origin and extent of zero, which gives one cell a level.
  const bool usable = std::isfinite(ox) && std::isfinite(oz) && std::isfinite(ex) && std::isfinite(ez);
  const float nx = usable ? ox : 0.0f, nz = usable ? oz : 0.0f;
  const float nex = usable ? std::max(ex, 0.0f) : 0.0f, nez = usable ? std::max(ez, 0.0f) : 0.0f;
  // With the box unchanged the grids still hold: entries keep node pointers, not ordinals, so a
  // new node order moves none of them.
  if (nx == OriginX && nz == OriginZ && nex == ExtentX && nez == ExtentZ) return;
  OriginX = nx;
  OriginZ = nz;
  ExtentX = nex;
  ExtentZ = nez;
  if (CellSize > 0.0f) PlaceAll();
}

void ZObjectGrid::FollowRadius(float r) {
  const float radius = std::isfinite(r) ? std::min(std::fabs(r), 1e6f) : 0.0f;
  // The first query sets the size at once: radius 10 gives cells of 20.
  if (CellSize == 0.0f) {
    CellSize = std::max(2.0f * radius, MinCellSize);
    PlaceAll();
    return;
  }
  RadiusSum += radius;
  if (++RadiusCount < RadiusSamples) return;
  const float wanted = std::max(2.0f * RadiusSum / static_cast<float>(RadiusCount), MinCellSize);
  RadiusSum = 0.0f;
  RadiusCount = 0;
  // With cells of 20, an average radius of 15 wants 30 and changes nothing, while 25 wants 50 and
  // rebuilds the grids.
  if (wanted > 2.0f * CellSize || wanted < 0.5f * CellSize) {
    CellSize = wanted;
    PlaceAll();
  }
}

// ---------------------------------------------------------------------------
// Queries

bool ZObjectGrid::PassesNodes(const Entry& e, float x, float z, float r) {
  const std::uint32_t ordinal = e.Node_p->GridOrdinal;
  if (ordinal >= Nodes_v.size() || Nodes_v[ordinal] != e.Node_p) return false; // not under the root: the walk never gets there
  // Each node is tested once a query: its answer holds for every entry below it.
  const auto passes = [&](auto&& self, std::uint32_t n) -> bool {
    // The lambda is handed itself as an argument so that it can recurse to the parent, stopping at
    // a node already answered.
    if (Tested_v[n] == Query) return Passed_v[n] != 0;
    const ZCylinder3& cylinder = Nodes_v[n]->UprightCylinder;
    const float cx = cylinder.Center.x - x, cz = cylinder.Center.z - z;
    const bool meets = !(cx * cx + cz * cz > (cylinder.Radius + r) * (cylinder.Radius + r)); // as the walk prunes
    const bool passed = meets && (Parents_v[n] == None || self(self, Parents_v[n]));
    Tested_v[n] = Query;
    Passed_v[n] = passed ? 1 : 0;
    return passed;
  };
  return passes(passes, ordinal);
}

void ZObjectGrid::Evaluate(const Entry& e, float x, float z, float r, int flags) {
  ZGraphObjectBase* object = e.Object_p;
  if (e.Node_p == nullptr) {
    if (!PassesUnitFilter(object, flags) || SphereUnread(object)) return;
    if (SphereMeetsCircle(object->GetWorldSphere(), x, z, r)) Hits_v.push_back(Hit{None, 0, e.Serial, 0, object});
    return;
  }
  // An object that fails the unit filter takes its children out with it, whereas one whose sphere
  // misses the circle does not.
  if (!PassesNodes(e, x, z, r) || !PassesUnitFilter(object, flags)) return;
  const std::uint32_t ordinal = e.Node_p->GridOrdinal;
  if (SphereMeetsCircle(object->GetWorldSphere(), x, z, r)) Hits_v.push_back(Hit{ordinal, e.Layer, e.Serial, 0, object});
  for (int j = 0; j < object->GetNumberOfChildren(); ++j) {
    ZGraphObjectBase* child = object->GetChild(j);
    if (child == nullptr || IsHiddenSubObject(object, child) || !PassesUnitFilter(child, flags) || SphereUnread(child))
      continue;
    if (SphereMeetsCircle(child->GetWorldSphere(), x, z, r)) Hits_v.push_back(Hit{ordinal, e.Layer, e.Serial, j + 1, child});
  }
}

void ZObjectGrid::FindInCircle(ZQuadTreeNode* root, float x, float z, float r, int flags,
                               std::vector<ZGraphObjectBase*>& out) {
  if (root == nullptr) return;
  TakeShape(root);
  FollowRadius(r);
  FlushDirty();
  Hits_v.clear();
  if (++Query == 0) { // a wrapped count: no test is taken for this query's
    std::fill(Tested_v.begin(), Tested_v.end(), 0u);
    Query = 1;
  }
  const float half = std::fabs(r) + Slack(r, x, z);
  const float minX = x - half, maxX = x + half, minZ = z - half, maxZ = z + half;
  const auto meets = [&](const Entry& e) { return e.MinX <= maxX && minX <= e.MaxX && e.MinZ <= maxZ && minZ <= e.MaxZ; };
  // The cells to look at, level by level; when they outnumber the entries, every entry is looked at.
  int range[Levels][4] = {};
  double cells = 0.0;
  const bool finite = std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minZ) && std::isfinite(maxZ);
  for (int l = 0; l < Levels && finite; ++l) {
    if (Counts[l] == 0) continue;
    // Cells 8 wide and a circle square starting at 17 look from 13, which is cell 1: an entry
    // centred at 14 there can reach 18.
    const float reach = 0.5f * Width[l];
    range[l][0] = CellOf(minX - reach, OriginX, Width[l], CellsX[l]);
    range[l][1] = CellOf(maxX + reach, OriginX, Width[l], CellsX[l]);
    range[l][2] = CellOf(minZ - reach, OriginZ, Width[l], CellsZ[l]);
    range[l][3] = CellOf(maxZ + reach, OriginZ, Width[l], CellsZ[l]);
    cells += static_cast<double>(range[l][1] - range[l][0] + 1) * static_cast<double>(range[l][3] - range[l][2] + 1);
  }
  if (!finite || cells > static_cast<double>(GetEntryCount())) {
    for (const Entry& e : Entries_v)
      if (e.Object_p != nullptr) Evaluate(e, x, z, r, flags);
  } else {
    // Sphere reads in Evaluate may touch entries, but Touch only queues them, so the lists being
    // walked do not change.
    for (int l = 0; l < Levels; ++l) {
      if (Counts[l] == 0) continue;
      for (int k = range[l][2]; k <= range[l][3]; ++k)
        for (int i = range[l][0]; i <= range[l][1]; ++i)
          for (std::uint32_t s = Heads_v[l][static_cast<std::size_t>(k) * CellsX[l] + i]; s != None; s = Entries_v[s].Next)
            if (meets(Entries_v[s])) Evaluate(Entries_v[s], x, z, r, flags);
    }
    // These are not checked against the square, since a loose entry may have none.
    for (std::uint32_t s = LooseHead; s != None; s = Entries_v[s].Next) Evaluate(Entries_v[s], x, z, r, flags);
  }
  std::sort(Hits_v.begin(), Hits_v.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.Ordinal, a.Layer, a.Serial, a.Sub) < std::tie(b.Ordinal, b.Layer, b.Serial, b.Sub);
  });
  for (const Hit& hit : Hits_v) out.push_back(hit.Object_p);
}
