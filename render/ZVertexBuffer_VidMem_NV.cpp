/*
 * Places vertices in memory from one of the back end's managers, so the CPU can write new ones
 * while the GPU still reads earlier ones. The constructor cuts one allocation into equal
 * sub-buffers, Lock chooses among them, and both draw methods read from the one chosen, through
 * Current_p. Current_p stays null when construction fails, which makes Lock return null and the
 * draws do nothing.
 */
#include "render/ZVertexBuffer_VidMem_NV.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"

ZVertexBuffer_VidMem_NV::ZVertexBuffer_VidMem_NV(ZRenderBackEnd* device, std::uint32_t length, int usage,
                                                 int memoryKind)
    : Current_p(nullptr), MemMgr_p(nullptr), Dynamic_b((usage & ZUsage_Dynamic) != 0), NumSubBuffers(1),
      Buffer_p(nullptr), CurrentSubBuffer(0), RefCount(1), Length(length), Device_p(device) {
  ZASSERT(device);
  ZASSERT(length);
  if (Device_p == nullptr) return;
  Device_p->AddRef();
  switch (memoryKind) {
  case ZMem_Default:
  case ZMem_AGP: MemMgr_p = Device_p->AgpMemMgr_p; break;
  case ZMem_Video: MemMgr_p = Device_p->VideoMemMgr_p; break;
  default:
    ZASSERT(0);
    MemMgr_p = Device_p->SysMemMgr_p;
    break;
  }
  // With a single sub-buffer the rotation in Lock comes back to index 0, so a discarding Lock
  // returns the same memory.
  NumSubBuffers = Dynamic_b && SUPPORTS_GL_NV_vertex_array_range ? 3 : 1;
  // Computed in 64 bits so that an oversized request is refused: three copies of 0x60000000 bytes
  // make 0x120000000, which would wrap to 0x20000000 in 32 bits.
  const std::uint64_t total = static_cast<std::uint64_t>(Length) * static_cast<std::uint64_t>(NumSubBuffers);
  if (MemMgr_p != nullptr && total <= 0xFFFFFFFFu)
    Buffer_p = static_cast<unsigned char*>(MemMgr_p->Alloc(static_cast<std::uint32_t>(total)));
  ZASSERT(Buffer_p != NULL);
  if (Buffer_p == nullptr) return;
  // With a Length of 1000 and three sub-buffers, they start at bytes 0, 1000 and 2000.
  for (int i = 0; i < NumSubBuffers; ++i)
    SubBuffers_v.push_back(Buffer_p + static_cast<std::size_t>(i) * Length);
  if (SUPPORTS_GL_NV_fence) {
    Fences_v.resize(static_cast<std::size_t>(NumSubBuffers));
    ZGL::glGenFencesNV(NumSubBuffers, Fences_v.data());
  }
  Current_p = Buffer_p;
}

void ZVertexBuffer_VidMem_NV::Release() {
  if (--RefCount > 0) return;
  if (Buffer_p != nullptr && MemMgr_p != nullptr) MemMgr_p->Free(Buffer_p);
  if (!Fences_v.empty() && SUPPORTS_GL_NV_fence)
    ZGL::glDeleteFencesNV(static_cast<GLsizei>(Fences_v.size()), Fences_v.data());
  // The back end goes last because the memory manager used above was taken from it.
  if (Device_p != nullptr) Device_p->Release();
  delete this;
}

void ZVertexBuffer_VidMem_NV::AddRef() { ++RefCount; }

unsigned char* ZVertexBuffer_VidMem_NV::Lock(std::uint32_t offset, std::uint32_t, bool discard) {
  if (Current_p == nullptr) return nullptr;
  // This path neither waits nor rotates, so the caller must not overwrite vertices that the GPU
  // may still be reading.
  if (!discard) return Current_p + offset;
  const bool fenced = SUPPORTS_GL_NV_fence && !Fences_v.empty();
  // The fence belongs to the sub-buffer being left and follows all drawing issued so far, so it
  // must be set before the index moves on.
  if (fenced) ZGL::glSetFenceNV(Fences_v[static_cast<std::size_t>(CurrentSubBuffer)], GL_ALL_COMPLETED_NV);
  CurrentSubBuffer = (CurrentSubBuffer + 1) % NumSubBuffers;
  Current_p = SubBuffers_v[static_cast<std::size_t>(CurrentSubBuffer)];
  // Blocks until the GPU has passed the fence set when this sub-buffer was last left; only then
  // may the caller write here.
  if (fenced) ZGL::glFinishFenceNV(Fences_v[static_cast<std::size_t>(CurrentSubBuffer)]);
  return Current_p + offset;
}

void ZVertexBuffer_VidMem_NV::Draw(int firstVertex, unsigned int glMode, int vertexCount) {
  if (Current_p == nullptr) return;
  BindVertexArrays(0, Current_p + sizeof(ZVertex) * firstVertex);
  ZGL::glDrawArrays(glMode, 0, vertexCount);
}

void ZVertexBuffer_VidMem_NV::DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex,
                                          ZRenderBuffer* indices) {
  const void* indexPointer = nullptr;
  const bool haveIndices = indices != nullptr && indices->BindIndices(firstIndex, &indexPointer);
  ZASSERT(haveIndices);
  if (Current_p == nullptr || !haveIndices) return;
  BindVertexArrays(0, Current_p + sizeof(ZVertex) * baseVertex);
  ZGL::glDrawElements(glMode, indexCount, GL_UNSIGNED_SHORT, indexPointer);
}
