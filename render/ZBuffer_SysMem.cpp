/*
 * Takes the buffer's bytes from the back end's system-memory manager and hands out pointers
 * straight into them, so a write needs no upload afterwards. The object starts with one reference
 * and deletes itself when Release drops the last.
 */
#include "render/ZBuffer_SysMem.h"

#include "core/ZAssert.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"

ZBuffer_SysMem::ZBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length)
    : Data_p(nullptr), RefCount(1), Length(length), Device_p(device) {
  ZASSERT(device);
  ZASSERT(length);
  if (Device_p == nullptr) return;
  Device_p->AddRef();
  if (Device_p->SysMemMgr_p != nullptr) Data_p = static_cast<unsigned char*>(Device_p->SysMemMgr_p->Alloc(length));
  ZASSERT(Data_p != NULL);
}

void ZBuffer_SysMem::Release() {
  if (--RefCount > 0) return;
  if (Device_p != nullptr) {
    // Freed first, while this buffer's own reference still holds the back end that owns the
    // manager pointer.
    if (Data_p != nullptr && Device_p->SysMemMgr_p != nullptr) Device_p->SysMemMgr_p->Free(Data_p);
    Device_p->Release();
  }
  delete this;
}

void ZBuffer_SysMem::AddRef() { ++RefCount; }

unsigned char* ZBuffer_SysMem::Lock(std::uint32_t offset, std::uint32_t, bool) {
  return Data_p != nullptr ? Data_p + offset : nullptr;
}
