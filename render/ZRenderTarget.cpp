// The back end's render targets. A native target is a pixel buffer drawn into
// through its own context; an emulated one is an ordinary texture: drawing goes
// into the window back buffer's top-left corner, which is copied into the
// texture when the target is left. The native path needs WGL_ARB_pbuffer,
// WGL_ARB_pixel_format and WGL_ARB_render_texture, and SetRes switches the last
// one off, so every target here is emulated.
#include "render/ZRenderBackEnd.h"

#include "core/ZAssert.h"
#include "render/PBuffer.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderTypes.h"
#include "render/ZTexture.h"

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

// Leaves the active emulated target: the corner it was drawn into (its rows from
// the window's Height - its height up) goes into its texture.
void CopyActiveTarget(ZRenderBackEnd* render) {
  ZTexture* RenderTarget_p = render->RenderTarget_p;
  render->RenderTarget_p = nullptr;
  ZASSERT(RenderTarget_p->glh);
  if (RenderTarget_p->glh == 0) return;
  ZRenderBackEnd::SelectTextureUnit(0);
  render->CopyTexSubImage(RenderTarget_p->glh, 0, 0, 0, render->Height - RenderTarget_p->Height, RenderTarget_p->Width,
                          RenderTarget_p->Height);
  RenderTarget_p->NoteImageChanged();
}

} // namespace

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
  return texture;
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
  tex->NoteImageChanged(); // a native target is drawn into from here on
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
  RenderTarget_p = tex;
  return true;
}
