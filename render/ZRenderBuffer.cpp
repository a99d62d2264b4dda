#include "render/ZRenderBuffer.h"

#include "render/ZGLFunctions.h"
#include "render/ZRenderContext.h"
#include "render/ZVertex.h"

void ZRenderBuffer::BindVertexArrays(unsigned int bufferObject, const unsigned char* base) {
  BindBufferObject(GL_ARRAY_BUFFER_ARB, bufferObject);
  ZGL::glVertexPointer(3, GL_FLOAT, sizeof(ZVertex), base);
  ZGL::glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ZVertex), base + 12);
  ZGL::glTexCoordPointer(2, GL_FLOAT, sizeof(ZVertex), base + 16);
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
}
