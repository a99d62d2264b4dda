/*
 * Provides the WGL and GDI calls that set up OpenGL, built on SDL. GetDC hands out one counted
 * record per window, and wglCreateContext wraps an SDL context; both kinds are kept in tables,
 * where handles are looked up before they are used. The expected order is GetDC,
 * ChoosePixelFormat, SetPixelFormat, wglCreateContext, wglMakeCurrent, then SwapBuffers for each
 * frame. WhLoadGLModule and WhGetGLModuleProc offer the same functions by name to code that
 * expects to load them from a DLL. The tables have no lock, so calls that use them must not
 * overlap between threads.
 */
#include "platform/WhGLContext.h"

#include <SDL.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <vector>

struct WhDeviceContext {
  SDL_Window* Window_p = nullptr; // null for the screen
  // GetDC calls not yet matched by ReleaseDC.
  int Uses = 0;
  // A number from 1 to NumFormats, or 0 until SetPixelFormat is called; wglCreateContext refuses
  // 0.
  int PixelFormat = 0;
};

// Made by wglCreateContext and owned by the RenderContexts table until wglDeleteContext frees it.
struct WhGLRenderContext {
  SDL_GLContext Context_p = nullptr;
  HDC Dc = nullptr;        // the context it was made for
  HDC CurrentDc = nullptr; // the context it was last made current with
};

namespace {

// The formats this platform makes: what Mesa offers for windows (no aux
// buffers; a stencil buffer comes only with a 24-bit depth buffer).
struct WhFormat {
  BYTE Red, Green, Blue, Alpha;
  BYTE Depth, Stencil;
};
// Callers see these numbered from 1, as 0 means failure, so every lookup subtracts one. Order
// matters: the first entry is what WhGLPrepareWindowAttributes asks for, and the earlier one wins
// a tie in ChoosePixelFormat.
constexpr WhFormat Formats[] = {
    {8, 8, 8, 8, 24, 8},
    {8, 8, 8, 8, 16, 0},
    {5, 6, 5, 0, 16, 0},
};
constexpr int NumFormats = static_cast<int>(sizeof(Formats) / sizeof(Formats[0]));

// Used while no resolver is set: the handle is then taken to be the SDL window pointer itself.
SDL_Window* IdentityResolver(HWND window) { return static_cast<SDL_Window*>(window); }

WhWindowResolver& Resolver() {
  static WhWindowResolver r = nullptr;
  return r;
}

// Holds the records of windows only; the screen's is kept apart in ScreenDC. Being a static inside
// a function, the map is built on first use, whatever the order of static initialisation.
std::map<SDL_Window*, WhDeviceContext*>& DeviceContexts() {
  static std::map<SDL_Window*, WhDeviceContext*> m;
  return m;
}

std::vector<WhGLRenderContext*>& RenderContexts() {
  static std::vector<WhGLRenderContext*> v;
  return v;
}

// Never freed and without a window, so calls that need a window, such as SetPixelFormat and
// SwapBuffers, refuse it.
WhDeviceContext& ScreenDC() {
  static WhDeviceContext dc;
  return dc;
}

// Compares pointers without reading through dc, so a handle whose record is already freed can be
// passed in.
bool IsKnownDC(HDC dc) {
  if (dc == nullptr) return false;
  if (dc == &ScreenDC()) return true;
  for (const auto& [window, known] : DeviceContexts())
    if (known == dc) return true;
  return false;
}

bool IsKnownRC(HGLRC rc) {
  for (WhGLRenderContext* known : RenderContexts())
    if (known == rc) return true;
  return false;
}

// The index must already be checked to lie within 1 to NumFormats.
void Describe(int index, PIXELFORMATDESCRIPTOR& pfd) {
  const WhFormat& f = Formats[index - 1];
  pfd = PIXELFORMATDESCRIPTOR();
  pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  // Alpha is left out, so the first format reports 24 bits, not 32.
  pfd.cColorBits = static_cast<BYTE>(f.Red + f.Green + f.Blue);
  pfd.cRedBits = f.Red;
  pfd.cGreenBits = f.Green;
  pfd.cBlueBits = f.Blue;
  pfd.cAlphaBits = f.Alpha;
  // Channels are packed with blue lowest, then green, red and alpha. The 5-6-5 format gets shifts
  // 0, 5 and 11; the first one gets 0, 8, 16 and 24 for alpha.
  pfd.cBlueShift = 0;
  pfd.cGreenShift = f.Blue;
  pfd.cRedShift = static_cast<BYTE>(f.Blue + f.Green);
  pfd.cAlphaShift = static_cast<BYTE>(f.Alpha != 0 ? f.Red + f.Green + f.Blue : 0);
  pfd.cDepthBits = f.Depth;
  pfd.cStencilBits = f.Stencil;
  pfd.iLayerType = PFD_MAIN_PLANE;
}

// SDL keeps these settings globally and reads them when a window or context is created, so they
// have to be set beforehand.
void SetAttributesOf(int index) {
  const WhFormat& f = Formats[index - 1];
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, f.Red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, f.Green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, f.Blue);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.Alpha);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.Depth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.Stencil);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The compatibility profile keeps the old fixed-function calls available.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// Null for a context that was made through SDL directly and so has no record here.
HGLRC FindRC(SDL_GLContext context) {
  for (WhGLRenderContext* rc : RenderContexts())
    if (rc->Context_p == context) return rc;
  return nullptr;
}

