// A vertex buffer carved out of the vertex-array-range memory (AGP) by a memory
// manager. A dynamic buffer rotates through three copies ("sub-buffers"), one
// step per discarding Lock; with NV fences a sub-buffer is written again only
// after the GPU has finished the drawing issued before it was left.
#pragma once

#include "render/ZRenderBuffer.h"

#include <vector>

class ZMemMgr;
class ZRenderBackEnd;

class ZVertexBuffer_VidMem_NV : public ZRenderBuffer {
public:
  ZVertexBuffer_VidMem_NV(ZRenderBackEnd* device, std::uint32_t length, int usage,
                          int memoryKind); // one or three sub-buffers of length bytes from the manager of the memory
                                           // kind; holds a reference on the back end

  void Release() override;
  void AddRef() override;
  void Unlock() override {} // the memory is written in place
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size, bool discard)
      override; // the current sub-buffer plus offset; a discarding Lock moves to the next sub-buffer first
  void DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex,
                   ZRenderBuffer* indices) override; // as the system-memory buffer, from the current sub-buffer
  void Draw(int firstVertex, unsigned int glMode,
            int vertexCount) override;        // as the system-memory buffer, from the current sub-buffer
  void BindElementArray(int, int) override {} // a vertex buffer has no element array

  int GetNumSubBuffers() const { return NumSubBuffers; }
  int GetCurrentSubBuffer() const { return CurrentSubBuffer; }
  const unsigned char* GetSubBuffer(int index) const { return SubBuffers_v[index]; }
  std::uint32_t GetLength() const { return Length; }

private:
  ~ZVertexBuffer_VidMem_NV() override = default;

  unsigned char* Current_p;
  ZMemMgr* MemMgr_p;
  bool Dynamic_b;
  int NumSubBuffers;
  unsigned char* Buffer_p;
  std::vector<unsigned char*> SubBuffers_v;
  std::vector<unsigned int> Fences_v;
  int CurrentSubBuffer;
  int RefCount;
  std::uint32_t Length;
  ZRenderBackEnd* Device_p;
};
