/*
 * Keeps a GL buffer object and a system-memory copy of equal length in step. Lock only widens one
 * dirty range and returns a pointer into the copy; the contents reach GL when Unlock uploads that
 * range and empties it. Both depend on the constructor having obtained the copy and the GL name,
 * which IsReady tests.
 */
#include "render/ZBufferObject_ARB.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBackEnd.h"

#include <algorithm>

ZBufferObject_ARB::ZBufferObject_ARB(ZRenderBackEnd* device, std::uint32_t length, unsigned int target)
    : Target(target), Name_ui(0), Copy_p(nullptr), RefCount(1), Length(length), DirtyBegin(0), DirtyEnd(0),
      Device_p(device) {
  ZASSERT(device);
  ZASSERT(length);
  if (Device_p == nullptr) return;
  Device_p->AddRef();
  if (Device_p->SysMemMgr_p != nullptr && length > 0)
    Copy_p = static_cast<unsigned char*>(Device_p->SysMemMgr_p->Alloc(length));
  // Returning here leaves Name_ui at 0, so IsReady stays false and Lock answers null.
  if (Copy_p == nullptr || ZGL::glGenBuffersARB == nullptr || ZGL::glBufferDataARB == nullptr) return;
  GLuint name = 0;
  ZGL::glGenBuffersARB(1, &name);
  Name_ui = name;
  if (Name_ui == 0) return;
  BindBufferObject(Target, Name_ui);
  ZGL::glBufferDataARB(Target, static_cast<GLsizeiptrARB>(Length), nullptr, GL_STATIC_DRAW_ARB);
}

void ZBufferObject_ARB::Release() {
  if (--RefCount > 0) return;
  if (Name_ui != 0 && ZGL::glDeleteBuffersARB != nullptr) {
    const GLuint name = Name_ui;
    ZGL::glDeleteBuffersARB(1, &name);
    ForgetBufferObject(Name_ui);
  }
  if (Device_p != nullptr) {
    // The copy goes back to the back end's manager before the reference on that back end is
    // dropped.
    if (Copy_p != nullptr && Device_p->SysMemMgr_p != nullptr) Device_p->SysMemMgr_p->Free(Copy_p);
    Device_p->Release();
  }
  delete this;
}

void ZBufferObject_ARB::AddRef() { ++RefCount; }

unsigned char* ZBufferObject_ARB::Lock(std::uint32_t offset, std::uint32_t size, bool) {
  if (!IsReady() || offset > Length) return nullptr;
  // Subtracting first keeps offset + size from wrapping: with Length 100, offset 80 and size 50
  // the end is 100.
  const std::uint32_t end = offset + std::min(size, Length - offset);
  if (DirtyBegin == DirtyEnd) {
    DirtyBegin = offset;
    DirtyEnd = end;
  } else {
    // Several locks before one Unlock merge into a single covering range: 0-10 and 50-60 become
    // 0-60, and the bytes between are uploaded from the copy as well.
    DirtyBegin = std::min(DirtyBegin, offset);
    DirtyEnd = std::max(DirtyEnd, end);
  }
  return Copy_p + offset;
}

void ZBufferObject_ARB::Unlock() {
  if (!IsReady() || DirtyBegin == DirtyEnd) return;
  BindBufferObject(Target, Name_ui);
  // A whole rewrite takes a new store, so the driver need not wait for draws
  // still reading the old one.
  if (DirtyBegin == 0 && DirtyEnd == Length)
    ZGL::glBufferDataARB(Target, static_cast<GLsizeiptrARB>(Length), Copy_p, GL_STATIC_DRAW_ARB);
  else if (ZGL::glBufferSubDataARB != nullptr)
    ZGL::glBufferSubDataARB(Target, static_cast<GLintptrARB>(DirtyBegin),
                            static_cast<GLsizeiptrARB>(DirtyEnd - DirtyBegin), Copy_p + DirtyBegin);
  DirtyBegin = DirtyEnd = 0;
}
