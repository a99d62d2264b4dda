// One GL rendering context with the cache of the fixed-function state the back
// end sets through it. The cache describes what GL currently holds for this
// context; setters compare against it and reach GL only when the value differs.
#pragma once

#include "platform/WhGLContext.h"

class ZRenderBackEnd;

class ZRenderContext {
public:
  ZRenderContext(ZRenderBackEnd* render,
                 HDC dc); // creates the GL context on the device context (not made current) and resets the cache
  ~ZRenderContext();      // releases the GL context when it is current, then deletes it
  ZRenderContext(const ZRenderContext&) = delete;
  ZRenderContext& operator=(const ZRenderContext&) = delete;

  bool MakeCurrent(); // makes the GL context current on the device context; true on success (Current_p is the caller's
                      // to update)
  void InitGLState(); // one-time set-up of a new context: smooth shading, texturing, no lighting, the three client
                      // arrays, dithering, modulate
  void ResetStateCache();   // the cache entries to their start values
  void ApplyDefaultState(); // puts GL into the state of the start values

  static ZRenderContext* Current_p; // the context whose GL context is current; every cache read and write goes to it

  ZRenderBackEnd* Render_p;
  HDC DC_h;
  HGLRC RC_h;

  // The cache.
  bool BlendEnabled_b;
  int BlendFunc;   // blend mode
  bool CullFace_b; // GL_CULL_FACE
  int CullMode;    // front-face winding: 0 GL_CCW, otherwise GL_CW
  int DepthFunc;   // ZCmp
  bool AlphaTest_b;
  int AlphaFunc; // ZCmp
  float AlphaRef;
  bool DepthMask_b; // depth writes
  bool Fog_b;
  int FogMode; // 0x7FFFFFFF until the first SetFogMode
  float FogDensity;
  float FogStart;
  float FogEnd;
  float FogColor[4];
  unsigned int BoundTexture_ui;  // texture bound on unit 0
  bool CombineEnv_b;             // the texture environment holds the shadow-caster combine set-up
  unsigned int ArrayBuffer_ui;   // buffer object bound to GL_ARRAY_BUFFER (0: client arrays)
  unsigned int ElementBuffer_ui; // buffer object bound to GL_ELEMENT_ARRAY_BUFFER (0: client indices)
  // The vertex, colour and texture-coordinate pointers: the buffer object they
  // were given in (0: client memory) and their base, valid while ArraysSet_b.
  bool ArraysSet_b;
  unsigned int ArraysBuffer_ui;
  const unsigned char* ArraysBase_p;
};
