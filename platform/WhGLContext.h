// Device contexts, pixel formats, GL contexts and the two GL "modules" of the
// renderer, over SDL2 and Mesa. A window given to GetDC is an SDL window made
// with SDL_WINDOW_OPENGL (see WhGLPrepareWindowAttributes); the window layer may
// install its own way of turning a window handle into that SDL window.
//
// An SDL window's framebuffer format is fixed when the window is made, whereas
// Win32 sets it afterwards: SetPixelFormat records the chosen format on the
// device context and sets the attributes used for windows and contexts made
// later; a format set again on the same context is accepted.
#pragma once

#include "platform/WhTypes.h"

struct SDL_Window;

struct WhDeviceContext;
struct WhGLRenderContext;
struct WhPbuffer;
using HDC = WhDeviceContext*;
using HGLRC = WhGLRenderContext*;
using HPBUFFERARB = WhPbuffer*;
using PROC = void (*)();
using FLOAT = float;

// Pixel format descriptor, Win32 field names and meanings.
struct PIXELFORMATDESCRIPTOR {
  WORD nSize = 0;
  WORD nVersion = 0;
  DWORD dwFlags = 0;
  BYTE iPixelType = 0;
  BYTE cColorBits = 0;
  BYTE cRedBits = 0;
  BYTE cRedShift = 0;
  BYTE cGreenBits = 0;
  BYTE cGreenShift = 0;
  BYTE cBlueBits = 0;
  BYTE cBlueShift = 0;
  BYTE cAlphaBits = 0;
  BYTE cAlphaShift = 0;
  BYTE cAccumBits = 0;
  BYTE cAccumRedBits = 0;
  BYTE cAccumGreenBits = 0;
  BYTE cAccumBlueBits = 0;
  BYTE cAccumAlphaBits = 0;
  BYTE cDepthBits = 0;
  BYTE cStencilBits = 0;
  BYTE cAuxBuffers = 0;
  BYTE iLayerType = 0;
  BYTE bReserved = 0;
  DWORD dwLayerMask = 0;
  DWORD dwVisibleMask = 0;
  DWORD dwDamageMask = 0;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor keeps its Win32 size");

constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_STEREO = 0x00000002;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_TYPE_COLORINDEX = 1;
constexpr BYTE PFD_MAIN_PLANE = 0;

// Window handles and their SDL windows.
using WhWindowResolver = SDL_Window* (*)(HWND window);
WhWindowResolver
WhSetWindowResolver(WhWindowResolver resolver); // installs the handle-to-window lookup (null: the handle is the SDL
                                                // window itself), returns the previous one
SDL_Window* WhWindowFromHandle(HWND window);    // the SDL window of a handle, or null
void WhGLPrepareWindowAttributes(); // sets the attributes of the default format (RGBA 8888, depth 24, stencil 8,
                                    // double-buffered, compatibility profile) before an SDL window with
                                    // SDL_WINDOW_OPENGL is made

// GDI device contexts.
HDC GetDC(HWND window); // the window's device context (one per window, counted); the screen's for a null window; null
                        // when the window is unknown
int ReleaseDC(HWND window, HDC dc); // drops one use of the context; 1 when released, 0 when it is not the window's
SDL_Window* WhWindowOfDC(HDC dc);   // the SDL window behind a device context, null for the screen
int WhWindowsWithDC(
    SDL_Window** windows,
    int capacity); // fills up to capacity windows that hold a device context, returns how many there are

// GDI pixel formats and presentation.
int ChoosePixelFormat(HDC dc,
                      const PIXELFORMATDESCRIPTOR* pfd); // 1-based index of the nearest available format; 0 for a null
                                                         // argument or a descriptor without OpenGL support
int DescribePixelFormat(HDC dc, int format, UINT bytes,
                        PIXELFORMATDESCRIPTOR* pfd); // fills the description of a format (when the arguments allow),
                                                     // returns the number of formats; 0 when the format does not exist
int GetPixelFormat(HDC dc);                          // the format set on the context, 0 before SetPixelFormat
BOOL SetPixelFormat(
    HDC dc, int format,
    const PIXELFORMATDESCRIPTOR* pfd); // records the format on the context; FALSE for an unknown format or context
BOOL SwapBuffers(HDC dc);              // presents the window's back buffer

// WGL contexts.
HGLRC wglCreateContext(HDC dc); // a new compatibility-profile GL context for the context's window (not made current);
                                // null without a pixel format or on failure
HGLRC wglCreateLayerContext(HDC dc, int layer); // the main plane (layer 0) as wglCreateContext; null for overlay planes
BOOL wglDeleteContext(HGLRC rc);                // destroys a context, releasing it first when it is current
BOOL wglMakeCurrent(HDC dc,
                    HGLRC rc); // makes the context current on the window; a null context releases the current one
HGLRC wglGetCurrentContext();  // the current context, or null
HDC wglGetCurrentDC();         // the device context the current context was made current with, or null
PROC wglGetProcAddress(const char* name); // a GL entry point through the driver (needs a current context); null for WGL
                                          // extension functions, which this platform does not offer
BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT mask); // not offered: FALSE
BOOL wglShareLists(HGLRC first, HGLRC second);                   // not offered after creation: FALSE

