/*
 * Builds and queries a grid of cells in which stacks of nodes record the surfaces lying above each
 * other and their heights. CreateGrid has to run first; AddObjectSurface then finds or makes the
 * sub-map for a hit's material and passes the hit up the parents to the root, where AddNode stores
 * it. The root holds the nodes and the cell table while sub-maps list ids, so node pointers last
 * until the grid is rebuilt or cleared. Height, unit and placement queries start at a cell's
 * lowest node and climb Up_p. Taking a map out needs its parent link intact until its nodes have
 * left the stacks.
 */
#include "mentality/ZMap.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"
#include "mentality/ZMapUnit.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "platform/WhDebugOutput.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/mesh/ZGroupsAnimator.h"

#include <algorithm>
#include <cmath>

// The assertions of this class name the file the map's code has always lived in.
#define ZMAP_ASSERT_FAILED(text, function) AssertFailed(text, "ZNodesMap", __LINE__, function)

bool ZMap::OwnerErrorShown_b = false;

namespace {

ZNodesMapInterface* CreateMap() { return new ZMap(); }

// A cell index from a coordinate already divided by the cell size; -1 for what
// no int holds (NaN, infinities, far away points).
int CellIndex(float scaled) {
  // Written as a negated range test because NaN fails both comparisons and so ends up here too.
  // Converting a float that int cannot hold is undefined, so the test must precede the cast.
  if (!(scaled > -1.0e9f && scaled < 1.0e9f)) return -1;
  return static_cast<int>(scaled); // truncated toward zero
}

// The 5 x 5 weights of the interpolated heights, row di + 2, column dj + 2.
constexpr float Kernel[5][5] = {
    {0.125f, 0.25f, 0.25f, 0.25f, 0.125f},
    {0.25f, 0.25f, 0.5f, 0.25f, 0.25f},
    {0.25f, 0.5f, 1.0f, 0.5f, 0.25f},
    {0.25f, 0.25f, 0.5f, 0.25f, 0.25f},
    {0.125f, 0.25f, 0.25f, 0.25f, 0.125f},
};

} // namespace

void ZMap::Install() { ZNodesMapInterface::SetCreator(&CreateMap); }

ZMap::ZMap()
    : Passability(0), AcceptCamera(false), Allocator(0), Owner_p(nullptr), Parent_p(nullptr), OriginX(0.0f),
      OriginZ(0.0f), CellSize(0.0f), CellsX(0), CellsZ(0), Scene_p(nullptr), GaveToOwner_b(false),
      FullWarned_b(false) {}

ZMap::~ZMap() {
  // A root frees its nodes first: the sub-maps going after it have nothing left to unlink.
  if (Parent_p == nullptr) {
    Nodes_p.clear();
    Cells_p.clear();
    Allocator = 0;
  }
  // Sub-maps go while this object is still whole: their destructors climb Parent_p to the root to
  // unlink their nodes.
  DeleteSubMaps();
  UnlinkListedNodes();
  // The owner's pointer is cleared only if this map put itself there and is still the one set, so
  // a map assigned by someone else stays.
  if (GaveToOwner_b && Owner_p != nullptr && Owner_p->GetMapNode() == this) Owner_p->SetMapNode(nullptr);
}

// Both lists are swapped into locals before the first delete, so code reached from a child's
// destructor sees empty lists and cannot follow a pointer that is already freed.
void ZMap::DeleteSubMaps() {
  std::vector<ZMap*> children;
  children.swap(ChildMaps_vp);
  for (ZMap* child : children) delete child;
  std::map<ZString, ZMap*> named;
  named.swap(NamedMaps);
  for (auto& entry : named) delete entry.second;
}

// Ids are indexes into the root's array. The -1 of an empty cell or a missing link gives null, so
// callers pass such entries without testing them first.
ZMapNode* ZMap::NodeAt(int id) {
  ZMap* root = GetRootMap();
  if (id < 0 || id >= root->Allocator || static_cast<std::size_t>(id) >= root->Nodes_p.size()) return nullptr;
  return &root->Nodes_p[static_cast<std::size_t>(id)];
}

