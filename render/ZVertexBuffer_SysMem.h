// A vertex buffer of ZVertex records in system memory, drawn as GL client arrays.
#pragma once

#include "render/ZRenderBuffer.h"

class ZRenderBackEnd;

class ZVertexBuffer_SysMem : public ZRenderBuffer {
public:
  ZVertexBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length); // length bytes from the back end's system-memory
                                                                      // manager; holds a reference on the back end

  void Release() override;
  void AddRef() override;
  void Unlock() override {} // nothing to do in system memory
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size, bool discard) override; // the data plus offset
  void DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex, ZRenderBuffer* indices)
      override; // client arrays from vertex baseVertex, 16-bit indices of a system-memory index buffer from firstIndex
  void Draw(int firstVertex, unsigned int glMode, int vertexCount) override; // client arrays from vertex firstVertex
  void BindElementArray(int, int) override {}                                // a vertex buffer has no element array

  const unsigned char* GetData() const { return CurrentBuffer_p; } // the vertices
  std::uint32_t GetLength() const { return Length; }               // bytes

private:
  ~ZVertexBuffer_SysMem() override = default;

  unsigned char* CurrentBuffer_p;
  int RefCount;
  std::uint32_t Length;
  ZRenderBackEnd* Device_p;
};