// WGL extension function types (the extensions themselves are not offered here).
using PFNWGLSWAPINTERVALEXTPROC = BOOL (*)(int interval);
using PFNWGLALLOCATEMEMORYNVPROC = void* (*)(int size, float readFrequency, float writeFrequency, float priority);
using PFNWGLFREEMEMORYNVPROC = void (*)(void* pointer);
using PFNWGLCREATEPBUFFERARBPROC = HPBUFFERARB (*)(HDC dc, int pixelFormat, int width, int height,
                                                   const int* attributes);
using PFNWGLGETPBUFFERDCARBPROC = HDC (*)(HPBUFFERARB pbuffer);
using PFNWGLRELEASEPBUFFERDCARBPROC = int (*)(HPBUFFERARB pbuffer, HDC dc);
using PFNWGLDESTROYPBUFFERARBPROC = BOOL (*)(HPBUFFERARB pbuffer);
using PFNWGLQUERYPBUFFERARBPROC = BOOL (*)(HPBUFFERARB pbuffer, int attribute, int* value);
using PFNWGLBINDTEXIMAGEARBPROC = BOOL (*)(HPBUFFERARB pbuffer, int buffer);
using PFNWGLRELEASETEXIMAGEARBPROC = BOOL (*)(HPBUFFERARB pbuffer, int buffer);
using PFNWGLSETPBUFFERATTRIBARBPROC = BOOL (*)(HPBUFFERARB pbuffer, const int* attributes);
using PFNWGLGETPIXELFORMATATTRIBIVARBPROC = BOOL (*)(HDC dc, int pixelFormat, int layerPlane, UINT count,
                                                     const int* attributes, int* values);
using PFNWGLGETPIXELFORMATATTRIBFVARBPROC = BOOL (*)(HDC dc, int pixelFormat, int layerPlane, UINT count,
                                                     const int* attributes, FLOAT* values);
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL (*)(HDC dc, const int* intAttributes, const FLOAT* floatAttributes,
                                                UINT maxFormats, int* formats, UINT* count);
using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(HDC dc);

// The renderer's two libraries: "OpenGL32.dll" (the wgl functions above and
// every OpenGL function the system GL library exports) and "GDI32.dll" (the
// pixel-format and swap functions above).
HMODULE WhLoadGLModule(const char* name); // the module of that name (case-insensitive), null for any other name or when
                                          // the GL library cannot be opened
void* WhGetGLModuleProc(HMODULE module, const char* name); // the module's function of that name, or null
BOOL WhFreeGLModule(HMODULE module);                       // drops one load of the module
