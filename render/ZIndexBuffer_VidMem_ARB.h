// A 16-bit index buffer in a GL buffer object (see ZBufferObject_ARB), bound
// as the element array for the draws that read it.
#pragma once

#include "render/ZBufferObject_ARB.h"

class ZIndexBuffer_VidMem_ARB : public ZBufferObject_ARB {
public:
  ZIndexBuffer_VidMem_ARB(ZRenderBackEnd* device,
                          std::uint32_t length); // length bytes; holds a reference on the back end

  void DrawIndexed(int, unsigned int, int, int, ZRenderBuffer*) override {} // an index buffer does not draw
  void Draw(int, unsigned int, int) override {}                             // an index buffer does not draw
  void BindElementArray(int firstIndex, int indexCount) override;           // binds the object as the element array
  bool BindIndices(int firstIndex, const void** pointer) override;          // binds it; the pointer is the byte offset

private:
  ~ZIndexBuffer_VidMem_ARB() override = default;
};
