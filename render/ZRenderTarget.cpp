// The back end's render targets. A native target is a pixel buffer drawn into
// through its own context; the others are ordinary textures. Where the GL has
// framebuffer objects (GL_EXT_framebuffer_object), such a texture is the colour
// buffer of a framebuffer object of its own, with a depth buffer of its size:
// drawing goes straight into the texture, in its own coordinates (rows from 0),
// and leaving it copies nothing. Without them the target is emulated: drawing
// goes into the window back buffer's top-left corner, which is copied into the
// texture when the target is left. The native path needs WGL_ARB_pbuffer,
// WGL_ARB_pixel_format and WGL_ARB_render_texture, and SetRes switches the last
// one off, so no target here is native.
//
// A framebuffer object's texture keeps the emulated texture's internal format:
// its texels take one rounding into that format where the emulated copy rounds
// twice (into the back buffer's 8 bits a channel, then into the texture's).
#include "render/ZRenderBackEnd.h"

#include "core/ZAssert.h"
#include "render/PBuffer.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderTypes.h"
#include "render/ZTexture.h"

#include <cstddef>

namespace {

bool NativeTargets() {
  return SUPPORTS_WGL_ARB_render_texture && SUPPORTS_WGL_ARB_pbuffer && SUPPORTS_WGL_ARB_pixel_format;
}

// The fields every render-target texture shares.
ZTexture* NewTargetTexture(ZRenderBackEnd* render, int width, int height, bool alpha) {
  ZTexture* texture = new ZTexture();
  texture->RenderTarget_b = true;
  texture->Width = width;
  texture->Height = height;
  texture->Mipmap_b = false;
  texture->RenderTargetAlpha_b = alpha;
  texture->Components = alpha ? 4 : 3;
  texture->Alpha = alpha ? 1 : 0;
  texture->FlagA = 0;
  texture->FlagB = 0;
  texture->MinFilter = texture->MagFilter = 2;
  texture->WrapS = texture->WrapT = 2;
  texture->Render_p = render;
  return texture;
}

// Leaves the active target: a framebuffer object is let go (drawing returns to
// the window's buffers); an emulated target's corner (its rows from the
// window's Height - its height up) goes into its texture.
void CopyActiveTarget(ZRenderBackEnd* render) {
  ZTexture* RenderTarget_p = render->RenderTarget_p;
  render->RenderTarget_p = nullptr;
  if (render->TargetFramebuffer_b) {
    render->TargetFramebuffer_b = false;
    ZGL::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return;
  }
  ZASSERT(RenderTarget_p->glh);
  if (RenderTarget_p->glh == 0) return;
  ZRenderBackEnd::SelectTextureUnit(0);
  render->CopyTexSubImage(RenderTarget_p->glh, 0, 0, 0, render->Height - RenderTarget_p->Height, RenderTarget_p->Width,
                          RenderTarget_p->Height);
  RenderTarget_p->NoteImageChanged();
}

} // namespace

bool ZRenderBackEnd::PacksTexels(const int bits[4]) {
  return SUPPORTS_GL_EXT_packed_pixels && bits[0] == 3 && bits[1] == 3 && bits[2] == 2 && bits[3] == 0;
}

namespace {

// The rectangle of the buffer bound for reading, as ReadTargetRect gives it.
bool ReadBoundRect(int x, int y, int width, int height, std::vector<unsigned char>& texels, bool packed) {
  if (width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  texels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (packed ? 1 : 4));
  // Rows of 4-byte texels need no padding whatever the alignment; packed rows none at alignment 1.
  if (packed) ZGL::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  ZGL::glReadPixels(x, y, width, height, packed ? GL_RGB : GL_RGBA, packed ? GL_UNSIGNED_BYTE_3_3_2 : GL_UNSIGNED_BYTE,
                    texels.data());
  if (packed) ZGL::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return true;
}

} // namespace

bool ZRenderBackEnd::ReadTargetRect(int x, int y, int width, int height, std::vector<unsigned char>& texels,
                                    bool packed) const {
  ApplyPendingClear(); // (nothing while a target is drawn into)
  return ReadBoundRect(x, y, width, height, texels, packed);
}

