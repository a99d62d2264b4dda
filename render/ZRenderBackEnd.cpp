/*
 * Drives OpenGL for one window: finds the GL functions, makes the context, and turns the
 * renderer's state, texture, buffer and draw requests into GL calls. Init must run first; it calls
 * SetRes, which makes the context once and then resolves the functions that need one. Matrices
 * wait for the next draw, and a clear of the whole window waits until the window is drawn to,
 * read, copied or swapped. ZRenderContext::Current_p mirrors part of GL's state, so code that
 * changes GL must keep that record true. Each texture made here holds a reference on the device
 * until it is deleted.
 */
#include "render/ZRenderBackEnd.h"

#include "core/ZAssert.h"
#include "platform/WhDebugOutput.h"
#include "render/ZGLFunctions.h"
#include "render/ZIndexBuffer_SysMem.h"
#include "render/ZIndexBuffer_VidMem_ARB.h"
#include "render/ZMemMgrCustom.h"
#include "render/ZMemMgrSys.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZTexture.h"
#include "render/ZVertexBuffer_SysMem.h"
#include "render/ZVertexBuffer_VidMem_ARB.h"
#include "render/ZVertexBuffer_VidMem_NV.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

ZRenderBackEnd* RenderBackEnd_p = nullptr;

// Devices sharing the module handles below. The first Init loads the modules, and the destructor
// that brings the count back to 0 clears the handles.
int ZRenderBackEnd::NumDevices = 0;
HMODULE ZRenderBackEnd::hModuleGl = nullptr;
HMODULE ZRenderBackEnd::hModuleGlGdi = nullptr;
ZRenderSceneState* ZRenderBackEnd::CurrentScene_p = nullptr;
// A pointer, so the module lookup can be replaced; ResolveGLFunction calls through it and skips
// the module search when it is null.
void* (*ZRenderBackEnd::GetModuleProc)(HMODULE, const char*) = &WhGetGLModuleProc;

