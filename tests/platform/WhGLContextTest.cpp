/*
 * Exercises a Windows-style drawing layer that runs on SDL windows: pixel formats, WGL contexts,
 * lookup by DLL name and display mode changes. The fixture gives each test a hidden offscreen
 * window with its device context and takes both down afterwards. A device context needs a pixel
 * format before a context can be made on it, and that context has to be current before
 * wglGetProcAddress resolves anything. The display mode is set without naming a window, so
 * teardown resets it separately.
 */
#include "platform/WhGLContext.h"
#include "platform/WhDisplayModes.h"

#include <GL/gl.h>
#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class WhGLPlatform : public testing::Test {
protected:
  // A failed assertion here makes googletest skip the test body but still run TearDown, which is
  // why the handles start as null and are checked there. The driver is chosen before SDL_Init,
  // which reads the variable, and the GL attributes are prepared before SDL_CreateWindow, which
  // applies them.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    WhGLPrepareWindowAttributes();
    Window = SDL_CreateWindow("platform test", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(Window, nullptr) << SDL_GetError();
    Dc = GetDC(Window);
    ASSERT_NE(Dc, nullptr);
  }
  void TearDown() override {
    // Withdraws any mode a test asked for, even when an assertion ended it before its own
    // restoring call.
    ChangeDisplaySettingsA(nullptr, 0);
    if (Dc != nullptr) ReleaseDC(Window, Dc);
    if (Window != nullptr) SDL_DestroyWindow(Window);
    SDL_Quit();
  }
  SDL_Window* Window = nullptr;
  HDC Dc = nullptr;
};

PIXELFORMATDESCRIPTOR Request(BYTE colour, BYTE depth, BYTE stencil, BYTE aux) {
  PIXELFORMATDESCRIPTOR pfd;
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = colour;
  pfd.cDepthBits = depth;
  pfd.cStencilBits = stencil;
  pfd.cAuxBuffers = aux;
  return pfd;
}

} // namespace