void ZRenderBackEnd::WriteTextureRect(const ZTexture* into, int xoffset, int yoffset, int width, int height,
                                      const unsigned char* texels, int rowLength, bool packed) {
  if (into == nullptr || into->glh == 0 || texels == nullptr || width <= 0 || height <= 0 || rowLength < width) return;
  SelectTextureUnit(0);
  ZGL::glBindTexture(GL_TEXTURE_2D, into->glh);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = into->glh;
  ZGL::glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  if (packed) ZGL::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  ZGL::glTexSubImage2D(GL_TEXTURE_2D, 0, xoffset, yoffset, width, height, packed ? GL_RGB : GL_RGBA,
                       packed ? GL_UNSIGNED_BYTE_3_3_2 : GL_UNSIGNED_BYTE, texels);
  if (packed) ZGL::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  ZGL::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

ZTexture* ZRenderBackEnd::CreateRenderTargetTexture(int width, int height, bool alpha) {
  const int maxSide = ZTexture::MaxTextureSide();
  if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) return nullptr;

  if (NativeTargets()) {
    PBuffer* pbuffer = new PBuffer(this);
    if (!pbuffer->Create(width, height, alpha)) {
      // A pixel buffer that could not be made is never used: no target.
      pbuffer->Release();
      return nullptr;
    }
    ZTexture* texture = NewTargetTexture(this, width, height, alpha);
    texture->glh = pbuffer->glh;
    texture->PBuffer_p = pbuffer;
    texture->Format = ZFormat_RenderTargetNative;
    texture->SetName("native pbuffer texture");
    AddRef();
    return texture;
  }

  GLuint name = 0;
  ZGL::glGenTextures(1, &name);
  Textures_v.push_back(name);
  ZTexture* texture = NewTargetTexture(this, width, height, alpha);
  texture->glh = name;
  texture->Format = ZFormat_RenderTargetEmulated;
  texture->SetName("emulated pbuffer texture");

  ZRenderBackEnd::SelectTextureUnit(0);
  ZGL::glBindTexture(GL_TEXTURE_2D, name);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = name;
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLfloat border[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  ZGL::glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  const GLint wrap = SUPPORTS_GL_EXT_texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // 8 bits per texel keep render targets small; the contents stay undefined
  // until the first copy, so no pixels are handed over.
  ZGL::glTexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA2 : GL_R3_G3_B2, width, height, 0, alpha ? GL_RGBA : GL_RGB,
                    GL_UNSIGNED_BYTE, nullptr);
  AddRef();
  // Its framebuffer object is made when it is first drawn into: the shadow maps'
  // own textures only ever receive copies.
  if (DrawsIntoTargets()) texture->SetName("framebuffer texture");
  return texture;
}

bool ZRenderBackEnd::DrawsIntoTargets() { return SUPPORTS_GL_EXT_framebuffer_object; }

bool ZRenderBackEnd::MakeTargetFramebuffer(ZTexture* target) {
  if (!DrawsIntoTargets() || target == nullptr || !target->RenderTarget_b || target->glh == 0 ||
      target->PBuffer_p != nullptr)
    return false;
  if (target->Framebuffer_ui != 0) return true;
  GLuint framebuffer = 0, depth = 0;
  ZGL::glGenFramebuffersEXT(1, &framebuffer);
  ZGL::glGenRenderbuffersEXT(1, &depth);
  ZGL::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
  ZGL::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, target->Width, target->Height);
  ZGL::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  ZGL::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  ZGL::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target->glh, 0);
  ZGL::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
  const bool complete = ZGL::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  // Drawing stays where it was: a target is entered only through SetRenderTarget.
  ZGL::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, TargetFramebuffer_b ? RenderTarget_p->Framebuffer_ui : 0);
  if (!complete) {
    // A texture the GL does not take as a colour buffer stays an emulated target.
    ZGL::glDeleteFramebuffersEXT(1, &framebuffer);
    ZGL::glDeleteRenderbuffersEXT(1, &depth);
    return false;
  }
  target->Framebuffer_ui = framebuffer;
  target->Depthbuffer_ui = depth;
  return true;
}