void ZMap::UnlinkListedNodes() {
  ZMap* root = GetRootMap();
  for (std::int32_t id : NodeIds_v) {
    ZMapNode* node = NodeAt(id);
    // An id may outlive its node's tie to this map; only nodes that still name this map as their
    // surface are touched.
    if (node == nullptr || node->Surface_p != this) continue;
    // A cell that named this node as its lowest names the one above it now.
    if (root->IsInsideGrid(node->I, node->J)) {
      std::int32_t& cell = root->Cells_p[root->CellIndexOf(node->I, node->J)];
      // This must read Up_p before Unlink runs. With node 7 lowest and node 12 above it, the cell
      // changes from 7 to 12; with node 7 alone it becomes -1.
      if (cell == node->Id) cell = node->Up_p != nullptr ? node->Up_p->Id : -1;
    }
    node->Unlink();
    node->LinkUp(nullptr);
    node->LinkDown(nullptr);
    node->Surface_p = nullptr;
  }
  NodeIds_v.clear();
}

ZMap* ZMap::GetRootMap() {
  ZMap* map = this;
  while (map->Parent_p != nullptr) map = map->Parent_p;
  return map;
}

void ZMap::RemoveMap(ZNodesMapInterface* map) {
  auto it = std::find(ChildMaps_vp.begin(), ChildMaps_vp.end(), map);
  if (map == nullptr || it == ChildMaps_vp.end()) {
    ZMAP_ASSERT_FAILED("false", "ZMap::RemoveMap");
    return;
  }
  ZMap* child = *it;
  ChildMaps_vp.erase(it);
  // Detach comes before the deferred delete, so neither the tree, the stacks nor the owner lead to
  // the map while it waits. With Parent_p null by then, its destructor takes the root branch on
  // its own empty arrays and leaves the former root alone.
  child->Detach();
  // A build may be reading a surface module of this very map (the module's
  // script removed the object): the map stays allocated until the walk ends.
  ZEngineWalk::DeferFree([child] { delete child; });
}

void ZMap::Detach() {
  // The order matters: unlinking needs Parent_p to reach the root's nodes, and the owner can only
  // be told while Owner_p and GaveToOwner_b are still set.
  UnlinkAllNodes();
  if (GaveToOwner_b && Owner_p != nullptr && Owner_p->GetMapNode() == this) Owner_p->SetMapNode(nullptr);
  OwnerGoneAll();
  // A tree of its own without a grid: what a running build still adds to it
  // lands outside the grid and is dropped.
  Parent_p = nullptr;
}

void ZMap::UnlinkAllNodes() {
  UnlinkListedNodes();
  for (ZMap* child : ChildMaps_vp) child->UnlinkAllNodes();
  for (auto& entry : NamedMaps) entry.second->UnlinkAllNodes();
}

// Drops the pointers to the object without calling it. GaveToOwner_b is cleared as well, so a
// later destructor does not reach for an owner that is gone.
void ZMap::OwnerGone(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  if (Owner_p == object) {
    Owner_p = nullptr;
    GaveToOwner_b = false;
    // The terrain's nodes go with the terrain that owns the root.
    if (Parent_p == nullptr)
      for (auto& entry : NamedMaps) entry.second->OwnerGoneAll();
  }
  for (ZMap* child : ChildMaps_vp) child->OwnerGone(object);
  for (auto& entry : NamedMaps) entry.second->OwnerGone(object);
}

void ZMap::OwnerGoneAll() {
  Owner_p = nullptr;
  GaveToOwner_b = false;
  for (ZMap* child : ChildMaps_vp) child->OwnerGoneAll();
  for (auto& entry : NamedMaps) entry.second->OwnerGoneAll();
}

// Takes the owner's slot only when it is empty. The flag remembers this, and the destructor and
// Detach rely on it to decide whether to empty the slot again.
void ZMap::GiveToOwner() {
  if (Owner_p == nullptr || Owner_p->GetMapNode() != nullptr) return;
  Owner_p->SetMapNode(this);
  GaveToOwner_b = true;
}

void ZMap::Clear() {
  // On a root, emptying the nodes and zeroing Allocator first makes NodeAt answer null, so the
  // sub-maps deleted below skip their unlinking instead of reading a cell table that is already
  // empty.
  Nodes_p.clear();
  NodeLimit = 0;
  Cells_p.clear();
  Allocator = 0;
  DeleteSubMaps();
  UnlinkListedNodes();
  CellsX = CellsZ = 0;
  OriginX = OriginZ = CellSize = 0.0f;
  Passability = 0;
  AcceptCamera = false;
  Name = "";
  FullWarned_b = false;
}