// Modules.
enum class WhModuleKind { OpenGL, Gdi };
// The address of the module's static object serves as the HMODULE. Library_p stays null for GDI,
// whose functions are all in this program.
struct WhGLModule {
  WhModuleKind Kind;
  void* Library_p = nullptr;
  int Loads = 0;
};

WhGLModule& OpenGLModule() {
  static WhGLModule m{WhModuleKind::OpenGL};
  return m;
}
WhGLModule& GdiModule() {
  static WhGLModule m{WhModuleKind::Gdi};
  return m;
}

bool EqualNoCase(const char* a, const char* b) {
  // The cast is needed because tolower is undefined for negative char values.
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // True only if both strings ended together: "GDI32" against "GDI32.dll" stops at the end of the
  // first and compares '\0' with '.'.
  return *a == *b;
}

// Copies the bytes of the pointer because C++ has no static_cast from a function pointer to void*.
template <typename F> void* AsProc(F f) {
  void* p;
  static_assert(sizeof(p) == sizeof(f), "function and data pointers have the same size here");
  std::memcpy(&p, &f, sizeof(p));
  return p;
}

struct WhNamedProc {
  const char* Name;
  void* Proc_p;
};

const std::vector<WhNamedProc>& WglProcs() {
  static const std::vector<WhNamedProc> v = {
      {"wglCopyContext", AsProc(&wglCopyContext)},
      {"wglCreateContext", AsProc(&wglCreateContext)},
      {"wglCreateLayerContext", AsProc(&wglCreateLayerContext)},
      {"wglDeleteContext", AsProc(&wglDeleteContext)},
      {"wglGetCurrentContext", AsProc(&wglGetCurrentContext)},
      {"wglGetCurrentDC", AsProc(&wglGetCurrentDC)},
      {"wglGetProcAddress", AsProc(&wglGetProcAddress)},
      {"wglMakeCurrent", AsProc(&wglMakeCurrent)},
      {"wglShareLists", AsProc(&wglShareLists)},
  };
  return v;
}

const std::vector<WhNamedProc>& GdiProcs() {
  static const std::vector<WhNamedProc> v = {
      {"ChoosePixelFormat", AsProc(&ChoosePixelFormat)},
      {"DescribePixelFormat", AsProc(&DescribePixelFormat)},
      {"GetPixelFormat", AsProc(&GetPixelFormat)},
      {"SetPixelFormat", AsProc(&SetPixelFormat)},
      {"SwapBuffers", AsProc(&SwapBuffers)},
  };
  return v;
}

void* FindNamed(const std::vector<WhNamedProc>& procs, const char* name) {
  for (const WhNamedProc& p : procs)
    if (std::strcmp(p.Name, name) == 0) return p.Proc_p;
  return nullptr;
}

} // namespace

// Returns the previous resolver so that a caller can put it back; null restores the identity
// mapping.
WhWindowResolver WhSetWindowResolver(WhWindowResolver resolver) {
  WhWindowResolver previous = Resolver();
  Resolver() = resolver;
  return previous;
}

SDL_Window* WhWindowFromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  WhWindowResolver r = Resolver() != nullptr ? Resolver() : &IdentityResolver;
  return r(window);
}

// Has to run before the SDL window is created, since the window's own format is settled then.
void WhGLPrepareWindowAttributes() { SetAttributesOf(1); }

HDC GetDC(HWND window) {
  if (window == nullptr) {
    ++ScreenDC().Uses;
    return &ScreenDC();
  }
  SDL_Window* w = WhWindowFromHandle(window);
  if (w == nullptr) return nullptr;
  // The reference into the map lets a missing entry, inserted as null, be filled in place. A
  // second GetDC for the same window returns the same record with Uses at 2.
  WhDeviceContext*& dc = DeviceContexts()[w];
  if (dc == nullptr) {
    dc = new WhDeviceContext;
    dc->Window_p = w;
  }
  ++dc->Uses;
  return dc;
}

