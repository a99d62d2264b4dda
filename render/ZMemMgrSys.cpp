#include "render/ZMemMgrSys.h"

#include <cstdlib>

ZMemMgrSys::ZMemMgrSys(const char* name) : Name(name) {}

void* ZMemMgrSys::Alloc(std::uint32_t size) {
  // aligned_alloc wants a multiple of the alignment; a request of 0 still gets a block.
  const std::size_t rounded = (static_cast<std::size_t>(size) + 15u) & ~static_cast<std::size_t>(15u);
  return std::aligned_alloc(16, rounded == 0 ? 16 : rounded);
}

void ZMemMgrSys::Free(void* block) { std::free(block); }