void ZMap::ReadSurfaceModule(bool quiet) {
  // Defaults are set before anything can fail, so an empty name, a stopped interpreter, a failed
  // import or an attribute that is None leaves 0 and false.
  Passability = 0;
  AcceptCamera = false;
  if (Name.empty() || !ZPythonInterpreter::IsAlive) return;
  const BYTE printing = ZPythonInterpreter::PrintErrors;
  if (quiet) ZPythonInterpreter::PrintErrors = 0;
  ZPythonObject module;
  module.ImportModule(Name.c_str());
  // Restored straight after the import, ahead of the early return, so that quiet mode never leaks
  // into later script calls.
  ZPythonInterpreter::PrintErrors = printing;
  if (!module.IsValid()) return;
  const ZPythonObject passability = module.GetAttr("Passability");
  if (!passability.IsNone()) Passability = passability.AsInt();
  const ZPythonObject camera = module.GetAttr("AcceptCamera");
  if (!camera.IsNone()) AcceptCamera = camera.AsInt() != 0;
}

std::uint32_t ZMap::GetDebugColour(int passability) {
  switch (passability) {
  case 1: return 0xFF00FF00u;
  case 2: return 0xFFFFFFFFu;
  case 3:
  case 4: return 0xFFFF0000u;
  default: return 0xFF0000FFu;
  }
}

// ---------------------------------------------------------------------------
// Building

void ZMap::CreateGrid(float originX, float originZ, int cellsX1, int cellsZ1, float cellSize) {
  // The old grid is given up before the arguments are checked: a refused call leaves an empty map,
  // not the previous one. clear() keeps the vector's capacity, which the reuse test below depends
  // on.
  Nodes_p.clear();
  Cells_p.clear();
  NodeLimit = 0;
  Allocator = 0;
  FullWarned_b = false;
  // Sub-maps that stay in the tree list nodes of the old grid: they start empty again.
  ForgetNodeIds();
  OriginX = originX;
  OriginZ = originZ;
  CellSize = cellSize;
  // One more cell than asked is made along each axis, in 64 bits so that neither the sum nor the
  // product overflows. Arguments of 99 and 49 give 100 x 50 = 5000 cells and room for 10000 nodes.
  const std::int64_t x = static_cast<std::int64_t>(cellsX1) + 1;
  const std::int64_t z = static_cast<std::int64_t>(cellsZ1) + 1;
  // The negated comparison also refuses a NaN cell size, and isfinite refuses infinity, which
  // would pass the first test.
  if (x < 1 || z < 1 || x * z > MaxCells || !(cellSize > 0.0f) || !std::isfinite(cellSize)) {
    CellsX = CellsZ = 0;
    // Assigning new vectors gives the memory back, which clear() would not do.
    Nodes_p = std::vector<ZMapNode>();
    Cells_p = std::vector<std::int32_t>();
    OutputDebugStringA("nodes map: grid refused (cell counts or size out of range)\n");
    return;
  }
  CellsX = static_cast<std::int32_t>(x);
  CellsZ = static_cast<std::int32_t>(z);
  // Reserved whole, so node addresses never move; nodes are made as they are
  // used. A grid built again over the same map keeps the room it had (unless
  // that is far more than it needs), so a rebuild touches no new memory.
  const std::size_t need = static_cast<std::size_t>(2 * x * z);
  // For a need of 10000 nodes, a capacity from 10000 to 20001 is kept; less is too small, and from
  // 20002 on, half of it exceeds the need.
  if (Nodes_p.capacity() < need || Nodes_p.capacity() / 2 > need) {
    // The old block is released before the new one is reserved, so the two are not held at the
    // same time.
    Nodes_p = std::vector<ZMapNode>();
    Nodes_p.reserve(need);
  }
  // Kept apart from the capacity, which may be larger after a reuse, so the node count allowed
  // depends on the grid alone.
  NodeLimit = need;
  Cells_p.assign(static_cast<std::size_t>(x * z), -1);
}

// Clears the lists without unlinking, since the nodes are already gone. Ids start again at 0 in
// the new grid, so an old list would name nodes that belong to other surfaces.
void ZMap::ForgetNodeIds() {
  NodeIds_v.clear();
  for (ZMap* child : ChildMaps_vp) child->ForgetNodeIds();
  for (auto& entry : NamedMaps) entry.second->ForgetNodeIds();
}

