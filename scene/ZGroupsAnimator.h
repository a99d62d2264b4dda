// The animation player of one graph object. It counts the object's groups
// (skeleton frames of a skinned mesh, children of a sub-object mesh) and keeps
// one bounds record per group, read from or written to the mesh's bounds cache;
// the record of the current frame gives the object's box, oriented box and
// cylinder. Until animation chains play, the current frame is 0.
//
// Owned by its graph object (GetGroupsAnimator(true) makes it) and destroyed
// with it.
#pragma once

#include "scene/ZGroupBounds.h"

#include <cstdint>
#include <vector>

class ZChunkFile;
class ZGraphObjectBase;

class ZGroupsAnimator {
public:
  explicit ZGroupsAnimator(ZGraphObjectBase* owner); // group count 0, empty table; the owner is not referenced
  virtual ~ZGroupsAnimator();                    // frees the table
  ZGroupsAnimator(const ZGroupsAnimator&) = delete;
  ZGroupsAnimator& operator=(const ZGroupsAnimator&) = delete;

  ZGraphObjectBase* GetOwner() const { return Owner_p; }
  int GetGroupCount() const { return GroupCount; }            // groups of the object
  void SetGroupCount(int count) { GroupCount = count < 0 ? 0 : count; }
  int GetCurrentFrame() const;                                // the frame the current chain shows; 0 while nothing plays

  // Group bounds.
  void BuildGroupBounds();                       // one record per group, from the owner's bounds of group i (a mesh owner; empty records otherwise)
  bool ReadGroupBounds(ZChunkFile& stream);      // int32 count and count records from the current chunk; false (table unchanged) when the chunk does not hold them
  bool WriteGroupBounds(ZChunkFile& stream) const; // int32 count and the records; false on a write error
  const std::vector<ZGroupBounds>& GetBoundsTable() const { return GroupBounds_v; }
  void SetBoundsTable(const std::vector<ZGroupBounds>& table) { GroupBounds_v = table; } // a copy
  ZAxisAlignedBox GetCurrentBox() const;          // the current frame's record (record 0 outside the table; empty without records)
  ZBox3 GetCurrentOrientedBox() const;            // the same for the oriented box (the default box without records)
  ZCylinder3 GetCurrentCylinder() const;          // the same for the cylinder (a zero cylinder without records)

private:
  const ZGroupBounds* CurrentRecord() const; // null for an empty table

  std::int32_t GroupCount;
  ZGraphObjectBase* Owner_p;
  std::vector<ZGroupBounds> GroupBounds_v;
};
