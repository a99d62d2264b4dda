/*
 * Feeds indexed draws straight from system memory.
 */
#include "render/ZIndexBuffer_SysMem.h"

#include "render/ZGLFunctions.h"

ZIndexBuffer_SysMem::ZIndexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length)
    : ZBuffer_SysMem(device, length) {}

bool ZIndexBuffer_SysMem::BindIndices(int firstIndex, const void** pointer) {
  if (Data_p == nullptr || firstIndex < 0 || pointer == nullptr) return false;
  // While an element-array object stays bound, GL takes the pointer as an offset into it.
  BindBufferObject(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  *pointer = Data_p + 2 * static_cast<std::size_t>(firstIndex);
  return true;
}
