// A ring of vertices over one dynamic vertex buffer. Users reserve a run of
// consecutive vertices, write them, unlock and draw them at once with the first
// vertex as base vertex. The ring starts again from vertex 0 with a discarding
// lock at the first lock after mDiscardNext is set (once per frame) and
// whenever a request reaches its end, so the driver can hand out fresh memory
// instead of waiting for draws still in flight. It never checks whether older
// vertices are still to be drawn: every user draws right after writing.
#pragma once

#include "core/ZAssert.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"

#include <cstdint>
#include <cstdio>

template <class T> class DynamicVB {
public:
  DynamicVB(ZRenderBackEnd* render,
            std::uint32_t vertexCount); // a buffer of vertexCount vertices (default memory kind, dynamic use)
  ~DynamicVB();                         // unlocks when locked, releases the buffer
  DynamicVB(const DynamicVB&) = delete;
  DynamicVB& operator=(const DynamicVB&) = delete;

  T* Lock(std::uint32_t& theLockCount,
          std::uint32_t& firstVertex); // room for theLockCount vertices and the index of the first; null (first 0) when
                                       // the request is larger than the ring or there is no buffer
  void Unlock();                       // ends the write started by Lock

  std::uint32_t mVertexCount;   // capacity in vertices
  std::uint32_t mCurrentVertex; // the next free vertex
  bool mLocked;
  bool mDiscardNext;         // the next lock starts again at 0 with a discarding lock
  std::uint32_t mBufferSize; // in bytes
  ZRenderBuffer* mpVB;       // one reference, or null when the buffer could not be made
};

template <class T>
DynamicVB<T>::DynamicVB(ZRenderBackEnd* render, std::uint32_t vertexCount)
    : mVertexCount(vertexCount), mCurrentVertex(0), mLocked(false), mDiscardNext(true),
      mBufferSize(vertexCount * static_cast<std::uint32_t>(sizeof(T))), mpVB(nullptr) {
  if (render != nullptr) mpVB = render->CreateVertexBuffer(mBufferSize, ZUsage_Dynamic | 2, ZMem_Default);
}

template <class T> DynamicVB<T>::~DynamicVB() {
  if (mLocked && mpVB != nullptr) mpVB->Unlock();
  mLocked = false;
  if (mpVB != nullptr) mpVB->Release();
  mpVB = nullptr;
}

template <class T> T* DynamicVB<T>::Lock(std::uint32_t& theLockCount, std::uint32_t& firstVertex) {
  firstVertex = 0;
  ZASSERT(theLockCount <= mVertexCount);
  if (theLockCount > mVertexCount) {
    std::printf("requested: %d, available: %d\n", static_cast<int>(theLockCount), static_cast<int>(mVertexCount));
    return nullptr;
  }
  if (mpVB == nullptr) return nullptr;

  bool discard = false;
  if (mDiscardNext || mCurrentVertex + theLockCount >= mVertexCount) {
    mDiscardNext = false;
    mCurrentVertex = 0;
    discard = true;
  }
  const std::uint32_t size = static_cast<std::uint32_t>(sizeof(T));
  unsigned char* pLockedData = mpVB->Lock(mCurrentVertex * size, theLockCount * size, discard);
  ZASSERT(pLockedData != 0);
  if (pLockedData == nullptr) return nullptr;

  mLocked = true;
  firstVertex = mCurrentVertex;
  mCurrentVertex += theLockCount;
  return reinterpret_cast<T*>(pLockedData);
}

template <class T> void DynamicVB<T>::Unlock() {
  if (!mLocked || mpVB == nullptr) return;
  mpVB->Unlock();
  mLocked = false;
}
