// A 16-bit index buffer in system memory (see ZBuffer_SysMem), read by
// glDrawElements from client memory.
#pragma once

#include "render/ZBuffer_SysMem.h"

class ZIndexBuffer_SysMem : public ZBuffer_SysMem {
public:
  ZIndexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length); // length bytes; holds a reference on the back end

  void DrawIndexed(int, unsigned int, int, int, ZRenderBuffer*) override {} // an index buffer does not draw
  void Draw(int, unsigned int, int) override {}                             // an index buffer does not draw
  bool BindIndices(int firstIndex, const void** pointer) override; // no element-array object; the pointer into the data

private:
  ~ZIndexBuffer_SysMem() override = default;
};