// Checks which format counts as nearest when the request has no exact match. Asking for 32 colour
// and 24 depth bits without stencil gives 24/24/8, so a result can hold fewer colour bits and more
// stencil bits than requested.
TEST_F(WhGLPlatform, NearestPixelFormat) {
  struct Case {
    BYTE Colour, Depth, Stencil, Aux;
    BYTE GotColour, GotDepth, GotStencil;
  };
  const Case cases[] = {
      {24, 32, 8, 1, 24, 24, 8}, // no aux buffers, and depth 32 comes without stencil
      {16, 16, 0, 1, 16, 16, 0},
      {24, 16, 0, 0, 24, 16, 0},
      {32, 24, 0, 0, 24, 24, 8},
  };
  // With a null descriptor the call just reports the number of formats, and valid indices run from
  // 1 to that count. The cases below land on three different ones, 24/24/8, 16/16/0 and 24/16/0,
  // hence at least 3.
  const int count = DescribePixelFormat(Dc, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
  EXPECT_GE(count, 3);
  for (const Case& c : cases) {
    const PIXELFORMATDESCRIPTOR want = Request(c.Colour, c.Depth, c.Stencil, c.Aux);
    const int format = ChoosePixelFormat(Dc, &want);
    ASSERT_GE(format, 1);
    PIXELFORMATDESCRIPTOR got;
    ASSERT_EQ(DescribePixelFormat(Dc, format, sizeof(got), &got), count);
    EXPECT_EQ(got.cColorBits, c.GotColour) << int(c.Colour) << "/" << int(c.Depth) << "/" << int(c.Stencil);
    EXPECT_EQ(got.cDepthBits, c.GotDepth) << int(c.Colour) << "/" << int(c.Depth) << "/" << int(c.Stencil);
    EXPECT_EQ(got.cStencilBits, c.GotStencil) << int(c.Colour) << "/" << int(c.Depth) << "/" << int(c.Stencil);
    EXPECT_EQ(got.cAuxBuffers, 0);
    EXPECT_NE(got.dwFlags & PFD_DOUBLEBUFFER, 0u);
  }
  // A request without PFD_SUPPORT_OPENGL is refused with 0, which cannot be mistaken for a format
  // because indices start at 1.
  PIXELFORMATDESCRIPTOR noGL = Request(24, 24, 8, 0);
  noGL.dwFlags = PFD_DRAW_TO_WINDOW;
  EXPECT_EQ(ChoosePixelFormat(Dc, &noGL), 0);
  EXPECT_EQ(ChoosePixelFormat(Dc, nullptr), 0);
  PIXELFORMATDESCRIPTOR got;
  EXPECT_EQ(DescribePixelFormat(Dc, count + 1, sizeof(got), &got), 0);
  EXPECT_EQ(DescribePixelFormat(Dc, 0, sizeof(got), &got), 0);

  EXPECT_EQ(GetPixelFormat(Dc), 0);
  EXPECT_FALSE(SetPixelFormat(Dc, count + 1, nullptr));
  EXPECT_TRUE(SetPixelFormat(Dc, 1, nullptr));
  EXPECT_TRUE(SetPixelFormat(Dc, 1, nullptr)); // again on every mode change
  EXPECT_EQ(GetPixelFormat(Dc), 1);
}

TEST_F(WhGLPlatform, DeviceContextsAndContexts) {
  // The second GetDC returns the same handle and the ReleaseDC below pairs with it. The fixture's
  // own reference remains, so Dc still resolves to its window.
  EXPECT_EQ(GetDC(Window), Dc); // one per window, counted
  EXPECT_EQ(ReleaseDC(Window, Dc), 1);
  EXPECT_EQ(WhWindowOfDC(Dc), Window);
  HDC screen = GetDC(nullptr);
  EXPECT_NE(screen, nullptr);
  EXPECT_EQ(WhWindowOfDC(screen), nullptr);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  EXPECT_EQ(wglCreateContext(Dc), nullptr); // no pixel format yet
  ASSERT_TRUE(SetPixelFormat(Dc, 1, nullptr));
  EXPECT_EQ(wglGetProcAddress("glClear"), nullptr); // no current context
  HGLRC rc = wglCreateContext(Dc);
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr); // made, not current
  ASSERT_TRUE(wglMakeCurrent(Dc, rc));
  EXPECT_EQ(wglGetCurrentContext(), rc);
  EXPECT_EQ(wglGetCurrentDC(), Dc);
  // With a context current, the lookup that gave null above succeeds. The two wgl extension names
  // stay unresolved even now, so callers must cope without them.
  EXPECT_NE(wglGetProcAddress("glClear"), nullptr);
  EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
  EXPECT_EQ(wglGetProcAddress("wglSwapIntervalEXT"), nullptr);

  // The context draws: clear and read back through the library's entry points.
  HMODULE gl = WhLoadGLModule("opengl32.DLL");
  ASSERT_NE(gl, nullptr);
  auto clearColor =
      reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(WhGetGLModuleProc(gl, "glClearColor"));
  auto clear = reinterpret_cast<void (*)(GLbitfield)>(WhGetGLModuleProc(gl, "glClear"));
  auto readPixels = reinterpret_cast<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
      WhGetGLModuleProc(gl, "glReadPixels"));
  ASSERT_TRUE(clearColor && clear && readPixels);
  // Green makes the read meaningful: px starts as zeros, so the 255 in its second byte is what
  // proves that pixels came back. The read precedes SwapBuffers because a swap leaves the back
  // buffer's content undefined.
  clearColor(0.0f, 1.0f, 0.0f, 1.0f);
  clear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  readPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_TRUE(SwapBuffers(Dc));
  WhFreeGLModule(gl);

  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  ASSERT_TRUE(wglMakeCurrent(Dc, rc));
  EXPECT_TRUE(wglDeleteContext(rc)); // the current one: released first
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // A handle that was already deleted is refused, not deleted twice.
  EXPECT_FALSE(wglDeleteContext(rc));
  EXPECT_FALSE(wglShareLists(nullptr, nullptr));
}

