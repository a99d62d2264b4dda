/*
 * Fills, saves and looks up a table of group bounds. BuildGroupBounds takes the records from the
 * owning mesh, while ReadGroupBounds replaces the table from a chunk in the layout
 * WriteGroupBounds produces. The three shape getters share CurrentRecord. SetGroupCount must come
 * before BuildGroupBounds, which sizes the table by it; reading leaves GroupCount alone.
 */
#include "scene/ZGroupsAnimator.h"

#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "scene/ZGraphObject.h"

ZGroupsAnimator::ZGroupsAnimator(ZGraphObjectBase* owner) : GroupCount(0), Owner_p(owner) {}

ZGroupsAnimator::~ZGroupsAnimator() = default;

int ZGroupsAnimator::GetCurrentFrame() const { return 0; }

void ZGroupsAnimator::BuildGroupBounds() {
  GroupBounds_v.assign(static_cast<std::size_t>(GroupCount), ZGroupBounds{});
  // The class id check is what makes the downcast below valid.
  if (Owner_p == nullptr || Owner_p->GetClassId() != ZGraphObjClassId_GraphObject) return;
  ZGraphObject* mesh = static_cast<ZGraphObject*>(Owner_p);
  for (int i = 0; i < GroupCount; ++i) GroupBounds_v[static_cast<std::size_t>(i)] = mesh->GetGroupBounds(i);
}

bool ZGroupsAnimator::ReadGroupBounds(ZChunkFile& stream) {
  const std::uint64_t end = stream.GetDataOffset() + stream.GetChunkSize();
  std::int32_t count = 0;
  if (!stream.ReadInt(&count) || count < 0) return false;
  const std::uint64_t at = stream.Tell();
  // The count is checked before it sizes an allocation. Testing at > end first keeps the unsigned
  // subtraction from wrapping, and dividing avoids an overflowing product: if a record took 40
  // bytes, 100 remaining bytes would admit 2.
  if (at > end || static_cast<std::uint64_t>(count) > (end - at) / ZGroupBounds::RecordSize) return false;
  std::vector<ZGroupBounds> table(static_cast<std::size_t>(count));
  std::uint8_t record[ZGroupBounds::RecordSize];
  for (ZGroupBounds& bounds : table)
    if (!stream.ReadBytes(record, sizeof record) || !bounds.ReadRecord(record, sizeof record)) return false;
  // Records are gathered in a local table and swapped in only when complete, so a failed read
  // keeps the old one.
  GroupBounds_v.swap(table);
  return true;
}

bool ZGroupsAnimator::WriteGroupBounds(ZChunkFile& stream) const {
  bool ok = stream.WriteInt(static_cast<std::int32_t>(GroupBounds_v.size()));
  std::uint8_t record[ZGroupBounds::RecordSize];
  for (const ZGroupBounds& bounds : GroupBounds_v) {
    bounds.WriteRecord(record);
    // The write stands before ok, so later records are still attempted after a failure.
    ok = stream.WriteBytes(record, sizeof record) && ok;
  }
  return ok;
}

const ZGroupBounds* ZGroupsAnimator::CurrentRecord() const {
  if (GroupBounds_v.empty()) return nullptr;
  const int frame = GetCurrentFrame();
  if (frame < 0 || static_cast<std::size_t>(frame) >= GroupBounds_v.size()) return &GroupBounds_v[0];
  return &GroupBounds_v[static_cast<std::size_t>(frame)];
}

ZAxisAlignedBox ZGroupsAnimator::GetCurrentBox() const {
  const ZGroupBounds* record = CurrentRecord();
  return record != nullptr ? record->Box : ZAxisAlignedBox{};
}

ZBox3 ZGroupsAnimator::GetCurrentOrientedBox() const {
  const ZGroupBounds* record = CurrentRecord();
  return record != nullptr ? record->OrientedBox : ZBox3{};
}

ZCylinder3 ZGroupsAnimator::GetCurrentCylinder() const {
  const ZGroupBounds* record = CurrentRecord();
  return record != nullptr ? record->Cylinder : ZCylinder3{};
}