namespace {

// In bytes. The allocation, the memory manager and the range given to GL must all use the same
// size.
constexpr std::uint32_t AgpMemorySize = 16000000;

// Indexed by the renderer's comparison number, so the order matters: 3 gives GL_LEQUAL and 7 gives
// GL_ALWAYS.
const GLenum CmpTable[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Values outside a table become 0, which GL rejects with an error that PrintErrors reports.
GLenum MapCmp(int cmp) { return cmp >= 0 && cmp < 8 ? CmpTable[cmp] : 0; }

// The two general compressed formats leave the scheme to the driver, while the DXT ones fix it.
// DXT1 and DXT1A differ only in whether the one-bit alpha is used.
GLint InternalFormatOf(int format) {
  switch (format) {
  case ZFormat_RGB8: return GL_RGB8;
  case ZFormat_RGBA8: return GL_RGBA8;
  case ZFormat_RGBA4: return GL_RGBA4;
  case ZFormat_RGB5: return GL_RGB5;
  case ZFormat_RGB5A1: return GL_RGB5_A1;
  case ZFormat_CompressedRGB: return GL_COMPRESSED_RGB_ARB;
  case ZFormat_CompressedRGBA: return GL_COMPRESSED_RGBA_ARB;
  case ZFormat_DXT1: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  case ZFormat_DXT1A: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
  case ZFormat_DXT3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
  case ZFormat_DXT5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  default: return 0;
  }
}

// Names the byte order of the caller's pixels, not of the stored texture; layout 3, for example,
// means blue, green, red, alpha.
GLenum PixelLayoutOf(int layout) {
  static const GLenum table[4] = {GL_RGB, GL_RGBA, GL_BGR_EXT, GL_BGRA_EXT};
  return layout >= 0 && layout < 4 ? table[layout] : 0;
}

// Entries 0 and 2 are both GL_LINEAR, and entries 3 to 6 need mipmaps. CreateTexture replaces the
// mipmap filters before it comes here when the texture has no mipmaps.
GLint FilterOf(int filter) {
  static const GLint table[7] = {GL_LINEAR,
                                 GL_NEAREST,
                                 GL_LINEAR,
                                 GL_NEAREST_MIPMAP_NEAREST,
                                 GL_LINEAR_MIPMAP_NEAREST,
                                 GL_NEAREST_MIPMAP_LINEAR,
                                 GL_LINEAR_MIPMAP_LINEAR};
  return filter >= 0 && filter < 7 ? table[filter] : 0;
}

GLint WrapOf(int wrap) {
  switch (wrap) {
  case ZWrap_Default:
  case ZWrap_Repeat: return GL_REPEAT;
  // Clamping to the edge keeps linear filtering from mixing in the border colour at the rim; plain
  // GL_CLAMP is the fallback where the driver lacks it.
  case ZWrap_Clamp: return SUPPORTS_GL_EXT_texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  default: return 0;
  }
}

const char* ErrorName(GLenum error) {
  switch (error) {
  case GL_NO_ERROR: return "no error";
  case GL_INVALID_ENUM: return "invalid enum";
  case GL_INVALID_VALUE: return "invalid value";
  case GL_INVALID_OPERATION: return "invalid operation";
  case GL_STACK_OVERFLOW: return "stack overflow";
  case GL_STACK_UNDERFLOW: return "stack underflow";
  case GL_OUT_OF_MEMORY: return "out of memory";
  default: return "unknown error";
  }
}

// Never null: a missing function or a null answer from GL becomes an empty text, so callers can
// join the result to a std::string.
const char* GLText(GLenum name) {
  const GLubyte* s = ZGL::glGetString != nullptr ? ZGL::glGetString(name) : nullptr;
  return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}

// One line to standard output in one write: the buffer is emptied first, so a
// line never shares a write with part of another, and another writer of the
// terminal (a library's warning on standard error) cannot land inside it.
void WriteWholeLine(const std::string& line) {
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// One set for all devices, built on first use. ParseExtensions only adds to it, so the GL and WGL
// names end up together.
std::set<std::string>& ExtensionSet() {
  static std::set<std::string> names;
  return names;
}

bool SceneWireframe() {
  return ZRenderBackEnd::CurrentScene_p != nullptr && ZRenderBackEnd::CurrentScene_p->GetWireframe();
}

// The variable is a function pointer of some type, seen here as plain bytes. Copying the bytes
// avoids reading it through a wrong type, and relies on function and data pointers having the same
// size.
bool HoldsFunction(const void* variable) {
  void* f;
  std::memcpy(&f, variable, sizeof(f));
  return f != nullptr;
}

void StoreFunction(void* variable, void* function) { std::memcpy(variable, &function, sizeof(function)); }

} // namespace

// Makes no GL call, since there is no context before Init. All four matrices start dirty, so the
// first draw loads them whatever GL holds, and the unit count stays 1 unless SetRes learns of
// more.
ZRenderBackEnd::ZRenderBackEnd()
    : TextureStagesDirty_b(false), FogSuspended_b(false), NumTextureUnits(1), Width(0),
      Height(0), SavedViewport{0.0f, 0.0f, 0.0f, 0.0f}, RenderTarget_p(nullptr), RC_p(nullptr), Window_h(nullptr),
      hDC(nullptr), FullScreen_b(false), BytesPerPixel(0), RefCount(1), AgpMemory_p(nullptr), VideoMemory_p(nullptr),
      VideoMemMgr_p(nullptr), AgpMemMgr_p(nullptr), SysMemMgr_p(nullptr), VertexStreams_p{nullptr, nullptr},
      IndexBuffer_p(nullptr), WorldDirty_b(true), ViewDirty_b(true), ProjectionDirty_b(true), TextureDirty_b(true),
      NumTris(0), NumVerts(0), NumStateChanges(0), FrameCount(0) {}

// The order matters. Textures and buffers go while the context still exists, the memory managers
// go before the blocks they hand out from, and the context goes before the device context it was
// made on.
ZRenderBackEnd::~ZRenderBackEnd() {
  ZASSERT(NumDevices > 0);
  // DeleteTexture takes a name out of this list and drops its reference together, so names are
  // left here only if the device ends with textures still alive.
  if (!Textures_v.empty()) {
    if (ZGL::glDeleteTextures != nullptr)
      ZGL::glDeleteTextures(static_cast<GLsizei>(Textures_v.size()), Textures_v.data());
    Textures_v.clear();
  }
  // Looping by reference lets the member itself be cleared, not a copy of the pointer.
  for (ZRenderBuffer*& stream : VertexStreams_p) {
    if (stream != nullptr) stream->Release();
    stream = nullptr;
  }
  if (IndexBuffer_p != nullptr) IndexBuffer_p->Release();
  IndexBuffer_p = nullptr;

  delete AgpMemMgr_p;
  AgpMemMgr_p = nullptr;
  delete VideoMemMgr_p;
  VideoMemMgr_p = nullptr;
  delete SysMemMgr_p;
  SysMemMgr_p = nullptr;

  // Only the vertex-array-range extension can supply this block, so the same extension must free
  // it.
  if (AgpMemory_p != nullptr) {
    ZASSERT(SUPPORTS_GL_NV_vertex_array_range);
    if (SUPPORTS_GL_NV_vertex_array_range && ZGL::wglFreeMemoryNV != nullptr) ZGL::wglFreeMemoryNV(AgpMemory_p);
    AgpMemory_p = nullptr;
  }
  if (VideoMemory_p != nullptr) {
    ZASSERT(SUPPORTS_GL_NV_vertex_array_range);
    if (SUPPORTS_GL_NV_vertex_array_range && ZGL::wglFreeMemoryNV != nullptr) ZGL::wglFreeMemoryNV(VideoMemory_p);
    VideoMemory_p = nullptr;
  }

  if (RC_p != nullptr) {
    // The shared pointer is cleared and GL is detached before the context is deleted; otherwise
    // the state setters would go on writing to a dead object.
    if (RC_p == ZRenderContext::Current_p) {
      ZRenderContext::Current_p = nullptr;
      if (ZGL::wglMakeCurrent != nullptr) ZGL::wglMakeCurrent(nullptr, nullptr);
    }
    delete RC_p;
    RC_p = nullptr;
    RestoreDisplayMode();
  }
  if (hDC != nullptr) ReleaseDC(Window_h, hDC);
  hDC = nullptr;

  --NumDevices;
  // The handles are shared, so they are kept while another device is counted.
  if (NumDevices == 0) {
    WhFreeGLModule(hModuleGlGdi);
    hModuleGl = nullptr;
    hModuleGlGdi = nullptr;
  }
}

// Works in a fixed order: display modes, libraries, device context, SetRes, then vertex memory.
// Each step uses the one before it; SetRes, for example, searches the mode list and calls GDI
// functions that the library step resolved. False means the device cannot be used.
bool ZRenderBackEnd::Init(HWND window, int width, int height, int bytesPerPixel, bool fullScreen) {
  Window_h = window;
  DisplayModes_v.clear();
  // Windows numbers its modes from 0 and fails at the first number past the end, which ends the
  // loop.
  for (DWORD i = 0;; ++i) {
    DEVMODEA mode;
    mode.dmSize = WhDevModeSize;
    if (!EnumDisplaySettingsA(nullptr, i, &mode)) break;
    DisplayModes_v.push_back(mode);
  }

  if (NumDevices == 0) {
    hModuleGl = WhLoadGLModule("OpenGL32.dll");
    if (hModuleGl == nullptr) {
      OutputDebugStringA("Cannot find OpenGL\n");
      return false;
    }
    hModuleGlGdi = WhLoadGLModule("GDI32.dll");
    ZASSERT(hModuleGlGdi);
    // Set before loading because the loader only ever clears a flag when there is no context: a
    // function that cannot be found turns its group's flag off, and the test below then stops
    // Init.
    SUPPORTS_GL = true;
    LoadGLFunctions(false);
    if (!SUPPORTS_GL) return false;
  }
  ++NumDevices;
  hDC = GetDC(window);
  ZASSERT(hDC);

  // Everything below depends on the context and on the extension flags that SetRes fills in, so it
  // cannot move above this call.
  if (!SetRes(width, height, bytesPerPixel, fullScreen)) return false;

  // Object buffers are never used: vertex buffers are vertex-array-range or
  // system-memory buffers, index buffers system-memory buffers.
  SUPPORTS_GL_ATI_element_array = false;
  SUPPORTS_GL_ATI_vertex_array_object = false;

  struct Reported {
    const char* Name;
    const bool* Flag_p;
  };
  const Reported reported[] = {
      {"GL_NV_vertex_array_range", &SUPPORTS_GL_NV_vertex_array_range},
      {"GL_NV_fence", &SUPPORTS_GL_NV_fence},
      {"GL_S3_s3tc", &SUPPORTS_GL_S3_s3tc},
      {"GL_ARB_multitexture", &SUPPORTS_GL_ARB_multitexture},
      {"GL_ARB_texture_env_combine", &SUPPORTS_GL_ARB_texture_env_combine},
      {"GL_ARB_texture_env_add", &SUPPORTS_GL_ARB_texture_env_add},
      {"GL_ARB_texture_compression", &SUPPORTS_GL_ARB_texture_compression},
      {"GL_EXT_texture_compression_s3tc", &SUPPORTS_GL_EXT_texture_compression_s3tc},
      {"GL_EXT_texture_env_combine", &SUPPORTS_GL_EXT_texture_env_combine},
      {"GL_EXT_packed_pixels", &SUPPORTS_GL_EXT_packed_pixels},
      {"GL_EXT_draw_range_elements", &SUPPORTS_GL_EXT_draw_range_elements},
      {"GL_EXT_multi_draw_arrays", &SUPPORTS_GL_EXT_multi_draw_arrays},
      {"GL_SGIS_generate_mipmap", &SUPPORTS_GL_SGIS_generate_mipmap},
  };
  // A flag still set at this point survived loading, where a single missing function clears it.
  // The line therefore means that the feature is usable, not just that the driver names it.
  for (const Reported& r : reported)
    if (*r.Flag_p) WriteWholeLine(std::string("Using ") + r.Name + "\n");

  if (SUPPORTS_GL_NV_vertex_array_range && ZGL::wglAllocateMemoryNV != nullptr) {
    // The two zeros say the memory is rarely read or written by the program, and the middle
    // priority is the usual request for AGP rather than video memory. A null answer is no failure:
    // vertex buffers then go elsewhere.
    AgpMemory_p = ZGL::wglAllocateMemoryNV(static_cast<int>(AgpMemorySize), 0.0f, 0.0f, 0.5f);
    if (AgpMemory_p != nullptr) {
      AgpMemMgr_p = new ZMemMgrCustom("AgpMemMgr", AgpMemory_p, AgpMemorySize);
      ZGL::glEnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
      // Declares the whole block once, so every buffer cut from it lies inside the range.
      ZGL::glVertexArrayRangeNV(static_cast<GLsizei>(AgpMemorySize), AgpMemory_p);
    }
  }
  SysMemMgr_p = new ZMemMgrSys("SysMemMgr");
  return true;
}

// Has three uses: a plain resize of a window, a change into or out of full screen, and the first
// call, which also makes the context. Later calls keep the context and the textures in it. The
// size, depth and full-screen members are stored at the end, because the steps before still need
// the old values.
bool ZRenderBackEnd::SetRes(int width, int height, int bytesPerPixel, bool fullScreen) {
  // The colour depth cannot change while in full screen.
  if (FullScreen_b) bytesPerPixel = BytesPerPixel;

  // A window that stays a window at the same depth needs only a new size. Without a context this
  // path must not be taken, because the context is made further down.
  if (RC_p != nullptr && !fullScreen && !FullScreen_b && bytesPerPixel == BytesPerPixel) {
    SetWindowPos(Window_h, HWND_NOTOPMOST, 0, 0, width, height, 0);
    ZGL::glViewport(0, 0, width, height);
    Width = width;
    Height = height;
    return true;
  }

  // Goes back to the desktop's mode before choosing the next one. FullScreen_b still describes the
  // old state here, so nothing happens when the device was in a window.
  if (RC_p != nullptr) RestoreDisplayMode();

  if (fullScreen) {
    // Windows counts bits: 4 bytes per pixel look for 32-bit modes, 2 bytes for 16-bit ones.
    const DWORD bits = static_cast<DWORD>(8 * bytesPerPixel);
    DWORD rate = 0;
    // Takes the highest refresh rate among modes of exactly this size and depth. If 60, 75 and 85
    // Hz are listed, 85 is used; with no match the rate stays 0, which Windows takes as its
    // default.
    for (const DEVMODEA& m : DisplayModes_v) {
      if (m.dmBitsPerPel == bits && m.dmPelsWidth == static_cast<DWORD>(width) &&
          m.dmPelsHeight == static_cast<DWORD>(height))
        rate = std::max(rate, m.dmDisplayFrequency);
    }
    DEVMODEA mode;
    mode.dmSize = WhDevModeSize;
    mode.dmBitsPerPel = bits;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmDisplayFrequency = rate;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return false;
  }

  SetWindowPos(Window_h, HWND_NOTOPMOST, 0, 0, width, height, 0);

  PIXELFORMATDESCRIPTOR pfd;
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  // Up to 2 bytes per pixel there is no stencil buffer, so stencil effects need a deeper colour
  // mode. With 4 bytes the request is 24 colour, 32 depth and 8 stencil bits.
  if (bytesPerPixel <= 2) {
    pfd.cColorBits = 16;
    pfd.cDepthBits = 16;
    pfd.cStencilBits = 0;
  } else {
    pfd.cColorBits = 24;
    pfd.cDepthBits = 32;
    pfd.cStencilBits = 8;
  }
  pfd.cAuxBuffers = 1;
  pfd.iLayerType = PFD_MAIN_PLANE;
  // Windows answers with the nearest format it has, so the bit counts above are wishes, and the
  // window may get others.
  const int nPixelFormat = ZGL::ChoosePixelFormat(hDC, &pfd);
  ZASSERT(nPixelFormat);
  ZGL::SetPixelFormat(hDC, nPixelFormat, &pfd);

  if (RC_p == nullptr) {
    RC_p = new ZRenderContext(this, hDC);
    ZASSERT(RC_p);
    // The calls that follow, from reading the extension string to looking up extension functions,
    // work only with a current context.
    MakeCurrent();

    // The names must be in the set before LoadGLFunctions(true), which looks up each group's flag
    // there.
    ParseExtensions(GLText(GL_EXTENSIONS));
    // Window-system extensions are listed apart from the GL ones, and the function that lists them
    // is itself an extension. Without it, only the GL names are known.
    PROC getExtensions =
        ZGL::wglGetProcAddress != nullptr ? ZGL::wglGetProcAddress("wglGetExtensionsStringARB") : nullptr;
    if (getExtensions != nullptr)
      ParseExtensions(reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(getExtensions)(hDC));

    // The second pass: with a context, wglGetProcAddress can supply the functions that the
    // libraries do not export.
    LoadGLFunctions(true);
    LoadBufferGLFunctions();
    // Render targets are always emulated by a frame-buffer copy.
    SUPPORTS_WGL_ARB_render_texture = false;

    if (SUPPORTS_GL_ARB_multitexture) {
      GLint units = 1;
      ZGL::glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
      NumTextureUnits = units;
    }

    ZGL::glMatrixMode(GL_MODELVIEW);
    ZGL::glLoadIdentity();
    RC_p->InitGLState();
    RC_p->ResetStateCache();
    RC_p->ApplyDefaultState();

    // The block in one write, so that no other writer of the terminal (a
    // library's warning on standard error) lands inside it; the extension
    // string, thousands of characters on one line, is written as GL gives it.
    WriteWholeLine(std::string("OpenGL info\n-----------\n\nGL_VENDOR: ") + GLText(GL_VENDOR) + "\n\nGL_RENDERER: " +
                   GLText(GL_RENDERER) + "\n\nGL_VERSION: " + GLText(GL_VERSION) + "\n\nGL_EXTENSIONS: " + GLText(GL_EXTENSIONS) +
                   "\n\n");
  }

  // A new context or a new mode does not give the viewport the requested size by itself.
  ZGL::glViewport(0, 0, width, height);
  FullScreen_b = fullScreen;
  BytesPerPixel = bytesPerPixel;
  Width = width;
  Height = height;
  return true;
}

void ZRenderBackEnd::AddRef() { ++RefCount; }

// The device may be gone when this returns, so a caller must not touch it afterwards.
// DeleteTexture makes this its last step for that reason.
void ZRenderBackEnd::Release() {
  if (--RefCount > 0) return;
  delete this;
}

// Current_p is shared by all devices, so comparing against it skips a needless switch. It must
// change together with GL's context, because the blend, cull and fog setters record their state in
// it.
void ZRenderBackEnd::MakeCurrent() {
  ZASSERT(RC_p);
  ZASSERT(hDC);
  if (RC_p == nullptr || ZRenderContext::Current_p == RC_p) return;
  RC_p->MakeCurrent();
  ZRenderContext::Current_p = RC_p;
}

void ZRenderBackEnd::RestoreDisplayMode() {
  // A null mode tells Windows to return to the desktop settings. FullScreen_b is left as it is;
  // SetRes stores the new value.
  if (FullScreen_b) ChangeDisplaySettingsA(nullptr, 0);
}

void ZRenderBackEnd::SwapBuffers() {
  // A frame that was cleared but never drawn to still has its clear waiting, and the window would
  // show old contents without this.
  ApplyPendingClear();
  ZGL::SwapBuffers(hDC);
}

// Restarts the per-frame counters while FrameCount runs on. The polygon mode is sent again each
// frame, so a change of the scene's wireframe setting takes effect at the next one.
void ZRenderBackEnd::BeginFrame() {
  ++FrameCount;
  NumTris = 0;
  NumVerts = 0;
  NumStateChanges = 0;
  MakeCurrent();
  if (CurrentScene_p != nullptr) SetWireframe(CurrentScene_p->GetWireframe());
}

namespace {
// The buffers the flags ask to clear.
GLbitfield ClearMask(int flags) {
  return ((flags & ZClear_Color) != 0 ? GL_COLOR_BUFFER_BIT : 0u) | ((flags & ZClear_Depth) != 0 ? GL_DEPTH_BUFFER_BIT : 0u) |
         ((flags & ZClear_Stencil) != 0 ? GL_STENCIL_BUFFER_BIT : 0u);
}

// A colour packed 0xAABBGGRR as GL's red, green, blue and alpha.
void ClearColour(std::uint32_t colour, float out[4]) {
  // The lowest byte is red. For 0xFF804020, red is 32 / 255 = 0.125, green 64 / 255 = 0.251, blue
  // 128 / 255 = 0.502 and alpha 1.
  for (int c = 0; c < 4; ++c) out[c] = static_cast<float>((colour >> (8 * c)) & 0xFF) / 255.0f;
}

// Sets the clear values the flags ask for (colour packed 0xAABBGGRR) and returns the buffers to clear.
GLbitfield SetClearValues(std::uint32_t colour, float depth, int stencil, int flags) {
  // Clear values of buffers that were not asked for stay as they are in GL.
  const GLbitfield mask = ClearMask(flags);
  if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
    float rgba[4];
    ClearColour(colour, rgba);
    ZGL::glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  if ((mask & GL_DEPTH_BUFFER_BIT) != 0) ZGL::glClearDepth(depth);
  if ((mask & GL_STENCIL_BUFFER_BIT) != 0) ZGL::glClearStencil(stencil);
  return mask;
}
} // namespace

// Puts the depth state back to its defaults, then clears at once or holds the clear. The depth
// state is set even when nothing is cleared, that is, without a current scene or with no flags.
void ZRenderBackEnd::Clear(std::uint32_t colour, float depth, int stencil, int flags) {
  ZGL::glEnable(GL_DEPTH_TEST);
  ZGL::glDepthMask(GL_TRUE);
  ZGL::glDepthFunc(GL_LEQUAL);
  // The context's record must match the calls above, or a later change could be skipped as already
  // made.
  if (RC_p != nullptr) {
    RC_p->DepthMask_b = true;
    RC_p->DepthFunc = ZCmp_LessEqual;
  }
  if (CurrentScene_p == nullptr) return;
  // In wireframe the background is always opaque black, whatever colour was passed.
  if (CurrentScene_p->GetWireframe()) colour = 0xFF000000u;

  const GLbitfield mask = ClearMask(flags);
  if (mask == 0) return;
  // Into the window, over all of it: held until the window is next used.
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLint stencilMask = ~0;
  ZGL::glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  ZGL::glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
  // GL clears obey the scissor and the write masks, so a clear can wait only if it would cover the
  // whole window in every channel now. Only the low 8 stencil bits count, as no more are asked
  // for: a mask of all ones passes, 0x0F does not.
  const bool plain = !TargetFramebuffer_b && !ZGL::glIsEnabled(GL_SCISSOR_TEST) &&
                     std::all_of(colourMask, colourMask + 4, [](GLboolean b) { return b == GL_TRUE; }) &&
                     (stencilMask & 0xFF) == 0xFF;
  if (!plain) {
    // An older clear of the window has to land before this one, or it would wipe out this one's
    // result later.
    ApplyPendingClear();
    ZGL::glClear(SetClearValues(colour, depth, stencil, flags));
    return;
  }
  // Merges with a clear already waiting. A colour clear followed by a depth clear becomes one GL
  // clear of both, and of two colour clears the later colour wins.
  ZPendingClear& p = PendingClear;
  if ((mask & GL_COLOR_BUFFER_BIT) != 0) ClearColour(colour, p.Colour);
  if ((mask & GL_DEPTH_BUFFER_BIT) != 0) p.Depth = depth;
  if ((mask & GL_STENCIL_BUFFER_BIT) != 0) p.Stencil = stencil;
  p.Mask |= mask;
}

// Every path here that draws to, reads, copies or shows the window calls this first. While drawing
// goes to a framebuffer object the clear stays held, since it belongs to the window and not to
// that target.
void ZRenderBackEnd::ApplyPendingClear() const {
  if (PendingClear.Mask == 0 || TargetFramebuffer_b) return;
  // Takes a copy and empties the mask, so the clear is done once. The values left in PendingClear
  // do no harm, because only buffers named in the mask are used.
  const ZPendingClear p = PendingClear;
  PendingClear.Mask = 0;
  // As the clear was asked for: the whole window, every channel; GL gets back what it had.
  GLboolean colourMask[4], depthMask = GL_TRUE;
  GLint stencilMask = ~0;
  ZGL::glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  ZGL::glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  ZGL::glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
  const GLboolean scissor = ZGL::glIsEnabled(GL_SCISSOR_TEST);
  // Goes round the context's record on purpose: the scissor and masks are put back below, so the
  // record remains true.
  if (scissor) ZGL::glDisable(GL_SCISSOR_TEST);
  ZGL::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  ZGL::glDepthMask(GL_TRUE);
  ZGL::glStencilMask(~0u);
  // These values are not put back; SetClearValues sets the ones it needs before each direct clear.
  ZGL::glClearColor(p.Colour[0], p.Colour[1], p.Colour[2], p.Colour[3]);
  ZGL::glClearDepth(p.Depth);
  ZGL::glClearStencil(p.Stencil);
  ZGL::glClear(p.Mask);
  ZGL::glStencilMask(static_cast<GLuint>(stencilMask));
  ZGL::glDepthMask(depthMask);
  ZGL::glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
  if (scissor) ZGL::glEnable(GL_SCISSOR_TEST);
}

void ZRenderBackEnd::ClearRect(int x, int y, int width, int height, std::uint32_t colour, float depth, int stencil,
                               int flags) {
  // A waiting clear of the whole window must come first, or it would later erase this rectangle.
  ApplyPendingClear();
  const GLbitfield mask = SetClearValues(colour, depth, stencil, flags);
  if (mask == 0) return;
  if ((mask & GL_DEPTH_BUFFER_BIT) != 0) {
    // A depth clear writes nothing while depth writes are off.
    ZGL::glDepthMask(GL_TRUE);
    if (RC_p != nullptr) RC_p->DepthMask_b = true;
  }
  // The scissor is what limits the clear to the rectangle, measured from the lower left corner.
  // Scissoring is off afterwards, even if the caller had it on.
  ZGL::glScissor(x, y, width, height);
  ZGL::glEnable(GL_SCISSOR_TEST);
  ZGL::glClear(mask);
  ZGL::glDisable(GL_SCISSOR_TEST);
}

void ZRenderBackEnd::SetViewport(int x, int y, int width, int height) { ZGL::glViewport(x, y, width, height); }

void ZRenderBackEnd::SetScissor(int x, int y, int width, int height) {
  // GL refuses negative sizes and would keep the old rectangle. A width of -5 becomes 0, which
  // lets nothing be drawn.
  ZGL::glScissor(x, y, std::max(width, 0), std::max(height, 0));
  ZGL::glEnable(GL_SCISSOR_TEST);
}

void ZRenderBackEnd::DisableScissor() { ZGL::glDisable(GL_SCISSOR_TEST); }

void ZRenderBackEnd::GetViewport(float out[4]) const { ZGL::glGetFloatv(GL_VIEWPORT, out); }

void ZRenderBackEnd::ReadPixels(unsigned char* buffer) const {
  // Only the viewport's size is used, not its position: reading starts at the lower left corner of
  // the window.
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  GetViewport(viewport);
  ReadPixels(buffer, static_cast<int>(viewport[2]), static_cast<int>(viewport[3]));
}

// The buffer must hold width x height x 4 bytes, 1228800 for 640 x 480, with the bottom row first.
// An empty size leaves it untouched.
void ZRenderBackEnd::ReadPixels(unsigned char* buffer, int width, int height) const {
  if (width <= 0 || height <= 0) return;
  ApplyPendingClear();
  ZGL::glReadPixels(0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, buffer);
}

void ZRenderBackEnd::PrintErrors() const {
  // GL can hold several errors at once and gives one per call, so the loop runs until none is
  // left.
  for (;;) {
    const GLenum error = ZGL::glGetError();
    if (error == GL_NO_ERROR) return;
    std::printf("OpenGL error 0x%Xh ( %s )\n", error, ErrorName(error));
  }
}

void ZRenderBackEnd::GetStats(int* tris, int* verts, int* stateChanges) const {
  if (tris != nullptr) *tris = NumTris;
  if (verts != nullptr) *verts = NumVerts;
  if (stateChanges != nullptr) *stateChanges = NumStateChanges;
}

// A null answer marks an unknown type; SetTransform then refuses it and GetTransform gives the
// identity matrix.
ZMatrix4* ZRenderBackEnd::MatrixOf(int type) {
  switch (type) {
  case ZTransform_World: return &WorldMatrix;
  case ZTransform_View: return &ViewMatrix;
  case ZTransform_Projection: return &ProjectionMatrix;
  case ZTransform_Texture: return &TextureMatrix;
  default: return nullptr;
  }
}

// Stores the matrix and marks it dirty; GL sees it only at the next draw. True means the stored
// matrix changed. Values are compared exactly, so a matrix containing NaN counts as changed every
// time.
bool ZRenderBackEnd::SetTransform(int type, const float m[16]) {
  ZMatrix4* stored = MatrixOf(type);
  if (stored == nullptr || m == nullptr) return false;
  bool differ = false;
  for (int i = 0; i < 16 && !differ; ++i)
    differ = stored->m[i] != m[i];
  if (!differ) return false;
  std::memcpy(stored->m, m, sizeof(stored->m));
  switch (type) {
  case ZTransform_World: WorldDirty_b = true; break;
  case ZTransform_View: ViewDirty_b = true; break;
  case ZTransform_Projection: ProjectionDirty_b = true; break;
  // Only the texture type can get here, because MatrixOf has already refused unknown ones.
  default: TextureDirty_b = true; break;
  }
  return true;
}

// The pointer leads to the stored matrix itself, so a later SetTransform of the same type changes
// what the caller sees. The cast only lets this method share MatrixOf.
const float* ZRenderBackEnd::GetTransform(int type) const {
  const ZMatrix4* stored = const_cast<ZRenderBackEnd*>(this)->MatrixOf(type);
  return stored != nullptr ? stored->m : ZMatrix4::Identity.m;
}

void ZRenderBackEnd::ApplyTransforms() {
  if (ProjectionDirty_b) {
    ZGL::glMatrixMode(GL_PROJECTION);
    ZGL::glLoadMatrixf(ProjectionMatrix.m);
    ProjectionDirty_b = false;
  }
  if (TextureDirty_b) {
    // GL keeps one texture matrix for each texture unit, so this goes to the unit active at the
    // moment of the draw.
    ZGL::glMatrixMode(GL_TEXTURE);
    ZGL::glLoadMatrixf(TextureMatrix.m);
    TextureDirty_b = false;
  }
  // GL has a single matrix for world and view together, so a change of either one reloads both.
  if (WorldDirty_b || ViewDirty_b) {
    // Row-vector matrices read column-major by GL: view x world in GL's order
    // carries a point through the world matrix first, then the view matrix.
    ZGL::glMatrixMode(GL_MODELVIEW);
    ZGL::glLoadMatrixf(ViewMatrix.m);
    ZGL::glMultMatrixf(WorldMatrix.m);
    WorldDirty_b = false;
    ViewDirty_b = false;
  }
}

// The slot holds its own reference, and null empties it. Only slots 0 and 1 exist, and the draw
// methods read vertices through slot 0.
void ZRenderBackEnd::SetVertexBuffer(int slot, ZRenderBuffer* buffer) {
  if (slot < 0 || slot > 1) return;
  // The new reference is taken before the old one is dropped. In the other order, setting the same
  // buffer again could delete it while it is being stored.
  if (buffer != nullptr) buffer->AddRef();
  ZRenderBuffer* previous = VertexStreams_p[slot];
  VertexStreams_p[slot] = buffer;
  if (previous != nullptr) previous->Release();
}

// Keeps its own reference in the same order as SetVertexBuffer, so binding the current buffer
// again is harmless.
void ZRenderBackEnd::SetIndexBuffer(ZRenderBuffer* buffer) {
  if (buffer != nullptr) buffer->AddRef();
  ZRenderBuffer* previous = IndexBuffer_p;
  IndexBuffer_p = buffer;
  if (previous != nullptr) previous->Release();
}

// Turns a number of primitives into a number of vertices. Four triangles need 12 as a list but 6
// as a strip or fan, and four lines need 8 as a list but 5 as a strip. An unknown type gives 0 and
// false, and the draw methods then stop.
bool ZRenderBackEnd::ConvertPrimitive(int type, int primitiveCount, unsigned int* glMode, int* count) {
  switch (type) {
  case ZPrim_TriangleList:
    *glMode = GL_TRIANGLES;
    *count = 3 * primitiveCount;
    return true;
  case ZPrim_TriangleStrip:
    *glMode = GL_TRIANGLE_STRIP;
    *count = primitiveCount + 2;
    return true;
  case ZPrim_TriangleFan:
    *glMode = GL_TRIANGLE_FAN;
    *count = primitiveCount + 2;
    return true;
  case ZPrim_LineList:
    *glMode = GL_LINES;
    *count = 2 * primitiveCount;
    return true;
  case ZPrim_LineStrip:
    *glMode = GL_LINE_STRIP;
    *count = primitiveCount + 1;
    return true;
  case ZPrim_PointList:
    *glMode = GL_POINTS;
    *count = primitiveCount;
    return true;
  default:
    *glMode = GL_POINTS;
    *count = 0;
    return false;
  }
}

// Sends the changed matrices, then the waiting clear, then the draw. The clear is applied only
// once the type and stream are known to be usable, so a refused draw leaves it waiting.
void ZRenderBackEnd::DrawPrimitive(int type, int firstVertex, int primitiveCount) {
  ApplyTransforms();
  unsigned int mode;
  int count;
  if (!ConvertPrimitive(type, primitiveCount, &mode, &count)) return;
  ZASSERT(VertexStreams_p[0]);
  if (VertexStreams_p[0] == nullptr) return;
  ApplyPendingClear();
  VertexStreams_p[0]->Draw(firstVertex, mode, count);
  // Lines and points do not enter the statistics. A strip of 10 triangles adds 10 to NumTris and
  // 12 to NumVerts.
  if (mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
    NumTris += primitiveCount;
    NumVerts += count;
  }
}

// Works as DrawPrimitive does, with the vertices chosen through the current index buffer, which is
// passed on even when it is null. The unnamed argument is ignored.
void ZRenderBackEnd::DrawIndexedPrimitive(int type, int baseVertex, int, int firstIndex, int primitiveCount) {
  ApplyTransforms();
  unsigned int mode;
  int count;
  if (!ConvertPrimitive(type, primitiveCount, &mode, &count)) return;
  ZASSERT(VertexStreams_p[0]);
  if (VertexStreams_p[0] == nullptr) return;
  ApplyPendingClear();
  VertexStreams_p[0]->DrawIndexed(baseVertex, mode, count, firstIndex, IndexBuffer_p);
  if (mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
    NumTris += primitiveCount;
    NumVerts += count;
  }
}

// Mode 0 turns blending off; every other mode turns it on and, if known, sets its factors. The
// record saves repeated enable calls, but the factors are sent each time. Only 9 and 10 return
// false, with blending on and the factors unchanged.
bool ZRenderBackEnd::SetBlendMode(int mode) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (mode == 0) {
    if (rc == nullptr || rc->BlendEnabled_b) {
      ZGL::glDisable(GL_BLEND);
      if (rc != nullptr) rc->BlendEnabled_b = false;
    }
    return true;
  }
  if (rc == nullptr || !rc->BlendEnabled_b) {
    ZGL::glEnable(GL_BLEND);
    if (rc != nullptr) rc->BlendEnabled_b = true;
  }
  switch (mode) {
  case 1: ZGL::glBlendFunc(GL_ONE, GL_ONE); return true;
  case 2: ZGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE); return true;
  case 3: ZGL::glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR); return true;
  case 4: ZGL::glBlendFunc(GL_DST_COLOR, GL_ZERO); return true;
  case 5:
  case 7:
  // Adds source x destination twice, which doubles the product. A source of 0.5 leaves the picture
  // alone: 2 x 0.5 x 0.4 = 0.4; brighter values lighten it and darker ones darken it.
  case 8: ZGL::glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); return true;
  case 6: ZGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); return true;
  case 9:
  case 10: return false;
  default: return true;
  }
}

