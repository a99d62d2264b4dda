// A vertex buffer of ZVertex records in a GL buffer object (see
// ZBufferObject_ARB), drawn from offsets into the object.
#pragma once

#include "render/ZBufferObject_ARB.h"

class ZVertexBuffer_VidMem_ARB : public ZBufferObject_ARB {
public:
  ZVertexBuffer_VidMem_ARB(ZRenderBackEnd* device,
                           std::uint32_t length); // length bytes; holds a reference on the back end

  void DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex, ZRenderBuffer* indices)
      override; // the object's arrays from vertex baseVertex, 16-bit indices of any index buffer from firstIndex
  void Draw(int firstVertex, unsigned int glMode,
            int vertexCount) override;        // the object's arrays from vertex firstVertex
  void BindElementArray(int, int) override {} // a vertex buffer has no element array

private:
  ~ZVertexBuffer_VidMem_ARB() override = default;
  const unsigned char* OffsetOf(int vertex) const; // the array pointer argument of a vertex: its byte offset
};
