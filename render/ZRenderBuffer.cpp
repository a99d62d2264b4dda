#include "render/ZRenderBuffer.h"

#include "render/ZGLFunctions.h"
#include "render/ZRenderContext.h"
#include "render/ZVertex.h"

#include <cstdint>

void ZRenderBuffer::BindVertexArrays(unsigned int bufferObject, const unsigned char* base) {
  // Draws of one buffer from one base (meshes sharing their buffers, drawn one
  // after the other) give GL the arrays once: a pointer call marks the arrays
  // changed, and the driver checks them all again at the next draw.
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc != nullptr && rc->ArraysSet_b && rc->ArraysBuffer_ui == bufferObject && rc->ArraysBase_p == base) return;
  BindBufferObject(GL_ARRAY_BUFFER_ARB, bufferObject);
  // In an object the base is an offset, 0 for its first vertex: the fields are
  // placed by integer arithmetic, never by offsetting a null pointer.
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
  ZGL::glVertexPointer(3, GL_FLOAT, sizeof(ZVertex), base);
  ZGL::glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ZVertex), reinterpret_cast<const void*>(at + 12));
  ZGL::glTexCoordPointer(2, GL_FLOAT, sizeof(ZVertex), reinterpret_cast<const void*>(at + 16));
  if (rc != nullptr) {
    rc->ArraysSet_b = true;
    rc->ArraysBuffer_ui = bufferObject;
    rc->ArraysBase_p = base;
  }
}

void ZRenderBuffer::BindBufferObject(unsigned int target, unsigned int name) {
  if (ZGL::glBindBufferARB == nullptr) return;
  ZRenderContext* rc = ZRenderContext::Current_p;
  unsigned int* bound = nullptr;
  if (rc != nullptr) bound = target == GL_ARRAY_BUFFER_ARB ? &rc->ArrayBuffer_ui : &rc->ElementBuffer_ui;
  // Without a cache the binding is unknown while object buffers may exist.
  if (bound != nullptr ? *bound == name : !SUPPORTS_GL_ARB_vertex_buffer_object) return;
  ZGL::glBindBufferARB(target, name);
  if (bound != nullptr) *bound = name;
}

void ZRenderBuffer::ForgetBufferObject(unsigned int name) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc == nullptr || name == 0) return;
  if (rc->ArrayBuffer_ui == name) rc->ArrayBuffer_ui = 0;
  if (rc->ElementBuffer_ui == name) rc->ElementBuffer_ui = 0;
  // GL's arrays given in a deleted object read from no object afterwards.
  if (rc->ArraysSet_b && rc->ArraysBuffer_ui == name) rc->ArraysSet_b = false;
}
