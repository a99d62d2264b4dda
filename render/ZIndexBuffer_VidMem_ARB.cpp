/*
 * Supplies indices from a GL buffer object, refusing while IsReady() is false.
 */
#include "render/ZIndexBuffer_VidMem_ARB.h"

#include "render/ZGLFunctions.h"

#include <cstdint>

ZIndexBuffer_VidMem_ARB::ZIndexBuffer_VidMem_ARB(ZRenderBackEnd* device, std::uint32_t length)
    : ZBufferObject_ARB(device, length, GL_ELEMENT_ARRAY_BUFFER_ARB) {}

void ZIndexBuffer_VidMem_ARB::BindElementArray(int, int) {
  if (IsReady()) BindBufferObject(Target, Name_ui);
}

bool ZIndexBuffer_VidMem_ARB::BindIndices(int firstIndex, const void** pointer) {
  if (!IsReady() || firstIndex < 0 || pointer == nullptr) return false;
  // With the object bound, GL reads the pointer as a byte offset: firstIndex 6 gives 12, at two
  // bytes per index.
  BindBufferObject(Target, Name_ui);
  *pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(2) * static_cast<std::uintptr_t>(firstIndex));
  return true;
}
