// The interface of every vertex and index buffer. Reference counted: 1 after
// construction; the last Release frees the memory, drops the buffer's reference
// on the back end and deletes the buffer.
#pragma once

#include <cstdint>

class ZRenderBuffer {
public:
  virtual void Release() = 0; // drops a reference; the last one destroys the buffer
  virtual void AddRef() = 0;  // adds a reference
  virtual void Unlock() = 0;  // ends a write started by Lock
  virtual unsigned char* Lock(std::uint32_t offset, std::uint32_t size,
                              bool discard) = 0; // where to write size bytes at offset
  virtual void DrawIndexed(int baseVertex, unsigned int glMode, int indexCount, int firstIndex,
                           ZRenderBuffer* indices) = 0; // indexed draw from this vertex buffer
  virtual void Draw(int firstVertex, unsigned int glMode,
                    int vertexCount) = 0; // non-indexed draw from this vertex buffer
  virtual void
  BindElementArray(int firstIndex,
                   int indexCount) = 0; // binds this index buffer as the element array (object buffers only)
  virtual bool BindIndices(int firstIndex, const void** pointer) {
    (void)firstIndex;
    (void)pointer;
    return false;
  } // makes this index buffer the one glDrawElements reads and gives the pointer argument for index firstIndex; false
    // when this is no index buffer or holds no indices

protected:
  virtual ~ZRenderBuffer() = default;
  static void BindVertexArrays(unsigned int bufferObject,
                               const unsigned char* base); // positions, colours and texture coordinates of ZVertex
                                                           // records from base, stride 32: client memory when the
                                                           // buffer object is 0, else offsets into that object
  static void BindBufferObject(unsigned int target,
                               unsigned int name);   // the array or element-array binding, through the current
                                                     // context's cache (no call when the cache holds the name)
  static void ForgetBufferObject(unsigned int name); // a deleted object: the cache's bindings of it are 0, as GL's are
};
