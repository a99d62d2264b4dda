// Fuzz target for the path finder on maps read from files: everything but the
// last 8 bytes is a nodes-map file (plain form), loaded into a root map; the
// tail picks the surfaces' passability, the unit's size and flying height, and
// the start and goal cells. FindPath (new and continued), FindFreePoint and
// AnalizePosition then run on it, and every path must step from cell to
// neighbouring cell.
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhClock.h"
#include "platform/WhMessageBox.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Body : public ZGraphObjectBase {
public:
  Body(float radius, float height) { RefAxisAlignedBox = ZAxisAlignedBox(ZVector3(-radius, 0.0f, -radius), ZVector3(radius, height, radius)); }
  int GetClassId() const override { return ZGraphObjClassId_GraphObject; }
  int GetNumberOfSubs() override { return 0; }
  void AddToRenderQueue() override {}
  void Render(int, int) override {}
};

// Each reading moves the clock on by a millisecond: budgets bound the work.
class TickingClock : public WhClockSource {
public:
  LONGLONG NowNanoseconds() override { return Now += 1000000; }
  void SleepMilliseconds(DWORD) override {}
  LONGLONG Now = 0;
};

constexpr std::size_t TailSize = 8;
constexpr std::int64_t MaxCells = 65536; // larger grids only slow the run down

bool LoadPlain(ZMap& map, const std::uint8_t* data, std::size_t size) {
  if (size < 8) return false;
  void* copy = std::malloc(size - 8 > 0 ? size - 8 : 1);
  if (copy == nullptr) return false;
  if (size > 8) std::memcpy(copy, data + 8, size - 8);
  ZChunkFile file;
  if (!file.AttachMemory(copy, size - 8, false) || file.GetChunkId() != ZMap::Chunk_Map) return false;
  ZChunkFile payload;
  return file.CopyChunkTo(payload, true) && map.LoadFromBF(payload);
}

void SetPassabilities(ZMap& map, std::uint8_t bits) {
  int k = 0;
  for (auto& entry : map.NamedMaps) entry.second->Passability = ((bits >> (2 * (k++ % 4))) & 3) % 3;
  for (ZMap* child : map.ChildMaps_vp)
    for (auto& entry : child->NamedMaps) entry.second->Passability = ((bits >> (2 * (k++ % 4))) & 3) % 3;
}

// Path points are grid neighbours; a map whose nodes name other cells than
// their own (the reader asserts and keeps them) only has to leave no gap.
void CheckPath(ZPathFinder& finder, bool consistent) {
  ZPath& path = finder.GetPathRecord();
  for (int k = 1; k < path.GetPointCount(); ++k) {
    const ZMapNode* a = path.GetPoint(k - 1).Node_p;
    const ZMapNode* b = path.GetPoint(k).Node_p;
    if (a == nullptr || b == nullptr) __builtin_trap();
    if (!consistent) continue;
    const int di = std::abs(a->I - b->I), dj = std::abs(a->J - b->J);
    if ((di > dj ? di : dj) != 1) __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = (WhSetMessageBoxBatch(true), true);
  (void)quiet;
  if (size < TailSize + 8) return 0;
  const std::uint8_t* tail = data + size - TailSize;
  ZMap map;
  const int assertions = ZAssertionCount();
  if (!LoadPlain(map, data, size - TailSize)) return 0;
  const bool consistent = ZAssertionCount() == assertions;
  if (map.CellsX < 1 || map.CellsZ < 1 || static_cast<std::int64_t>(map.CellsX) * map.CellsZ > MaxCells) return 0;
  SetPassabilities(map, tail[0]);

  TickingClock ticks;
  WhScopedClock clock(&ticks);
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  Body* body = new Body(static_cast<float>(tail[1] % 16) * 0.1f, 0.5f + static_cast<float>(tail[1] >> 4) * 0.2f);
  unit->SetGraphObject(body);
  body->Release();
  unit->FlyingHeight = (tail[2] & 1) ? static_cast<float>(tail[2] >> 1) * 0.1f : 0.0f;

  const int si = tail[3] % map.CellsX, sj = tail[4] % map.CellsZ;
  const float gx = map.OriginX + (static_cast<float>(tail[5] % map.CellsX) + 0.5f) * map.CellSize;
  const float gz = map.OriginZ + (static_cast<float>(tail[6] % map.CellsZ) + 0.5f) * map.CellSize;
  unit->CurrentNode_p = map.GetNodeInCell(si, sj);
  if (unit->CurrentNode_p != nullptr) {
    float x = 0.0f, z = 0.0f;
    unit->CurrentNode_p->GetXZPos(x, z);
    body->SetLocalPosition(x, unit->CurrentNode_p->Top, z);
  }

  ZPathTarget target;
  target.Point = ZVector3(gx, 0.0f, gz);
  ZPathFinderParam param;
  param.Flags = 0xE3 | (tail[7] & 0x0C);
  param.Object = unit;
  param.Map = &map;
  param.Point_To = &target;
  param.Budget = 0.05f;
  unit->PathFinder.FindPath(&param);
  CheckPath(unit->PathFinder, consistent);
  param.Flags &= ~PFF_RESET_SEARCH;
  for (int k = 0; k < 3; ++k) {
    unit->PathFinder.FindPath(&param);
    CheckPath(unit->PathFinder, consistent);
  }
  unit->PathFinder.DrawDebug();

  ZPathFinder free;
  param.Flags = ZMentalityGameObject::RequestFreePoint;
  param.StartNode_p = map.GetNodeAtPos(gx, gz);
  free.FindFreePoint(&param);

  if (ZMapNode* node = map.GetNodeInCell(tail[5] % map.CellsX, tail[6] % map.CellsZ)) {
    float height = node->Top;
    unit->AnalizePosition(&map, node, &height, true);
  }
  unit->Shutdown();
  unit->Release();
  return 0;
}