// The new map is not yet in any list: the caller must enter it in ChildMaps_vp or NamedMaps,
// through which it is later deleted. It gets no grid and works on the root's.
ZMap* ZMap::MakeSubMap(ZGraphObjectBase* owner, std::size_t reserve) {
  ZMap* map = new ZMap();
  map->Parent_p = this;
  map->Scene_p = GetRootMap()->Scene_p;
  map->Owner_p = owner;
  map->NodeIds_v.reserve(reserve);
  return map;
}

// The owner and the reserve count only when the map is made; later calls with the same material
// get the existing map with its first owner.
ZMap* ZMap::NamedSubMap(const ZString& material, ZGraphObjectBase* owner, std::size_t reserve) {
  auto it = NamedMaps.find(material);
  if (it != NamedMaps.end()) return it->second;
  ZMap* map = MakeSubMap(owner, reserve);
  map->Name = material;
  map->ReadSurfaceModule(false);
  NamedMaps[material] = map;
  return map;
}

void ZMap::AddObjectSurface(int i, int j, ZGraphObjectBase* owner, float height, const ZString& material) {
  if (owner == nullptr) return;
  // Terrain surfaces hang directly under this map by material. Other objects get a map of their
  // own in between, so that RemoveMap can take out all their surfaces at once.
  if (owner->GetClassId() == ZGraphObjClassId_Terrain) {
    ZMap* surface = NamedSubMap(material, owner, 1000);
    surface->AddNode(i, j, height, material, surface);
    return;
  }
  ZMap* objectMap = dynamic_cast<ZMap*>(owner->GetMapNode());
  if (objectMap == nullptr) {
    if (owner->GetMapNode() != nullptr) return; // a map of another kind: not ours to extend
    objectMap = MakeSubMap(owner, 0);
    // Once the owner points to its map, the next hit on the same object finds it through
    // GetMapNode instead of making a second one.
    objectMap->GiveToOwner();
    ChildMaps_vp.push_back(objectMap);
  }
  ZMap* surface = objectMap->NamedSubMap(material, owner, 100);
  surface->AddNode(i, j, height, material, surface);
}

ZMapNode* ZMap::AddNode(int i, int j, float height, const ZString& material, ZMap* surface) {
  // Sub-maps only pass the call upward, and each map on the way takes the material as its name. An
  // object's map therefore bears the name of the material added last.
  if (Parent_p != nullptr) {
    Name = material;
    return Parent_p->AddNode(i, j, height, material, surface);
  }
  if (!IsInsideGrid(i, j) || surface == nullptr) return nullptr;
  std::int32_t& cell = Cells_p[CellIndexOf(i, j)];
  ZMapNode* first = NodeAt(cell);
  ZMapNode* node = nullptr;
  // A surface has at most one node per cell: a further hit on it goes to that node's ExtendHeight
  // and uses no new node.
  for (ZMapNode* p = first; p != nullptr && node == nullptr; p = p->Up_p)
    if (p->Surface_p == surface) node = p;
  if (node != nullptr) {
    node->ExtendHeight(height);
  } else {
    // A new node of the surface: alone in an empty cell, else into the stack.
    node = AllocateNode();
    if (node == nullptr) return nullptr;
    node->SetCell(i, j);
    node->Surface_p = surface;
    node->Map_p = this;
    // The height has to be set before InsertIntoStack, because the stack is ordered by height.
    node->ExtendHeight(height);
    if (first != nullptr) first->InsertIntoStack(node);
    surface->NodeIds_v.push_back(node->Id);
  }
  // Written after each hit, since a new node may have gone in beneath the former lowest one. The
  // reference is still valid here: AllocateNode grows the node array, not the cell table.
  cell = node->GetLowestNode()->Id;
  return node;
}

ZMapNode* ZMap::AllocateNode() {
  ZMap* root = GetRootMap();
  // Stopping at NodeLimit keeps emplace_back within the reserved room, so existing node pointers
  // stay valid. The second test protects the rule that a node's id equals its index. A map without
  // a grid has limit 0 and always refuses.
  if (root->Nodes_p.size() >= root->NodeLimit || root->Allocator != static_cast<std::int32_t>(root->Nodes_p.size())) {
    if (!root->FullWarned_b) OutputDebugStringA("nodes map: the node array is full, further surface hits are dropped\n");
    root->FullWarned_b = true;
    return nullptr;
  }
  root->Nodes_p.emplace_back();
  ZMapNode* node = &root->Nodes_p.back();
  node->Id = root->Allocator++;
  return node;
}

