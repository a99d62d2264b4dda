// A real back end on an offscreen Mesa context of Width x Height pixels: SDL's
// offscreen video driver (EGL, no X server) and a hidden window made with the
// platform's default GL attributes. The start-up report printed by Init is kept
// for the tests; Scene (of the given type) is the back end's current scene.
#pragma once

#include "render/ZGLFunctions.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"
#include "tests/fixtures/WhPixels.h"
#include "tests/render/ZRenderTestScene.h"

#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"

#include <SDL.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

template <int Width, int Height, class SceneType = ZTestScene>
class ZRenderGLTestOf : public testing::Test {
protected:
  static constexpr int W = Width;
  static constexpr int H = Height;

  void SetUp() override {
    WhSetMessageBoxBatch(true);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    WhGLPrepareWindowAttributes();
    Window = SDL_CreateWindow("render test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(Window, nullptr) << SDL_GetError();
    BackEnd = new ZRenderBackEnd;
    RenderBackEnd_p = BackEnd;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const bool ok = BackEnd->Init(Window, W, H, 4, false);
    std::fflush(stdout);
    StartUpReport = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    ZRenderBackEnd::CurrentScene_p = &Scene;
  }

  void TearDown() override {
    ZRenderBackEnd::CurrentScene_p = nullptr;
    ZReleaseTestBackEnd(BackEnd);
    if (BackEnd != nullptr) RenderBackEnd_p = nullptr;
    if (Window != nullptr) SDL_DestroyWindow(Window);
    SDL_Quit();
  }

  // The whole viewport as B, G, R, A bytes, bottom row first.
  std::vector<unsigned char> Read() const {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(W * H * 4));
    BackEnd->ReadPixels(pixels.data());
    return pixels;
  }
  // The pixel in column x, row y counted upwards from the bottom row.
  static ZPixel At(const std::vector<unsigned char>& pixels, int x, int y) { return WhPixelAt(pixels, W, x, y); }
  // The pixel in column x, row y counted downwards from the top row.
  static ZPixel TopDown(const std::vector<unsigned char>& pixels, int x, int y) { return WhPixelTopDown(pixels, W, H, x, y); }

  static ZVertex Vertex(float x, float y, std::uint32_t colour, float u = 0.0f, float v = 0.0f) {
    return ZVertex{x, y, 0.0f, colour, u, v, 0.0f, 0.0f};
  }

  // A system-memory vertex buffer holding the vertices (one reference, the caller's).
  ZRenderBuffer* Buffer(const std::vector<ZVertex>& vertices) const {
    const auto bytes = static_cast<std::uint32_t>(vertices.size() * sizeof(ZVertex));
    ZRenderBuffer* vb = BackEnd->CreateVertexBuffer(bytes, 0, ZMem_System);
    std::memcpy(vb->Lock(0, bytes, false), vertices.data(), bytes);
    vb->Unlock();
    return vb;
  }

  // Draws a counter-clockwise quad from (x0, y0) to (x1, y1) in clip space.
  void DrawQuad(float x0, float y0, float x1, float y1, std::uint32_t colour) {
    ZRenderBuffer* vb = Buffer({Vertex(x0, y0, colour, 0, 0), Vertex(x1, y0, colour, 1, 0),
                                Vertex(x1, y1, colour, 1, 1), Vertex(x0, y1, colour, 0, 1)});
    BackEnd->SetVertexBuffer(0, vb);
    vb->Release();
    BackEnd->DrawPrimitive(ZPrim_TriangleFan, 0, 2);
    BackEnd->SetVertexBuffer(0, nullptr);
  }

  // A 1 x 1 white texture, bound, so that drawing shows the vertex colours.
  unsigned int BindWhite() {
    const unsigned char white[4] = {255, 255, 255, 255};
    return BackEnd->CreateTexture(ZFormat_RGBA8, 1, 1, ZPixelFormat_RGBA, white, false, ZFilter_Nearest,
                                  ZFilter_Nearest, 0, 0);
  }

  SDL_Window* Window = nullptr;
  ZRenderBackEnd* BackEnd = nullptr;
  SceneType Scene;
  std::string StartUpReport;
};

using ZRenderGLTest = ZRenderGLTestOf<64, 64>;

inline testing::AssertionResult ZPixelNear(const ZPixel& p, int r, int g, int b, int tolerance) {
  if (std::abs(p.R - r) <= tolerance && std::abs(p.G - g) <= tolerance && std::abs(p.B - b) <= tolerance)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "pixel (" << p.R << ", " << p.G << ", " << p.B << ") is not (" << r << ", " << g
                                     << ", " << b << ") within " << tolerance;
}

#define EXPECT_PIXEL_NEAR(pixel, r, g, b, tolerance) EXPECT_TRUE(ZPixelNear((pixel), (r), (g), (b), (tolerance)))
