// Base of the small shared helpers of materials (generators, modifiers,
// deformers): a reference count of 1 owned by the creator. Every further holder
// calls AddRef and gives its reference up with Release; the last Release deletes
// the object through its virtual destructor.
#pragma once

#include <cstdint>

class ZRefCounted {
public:
  ZRefCounted(const ZRefCounted&) = delete;
  ZRefCounted& operator=(const ZRefCounted&) = delete;

  void AddRef() { ++RefCount; }                // one more holder
  void Release();                              // one holder less; deletes the object when none is left
  int GetRefCount() const { return RefCount; } // the number of holders

protected:
  ZRefCounted() : RefCount(1) {}    // one reference, the creator's
  virtual ~ZRefCounted() = default; // only Release deletes

private:
  std::int32_t RefCount;
};