void ZRenderBackEnd::SetDepthFunc(int cmp) { ZGL::glDepthFunc(MapCmp(cmp)); }

void ZRenderBackEnd::SetAlphaFunc(int cmp, float reference) { ZGL::glAlphaFunc(MapCmp(cmp), reference); }

void ZRenderBackEnd::SetCullFace(bool enable) {
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->CullFace_b = enable;
  if (enable)
    ZGL::glEnable(GL_CULL_FACE);
  else
    ZGL::glDisable(GL_CULL_FACE);
}

// Covers alpha as well. While writing is off, Clear does not hold its work back, and its colour
// part has no effect.
void ZRenderBackEnd::SetColorWriteEnable(bool enable) {
  const GLboolean v = enable ? GL_TRUE : GL_FALSE;
  ZGL::glColorMask(v, v, v, v);
}

void ZRenderBackEnd::SetWireframe(bool enable) {
  if (enable) {
    ZGL::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    ZGL::glLineWidth(1.0f);
  } else {
    ZGL::glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
}

// Wireframe lines stay one pixel wide, whatever width is asked for.
void ZRenderBackEnd::SetLineWidth(float width) { ZGL::glLineWidth(SceneWireframe() ? 1.0f : width); }

void ZRenderBackEnd::SetFogEnable(bool enable) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  // Skips the call when the record already says so. Without a current context there is no record,
  // and GL is always told.
  if (rc != nullptr && rc->Fog_b == enable) return;
  if (rc != nullptr) rc->Fog_b = enable;
  if (enable)
    ZGL::glEnable(GL_FOG);
  else
    ZGL::glDisable(GL_FOG);
}

