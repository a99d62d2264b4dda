/*
 * Draws ZVertex records straight from system memory through client-array pointers. The starting
 * vertex is folded into the array pointer, so GL counts from 0 and index values are relative to
 * baseVertex.
 */
#include "render/ZVertexBuffer_SysMem.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZVertex.h"

ZVertexBuffer_SysMem::ZVertexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length)
    : ZBuffer_SysMem(device, length) {}

void ZVertexBuffer_SysMem::Draw(int firstVertex, unsigned int glMode, int vertexCount) {
  if (Data_p == nullptr) return;
  // Buffer name 0 goes with a real memory address; firstVertex 10 starts 320 bytes into the data.
  BindVertexArrays(0, Data_p + sizeof(ZVertex) * firstVertex);
  ZGL::glDrawArrays(glMode, 0, vertexCount);
}

void ZVertexBuffer_SysMem::DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex,
                                       ZRenderBuffer* indices) {
  const void* indexPointer = nullptr;
  const bool haveIndices = indices != nullptr && indices->BindIndices(firstIndex, &indexPointer);
  ZASSERT(haveIndices);
  if (Data_p == nullptr || !haveIndices) return;
  BindVertexArrays(0, Data_p + sizeof(ZVertex) * baseVertex);
  ZGL::glDrawElements(glMode, indexCount, GL_UNSIGNED_SHORT, indexPointer);
}