// Module names match in mixed case. ChoosePixelFormat resolves through the GDI module but not the
// GL one, and glBindTexture the other way round. Unlike wglGetProcAddress, the GL module finds
// glBindTexture with no context current.
TEST_F(WhGLPlatform, ModulesOfTheRenderer) {
  HMODULE gl = WhLoadGLModule("OpenGL32.dll");
  HMODULE gdi = WhLoadGLModule("GDI32.dll");
  ASSERT_NE(gl, nullptr);
  ASSERT_NE(gdi, nullptr);
  EXPECT_EQ(WhLoadGLModule("user32.dll"), nullptr);
  EXPECT_EQ(WhGetGLModuleProc(gl, "wglCreateContext"), reinterpret_cast<void*>(&wglCreateContext));
  EXPECT_EQ(WhGetGLModuleProc(gl, "wglGetProcAddress"), reinterpret_cast<void*>(&wglGetProcAddress));
  EXPECT_NE(WhGetGLModuleProc(gl, "glBindTexture"), nullptr);
  EXPECT_EQ(WhGetGLModuleProc(gl, "ChoosePixelFormat"), nullptr);
  EXPECT_EQ(WhGetGLModuleProc(gdi, "ChoosePixelFormat"), reinterpret_cast<void*>(&ChoosePixelFormat));
  EXPECT_EQ(WhGetGLModuleProc(gdi, "SwapBuffers"), reinterpret_cast<void*>(&SwapBuffers));
  EXPECT_EQ(WhGetGLModuleProc(gdi, "glBindTexture"), nullptr);
  EXPECT_EQ(WhGetGLModuleProc(gl, "wglAllocateMemoryNV"), nullptr);
  EXPECT_TRUE(WhFreeGLModule(gdi));
  EXPECT_TRUE(WhFreeGLModule(gl));
}

TEST_F(WhGLPlatform, DisplayModesAndChanges) {
  DEVMODEA mode;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
  EXPECT_EQ(mode.dmSize, WhDevModeSize);
  EXPECT_GT(mode.dmPelsWidth, 0u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u); // the 24-bit screen reports 32 bits
  EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 32);
  DWORD n = 0;
  while (EnumDisplaySettingsA(nullptr, n, &mode))
    ++n;
  EXPECT_GE(n, 1u);
  EXPECT_FALSE(EnumDisplaySettingsA("DISPLAY9", 0, &mode));

  DEVMODEA desktop;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop));

  // A mode this display cannot switch to succeeds and is remembered.
  DEVMODEA want;
  want.dmSize = WhDevModeSize;
  // dmFields names the members that count in the request; a refresh rate of 0 asks for the
  // default.
  want.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  want.dmBitsPerPel = 16;
  want.dmPelsWidth = 640;
  want.dmPelsHeight = 480;
  want.dmDisplayFrequency = 0;
  EXPECT_EQ(ChangeDisplaySettingsA(&want, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
  EXPECT_FALSE(WhGetRequestedDisplayMode(nullptr)); // a test changes nothing
  EXPECT_EQ(ChangeDisplaySettingsA(&want, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, 640u);
  EXPECT_EQ(mode.dmBitsPerPel, 16u);
  EXPECT_EQ(GetDeviceCaps(Dc, BITSPIXEL), 16);
  EXPECT_EQ(GetDeviceCaps(Dc, HORZRES), 640);
  // The registry settings keep the desktop width while the current settings report 640, so the
  // desktop mode can still be queried during a change.
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, desktop.dmPelsWidth);

  want.dmBitsPerPel = 12;
  EXPECT_EQ(ChangeDisplaySettingsA(&want, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  EXPECT_EQ(GetDeviceCaps(Dc, BITSPIXEL), 16); // the refused change left the mode alone

  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_FALSE(WhGetRequestedDisplayMode(nullptr));
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmPelsWidth, desktop.dmPelsWidth);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);

  // Flags of 0 apply the size as well as the position. 40 by 24 differs from the fixture's 32 by
  // 32, so an ignored resize would show.
  EXPECT_TRUE(SetWindowPos(Window, HWND_NOTOPMOST, 0, 0, 40, 24, 0));
  int w = 0, h = 0;
  SDL_GetWindowSize(Window, &w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
}