bool ZRenderBackEnd::GetFogEnable() const {
  return ZRenderContext::Current_p != nullptr && ZRenderContext::Current_p->Fog_b;
}

void ZRenderBackEnd::SetFogMode(int mode) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  // The record holds the renderer's mode number, not GL's constant, so the comparison has to come
  // before the translation below.
  if (rc != nullptr && rc->FogMode == mode) return;
  if (rc != nullptr) rc->FogMode = mode;
  GLint glMode;
  switch (mode) {
  case ZFog_Linear: glMode = GL_LINEAR; break;
  case ZFog_Exp: glMode = GL_EXP; break;
  case ZFog_Exp2: glMode = GL_EXP2; break;
  default:
    ZASSERT(false);
    glMode = mode;
    break;
  }
  ZGL::glFogi(GL_FOG_MODE, glMode);
}

void ZRenderBackEnd::SetFogDensity(float density) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  // Skips the call only for two equal numbers; a NaN on either side always sends the value. The
  // fog start and end below follow the same rule.
  if (rc != nullptr && !(density != rc->FogDensity || std::isnan(density) || std::isnan(rc->FogDensity))) return;
  if (rc != nullptr) rc->FogDensity = density;
  ZGL::glFogf(GL_FOG_DENSITY, density);
}

void ZRenderBackEnd::SetFogStart(float start) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc != nullptr && !(start != rc->FogStart || std::isnan(start) || std::isnan(rc->FogStart))) return;
  if (rc != nullptr) rc->FogStart = start;
  ZGL::glFogf(GL_FOG_START, start);
}

