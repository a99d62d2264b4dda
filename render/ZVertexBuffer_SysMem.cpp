#include "render/ZVertexBuffer_SysMem.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZVertex.h"

ZVertexBuffer_SysMem::ZVertexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length)
    : CurrentBuffer_p(nullptr), RefCount(1), Length(length), Device_p(device) {
  ZASSERT(device);
  ZASSERT(length);
  if (Device_p == nullptr) return;
  Device_p->AddRef();
  if (Device_p->SysMemMgr_p != nullptr)
    CurrentBuffer_p = static_cast<unsigned char*>(Device_p->SysMemMgr_p->Alloc(length));
  ZASSERT(CurrentBuffer_p != NULL);
}

void ZVertexBuffer_SysMem::Release() {
  if (--RefCount > 0) return;
  if (Device_p != nullptr) {
    if (CurrentBuffer_p != nullptr && Device_p->SysMemMgr_p != nullptr) Device_p->SysMemMgr_p->Free(CurrentBuffer_p);
    Device_p->Release();
  }
  delete this;
}

void ZVertexBuffer_SysMem::AddRef() { ++RefCount; }

unsigned char* ZVertexBuffer_SysMem::Lock(std::uint32_t offset, std::uint32_t, bool) {
  return CurrentBuffer_p != nullptr ? CurrentBuffer_p + offset : nullptr;
}

void ZVertexBuffer_SysMem::Draw(int firstVertex, unsigned int glMode, int vertexCount) {
  if (CurrentBuffer_p == nullptr) return;
  BindVertexArrays(0, CurrentBuffer_p + sizeof(ZVertex) * firstVertex);
  ZGL::glDrawArrays(glMode, 0, vertexCount);
}

void ZVertexBuffer_SysMem::DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex,
                                       ZRenderBuffer* indices) {
  const void* indexPointer = nullptr;
  const bool haveIndices = indices != nullptr && indices->BindIndices(firstIndex, &indexPointer);
  ZASSERT(haveIndices);
  if (CurrentBuffer_p == nullptr || !haveIndices) return;
  BindVertexArrays(0, CurrentBuffer_p + sizeof(ZVertex) * baseVertex);
  ZGL::glDrawElements(glMode, indexCount, GL_UNSIGNED_SHORT, indexPointer);
}
