#include "render/ZIndexBuffer_SysMem.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"

ZIndexBuffer_SysMem::ZIndexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length)
    : Buffer_p(nullptr), RefCount(1), Length(length), Device_p(device) {
  ZASSERT(device);
  ZASSERT(length);
  if (Device_p == nullptr) return;
  Device_p->AddRef();
  if (Device_p->SysMemMgr_p != nullptr) Buffer_p = static_cast<unsigned char*>(Device_p->SysMemMgr_p->Alloc(length));
  ZASSERT(Buffer_p != NULL);
}

void ZIndexBuffer_SysMem::Release() {
  if (--RefCount > 0) return;
  if (Device_p != nullptr) {
    if (Buffer_p != nullptr && Device_p->SysMemMgr_p != nullptr) Device_p->SysMemMgr_p->Free(Buffer_p);
    Device_p->Release();
  }
  delete this;
}

void ZIndexBuffer_SysMem::AddRef() { ++RefCount; }

unsigned char* ZIndexBuffer_SysMem::Lock(std::uint32_t offset, std::uint32_t, bool) {
  return Buffer_p != nullptr ? Buffer_p + offset : nullptr;
}

bool ZIndexBuffer_SysMem::BindIndices(int firstIndex, const void** pointer) {
  if (Buffer_p == nullptr || firstIndex < 0 || pointer == nullptr) return false;
  BindBufferObject(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  *pointer = Buffer_p + 2 * static_cast<std::size_t>(firstIndex);
  return true;
}