void ZRenderBackEnd::SetFogEnd(float end) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc != nullptr && !(end != rc->FogEnd || std::isnan(end) || std::isnan(rc->FogEnd))) return;
  if (rc != nullptr) rc->FogEnd = end;
  ZGL::glFogf(GL_FOG_END, end);
}

// Only records the colour and makes no GL call. Without a current context the colour is dropped.
void ZRenderBackEnd::SetFogColor(float r, float g, float b, float a) {
  ZRenderContext* rc = ZRenderContext::Current_p;
  if (rc == nullptr) return;
  rc->FogColor[0] = r;
  rc->FogColor[1] = g;
  rc->FogColor[2] = b;
  rc->FogColor[3] = a;
}

// Makes a texture, uploads level 0 and returns its GL name, which must go back through
// DeleteTexture. The new texture stays bound on unit 0. Pixels may be null, in which case GL
// reserves the storage and leaves its contents undefined.
unsigned int ZRenderBackEnd::CreateTexture(int format, int width, int height, int pixelLayout,
                                           const unsigned char* pixels, bool mipmaps, int minFilter, int magFilter,
                                           int wrapS, int wrapT) {
  GLuint name = 0;
  ZGL::glGenTextures(1, &name);
  Textures_v.push_back(name);
  // The cache records unit 0's texture, whatever unit a caller left active.
  SelectTextureUnit(0);
  ZGL::glBindTexture(GL_TEXTURE_2D, name);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = name;

  // Defaults become plain linear before the mipmap test, so a texture gets a mipmap filter only
  // when the caller names one.
  if (minFilter == ZFilter_Default) minFilter = ZFilter_Linear;
  if (magFilter == ZFilter_Default) magFilter = ZFilter_Linear;
  // Automatic generation must be switched on before the upload, because the upload of level 0
  // triggers it. Without mipmaps, a mipmap filter would make the texture incomplete and GL would
  // draw as if it had none, so the other branch replaces such filters.
  if (mipmaps && SUPPORTS_GL_SGIS_generate_mipmap) {
    ZGL::glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    ZGL::glHint(GL_GENERATE_MIPMAP_HINT_SGIS, GL_NICEST);
  } else {
    // A texture without mipmaps never asks for them.
    if (minFilter >= ZFilter_NearestMipNearest && minFilter <= ZFilter_LinearMipLinear) minFilter = ZFilter_Linear;
    if (magFilter >= ZFilter_NearestMipNearest && magFilter <= ZFilter_LinearMipLinear) magFilter = ZFilter_Linear;
  }
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterOf(minFilter));
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, FilterOf(magFilter));
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapOf(wrapS));
  ZGL::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapOf(wrapT));
  ZGL::glTexImage2D(GL_TEXTURE_2D, 0, InternalFormatOf(format), width, height, 0, PixelLayoutOf(pixelLayout),
                    GL_UNSIGNED_BYTE, pixels);
  // Keeps the device alive as long as the texture; DeleteTexture gives this reference back.
  AddRef();
  return name;
}