int ReleaseDC(HWND window, HDC dc) {
  if (window == nullptr) {
    // The check on Uses keeps surplus releases from taking the count below zero.
    if (dc != &ScreenDC() || ScreenDC().Uses == 0) return 0;
    --ScreenDC().Uses;
    return 1;
  }
  SDL_Window* w = WhWindowFromHandle(window);
  auto it = DeviceContexts().find(w);
  if (it == DeviceContexts().end() || it->second != dc) return 0;
  // The last release frees the record together with its pixel format. A later GetDC starts at
  // format 0 and needs SetPixelFormat again before a context can be made.
  if (--dc->Uses <= 0) {
    delete dc;
    DeviceContexts().erase(it);
  }
  return 1;
}

SDL_Window* WhWindowOfDC(HDC dc) { return IsKnownDC(dc) ? dc->Window_p : nullptr; }

// Returns the full count even when the array is smaller: three windows and a capacity of 2 store
// two and return 3. A null array just counts.
int WhWindowsWithDC(SDL_Window** windows, int capacity) {
  int n = 0;
  for (const auto& [window, dc] : DeviceContexts()) {
    if (windows != nullptr && n < capacity) windows[n] = window;
    ++n;
  }
  return n;
}

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  if (!IsKnownDC(dc) || pfd == nullptr) return 0;
  if ((pfd->dwFlags & PFD_SUPPORT_OPENGL) == 0 || pfd->iPixelType != PFD_TYPE_RGBA) return 0;
  // Nearest match: a stencil buffer when one is asked for, then the colour
  // depth, then the depth buffer (at least the size asked for when possible).
  int best = 0;
  long bestScore = 0;
  for (int i = 1; i <= NumFormats; ++i) {
    const WhFormat& f = Formats[i - 1];
    const int colour = f.Red + f.Green + f.Blue;
    // The lowest score wins. Asking for 16 colour bits, 16 depth bits and no stencil scores 8081,
    // 8000 and 0, so format 3 is chosen. With 8 stencil bits the scores are 8080, 108000 and
    // 100000, and format 1 wins.
    long score = 0;
    if (pfd->cStencilBits > 0 && f.Stencil < pfd->cStencilBits) score += 100000;
    if (pfd->cStencilBits == 0 && f.Stencil > 0) score += 1;
    score += 1000L * std::abs(colour - pfd->cColorBits);
    if (f.Depth < pfd->cDepthBits)
      score += 100L * (pfd->cDepthBits - f.Depth);
    else
      score += 10L * (f.Depth - pfd->cDepthBits);
    // The strict comparison keeps the lower number on a tie.
    if (best == 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
  if (!IsKnownDC(dc)) return 0;
  // A null descriptor is the way to ask how many formats there are.
  if (pfd == nullptr) return NumFormats;
  if (format < 1 || format > NumFormats) return 0;
  // Describe writes the whole structure, so a smaller buffer is refused rather than overrun.
  if (bytes < sizeof(PIXELFORMATDESCRIPTOR)) return 0;
  Describe(format, *pfd);
  return NumFormats;
}

int GetPixelFormat(HDC dc) { return IsKnownDC(dc) ? dc->PixelFormat : 0; }

// The format number alone decides; the descriptor is ignored.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  if (!IsKnownDC(dc) || dc->Window_p == nullptr) return FALSE;
  if (format < 1 || format > NumFormats) return FALSE;
  dc->PixelFormat = format;
  // Sets up the SDL_GL_CreateContext call to come. As the attributes are global, the last format
  // set counts, whichever window it was for.
  SetAttributesOf(format);
  return TRUE;
}

BOOL SwapBuffers(HDC dc) {
  if (!IsKnownDC(dc) || dc->Window_p == nullptr) return FALSE;
  SDL_GL_SwapWindow(dc->Window_p);
  return TRUE;
}

HGLRC wglCreateContext(HDC dc) {
  if (!IsKnownDC(dc) || dc->Window_p == nullptr || dc->PixelFormat == 0) return nullptr;
  // SDL makes a new context current; WGL does not, so the previous binding comes back.
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  SDL_GLContext context = SDL_GL_CreateContext(dc->Window_p);
  if (context == nullptr) return nullptr;
  // With nothing bound before, previous is null and this call just unbinds the new context; the
  // window of dc is passed because there may be no previous one.
  SDL_GL_MakeCurrent(previous != nullptr ? previousWindow : dc->Window_p, previous);
  WhGLRenderContext* rc = new WhGLRenderContext;
  rc->Context_p = context;
  rc->Dc = dc;
  RenderContexts().push_back(rc);
  return rc;
}

