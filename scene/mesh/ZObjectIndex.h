// An index that finds graph objects by where they stand, and so must hear when
// that may have changed. An object it lists points at it (Grid_p) with the
// slot of its first entry (GridSlot), and tells it of its moves and its end.
#pragma once

#include <cstdint>

class ZGraphObjectBase;

class ZObjectIndex {
public:
  virtual void Touch(std::uint32_t slot) = 0;        // the object's entries from that slot on are out of date
  virtual void Forget(ZGraphObjectBase* object) = 0; // every entry of the object (it is going)

protected:
  ~ZObjectIndex() = default; // not deleted through this interface
};