// Turns ids into pointers; an id that is not in use becomes null, which ends the stack there.
void ZMap::ResolveLinks(ZMapNode* node) {
  if (node == nullptr) return;
  node->Up_p = NodeAt(node->UpId);
  node->Down_p = NodeAt(node->DownId);
}

// ---------------------------------------------------------------------------
// Nodes

ZMapNode* ZMap::GetNodeByID(int id) {
  if (id < 0) return nullptr;
  ZMap* root = GetRootMap();
  if (id >= root->Allocator) {
    ZMAP_ASSERT_FAILED("id < Allocator", "ZMap::GetNodeByID");
    return nullptr;
  }
  return NodeAt(id);
}

// Ask the root: a sub-map has 0 x 0 cells of its own, so it answers null for any cell.
ZMapNode* ZMap::GetNodeInCell(int i, int j) {
  if (!IsInsideGrid(i, j)) return nullptr;
  return NodeAt(Cells_p[CellIndexOf(i, j)]);
}

void ZMap::GetCellOfPos(float x, float z, int& i, int& j) const {
  if (!(CellSize > 0.0f)) {
    i = j = -1;
    return;
  }
  // With origin 100 and cell size 2, x = 107 gives 3.5 and so cell 3. The result may lie outside
  // the grid, which callers must check.
  i = CellIndex((x - OriginX) / CellSize);
  j = CellIndex((z - OriginZ) / CellSize);
}

// Multiplying by the reciprocal can round differently from the division in GetCellOfPos, so a
// point right on a cell edge may get a different cell from each. Exchanging one for the other can
// shift results there.
bool ZMap::CellByReciprocal(float x, float z, int& i, int& j) const {
  if (!(CellSize > 0.0f)) {
    i = j = -1;
    return false;
  }
  const float r = 1.0f / CellSize;
  i = CellIndex((x - OriginX) * r);
  j = CellIndex((z - OriginZ) * r);
  return true;
}

ZMapNode* ZMap::GetNodeAtPos(float x, float z) {
  int i = -1, j = -1;
  CellByReciprocal(x, z, i, j);
  return GetNodeInCell(i, j);
}

ZMapNode* ZMap::FindNodeInCell(ZMapNode* node, float x, float z) {
  ZMapNode* p = GetNodeAtPos(x, z);
  // With no node at the point the given node is returned, so the answer is null only when both are
  // missing.
  if (p == nullptr || node == nullptr) return p != nullptr ? p : node;
  const ZString name = node->Surface_p != nullptr ? node->Surface_p->Name : ZString();
  ZMapNode* nearest = nullptr;
  float distance = 0.0f;
  for (ZMapNode* q = p; q != nullptr; q = q->Up_p) {
    // Surfaces are compared by name, not by pointer, because each object has its own sub-map for
    // the same material. The lowest match wins at once, whatever its height.
    if (q->Surface_p != nullptr && q->Surface_p->Name == name) return q;
    // Without a match the closest top decides: from a node with top 4, a stack with tops 0, 3 and
    // 9 yields the one at 3. A tie keeps the lower node.
    const float d = std::fabs(q->Top - node->Top);
    if (nearest == nullptr || d < distance) {
      nearest = q;
      distance = d;
    }
  }
  return nearest;
}

ZMapNode* ZMap::FindObjectNode(float x, float, float z, ZGraphObjectBase* object) {
  int i = -1, j = -1;
  GetCellOfPos(x, z, i, j);
  // An empty cell under the point ends the search, even if a neighbouring cell holds the object.
  if (GetNodeInCell(i, j) == nullptr) return nullptr;
  auto search = [&](int ci, int cj) -> ZMapNode* {
    for (ZMapNode* p = GetNodeInCell(ci, cj); p != nullptr; p = p->Up_p)
      if (p->GetOwnerObject() == object) return p;
    return nullptr;
  };
  if (ZMapNode* found = search(i, j)) return found;
  for (int ci = i - 1; ci <= i + 1; ++ci)
    for (int cj = j - 1; cj <= j + 1; ++cj) {
      if (ci == i && cj == j) continue;
      if (ZMapNode* found = search(ci, cj)) return found;
    }
  return nullptr;
}

