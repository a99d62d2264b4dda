// The one owner of OpenGL: display mode, pixel format and context, the GL entry
// points and extension groups, vertex and index buffers, textures, the four
// transforms (loaded into GL lazily, just before a draw), draws with per-frame
// statistics and the fixed-function state set through the current context's
// cache. Reference counted; exactly one instance, held by RenderBackEnd_p.
//
// Its fields are open to the other parts of the renderer (pass state, render
// targets, the shadow map), which read and extend them.
#pragma once

#include "core/ZMatrix4.h"
#include "platform/WhDisplayModes.h"
#include "platform/WhGLContext.h"
#include "platform/WhTypes.h"
#include "render/ZShadowMapState.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class PBuffer;
class ZMaterial;
class ZMemMgr;
class ZMemMgrCustom;
class ZMemMgrSys;
class ZRenderBuffer;
class ZRenderContext;
class ZRenderSceneState;
class ZTexture;

class ZRenderBackEnd {
public:
  ZRenderBackEnd(); // no GL work: reference count 1, identity matrices, everything dirty, one texture unit

  // Life cycle and presentation.
  bool Init(HWND window, int width, int height, int bytesPerPixel,
            bool fullScreen); // opens OpenGL on the window; false when it cannot
  bool SetRes(int width, int height, int bytesPerPixel,
              bool fullScreen); // window size and display mode; makes the GL context on the first call
  void AddRef();                // one more reference
  void Release();               // one reference less; the last one destroys the back end
  void MakeCurrent();           // makes the back end's context current when another one is
  void RestoreDisplayMode();    // back to the desktop mode while full screen
  void SwapBuffers();           // presents the frame

  // Frame, clear and viewport.
  void BeginFrame(); // counts the frame, restarts the statistics, makes the context current, applies the scene's
                     // wireframe switch
  void Clear(std::uint32_t colour, float depth, int stencil,
             int flags); // depth state for clearing, then clears the chosen buffers while a scene exists
  // A clear of the whole window lands just before the first thing that draws into,
  // reads or copies from, or presents the window (every such call here runs this):
  // what is drawn into render targets meanwhile, and read back, then waits on no
  // clear of the window. Clears of a target, or under a scissor or a colour mask, land at once.
  void ApplyPendingClear() const;
  void ClearRect(int x, int y, int width, int height, std::uint32_t colour, float depth, int stencil,
                 int flags);                             // clears a rectangle of the chosen buffers
  void SetViewport(int x, int y, int width, int height); // from the bottom-left corner
  void SetScissor(int x, int y, int width, int height);  // drawing only inside the rectangle (from the bottom-left)
  void DisableScissor();                                 // drawing over the whole viewport again
  void GetViewport(float out[4]) const;                  // x, y, width, height
  void ReadPixels(unsigned char* buffer)
      const; // the viewport-sized rectangle at (0, 0) as B, G, R, A bytes; buffer holds width x height x 4 bytes
  void ReadPixels(unsigned char* buffer, int width, int height)
      const; // the width x height rectangle at (0, 0) the same way; buffer holds width x height x 4 bytes
  void PrintErrors() const;                                      // reports every queued GL error on standard output
  void GetStats(int* tris, int* verts, int* stateChanges) const; // the statistics of the current frame
  int GetFrameCount() const { return FrameCount; }               // frames begun so far

  // Transforms (ZTransform_World, _View, _Projection, _Texture).
  bool SetTransform(
      int type,
      const float m[16]); // stores a matrix that differs and marks it dirty; false when equal or the type is unknown
  const float* GetTransform(int type) const; // the stored matrix, the identity for an unknown type
  void ApplyTransforms();                    // loads the dirty matrices into GL

  // Streams and draws.
  void SetVertexBuffer(int slot,
                       ZRenderBuffer* buffer); // binds a buffer (or null) to stream 0 or 1, holding one reference
  void SetIndexBuffer(ZRenderBuffer* buffer);  // binds an index buffer (or null), holding one reference
  void DrawPrimitive(int type, int firstVertex, int primitiveCount); // non-indexed draw from stream 0
  void DrawIndexedPrimitive(
      int type, int baseVertex, int vertexCount, int firstIndex,
      int primitiveCount); // indexed draw from stream 0 with the bound index buffer; the vertex count is not used
  static bool ConvertPrimitive(int type, int primitiveCount, unsigned int* glMode,
                               int* count); // GL mode and vertex or index count; false for an unknown type

  // Render state, through the current context's cache unless said otherwise.
  bool
  SetBlendMode(int mode); // enables or disables blending and sets the mode's blend function; false for modes 9 and 10
  void SetDepthFunc(int cmp);                  // glDepthFunc (not cached)
  void SetAlphaFunc(int cmp, float reference); // glAlphaFunc (not cached)
  void SetCullFace(bool enable);               // records it and reaches GL on every call
  void SetColorWriteEnable(bool enable);       // colour writes for all four channels (not cached)
  void SetWireframe(bool enable);              // line or fill polygons
  void SetLineWidth(float width);              // the width, or 1 while the scene draws in wireframe
  void SetFogEnable(bool enable);
  bool GetFogEnable() const;
  void SetFogMode(int mode); // ZFog_Linear, _Exp, _Exp2
  void SetFogDensity(float density);
  void SetFogStart(float start);
  void SetFogEnd(float end);
  void SetFogColor(float r, float g, float b, float a); // recorded only; the next pass set-up hands it to GL

