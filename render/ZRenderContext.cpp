/*
 * Creates, binds and deletes one GL context and gives it the start state its cache mirrors. The
 * constructor fills the cache without touching GL state, whereas InitGLState and ApplyDefaultState
 * call GL directly, so they need this context current and the entry points resolved. A start value
 * changed in ResetStateCache must change in ApplyDefaultState too, or a setter that finds its
 * value already cached skips a call GL needs.
 */
#include "render/ZRenderContext.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"

ZRenderContext* ZRenderContext::Current_p = nullptr;

ZRenderContext::ZRenderContext(ZRenderBackEnd* render, HDC dc) : Render_p(render), DC_h(dc), RC_h(nullptr) {
  ZASSERT(DC_h);
  ZASSERT(Render_p);
  if (ZGL::wglCreateContext != nullptr) RC_h = ZGL::wglCreateContext(DC_h);
  ZASSERT(RC_h);
  ResetStateCache();
}

ZRenderContext::~ZRenderContext() {
  if (RC_h == nullptr) return;
  // Unbinds only when this context is the calling thread's current one; Current_p is not cleared
  // here.
  if (ZGL::wglGetCurrentContext != nullptr && ZGL::wglGetCurrentContext() == RC_h && ZGL::wglMakeCurrent != nullptr)
    ZGL::wglMakeCurrent(nullptr, nullptr);
  if (ZGL::wglDeleteContext != nullptr) ZGL::wglDeleteContext(RC_h);
}

bool ZRenderContext::MakeCurrent() {
  if (ZGL::wglMakeCurrent == nullptr) return false;
  return ZGL::wglMakeCurrent(DC_h, RC_h) != FALSE;
}

void ZRenderContext::InitGLState() {
  ZGL::glShadeModel(GL_SMOOTH);
  ZGL::glEnable(GL_TEXTURE_2D);
  ZGL::glDisable(GL_LIGHTING);
  ZGL::glEnableClientState(GL_VERTEX_ARRAY);
  ZGL::glEnableClientState(GL_COLOR_ARRAY);
  ZGL::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  ZGL::glEnable(GL_DITHER);
  ZGL::glDisable(GL_NORMALIZE);
  ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void ZRenderContext::ResetStateCache() {
  BlendEnabled_b = false;
  BlendFunc = 0;
  CullFace_b = true;
  CullMode = 0;
  DepthFunc = 3; // ZCmp_LessEqual
  AlphaTest_b = false;
  AlphaFunc = 6; // ZCmp_GreaterEqual
  AlphaRef = 0.5f;
  DepthMask_b = true;
  Fog_b = false;
  // Matches no real mode, so the first fog mode set differs from the cache and reaches GL.
  FogMode = 0x7FFFFFFF;
  FogDensity = -1.0f;
  FogStart = -1.0f;
  FogEnd = -1.0f;
  FogColor[0] = FogColor[1] = FogColor[2] = FogColor[3] = 0.0f;
  BoundTexture_ui = 0;
  CombineEnv_b = false;
  ArrayBuffer_ui = 0;
  ElementBuffer_ui = 0;
  ArraysSet_b = false;
  ArraysBuffer_ui = 0;
  ArraysBase_p = nullptr;
}

void ZRenderContext::ApplyDefaultState() {
  ZGL::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  ZGL::glEnable(GL_DEPTH_TEST);
  ZGL::glDisable(GL_BLEND);
  ZGL::glEnable(GL_CULL_FACE);
  ZGL::glFrontFace(GL_CCW);
  ZGL::glDepthFunc(GL_LEQUAL);
  ZGL::glDisable(GL_ALPHA_TEST);
  ZGL::glAlphaFunc(GL_GEQUAL, 0.5f);
  ZGL::glDepthMask(GL_TRUE);
  ZGL::glDisable(GL_FOG);
  // Binds on the active unit, so unit 0 must be active for BoundTexture_ui to hold true.
  ZGL::glBindTexture(GL_TEXTURE_2D, 0);
}
