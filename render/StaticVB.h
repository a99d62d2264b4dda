// A vertex buffer filled once: the back end's buffer of count vertices, handed
// out front to back by Lock (each lock starts at the buffer's beginning and
// returns where the handed-out run begins) and given back by Unlock. Meshes
// keep one per render data and draw unchanged geometry straight from it.
#pragma once

#include "core/ZAssert.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"

#include <cstdint>

template <class T> class StaticVB {
public:
  StaticVB(ZRenderBackEnd* render, std::uint32_t count); // count x sizeof(T) bytes; asserts "mpVB" when the back end cannot make it
  ~StaticVB();                                           // unlocks when locked, releases the buffer
  StaticVB(const StaticVB&) = delete;
  StaticVB& operator=(const StaticVB&) = delete;

  T* Lock(std::uint32_t theLockCount, std::uint32_t& firstVertex); // the first theLockCount vertices; null above the count or without a buffer
  bool Unlock();                                                   // ends the write; false when nothing was locked or the buffer is missing
  ZRenderBuffer* GetBuffer() const { return mpVB; }                // the back end's buffer, null when it could not be made

  ZRenderBuffer* mpVB;
  std::uint32_t mVertexCount;
  std::uint32_t mByteSize;
  std::uint32_t mLockPosition; // vertices handed out so far
  bool mLocked;
};

template <class T>
StaticVB<T>::StaticVB(ZRenderBackEnd* render, std::uint32_t count)
    : mpVB(nullptr), mVertexCount(count), mByteSize(count * static_cast<std::uint32_t>(sizeof(T))), mLockPosition(0),
      mLocked(false) {
  if (render != nullptr && count > 0) mpVB = render->CreateVertexBuffer(mByteSize, 0, ZMem_Default);
  ZASSERT(mpVB);
}

template <class T> StaticVB<T>::~StaticVB() {
  Unlock();
  if (mpVB != nullptr) mpVB->Release();
  mpVB = nullptr;
}

template <class T> T* StaticVB<T>::Lock(std::uint32_t theLockCount, std::uint32_t& firstVertex) {
  firstVertex = 0;
  ZASSERT(theLockCount <= mVertexCount);
  if (theLockCount > mVertexCount || mpVB == nullptr) return nullptr;
  unsigned char* pLockedData = mpVB->Lock(0, theLockCount * static_cast<std::uint32_t>(sizeof(T)), false);
  ZASSERT(pLockedData != 0);
  if (pLockedData == nullptr) return nullptr;
  firstVertex = mLockPosition;
  mLockPosition += theLockCount;
  mLocked = true;
  return reinterpret_cast<T*>(pLockedData);
}

template <class T> bool StaticVB<T>::Unlock() {
  if (!mLocked || mpVB == nullptr) return false;
  mpVB->Unlock();
  mLocked = false;
  return true;
}