ZMapNode* ZMap::GetNodeForUnit(float x, float y, float z, ZGraphObjectBase* target, bool* onObject, ZMapUnit* unit) {
  bool dummy = false;
  // The caller's flag is written only when a unit and a target are given and the point is inside
  // the grid; on the other paths it keeps its old value, so it should be initialised.
  if (onObject == nullptr) onObject = &dummy;
  int i = -1, j = -1;
  GetCellOfPos(x, z, i, j);
  if (!IsInsideGrid(i, j)) return nullptr;
  ZMapNode* lowest = GetNodeInCell(i, j);
  if (unit == nullptr) return lowest;
  auto type = [](const ZMapNode* node) { return node->Surface_p != nullptr ? node->Surface_p->Passability : 0; };
  if (target == nullptr) {
    ZMapNode* best = nullptr;
    float distance = 10000.0f;
    for (ZMapNode* p = lowest; p != nullptr; p = p->Up_p) {
      if (unit->GetPassability(type(p)) != ZMapUnit::Class_Walkable) continue;
      const float d = std::fabs(p->Top - y);
      if (d < distance) {
        best = p;
        distance = d;
      }
    }
    // The fallback may be a node the unit cannot walk on, and it is null for an empty cell, so
    // callers cannot take the result as walkable.
    return best != nullptr ? best : lowest;
  }
  ZNodesMapInterface* objectMap = target->GetMapNode();
  if (objectMap == nullptr || unit->GetPassability(objectMap->GetPassability()) == ZMapUnit::Class_Blocked) {
    *onObject = false;
    return lowest;
  }
  *onObject = true;
  ZMapNode* q = FindObjectNode(x, y, z, target);
  // Null here comes with the flag already true: the target may be stood on, but has no node near
  // the point.
  if (q == nullptr) return nullptr;
  if (unit->GetPassability(type(q)) == ZMapUnit::Class_PassThrough) return q->SkipClassTwoUpward(unit);
  return q;
}

// ---------------------------------------------------------------------------
// Heights

float ZMap::GetHeightInCell(int i, int j) {
  float height = -10000.0f;
  // The climb goes upward and each match overwrites the last, so the highest one counts. Terrain
  // with top 2, a surface of passability 1 with top 6 and one of passability 3 with top 9 give 6.
  for (ZMapNode* p = GetNodeInCell(i, j); p != nullptr; p = p->Up_p) {
    const ZGraphObjectBase* owner = p->GetOwnerObject();
    const bool terrain = owner != nullptr && owner->GetClassId() == ZGraphObjClassId_Terrain;
    if (terrain || (p->Surface_p != nullptr && p->Surface_p->Passability == 1)) height = p->Top;
  }
  return height;
}

float ZMap::GetCameraHeightInCell(int i, int j) {
  float height = -10000.0f;
  // Terrain has no special standing here; only the surface's camera flag counts.
  for (ZMapNode* p = GetNodeInCell(i, j); p != nullptr; p = p->Up_p)
    if (p->Surface_p != nullptr && p->Surface_p->AcceptCamera) height = p->Top;
  return height;
}

float ZMap::GetHeightInPosExact(float x, float z) {
  int i = -1, j = -1;
  if (!CellByReciprocal(x, z, i, j)) return -10000.0f;
  // The offset within the cell picks one neighbour to average with. For cell size 3 and offsets x
  // = 2, z = 0.5, z is in the first third, so cell (i + 1, j) is used; heights 4 and 6 give 5.
  const float fx = std::fmod(x - OriginX, CellSize);
  const float fz = std::fmod(z - OriginZ, CellSize);
  const float third = CellSize * 0.33333334f;
  const float twoThirds = CellSize * 0.6666667f;
  int i2 = i + 1, j2 = j + 1;
  if (fz < third) {
    j2 = j;
  } else if (fz > twoThirds) {
    i2 = i;
  } else if (fx < third) {
    i2 = i;
  }
  if (i2 >= CellsX || j2 >= CellsZ) return GetHeightInCell(i, j);
  return (GetHeightInCell(i, j) + GetHeightInCell(i2, j2)) * 0.5f;
}

