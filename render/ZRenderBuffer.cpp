#include "render/ZRenderBuffer.h"

#include "render/ZGLFunctions.h"
#include "render/ZVertex.h"

void ZRenderBuffer::BindVertexArrays(const unsigned char* base) {
  ZGL::glVertexPointer(3, GL_FLOAT, sizeof(ZVertex), base);
  ZGL::glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ZVertex), base + 12);
  ZGL::glTexCoordPointer(2, GL_FLOAT, sizeof(ZVertex), base + 16);
}
