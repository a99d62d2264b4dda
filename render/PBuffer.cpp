/*
 * Creates an off-screen WGL pixel buffer with its own GL context and lends its image to a texture
 * name for drawing elsewhere. Create stores the size and alpha choice, and Initialize builds
 * format, buffer, device context, GL context and texture from them in that order. Afterwards
 * callers alternate between MakeCurrent to draw into it and BindTexture to sample it, with Bound_b
 * keeping the two apart. Texture binds are mirrored in the current context's BoundTexture_ui, so
 * that record follows what GL has bound.
 */
#include "render/PBuffer.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"

#include <cstdio>

namespace {

// Attribute names and values of WGL_ARB_pixel_format, WGL_ARB_pbuffer and
// WGL_ARB_render_texture.
constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
constexpr int WGL_DRAW_TO_PBUFFER_ARB = 0x202D;
constexpr int WGL_BIND_TO_TEXTURE_RGB_ARB = 0x2070;
constexpr int WGL_BIND_TO_TEXTURE_RGBA_ARB = 0x2071;
constexpr int WGL_TEXTURE_FORMAT_ARB = 0x2072;
constexpr int WGL_TEXTURE_TARGET_ARB = 0x2073;
constexpr int WGL_TEXTURE_RGB_ARB = 0x2075;
constexpr int WGL_TEXTURE_RGBA_ARB = 0x2076;
constexpr int WGL_TEXTURE_2D_ARB = 0x207A;
constexpr int WGL_FRONT_LEFT_ARB = 0x2083;

constexpr unsigned MaxFormats = 256;

// Binds and records in one step, because a bare glBindTexture would leave BoundTexture_ui naming
// the earlier texture.
void BindRecorded(unsigned int name) {
  ZGL::glBindTexture(GL_TEXTURE_2D, name);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = name;
}

} // namespace

PBuffer::PBuffer(ZRenderBackEnd* render)
    : Render_p(render), PixelFormat(-1), Handle_h(nullptr), DC_h(nullptr), RC_p(nullptr), Width(0), Height(0),
      Alpha_b(false), RefCount(1), glh(0), Bound_b(false) {}

// Tears down in reverse order of creation: the binding needs Handle_h, and the context was made on
// DC_h, which came from Handle_h. Each part is tested because Initialize can stop halfway, for
// example with a handle but no device context.
PBuffer::~PBuffer() {
  if (Bound_b) UnbindTexture();
  delete RC_p;
  RC_p = nullptr;
  if (Handle_h != nullptr) {
    if (DC_h != nullptr && ZGL::wglReleasePbufferDCARB != nullptr) {
      const int res = ZGL::wglReleasePbufferDCARB(Handle_h, DC_h);
      ZASSERT(res);
    }
    if (ZGL::wglDestroyPbufferARB != nullptr) {
      const BOOL res = ZGL::wglDestroyPbufferARB(Handle_h);
      ZASSERT(res);
    }
  }
  DC_h = nullptr;
  Handle_h = nullptr;
  PixelFormat = -1;
  if (glh != 0 && ZGL::glDeleteTextures != nullptr) {
    const GLuint name = glh;
    ZGL::glDeleteTextures(1, &name);
  }
  glh = 0;
}

bool PBuffer::Create(int width, int height, bool alpha) {
  if (!SUPPORTS_WGL_ARB_pbuffer || !SUPPORTS_WGL_ARB_pixel_format) return false;
  Width = width;
  Height = height;
  Alpha_b = alpha;
  return Initialize();
}