// Reads level 0 as four bytes per pixel, converted by GL from whatever format is stored. On false
// the vector is left as it was. On success the texture stays bound on unit 0.
bool ZRenderBackEnd::ReadTexture(const ZTexture* texture, std::vector<unsigned char>& rgba) {
  // A pixel buffer's image is not a texture GL can read back.
  if (texture == nullptr || texture->glh == 0 || texture->PBuffer_p != nullptr || texture->Width <= 0 ||
      texture->Height <= 0)
    return false;
  // Widening before multiplying keeps a large size from overflowing int. A 256 x 128 texture needs
  // 131072 bytes.
  rgba.resize(static_cast<std::size_t>(texture->Width) * static_cast<std::size_t>(texture->Height) * 4);
  SelectTextureUnit(0);
  ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = texture->glh;
  ZGL::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return true;
}

// Asks what the driver really stored, which may differ from the format requested; a texture kept
// as RGB5 reports 5, 5, 5 and 0. A null or nameless texture gives four zeros.
void ZRenderBackEnd::GetChannelBits(const ZTexture* texture, int bits[4]) {
  for (int c = 0; c < 4; ++c) bits[c] = 0;
  if (texture == nullptr || texture->glh == 0) return;
  SelectTextureUnit(0);
  ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = texture->glh;
  const GLenum names[4] = {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE};
  for (int c = 0; c < 4; ++c) {
    GLint value = 0;
    ZGL::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, names[c], &value);
    bits[c] = value;
  }
}

