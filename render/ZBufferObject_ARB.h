// A buffer that lives in a GL buffer object, for geometry written once and
// drawn many times. A system-memory copy mirrors its contents: Lock hands out
// that copy (so a caller may read what it rewrites) and Unlock uploads the
// bytes locked since the last Unlock. The vertex and index kinds derive from it.
#pragma once

#include "render/ZRenderBuffer.h"

class ZRenderBackEnd;

class ZBufferObject_ARB : public ZRenderBuffer {
public:
  void Release() override;
  void AddRef() override;
  unsigned char* Lock(std::uint32_t offset, std::uint32_t size,
                      bool discard) override; // the copy plus offset; null past the end or when not ready
  void Unlock() override;                     // uploads the locked bytes (all of them in one new store when they
                                              // cover the buffer)

  bool IsReady() const { return Name_ui != 0 && Copy_p != nullptr; } // the object and its copy exist
  unsigned int GetName() const { return Name_ui; }                   // the GL buffer object
  const unsigned char* GetData() const { return Copy_p; }            // the copy
  std::uint32_t GetLength() const { return Length; }                 // bytes

protected:
  ZBufferObject_ARB(
      ZRenderBackEnd* device, std::uint32_t length,
      unsigned int target); // an object of length bytes for the binding target (GL_ARRAY_BUFFER_ARB or
                            // GL_ELEMENT_ARRAY_BUFFER_ARB) and its copy; holds a reference on the back end
  ~ZBufferObject_ARB() override = default;

  unsigned int Target;
  unsigned int Name_ui;

private:
  unsigned char* Copy_p;
  int RefCount;
  std::uint32_t Length;
  std::uint32_t DirtyBegin; // bytes locked since the last Unlock: [DirtyBegin, DirtyEnd)
  std::uint32_t DirtyEnd;
  ZRenderBackEnd* Device_p;
};