HGLRC wglCreateLayerContext(HDC dc, int layer) { return layer == 0 ? wglCreateContext(dc) : nullptr; }

BOOL wglDeleteContext(HGLRC rc) {
  // The table lookup makes a second delete of the same handle return FALSE instead of freeing it
  // twice.
  if (rc == nullptr || !IsKnownRC(rc)) return FALSE;
  // Unbinds the context first, so that it is not destroyed while current on this thread.
  if (SDL_GL_GetCurrentContext() == rc->Context_p) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
  SDL_GL_DeleteContext(rc->Context_p);
  auto& all = RenderContexts();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (*it == rc) {
      all.erase(it);
      break;
    }
  }
  delete rc;
  return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC rc) {
  // A null rc releases the current context; dc is not looked at, and having nothing to release
  // also counts as success.
  if (rc == nullptr) {
    if (SDL_GL_GetCurrentContext() != nullptr) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
    return TRUE;
  }
  if (!IsKnownRC(rc) || !IsKnownDC(dc) || dc->Window_p == nullptr) return FALSE;
  if (SDL_GL_MakeCurrent(dc->Window_p, rc->Context_p) != 0) return FALSE;
  // Recorded only once SDL has made the switch, because wglGetCurrentDC reports this value.
  rc->CurrentDc = dc;
  return TRUE;
}

HGLRC wglGetCurrentContext() {
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  return context != nullptr ? FindRC(context) : nullptr;
}

HDC wglGetCurrentDC() {
  HGLRC rc = wglGetCurrentContext();
  return rc != nullptr ? rc->CurrentDc : nullptr;
}

PROC wglGetProcAddress(const char* name) {
  // As with WGL itself, entry points can be asked for only while a context is current.
  if (name == nullptr || SDL_GL_GetCurrentContext() == nullptr) return nullptr;
  // No WGL extension exists on this platform, wglGetExtensionsStringARB included.
  if (std::strncmp(name, "wgl", 3) == 0) return nullptr;
  void* p = SDL_GL_GetProcAddress(name);
  PROC proc;
  // Bytes are copied for the same reason as in AsProc, in the other direction.
  std::memcpy(&proc, &p, sizeof(proc));
  return proc;
}

// Neither copying state nor sharing lists is supported, and FALSE tells the caller so.
BOOL wglCopyContext(HGLRC, HGLRC, UINT) { return FALSE; }

BOOL wglShareLists(HGLRC, HGLRC) { return FALSE; }

HMODULE WhLoadGLModule(const char* name) {
  if (name == nullptr) return nullptr;
  if (EqualNoCase(name, "OpenGL32.dll") || EqualNoCase(name, "OpenGL32")) {
    WhGLModule& m = OpenGLModule();
    if (m.Library_p == nullptr) {
      // Opened once and kept. A failure leaves Library_p null and the count unchanged, so the next
      // load tries again. RTLD_LOCAL keeps the library's symbols from resolving references in
      // libraries loaded later.
      m.Library_p = ::dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL);
      if (m.Library_p == nullptr) return nullptr;
    }
    ++m.Loads;
    return &m;
  }
  if (EqualNoCase(name, "GDI32.dll") || EqualNoCase(name, "GDI32")) {
    ++GdiModule().Loads;
    return &GdiModule();
  }
  return nullptr;
}

void* WhGetGLModuleProc(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  // GDI names stop resolving once every load has been freed, whereas OpenGL lookups depend only on
  // the library, which stays open.
  if (module == &GdiModule()) return GdiModule().Loads > 0 ? FindNamed(GdiProcs(), name) : nullptr;
  if (module != &OpenGLModule() || OpenGLModule().Library_p == nullptr) return nullptr;
  // Names from the table come first, so the wgl functions lead to the versions here.
  if (void* p = FindNamed(WglProcs(), name)) return p;
  // dlsym also searches the libraries this one depends on; the prefix test keeps unrelated symbols
  // from being handed out.
  if (std::strncmp(name, "gl", 2) != 0) return nullptr;
  return ::dlsym(OpenGLModule().Library_p, name);
}

BOOL WhFreeGLModule(HMODULE module) {
  if (module == &GdiModule()) {
    // A free without a matching load is refused, which keeps the count from going negative.
    if (GdiModule().Loads == 0) return FALSE;
    --GdiModule().Loads;
    return TRUE;
  }
  if (module == &OpenGLModule()) {
    WhGLModule& m = OpenGLModule();
    if (m.Loads == 0) return FALSE;
    // The library stays mapped: GL entry points taken from it outlive the module handle.
    --m.Loads;
    return TRUE;
  }
  return FALSE;
}
