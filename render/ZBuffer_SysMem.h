// A buffer in system memory, taken from the back end's system-memory manager and
// read by GL from client memory. The vertex and index kinds derive from it.
#pragma once

#include "render/ZRenderBuffer.h"

class ZRenderBackEnd;

class ZBuffer_SysMem : public ZRenderBuffer {
public:
  void Release() override;
  void AddRef() override;
  void Unlock() override {} // nothing to do in system memory
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size, bool discard) override; // the data plus offset
  void BindElementArray(int, int) override {}                                           // client arrays need no binding

  const unsigned char* GetData() const { return Data_p; } // the bytes
  std::uint32_t GetLength() const { return Length; }      // bytes

protected:
  ZBuffer_SysMem(ZRenderBackEnd* device, std::uint32_t length); // length bytes from the back end's system-memory
                                                                // manager; holds a reference on the back end
  ~ZBuffer_SysMem() override = default;

  unsigned char* Data_p;

private:
  int RefCount;
  std::uint32_t Length;
  ZRenderBackEnd* Device_p;
};