void ZRenderBackEnd::DeleteTexture(unsigned int name) {
  auto it = std::find(Textures_v.begin(), Textures_v.end(), name);
  if (it == Textures_v.end()) {
    // Not one of ours: nothing is deleted and no reference is dropped.
    ZASSERT(it != Textures_v.end());
    return;
  }
  // The name leaves the list before GL deletes it, so the destructor cannot delete it a second
  // time.
  Textures_v.erase(it);
  const GLuint glName = name;
  ZGL::glDeleteTextures(1, &glName);
  // Must stay last: this may drop the final reference and destroy the device.
  Release();
}

void ZRenderBackEnd::CopyTexSubImage(unsigned int texture, int xoffset, int yoffset, int x, int y, int width,
                                     int height) {
  // The copy reads the framebuffer, so a clear still waiting has to reach it first.
  ApplyPendingClear();
  SelectTextureUnit(0);
  ZGL::glBindTexture(GL_TEXTURE_2D, texture);
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = texture;
  ZGL::glCopyTexSubImage2D(GL_TEXTURE_2D, 0, xoffset, yoffset, x, y, width, height);
}

// Copies directly from texture to texture on the GPU. False means nothing was copied, and the
// caller needs another way. Format and alpha must match, because this GL call moves the raw data
// without converting it.
bool ZRenderBackEnd::CopyTextureRect(const ZTexture* from, int x, int y, const ZTexture* into, int xoffset, int yoffset,
                                     int width, int height) {
  if (!SUPPORTS_GL_ARB_copy_image || ZGL::glCopyImageSubData == nullptr || from == nullptr || into == nullptr ||
      from->glh == 0 || into->glh == 0 || from->Format != into->Format || from->Alpha != into->Alpha)
    return false;
  // Compares against the size minus the width instead of adding to x, so large values cannot
  // overflow. In a texture 256 wide, a copy 64 wide may start at 192 at most.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || xoffset < 0 || yoffset < 0 || x > from->Width - width ||
      y > from->Height - height || xoffset > into->Width - width || yoffset > into->Height - height)
    return false;
  // No draw and no binding: the copy leaves every cached state as it was.
  ZGL::glCopyImageSubData(from->glh, GL_TEXTURE_2D, 0, x, y, 0, into->glh, GL_TEXTURE_2D, 0, xoffset, yoffset, 0, width,
                          height, 1);
  return true;
}