  // Textures.
  unsigned int CreateTexture(int format, int width, int height, int pixelLayout, const unsigned char* pixels,
                             bool mipmaps, int minFilter, int magFilter, int wrapS,
                             int wrapT); // a new 2D texture with level 0 uploaded; holds a reference on the back end
  void DeleteTexture(unsigned int name); // deletes a texture CreateTexture made and drops its reference
  bool ReadTexture(const ZTexture* texture,
                   std::vector<unsigned char>& rgba); // level 0 as R, G, B, A bytes; false for a texture GL cannot read
  static void GetChannelBits(const ZTexture* texture, int bits[4]); // bits a channel of level 0 (R, G, B, A); 0 where unknown
  void CopyTexSubImage(unsigned int texture, int xoffset, int yoffset, int x, int y, int width,
                       int height); // copies a frame-buffer rectangle into level 0
  static bool CopyTextureRect(const ZTexture* from, int x, int y, const ZTexture* into, int xoffset, int yoffset,
                              int width, int height); // level 0 texels straight from texture to texture (same format,
                                                      // rectangles inside both); false without GL_ARB_copy_image
  static void SelectTextureUnit(int unit); // makes the unit the active one for texture calls (with GL_ARB_multitexture)

  // Render targets (render/ZRenderTarget.cpp).
  // Texels travel as R, G, B, A bytes, or packed: one byte a texel, R in bits
  // 7-5, G in 4-2, B in 1-0 (GL_UNSIGNED_BYTE_3_3_2), which the GL copies as
  // they are where the texels are stored so. PacksTexels: whether texels of
  // these bits a channel (GetChannelBits) may travel packed.
  static bool PacksTexels(const int bits[4]);
  bool ReadTargetRect(int x, int y, int width, int height, std::vector<unsigned char>& texels,
                      bool packed = false) const; // the drawn buffer's rectangle, rows from the bottom
  void WriteTextureRect(const ZTexture* into, int xoffset, int yoffset, int width, int height, const unsigned char* texels,
                        int rowLength, bool packed = false); // into level 0 (rows rowLength texels apart), in its own format
  ZTexture* CreateRenderTargetTexture(int width, int height, bool alpha); // a render-target texture holding one back-end reference; null for bad sizes
  void DeleteRenderTargetTexture(PBuffer* pbuffer); // releases a native target's pixel buffer and the back-end reference of its texture
  void DeleteTargetFramebuffer(ZTexture* target);   // the framebuffer object of a target and its depth buffer (nothing without one)
  bool SetRenderTarget(ZTexture* target);           // drawing into the target, or back to the window (null); leaving an emulated target copies its corner into it
  static bool DrawsIntoTargets();                   // render targets are framebuffer objects (GL_EXT_framebuffer_object)
  bool MakeTargetFramebuffer(ZTexture* target);     // the target's framebuffer object made when missing; false when it has none (drawn into the window's corner then)
  // A fence after everything drawn so far, which starts it; null without fences
  // or without a current context. ReadTargetAfter (or DeleteFence) takes it.
  void* FenceDrawing();
  static void DeleteFence(void* fence);
  // Waits for the fence (null: no wait), then reads the rectangle of the target's
  // framebuffer object as ReadTargetRect does, without making it the buffer drawn
  // into, so that what is being drawn elsewhere goes on undisturbed; false when
  // the target has no framebuffer object or the GL cannot bind one for reading.
  bool ReadTargetAfter(void* fence, ZTexture* target, int x, int y, int width, int height,
                       std::vector<unsigned char>& texels, bool packed = false);

  // Material pass state (render/ZRenderPassState.cpp).
  int SetMaterialPass(ZMaterial* material, int pass, ZMatrix4 textureMatrix); // the pass's state and texture through the cache; 1
  bool SetShadowCasterState(ZMaterial* material); // state for drawing a shadow caster into its shadow texture; true
  template <class ShadowMap>
  int SetupMtxShadowMaterialSet(const std::vector<ShadowMap*>& list, int start,
                                const float world[16]); // up to one shadow map per texture unit from start on; the number used
  int SetupMtxShadowMaterialSet(const ZShadowMapState* const* maps, int count, int start,
                                const float world[16]); // the same over maps[0 ... count - 1], which are list[start ...]
  int GetShadowUnitCount() const { return std::max(1, std::min(NumTextureUnits, MaxShadowUnits)); } // maps one set-up takes at most
  static ZMatrix4 ShadowTextureMatrix(const ZShadowMapState& map,
                                      const float receiver[16]); // receiver-space points to the map's texture coordinates
  void SetPPTMtl(ZMaterial* material, const void* unused, int pass,
                 const float matrix[16]); // planar projected texture set-up of one pass; undone by ResetTextureMatrix
  void ResetTextureStages();              // undoes the shadow set-up's texture units and fog suspension
  void ResetTextureMatrix();              // undoes SetPPTMtl's texture matrix and coordinate generation
  static void MultiplyAffineMatrices(float out[16], const float a[16],
                                     const float b[16]); // a x b for the 3 x 3 block and translation; the w column from a
  static constexpr int MaxShadowUnits = 32; // texture units the shadow set-up can use in one call