// Averages the cells around the point and divides by the weights actually used, so cells that are
// empty or off the grid do not pull the result down. A centre of 10 (weight 1) and one side
// neighbour of 4 (weight 0.5) alone give 12 / 1.5 = 8.
template <class Height> float ZMap::WeightedHeight(float x, float z, Height height) {
  int i = -1, j = -1;
  if (!CellByReciprocal(x, z, i, j)) return -10000.0f;
  if (i < 0 || i > CellsX || j < 0 || j > CellsZ) return -10000.0f;
  float sum = 0.0f, total = 0.0f;
  for (int di = -2; di <= 2; ++di)
    for (int dj = -2; dj <= 2; ++dj) {
      const int ci = i + di, cj = j + dj;
      if (!IsInsideGrid(ci, cj) || Cells_p[CellIndexOf(ci, cj)] == -1) continue;
      const float k = Kernel[di + 2][dj + 2];
      sum += height(ci, cj) * k;
      total += k;
    }
  return total > 0.0f ? sum / total : -10000.0f;
}

float ZMap::GetInterpolatedHeightInPos(float x, float z) {
  return WeightedHeight(x, z, [this](int i, int j) { return GetHeightInCell(i, j); });
}

float ZMap::GetCameraHeightInPos(float x, float z) {
  return WeightedHeight(x, z, [this](int i, int j) { return GetCameraHeightInCell(i, j); });
}

// ---------------------------------------------------------------------------
// Units

ZVector3 ZMap::PlaceObject(ZMapUnit* unit, const ZVector3& position, int flag) {
  if (unit == nullptr) return position;
  ZGraphObjectBase* object = unit->GetGraphObject();
  if (object == nullptr) return position;

  // The unit is measured in its first pose: animation 1 plays for one step
  // unless a chain of its own already poses it.
  ZGroupsAnimator* animator = object->GetGroupsAnimator(true);
  bool started = false;
  if (animator != nullptr) {
    const ZGroupsAnimator::Chain* chain = animator->GetCurrentChain();
    if (chain == nullptr || chain->AnimationId == 0x800) {
      animator->SetAnimation(1);
      animator->RunTime(1.0f);
      started = true;
    }
  }
  // The bounds are taken after the animation step, so they describe the pose just set, and before
  // the search that tries the unit in cells.
  object->SnapshotBounds();

  ZMapNode* found = nullptr;
  int ci = -1, cj = -1;
  GetCellOfPos(position.x, position.z, ci, cj);
  auto tryCell = [&](int i, int j) {
    ZMapNode* node = GetNodeInCell(i, j);
    if (node == nullptr) return false;
    float height = 0.0f;
    found = unit->AnalizePosition(this, node, &height, flag != 0);
    return found != nullptr;
  };
  // Ring r is the border of a square of side 2r + 1, so r = 2 tests 16 cells; the last ring is 29
  // cells out. The first cell accepted in scan order wins, which within a ring need not be the
  // nearest.
  for (int r = 0; r < PlaceRings && found == nullptr; ++r) {
    if (GetNodeInCell(ci, cj) == nullptr) continue; // a centre outside the grid or empty skips the ring
    if (tryCell(ci, cj)) break;
    if (r == 0) continue; // the first ring is the centre alone
    // The inner break leaves only the j loop; the test of found ends this loop and the one over
    // the rings.
    for (int i = ci - r; i <= ci + r && found == nullptr; ++i)
      for (int j = cj - r; j <= cj + r; ++j) {
        if (i != ci - r && i != ci + r && j != cj - r && j != cj + r) continue;
        if (tryCell(i, j)) break;
      }
  }
  if (found == nullptr) {
    // Both exits must pop the chain started above, or the unit would stay in the measuring
    // animation. On this one its current node is left as it was.
    if (started) animator->PopChain();
    return position;
  }

  unit->SetCurrentNode(found);
  if (started) animator->PopChain();
  float x = 0.0f, z = 0.0f;
  found->GetXZPos(x, z);
  // The skeleton root's height above the mesh origin counts, scaled like the mesh.
  ZGraphObjectBase* skeleton = object->GetSkeleton();
  const float rootHeight = skeleton != nullptr ? skeleton->GetLocalMatrix().m[13] : 0.0f;
  // A top of 3, no flying height, a y scale of 2 and a root height of 1.1 give y = 5.2.
  const float y = found->Top + unit->GetFlyingHeight() + object->GetScaleFactors().y * rootHeight;
  return ZVector3(x, y, z);
}

ZVector3 ZMap::PlaceMentalObject(ZUnitPart* unit, const ZVector3& position, int flag) {
  // A part that is not a ZMapUnit casts to null, which PlaceObject answers with the given
  // position.
  return PlaceObject(dynamic_cast<ZMapUnit*>(unit), position, flag);
}