bool PBuffer::Initialize() {
  if (Render_p == nullptr || Render_p->RC_p == nullptr || ZGL::wglChoosePixelFormatARB == nullptr ||
      ZGL::wglCreatePbufferARB == nullptr || ZGL::wglGetPbufferDCARB == nullptr)
    return false;

  // Name and value pairs closed by a single 0. With alpha the format needs at least 1 alpha bit
  // and RGBA binding; without it, 0 bits and RGB binding. Single buffering means drawing lands in
  // the front buffer, the one BindTexture attaches.
  const int formatAttributes[] = {WGL_DRAW_TO_PBUFFER_ARB,
                                  1,
                                  WGL_PIXEL_TYPE_ARB,
                                  WGL_TYPE_RGBA_ARB,
                                  WGL_ALPHA_BITS_ARB,
                                  Alpha_b ? 1 : 0,
                                  Alpha_b ? WGL_BIND_TO_TEXTURE_RGBA_ARB : WGL_BIND_TO_TEXTURE_RGB_ARB,
                                  1,
                                  WGL_DOUBLE_BUFFER_ARB,
                                  0,
                                  WGL_SUPPORT_OPENGL_ARB,
                                  1,
                                  0};
  int formats[MaxFormats] = {};
  UINT count = 0;
  if (!ZGL::wglChoosePixelFormatARB(Render_p->hDC, formatAttributes, nullptr, MaxFormats, formats, &count)) {
    std::fputs("pbuffer creation error:  wglChoosePixelFormatARB() failed.\n", stdout);
    ZASSERT(false);
    return false;
  }
  // The call can succeed and still match nothing, so the count is tested before formats[0] is
  // used.
  if (count == 0) {
    std::fputs("pbuffer creation error:  Couldn't find a suitable pixel format.\n", stdout);
    ZASSERT(false);
    return false;
  }
  PixelFormat = formats[0];

  // The texture format follows the same Alpha_b as the pixel format above; the two have to agree
  // for the buffer to be bindable.
  const int bufferAttributes[] = {WGL_TEXTURE_FORMAT_ARB, Alpha_b ? WGL_TEXTURE_RGBA_ARB : WGL_TEXTURE_RGB_ARB,
                                  WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB, 0};
  Handle_h = ZGL::wglCreatePbufferARB(Render_p->hDC, PixelFormat, Width, Height, bufferAttributes);
  ZASSERT(Handle_h);
  if (Handle_h == nullptr) return false;

  DC_h = ZGL::wglGetPbufferDCARB(Handle_h);
  ZASSERT(DC_h);
  if (DC_h == nullptr) return false;
  RC_p = new ZRenderContext(Render_p, DC_h);
  ZASSERT(RC_p);
  if (RC_p->RC_h == nullptr) return false;
  // Sharing comes before the new context owns any objects, since wglShareLists expects the second
  // context to be empty.
  if (ZGL::wglShareLists != nullptr) ZGL::wglShareLists(Render_p->RC_p->RC_h, RC_p->RC_h);

  // The texture name the pixel buffer is bound through; the texture bound before comes back.
  const unsigned int previous = ZRenderContext::Current_p != nullptr ? ZRenderContext::Current_p->BoundTexture_ui : 0;
  GLuint name = 0;
  ZGL::glGenTextures(1, &name);
  glh = name;
  BindRecorded(glh);
  // GL's default minifying filter wants mipmaps; GL_LINEAR lets the texture work with its single
  // level.
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  BindRecorded(previous);

  // The pixel buffer's context starts in the engine's default state.
  if (!MakeCurrent()) return false;
  RC_p->InitGLState();
  RC_p->ResetStateCache();
  RC_p->ApplyDefaultState();
  // MakeCurrent above leaves Current_p alone, so the window's context is made current again and
  // recorded here together.
  Render_p->RC_p->MakeCurrent();
  ZRenderContext::Current_p = Render_p->RC_p;
  return true;
}

bool PBuffer::BindTexture() {
  if (!SUPPORTS_WGL_ARB_render_texture || ZGL::wglBindTexImageARB == nullptr) return false;
  ZGL::glBindTexture(GL_TEXTURE_2D, glh);
  const BOOL res = ZGL::wglBindTexImageARB(Handle_h, WGL_FRONT_LEFT_ARB);
  ZASSERT(res);
  Bound_b = true;
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = glh;
  return true;
}

void PBuffer::UnbindTexture() {
  // A missing release function counts as failure, yet texture 0 is still bound and Bound_b
  // cleared, so the destructor won't release a second time.
  const BOOL res = ZGL::wglReleaseTexImageARB != nullptr ? ZGL::wglReleaseTexImageARB(Handle_h, WGL_FRONT_LEFT_ARB) : FALSE;
  BindRecorded(0);
  ZASSERT(res);
  Bound_b = false;
}

bool PBuffer::MakeCurrent() {
  // A pixel buffer is never drawn into while it is bound as a texture.
  if (Bound_b) UnbindTexture();
  return RC_p != nullptr && RC_p->MakeCurrent();
}

// The count starts at 1 for the creator: one AddRef makes 2, and the second Release deletes. The
// object must therefore come from new, and the pointer is dead after the last call.
void PBuffer::Release() {
  if (--RefCount == 0) delete this;
}