void ZRenderBackEnd::DeleteTargetFramebuffer(ZTexture* target) {
  if (target == nullptr || target->Framebuffer_ui == 0) return;
  if (RenderTarget_p == target) {
    // Drawing went into it: back to the window, as leaving it would.
    CopyActiveTarget(this);
    SetViewport(static_cast<int>(SavedViewport[0]), static_cast<int>(SavedViewport[1]),
                static_cast<int>(SavedViewport[2]), static_cast<int>(SavedViewport[3]));
  }
  const GLuint framebuffer = target->Framebuffer_ui, depth = target->Depthbuffer_ui;
  ZGL::glDeleteFramebuffersEXT(1, &framebuffer);
  ZGL::glDeleteRenderbuffersEXT(1, &depth);
  target->Framebuffer_ui = target->Depthbuffer_ui = 0;
}

void ZRenderBackEnd::DeleteRenderTargetTexture(PBuffer* pbuffer) {
  ZASSERT(pbuffer);
  if (pbuffer == nullptr) return;
  pbuffer->Release();
  Release();
}

bool ZRenderBackEnd::SetRenderTarget(ZTexture* tex) {
  if (tex == nullptr) {
    if (NativeTargets()) {
      if (ZRenderContext::Current_p != RC_p && RC_p != nullptr) {
        RC_p->MakeCurrent();
        ZRenderContext::Current_p = RC_p;
      }
      return true;
    }
    if (RenderTarget_p == nullptr) return false;
    CopyActiveTarget(this);
    SetViewport(static_cast<int>(SavedViewport[0]), static_cast<int>(SavedViewport[1]),
                static_cast<int>(SavedViewport[2]), static_cast<int>(SavedViewport[3]));
    return true;
  }

  // Whether drawing went to a target when this call began: the viewport is saved
  // only when drawing leaves the window, so that going straight from one target
  // to the next keeps the window's viewport for the way back.
  const bool fromTarget = RenderTarget_p != nullptr;
  tex->NoteImageChanged(); // a native target or a framebuffer object is drawn into from here on
  if (RenderTarget_p != nullptr && RenderTarget_p != tex) CopyActiveTarget(this);

  if (NativeTargets()) {
    ZASSERT(tex->PBuffer_p);
    if (tex->PBuffer_p == nullptr) return false;
    const bool res = tex->PBuffer_p->MakeCurrent();
    ZRenderContext::Current_p = tex->PBuffer_p->RC_p;
    ZASSERT(res);
    return res;
  }

  ZASSERT(tex->RenderTarget_b);
  ZASSERT(tex->glh);
  if (!tex->RenderTarget_b || tex->glh == 0) return false;
  if (!fromTarget) GetViewport(SavedViewport);
  if (RenderTarget_p != tex && MakeTargetFramebuffer(tex)) {
    ZGL::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, tex->Framebuffer_ui);
    TargetFramebuffer_b = true;
  }
  RenderTarget_p = tex;
  return true;
}

void* ZRenderBackEnd::FenceDrawing() {
  if (!SUPPORTS_GL_ARB_sync || ZRenderContext::Current_p == nullptr) return nullptr;
  GLsync fence = ZGL::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // The fence is reached only once what comes before it is on its way.
  ZGL::glFlush();
  return fence;
}

void ZRenderBackEnd::DeleteFence(void* fence) {
  if (fence != nullptr && SUPPORTS_GL_ARB_sync) ZGL::glDeleteSync(static_cast<GLsync>(fence));
}

bool ZRenderBackEnd::ReadTargetAfter(void* fence, ZTexture* target, int x, int y, int width, int height,
                                     std::vector<unsigned char>& texels, bool packed) {
  if (fence != nullptr) {
    // No flush: the fence went out when it was made. The wait only spares the
    // read a wait of its own that would also start what is drawn meanwhile: a
    // fence that takes longer leaves it to the read.
    constexpr GLuint64 Bound = 1000000000; // a second, in nanoseconds
    ZGL::glClientWaitSync(static_cast<GLsync>(fence), 0, Bound);
    DeleteFence(fence);
  }
  if (!SUPPORTS_GL_EXT_framebuffer_blit || target == nullptr || target->Framebuffer_ui == 0) return false;
  ZGL::glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, target->Framebuffer_ui);
  // Not the window's: a clear waiting for it stays waiting.
  const bool read = ReadBoundRect(x, y, width, height, texels, packed);
  ZGL::glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT,
                            TargetFramebuffer_b && RenderTarget_p != nullptr ? RenderTarget_p->Framebuffer_ui : 0);
  return read;
}
