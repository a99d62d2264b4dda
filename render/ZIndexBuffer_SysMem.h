// A 16-bit index buffer in system memory, read by glDrawElements from client memory.
#pragma once

#include "render/ZRenderBuffer.h"

class ZRenderBackEnd;

class ZIndexBuffer_SysMem : public ZRenderBuffer {
public:
  ZIndexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length); // length bytes from the back end's system-memory
                                                                     // manager; holds a reference on the back end

  void Release() override;
  void AddRef() override;
  void Unlock() override {} // nothing to do in system memory
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size, bool discard) override; // the data plus offset
  void DrawIndexed(int, unsigned int, int, int, ZRenderBuffer*) override {}             // an index buffer does not draw
  void Draw(int, unsigned int, int) override {}                                         // an index buffer does not draw
  void BindElementArray(int, int) override {}                                           // client arrays need no binding
  bool BindIndices(int firstIndex, const void** pointer) override; // no element-array object; the pointer into the data

  const unsigned char* GetData() const { return Buffer_p; } // the indices
  std::uint32_t GetLength() const { return Length; }        // bytes

private:
  ~ZIndexBuffer_SysMem() override = default;

  unsigned char* Buffer_p;
  int RefCount;
  std::uint32_t Length;
  ZRenderBackEnd* Device_p;
};
