// A vertex buffer of ZVertex records in system memory (see ZBuffer_SysMem),
// drawn as GL client arrays.
#pragma once

#include "render/ZBuffer_SysMem.h"

class ZVertexBuffer_SysMem : public ZBuffer_SysMem {
public:
  ZVertexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length); // length bytes; holds a reference on the back end

  void DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex, ZRenderBuffer* indices)
      override; // client arrays from vertex baseVertex, 16-bit indices of a system-memory index buffer from firstIndex
  void Draw(int firstVertex, unsigned int glMode, int vertexCount) override; // client arrays from vertex firstVertex

private:
  ~ZVertexBuffer_SysMem() override = default;
};
