// A native render target: an off-screen pixel buffer with a GL context of its own
// that shares textures with the window's, drawn into directly and bound as a
// texture through WGL_ARB_render_texture. It is made only while WGL_ARB_pbuffer,
// WGL_ARB_pixel_format and WGL_ARB_render_texture are all on; the back end
// switches render_texture off at start, so render targets here are emulated and
// Create refuses. Reference counted (1 after construction).
#pragma once

#include "platform/WhGLContext.h"

class ZRenderBackEnd;
class ZRenderContext;

class PBuffer {
public:
  explicit PBuffer(ZRenderBackEnd* render); // no pixel format, handle or context; size 0; reference count 1

  bool Create(int width, int height, bool alpha); // false unless WGL_ARB_pbuffer and WGL_ARB_pixel_format are on; else stores the size and runs Initialize
  bool Initialize();     // pixel format, pixel buffer, its context sharing the window's textures, its texture name and GL state; false when the driver refuses
  bool BindTexture();    // binds the pixel buffer as the texture glh; false unless WGL_ARB_render_texture is on
  void UnbindTexture();  // releases the texture binding and binds texture 0
  bool MakeCurrent();    // unbinds first when bound, then makes the pixel buffer's context current; true on success (Current_p is the caller's to update)
  void AddRef() { ++RefCount; } // one more reference
  void Release();        // one reference less; the last one destroys the pixel buffer

  ZRenderBackEnd* Render_p;
  int PixelFormat;       // the WGL pixel format, -1 while none
  HPBUFFERARB Handle_h;
  HDC DC_h;
  ZRenderContext* RC_p;
  int Width;
  int Height;
  bool Alpha_b;
  int RefCount;
  unsigned int glh;      // the texture name the pixel buffer is bound through
  bool Bound_b;          // currently bound as a texture

private:
  ~PBuffer();            // unbinds, frees the context, the device context, the pixel buffer and the texture name; runs with the last Release
  PBuffer(const PBuffer&) = delete;
  PBuffer& operator=(const PBuffer&) = delete;
};
