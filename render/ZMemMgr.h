// The memory-manager interface the render buffers allocate through.
#pragma once

#include <cstdint>

class ZMemMgr {
public:
  virtual ~ZMemMgr() = default;
  virtual void* Alloc(std::uint32_t size) = 0; // a block of size bytes, or null
  virtual void Free(void* block) = 0;          // returns a block this manager handed out
};
