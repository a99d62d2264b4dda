/*
 * Draws ZVertex records that live in a GL buffer object. The array pointers are byte offsets into
 * the object named by Name_ui, and the starting vertex is part of that offset, so GL counts from
 * 0.
 */
#include "render/ZVertexBuffer_VidMem_ARB.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZVertex.h"

#include <cstdint>

ZVertexBuffer_VidMem_ARB::ZVertexBuffer_VidMem_ARB(ZRenderBackEnd* device, std::uint32_t length)
    : ZBufferObject_ARB(device, length, GL_ARRAY_BUFFER_ARB) {}

const unsigned char* ZVertexBuffer_VidMem_ARB::OffsetOf(int vertex) const {
  // Vertex 10 gives 10 x 32 = 320, dressed up as a pointer because GL takes offsets through its
  // pointer arguments.
  return reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(sizeof(ZVertex)) *
                                                static_cast<std::uintptr_t>(vertex));
}

void ZVertexBuffer_VidMem_ARB::Draw(int firstVertex, unsigned int glMode, int vertexCount) {
  if (!IsReady() || firstVertex < 0) return;
  BindVertexArrays(Name_ui, OffsetOf(firstVertex));
  ZGL::glDrawArrays(glMode, 0, vertexCount);
}

void ZVertexBuffer_VidMem_ARB::DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex,
                                           ZRenderBuffer* indices) {
  const void* indexPointer = nullptr;
  const bool haveIndices = indices != nullptr && indices->BindIndices(firstIndex, &indexPointer);
  ZASSERT(haveIndices);
  // A negative vertex must stop here, since OffsetOf converts it to an unsigned type and it would
  // wrap to a huge offset.
  if (!IsReady() || !haveIndices || baseVertex < 0) return;
  BindVertexArrays(Name_ui, OffsetOf(baseVertex));
  ZGL::glDrawElements(glMode, indexCount, GL_UNSIGNED_SHORT, indexPointer);
}
