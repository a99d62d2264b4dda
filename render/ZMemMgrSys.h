// Heap memory for system-memory buffers: 16-byte-aligned blocks.
#pragma once

#include "core/ZString.h"
#include "render/ZMemMgr.h"

class ZMemMgrSys : public ZMemMgr {
public:
  explicit ZMemMgrSys(const char* name); // a manager with that name ("SysMemMgr")
  ~ZMemMgrSys() override = default;
  ZMemMgrSys(const ZMemMgrSys&) = delete;
  ZMemMgrSys& operator=(const ZMemMgrSys&) = delete;

  void* Alloc(std::uint32_t size) override; // a 16-byte-aligned heap block of at least size bytes, or null
  void Free(void* block) override;          // frees a block from Alloc; null is ignored
  const ZString& GetName() const { return Name; }

private:
  ZString Name;
};