void ZRenderBackEnd::SelectTextureUnit(int unit) {
  // GL numbers its texture units in sequence from GL_TEXTURE0_ARB. Without multitexture there is
  // only unit 0, so nothing needs selecting.
  if (SUPPORTS_GL_ARB_multitexture && ZGL::glActiveTextureARB != nullptr)
    ZGL::glActiveTextureARB(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
}

namespace {
// A buffer object when the driver has them and the object could be made; null otherwise.
template <class Buffer> ZRenderBuffer* MakeBufferObject(ZRenderBackEnd* device, std::uint32_t length) {
  // An empty buffer also gets null, which sends the caller to its system-memory fallback.
  if (!SUPPORTS_GL_ARB_vertex_buffer_object || length == 0) return nullptr;
  Buffer* buffer = new Buffer(device, length);
  if (buffer->IsReady()) return buffer;
  // An object that GL could not set up is given back at once, so a failure leaves nothing behind.
  buffer->Release();
  return nullptr;
}
} // namespace

// Picks the buffer class from the memory kind and from what Init managed to set up. The default
// kind always finds a place, while video and AGP requests give null when their manager is missing,
// so those callers must check.
ZRenderBuffer* ZRenderBackEnd::CreateVertexBuffer(std::uint32_t length, int usage, int memoryKind) {
  // The ATI object-buffer classes are never made: Init switches their groups off.
  // Static buffers of the default kind go to a GL buffer object when there is
  // no vertex-array-range memory; buffers rewritten every frame stay in system memory.
  switch (memoryKind) {
  case ZMem_Default:
    if (AgpMemMgr_p != nullptr) return new ZVertexBuffer_VidMem_NV(this, length, usage, memoryKind);
    // Dynamic buffers skip the buffer object, and a static one whose object could not be made
    // falls through to system memory as well.
    if ((usage & ZUsage_Dynamic) == 0)
      if (ZRenderBuffer* object = MakeBufferObject<ZVertexBuffer_VidMem_ARB>(this, length)) return object;
    return new ZVertexBuffer_SysMem(this, length);
  case ZMem_Video:
    // Init sets up no video memory manager, so a caller asking for this kind must be ready for
    // null.
    if (VideoMemMgr_p != nullptr) return new ZVertexBuffer_VidMem_NV(this, length, usage, memoryKind);
    return nullptr;
  case ZMem_AGP:
    if (AgpMemMgr_p != nullptr) return new ZVertexBuffer_VidMem_NV(this, length, usage, memoryKind);
    return nullptr;
  case ZMem_System: return new ZVertexBuffer_SysMem(this, length);
  default: return nullptr;
  }
}

// Accepts 16-bit indices only; any other format gives null. The unnamed usage argument is ignored,
// so unlike vertex buffers, dynamic index buffers may also become buffer objects.
ZRenderBuffer* ZRenderBackEnd::CreateIndexBuffer(std::uint32_t length, int, int memoryKind, int format) {
  ZASSERT(format == ZFormat_Index16);
  if (format != ZFormat_Index16) return nullptr;
  // Index buffers asked for in system memory stay there; the others go to a
  // GL buffer object when the driver has them.
  if (memoryKind != ZMem_System)
    if (ZRenderBuffer* object = MakeBufferObject<ZIndexBuffer_VidMem_ARB>(this, length)) return object;
  return new ZIndexBuffer_SysMem(this, length);
}

// Runs twice. Without a context it finds what the two libraries export; with one it also asks the
// driver for extension functions. Functions found the first time are kept.
void ZRenderBackEnd::LoadGLFunctions(bool withContext) {
  for (int g = 0; g < ZGLNumGroups(); ++g) {
    const ZGLGroup& group = ZGLGetGroup(g);
    // Starts each flag afresh from the driver's list. The first pass clears the flag of any group
    // whose functions are not exported, and that must not count once the driver can be asked.
    if (withContext) *group.Flag_p = HasExtension(group.Name);
    for (int e = 0; e < group.NumEntries; ++e) {
      const ZGLEntryPoint& entry = ZGLGetEntryPoint(group.FirstEntry + e);
      ResolveGLFunction(entry.Variable_p, entry.Name, group.Label, group.Flag_p, withContext);
    }
  }
}

// Handles the extra groups in the same way, but only once a context exists, since their flags come
// straight from the extension list.
void ZRenderBackEnd::LoadBufferGLFunctions() {
  for (int g = 0; g < ZGLNumExtraGroups(); ++g) {
    const ZGLGroup& group = ZGLGetExtraGroup(g);
    *group.Flag_p = HasExtension(group.Name);
    for (int e = 0; e < group.NumEntries; ++e) {
      const ZGLEntryPoint& entry = ZGLGetExtraEntryPoint(group.FirstEntry + e);
      ResolveGLFunction(entry.Variable_p, entry.Name, group.Label, group.Flag_p, true);
    }
  }
}

// Tries the GL library, then the GDI library, then the driver. If all fail, the whole group is
// switched off, so a set flag means that every function of the group was found.
void ZRenderBackEnd::ResolveGLFunction(void* variable, const char* name, const char* groupLabel, bool* groupFlag,
                                       bool withContext) {
  if (HoldsFunction(variable)) return;
  void* function = GetModuleProc != nullptr ? GetModuleProc(hModuleGl, name) : nullptr;
  if (function == nullptr && GetModuleProc != nullptr) function = GetModuleProc(hModuleGlGdi, name);
  // The driver is asked only for a group it announces, and only with a context, which
  // wglGetProcAddress needs.
  if (function == nullptr && *groupFlag && withContext && ZGL::wglGetProcAddress != nullptr) {
    PROC proc = ZGL::wglGetProcAddress(name);
    std::memcpy(&function, &proc, sizeof(function));
  }
  if (function != nullptr) {
    StoreFunction(variable, function);
    return;
  }
  // Reports only the first missing function of a group, because the flag is cleared right after.
  if (*groupFlag) {
    char line[512];
    std::snprintf(line, sizeof(line), "   Missing function '%s' for '%s' support\n", name, groupLabel);
    OutputDebugStringA(line);
  }
  *groupFlag = false;
}

// Splits a list such as "GL_ARB_multitexture GL_NV_fence" into its names and adds them to the
// shared set. Calling it again adds to what is there, and repeated names are kept once.
void ZRenderBackEnd::ParseExtensions(const char* text) {
  if (text == nullptr) return;
  const std::string copy(text);
  std::size_t i = 0;
  while (i < copy.size()) {
    // A separator is any byte whose signed value is 32 or less: white space,
    // control characters and every byte from 128 up.
    while (i < copy.size() && static_cast<signed char>(copy[i]) <= 32)
      ++i;
    const std::size_t start = i;
    while (i < copy.size() && static_cast<signed char>(copy[i]) > 32)
      ++i;
    // Separators at the end of the text leave nothing between start and i, so no empty name is
    // stored.
    if (i > start) ExtensionSet().insert(copy.substr(start, i - start));
  }
}

// Matches whole names only: "GL_EXT_texture" is not found just because
// "GL_EXT_texture_env_combine" is listed, as a plain text search would have it.
bool ZRenderBackEnd::HasExtension(const char* name) { return name != nullptr && ExtensionSet().count(name) != 0; }
