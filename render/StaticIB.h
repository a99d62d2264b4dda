// An index buffer filled once: the back end's 16-bit index buffer of a fixed
// capacity, handed out by Lock in consecutive runs (each lock appends after the
// last) and given back by Unlock. Meshes, the terrain and shields draw from it.
#pragma once

#include "core/ZAssert.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"

#include <cstdint>

template <class T> class StaticIB {
public:
  StaticIB(ZRenderBackEnd* render, int count); // capacity count; asserts "mpIB != NULL" when the back end cannot make the buffer
  ~StaticIB();                                 // unlocks when locked, releases the buffer
  StaticIB(const StaticIB&) = delete;
  StaticIB& operator=(const StaticIB&) = delete;

  T* Lock(int count, int& first); // count indices after those handed out (first = where they start); null past the capacity or without a buffer
  void Unlock();                  // ends the write started by Lock
  ZRenderBuffer* GetBuffer() const { return mpIB; } // the back end's buffer, null when it could not be made

  ZRenderBuffer* mpIB;
  int mCapacity;
  bool mLocked;
  int mLockPosition;
  int mFormat = ZFormat_Index16;
  int mUsage = 2;
  int mIndexSize = static_cast<int>(sizeof(T));
};

template <class T>
StaticIB<T>::StaticIB(ZRenderBackEnd* render, int count)
    : mpIB(nullptr), mCapacity(count < 0 ? 0 : count), mLocked(false), mLockPosition(0) {
  if (render != nullptr && mCapacity > 0)
    mpIB = render->CreateIndexBuffer(static_cast<std::uint32_t>(mCapacity) * sizeof(T), mUsage, 0, mFormat);
  ZASSERT(mpIB != NULL);
}

template <class T> StaticIB<T>::~StaticIB() {
  Unlock();
  if (mpIB != nullptr) mpIB->Release();
  mpIB = nullptr;
}

template <class T> T* StaticIB<T>::Lock(int count, int& first) {
  first = 0;
  if (count < 0 || count > mCapacity - mLockPosition) {
    ZASSERT(false);
    return nullptr;
  }
  if (mpIB == nullptr) return nullptr;
  unsigned char* pLockedData = mpIB->Lock(static_cast<std::uint32_t>(mLockPosition) * sizeof(T),
                                          static_cast<std::uint32_t>(count) * sizeof(T), true);
  ZASSERT(pLockedData != 0);
  if (pLockedData == nullptr) return nullptr;
  mLocked = true;
  first = mLockPosition;
  mLockPosition += count;
  return reinterpret_cast<T*>(pLockedData);
}

template <class T> void StaticIB<T>::Unlock() {
  if (!mLocked) return;
  if (mpIB != nullptr) mpIB->Unlock();
  mLocked = false;
}