  // Buffers.
  ZRenderBuffer* CreateVertexBuffer(
      std::uint32_t length, int usage,
      int memoryKind); // a vertex buffer of the memory kind (a static default one in a buffer object when the driver
                       // has them), null when the kind is unavailable
  ZRenderBuffer* CreateIndexBuffer(
      std::uint32_t length, int usage, int memoryKind,
      int format); // a 16-bit index buffer, in a buffer object when the driver has them unless system memory is asked
                   // for; null for another format

  // Entry points and extensions.
  static void LoadGLFunctions(bool withContext); // resolves every entry point group by group; with a context the group
                                                 // flags follow the extension set first
  static void LoadBufferGLFunctions(); // the optional groups after the table (a context is current): each flag from
                                       // the extension set, their entry points through ResolveGLFunction
  static void ResolveGLFunction(void* variable, const char* name, const char* groupLabel, bool* groupFlag,
                                bool withContext); // resolves one entry point; a missing one switches its group off
  static void
  ParseExtensions(const char* text); // adds every name of a space-separated extension string to the extension set
  static bool HasExtension(const char* name); // true when the name is in the extension set

  // Fields.
  bool TextureStagesDirty_b;
  bool FogSuspended_b;
  std::vector<unsigned int> Textures_v;
  int NumTextureUnits;
  int Width;
  int Height;
  float SavedViewport[4];
  ZTexture* RenderTarget_p;
  bool TargetFramebuffer_b = false; // RenderTarget_p is drawn into as its framebuffer object (bound)
  // The window's clear not yet handed to GL: the buffers' bits (none: nothing
  // waits) and the values they are cleared to.
  struct ZPendingClear {
    unsigned int Mask = 0;
    float Colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float Depth = 1.0f;
    int Stencil = 0;
  };
  mutable ZPendingClear PendingClear;
  ZRenderContext* RC_p;
  HWND Window_h;
  HDC hDC;
  bool FullScreen_b;
  int BytesPerPixel;
  std::vector<DEVMODEA> DisplayModes_v;
  int RefCount;
  void* AgpMemory_p;
  void* VideoMemory_p;
  ZMemMgr* VideoMemMgr_p;
  ZMemMgrCustom* AgpMemMgr_p;
  ZMemMgrSys* SysMemMgr_p;
  ZRenderBuffer* VertexStreams_p[2];
  ZRenderBuffer* IndexBuffer_p;
  ZMatrix4 WorldMatrix;
  ZMatrix4 ViewMatrix;
  ZMatrix4 ProjectionMatrix;
  ZMatrix4 TextureMatrix;
  ZMatrix4 SavedTextureMatrix;
  bool WorldDirty_b;
  bool ViewDirty_b;
  bool ProjectionDirty_b;
  bool TextureDirty_b;
  int NumTris;
  int NumVerts;
  int NumStateChanges;
  int FrameCount;

  // Class-wide values.
  static int NumDevices;                          // initialised back ends; the libraries are loaded while it is 0
  static HMODULE hModuleGl;                       // "OpenGL32.dll"
  static HMODULE hModuleGlGdi;                    // "GDI32.dll"
  static ZRenderSceneState* CurrentScene_p;       // the game's current scene, null without one
  static void* (*GetModuleProc)(HMODULE module, const char* name); // how the loader looks names up in the two libraries

private:
  ~ZRenderBackEnd(); // releases everything; runs with the last Release
  ZRenderBackEnd(const ZRenderBackEnd&) = delete;
  ZRenderBackEnd& operator=(const ZRenderBackEnd&) = delete;

  ZMatrix4* MatrixOf(int type); // the stored matrix of a type, null for an unknown type
};

extern ZRenderBackEnd* RenderBackEnd_p; // the one back end, made by the main window

template <class ShadowMap>
int ZRenderBackEnd::SetupMtxShadowMaterialSet(const std::vector<ShadowMap*>& list, int start, const float world[16]) {
  // Only the entries one call can use are handed on, as pointers to their shadow-map part.
  const ZShadowMapState* window[MaxShadowUnits];
  int count = 0;
  if (start >= 0) {
    const std::size_t first = static_cast<std::size_t>(start);
    const std::size_t available = first < list.size() ? list.size() - first : 0;
    count = static_cast<int>(std::min<std::size_t>(available, MaxShadowUnits));
    for (int i = 0; i < count; ++i)
      window[i] = list[first + static_cast<std::size_t>(i)];
  }
  return SetupMtxShadowMaterialSet(window, count, start, world);
}
