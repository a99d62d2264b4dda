/*
 * Runs the render back end on a live GL context and checks it from two sides: the state GL reports
 * when queried, and the pixels read back after drawing. A typical test clears, sets one piece of
 * state, draws a quad and samples points on both sides of an expected edge. Packed colours hold
 * red in the lowest byte and alpha in the highest, and pixel rows count from the bottom. The back
 * end keeps its own copy of some GL state, so a test that calls GL directly may have to update
 * that copy too. Clearing also depends on the current scene, which the tests alter through the
 * fixture.
 */
#include "tests/render/ZRenderGLFixture.h"

#include "platform/WhDisplayModes.h"
#include "render/ZRenderContext.h"
#include "render/ZTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

using ZRenderGL = ZRenderGLTest;

namespace {
// Collects what follows "Using " on the lines that begin with it, in report order. Searching with
// rfind from position 0 matches only at the start of a line, so the word elsewhere in a line is
// ignored. "Using GL_NV_fence" gives "GL_NV_fence".
std::vector<std::string> UsingLines(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Using ", 0) == 0) lines.push_back(line.substr(6));
  return lines;
}
} // namespace

TEST_F(ZRenderGL, StartUpReportAndGroups) {
  const std::string vendor = reinterpret_cast<const char*>(ZGL::glGetString(GL_VENDOR));
  const std::string renderer = reinterpret_cast<const char*>(ZGL::glGetString(GL_RENDERER));
  const std::string version = reinterpret_cast<const char*>(ZGL::glGetString(GL_VERSION));
  const std::string extensions = reinterpret_cast<const char*>(ZGL::glGetString(GL_EXTENSIONS));
  // Guards the comparison below: with an empty extension string the block could match without
  // proving much.
  EXPECT_GT(std::count(extensions.begin(), extensions.end(), ' '), 10);
  // The whole block, the extension string as GL gives it on one line, an empty line after it.
  const std::string info = "OpenGL info\n-----------\n\nGL_VENDOR: " + vendor + "\n\nGL_RENDERER: " + renderer +
                           "\n\nGL_VERSION: " + version + "\n\nGL_EXTENSIONS: " + extensions + "\n\n";
  const std::size_t at = StartUpReport.find(info);
  ASSERT_NE(at, std::string::npos) << StartUpReport.substr(0, 2000);
  EXPECT_EQ(at, 0u); // the information block comes first, the "Using" lines after it

  // The report follows the flags, in the fixed order.
  const char* order[] = {"GL_NV_vertex_array_range",
                         "GL_NV_fence",
                         "GL_S3_s3tc",
                         "GL_ARB_multitexture",
                         "GL_ARB_texture_env_combine",
                         "GL_ARB_texture_env_add",
                         "GL_ARB_texture_compression",
                         "GL_EXT_texture_compression_s3tc",
                         "GL_EXT_texture_env_combine",
                         "GL_EXT_packed_pixels",
                         "GL_EXT_draw_range_elements",
                         "GL_EXT_multi_draw_arrays",
                         "GL_SGIS_generate_mipmap"};
  std::vector<std::string> expected;
  // The expected list is built from the flags themselves, so this check holds on any driver. It
  // ties the report to the flags and to the order above, not to a particular set of extensions.
  for (const char* name : order)
    if (*ZGLGetGroup(ZGLFindGroup(name)).Flag_p) expected.push_back(name);
  EXPECT_EQ(UsingLines(StartUpReport), expected);

  // On this renderer the set is known, so it is pinned: the thirteen names above without the two
  // GL_NV ones.
  if (renderer.find("llvmpipe") != std::string::npos) {
    // What Mesa's software renderer offers.
    EXPECT_EQ(UsingLines(StartUpReport),
              (std::vector<std::string>{"GL_S3_s3tc", "GL_ARB_multitexture", "GL_ARB_texture_env_combine",
                                        "GL_ARB_texture_env_add", "GL_ARB_texture_compression",
                                        "GL_EXT_texture_compression_s3tc", "GL_EXT_texture_env_combine",
                                        "GL_EXT_packed_pixels", "GL_EXT_draw_range_elements",
                                        "GL_EXT_multi_draw_arrays", "GL_SGIS_generate_mipmap"}));
    EXPECT_EQ(BackEnd->NumTextureUnits, 8);
    EXPECT_TRUE(SUPPORTS_GL_EXT_texture_edge_clamp);
  }
  // Forced off, or absent on this platform.
  EXPECT_FALSE(SUPPORTS_GL_ATI_vertex_array_object);
  EXPECT_FALSE(SUPPORTS_GL_ATI_element_array);
  EXPECT_FALSE(SUPPORTS_WGL_ARB_render_texture);
  EXPECT_FALSE(SUPPORTS_WGL_ARB_pbuffer);
  EXPECT_FALSE(SUPPORTS_WGL_ARB_pixel_format);
  EXPECT_FALSE(SUPPORTS_WGL_EXT_swap_control);
  EXPECT_FALSE(SUPPORTS_GL_NV_vertex_array_range);
  EXPECT_EQ(BackEnd->AgpMemMgr_p, nullptr);
  EXPECT_NE(BackEnd->SysMemMgr_p, nullptr);
  EXPECT_EQ(ZRenderContext::Current_p, BackEnd->RC_p);
  EXPECT_EQ(BackEnd->Width, W);
  EXPECT_EQ(BackEnd->Height, H);
  // GL keeps an error until it is asked for, so this also covers calls made during start-up.
  EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The cache matches what GL holds after start-up.
  GLint depthFunc = 0, alphaFunc = 0, frontFace = 0;
  GLfloat alphaRef = 0;
  // Asks GL directly, because the back end's own copy could be wrong in the same way as the code
  // that set it.
  ZGL::glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  ZGL::glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunc);
  ZGL::glGetIntegerv(GL_FRONT_FACE, &frontFace);
  ZGL::glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
  EXPECT_EQ(depthFunc, GL_LEQUAL);
  EXPECT_EQ(alphaFunc, GL_GEQUAL);
  EXPECT_EQ(frontFace, GL_CCW);
  EXPECT_FLOAT_EQ(alphaRef, 0.5f);
  EXPECT_TRUE(ZGL::glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(ZGL::glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(ZGL::glIsEnabled(GL_BLEND));
  EXPECT_FALSE(ZGL::glIsEnabled(GL_FOG));
}

TEST_F(ZRenderGL, ClearAndClearRect) {
  // Each byte is 0x4C, which is 76, so this first check does not depend on channel order. Alpha is
  // compared too, which needs a frame buffer that stores it.
  BackEnd->Clear(0x4C4C4C4C, 1.0f, 0, 7);
  std::vector<unsigned char> px = Read();
  for (int y : {0, H / 2, H - 1})
    for (int x : {0, W / 2, W - 1}) {
      const ZPixel p = At(px, x, y);
      EXPECT_EQ(p.R, 76);
      EXPECT_EQ(p.G, 76);
      EXPECT_EQ(p.B, 76);
      EXPECT_EQ(p.A, 76);
    }

  // A rectangle from the bottom-left corner.
  BackEnd->ClearRect(8, 4, 16, 8, 0xFF0000FF, 1.0f, 0, ZClear_Color);
  px = Read();
  // The rectangle covers x 8 to 23 and y 4 to 11. The first two points are its opposite corners,
  // the next three lie one pixel outside its right, top and left edges.
  EXPECT_PIXEL_NEAR(At(px, 8, 4), 255, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, 23, 11), 255, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, 24, 11), 76, 76, 76, 0);
  EXPECT_PIXEL_NEAR(At(px, 8, 12), 76, 76, 76, 0);
  EXPECT_PIXEL_NEAR(At(px, 7, 4), 76, 76, 76, 0);
  // A scissor test left on would clip later drawing to the rectangle.
  EXPECT_FALSE(ZGL::glIsEnabled(GL_SCISSOR_TEST));

  // Wireframe scenes clear to opaque black whatever colour is given.
  Scene.Wireframe_b = true;
  BackEnd->Clear(0xFFFFFFFF, 1.0f, 0, ZClear_Color);
  px = Read();
  EXPECT_EQ(At(px, 30, 30).A, 255);
  EXPECT_PIXEL_NEAR(At(px, 30, 30), 0, 0, 0, 0);
  Scene.Wireframe_b = false;

  // A rectangle of depth clears while a pass left depth writes off: of a quad
  // at depth 0.5 over a frame cleared to depth 0, only the cleared half shows.
  BackEnd->Clear(0xFF000000, 0.0f, 0, ZClear_Color | ZClear_Depth);
  ZGL::glDepthMask(GL_FALSE);
  // The back end's copy is changed along with GL, as a pass would leave them. glClear obeys the
  // depth mask, so ClearRect has to switch writes on for the clear to have any effect.
  ZRenderContext::Current_p->DepthMask_b = false;
  // Puts depth 1 into the left half, where 0.5 then passes.
  BackEnd->ClearRect(0, 0, W / 2, H, 0xFF000000, 1.0f, 0, ZClear_Depth);
  const unsigned int white = BindWhite();
  DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFF);
  BackEnd->DeleteTexture(white);
  px = Read();
  EXPECT_PIXEL_NEAR(At(px, W / 4, H / 2), 255, 255, 255, 0);
  EXPECT_PIXEL_NEAR(At(px, 3 * W / 4, H / 2), 0, 0, 0, 0);
  // Leaves the frame black, so the white clear below would be visible if it were carried out.
  BackEnd->Clear(0xFF000000, 1.0f, 0, ZClear_Color | ZClear_Depth);

  // Without a scene nothing is cleared, but the depth state is set.
  ZRenderBackEnd::CurrentScene_p = nullptr;
  BackEnd->SetDepthFunc(ZCmp_Always);
  // Only GL is told this time, not the back end's copy, so the mask read back below shows what
  // Clear sent to GL.
  ZGL::glDepthMask(GL_FALSE);
  BackEnd->Clear(0xFFFFFFFF, 1.0f, 0, 7);
  px = Read();
  EXPECT_PIXEL_NEAR(At(px, 30, 30), 0, 0, 0, 0);
  GLint depthFunc = 0;
  GLboolean depthMask = GL_FALSE;
  ZGL::glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  ZGL::glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  EXPECT_EQ(depthFunc, GL_LEQUAL);
  EXPECT_EQ(depthMask, GL_TRUE);
  EXPECT_TRUE(ZGL::glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(ZRenderGL, BlendModesFollowTheirFormulas) {
  BindWhite();
  // Destination (0.2, 0.4, 0.6) and source (0.6, 0.3, 0.2) with alpha 0.5.
  const double d[3] = {51 / 255.0, 102 / 255.0, 153 / 255.0};
  const double s[3] = {153 / 255.0, 77 / 255.0, 51 / 255.0};
  const double a = 128 / 255.0;
  const std::uint32_t dst = 0xFF996633;
  const std::uint32_t src = 0x80334D99;
  // One blend mode to try. Result is the value SetBlendMode must return.
  struct Case {
    int Mode;
    int Before; // mode set first (for modes that keep the blend function)
    bool Result;
  };
  // Modes 9 and 10 return false and leave the blend function as it was, so a known mode has to be
  // set before them: 1 for 9, and 4 for 10.
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, true}, {3, 0, true},  {4, 0, true},  {5, 0, true},
                        {6, 0, true}, {7, 0, true}, {8, 0, true}, {9, 1, false}, {10, 4, false}};
  for (const Case& c : cases) {
    BackEnd->Clear(dst, 1.0f, 0, 7);
    if (c.Before != 0) BackEnd->SetBlendMode(c.Before);
    EXPECT_EQ(BackEnd->SetBlendMode(c.Mode), c.Result) << "mode " << c.Mode;
    DrawQuad(-1, -1, 1, 1, src);
    // The two modes that keep the function are expected to blend like the mode set before them.
    const int formula = c.Mode == 9 ? 1 : c.Mode == 10 ? 4 : c.Mode;
    double expect[3];
    for (int i = 0; i < 3; ++i) {
      double v = 0;
      switch (formula) {
      case 0: v = s[i]; break;
      case 1: v = s[i] + d[i]; break;
      case 2: v = s[i] * a + d[i]; break;
      case 3: v = s[i] * s[i] + d[i] * (1 - s[i]); break;
      case 4: v = s[i] * d[i]; break;
      case 5:
      case 7:
      case 8: v = 2 * s[i] * d[i]; break;
      case 6: v = s[i] * a + d[i] * (1 - a); break;
      }
      // GL clamps at 1, and so does the expectation. Mode 6 in red gives 153 * 128/255 + 51 *
      // 127/255, about 102. With these colours the largest result is 204, from mode 1.
      expect[i] = std::min(1.0, v) * 255.0;
    }
    const ZPixel p = At(Read(), W / 2, H / 2);
    // Two steps of slack allow for rounding in the 8-bit channels and in the driver.
    EXPECT_NEAR(p.R, expect[0], 2.0) << "mode " << c.Mode;
    EXPECT_NEAR(p.G, expect[1], 2.0) << "mode " << c.Mode;
    EXPECT_NEAR(p.B, expect[2], 2.0) << "mode " << c.Mode;
    // Blending must be on for modes 9 and 10 too, not only for those that choose a function.
    EXPECT_EQ(static_cast<bool>(ZGL::glIsEnabled(GL_BLEND)), c.Mode != 0) << "mode " << c.Mode;
  }
  BackEnd->SetBlendMode(0);
}

TEST_F(ZRenderGL, TextureFiltersWrapsAndMipmaps) {
  struct Case {
    bool Mipmaps;
    int Min, Mag;
    int Wrap;
    GLint GLMin, GLMag, GLWrap;
    GLint Generate;
  };
  // The expected values follow the driver's extensions, so the table also holds where edge
  // clamping or automatic mipmaps are absent.
  const GLint clamp = SUPPORTS_GL_EXT_texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  const bool sgis = SUPPORTS_GL_SGIS_generate_mipmap;
  // Min values 3 to 6 need mipmaps: without them they must fall back to GL_LINEAR, since a mipmap
  // filter on a texture with a single level makes it incomplete and GL would not sample it. Wrap
  // values 0 and 1 both repeat, and 2 clamps. With mipmaps asked for but no generation available,
  // the filter falls back in the same way.
  const Case cases[] = {
      {false, 0, 0, 0, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_FALSE},
      {false, 1, 1, 1, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_FALSE},
      {false, 3, 2, 2, GL_LINEAR, GL_LINEAR, clamp, GL_FALSE},
      {false, 4, 1, 2, GL_LINEAR, GL_NEAREST, clamp, GL_FALSE},
      {false, 5, 2, 1, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_FALSE},
      {false, 6, 6, 0, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_FALSE},
      {true, 6, 2, 0, sgis ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR, GL_LINEAR, GL_REPEAT, sgis ? GL_TRUE : GL_FALSE},
      {true, 3, 1, 0, sgis ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR, GL_NEAREST, GL_REPEAT, sgis ? GL_TRUE : GL_FALSE},
      {true, 0, 0, 2, GL_LINEAR, GL_LINEAR, clamp, sgis ? GL_TRUE : GL_FALSE},
  };
  // The image content does not matter, as only texture parameters are read.
  const unsigned char pixels[4 * 4 * 4] = {};
  for (const Case& c : cases) {
    const unsigned int name =
        BackEnd->CreateTexture(ZFormat_RGBA8, 4, 4, ZPixelFormat_RGBA, pixels, c.Mipmaps, c.Min, c.Mag, c.Wrap, c.Wrap);
    // The new texture must be left bound: the queries below read whichever texture GL has bound,
    // not one chosen by name.
    EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, name);
    GLint v = 0;
    ZGL::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, c.GLMin) << "min " << c.Min;
    ZGL::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, c.GLMag) << "mag " << c.Mag;
    ZGL::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, c.GLWrap);
    ZGL::glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, c.GLWrap);
    ZGL::glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &v);
    EXPECT_EQ(v, c.Generate);
    EXPECT_EQ(ZGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    BackEnd->DeleteTexture(name);
  }
  // After the nine textures are deleted, neither a reference on the back end nor an entry in its
  // list may remain.
  EXPECT_EQ(BackEnd->RefCount, 1);
  EXPECT_TRUE(BackEnd->Textures_v.empty());
}

TEST_F(ZRenderGL, UploadOrientationAndPixelLayouts) {
  // Texel rows from v = 0: the first stored row lands at the bottom of a quad
  // whose bottom edge has v = 0.
  struct Case {
    int Layout;
    int Bytes; // per pixel
  };
  for (const Case& c :
       {Case{ZPixelFormat_RGBA, 4}, Case{ZPixelFormat_BGRA, 4}, Case{ZPixelFormat_RGB, 3}, Case{ZPixelFormat_BGR, 3}}) {
    const ZPixel texel[4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}}; // (0,0) (1,0) (0,1) (1,1)
    std::vector<unsigned char> data;
    // The BGR layouts store the same four colours with red and blue exchanged, so the picture
    // expected is identical for each layout. An ignored layout would turn the red corner blue.
    const bool bgr = c.Layout == ZPixelFormat_BGR || c.Layout == ZPixelFormat_BGRA;
    for (const ZPixel& t : texel) {
      data.push_back(static_cast<unsigned char>(bgr ? t.B : t.R));
      data.push_back(static_cast<unsigned char>(t.G));
      data.push_back(static_cast<unsigned char>(bgr ? t.R : t.B));
      if (c.Bytes == 4) data.push_back(255);
    }
    // A row of two RGB texels is 6 bytes. With GL's default alignment of 4 the second row would be
    // read from byte 8 instead of byte 6.
    ZGL::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Nearest filtering turns each of the four texels into one solid quarter of the quad, so
    // samples near the corners are free of mixing.
    const unsigned int name = BackEnd->CreateTexture(c.Bytes == 4 ? ZFormat_RGBA8 : ZFormat_RGB8, 2, 2, c.Layout,
                                                     data.data(), false, ZFilter_Nearest, ZFilter_Nearest, 1, 1);
    BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
    DrawQuad(-1, -1, 1, 1, 0xFFFFFFFF);
    const std::vector<unsigned char> px = Read();
    EXPECT_PIXEL_NEAR(At(px, 8, 8), 255, 0, 0, 0) << "layout " << c.Layout;
    EXPECT_PIXEL_NEAR(At(px, W - 8, 8), 0, 255, 0, 0) << "layout " << c.Layout;
    EXPECT_PIXEL_NEAR(At(px, 8, H - 8), 0, 0, 255, 0) << "layout " << c.Layout;
    EXPECT_PIXEL_NEAR(At(px, W - 8, H - 8), 255, 255, 0, 0) << "layout " << c.Layout;
    BackEnd->DeleteTexture(name);
  }
}

TEST_F(ZRenderGL, CopyTexSubImageGrabsTheFrameBuffer) {
  const unsigned char black[16 * 16 * 4] = {};
  const unsigned int name = BackEnd->CreateTexture(ZFormat_RGBA8, 16, 16, ZPixelFormat_RGBA, black, false,
                                                   ZFilter_Nearest, ZFilter_Nearest, 2, 2);
  BackEnd->Clear(0xFF204080, 1.0f, 0, 7); // (128, 64, 32)
  BackEnd->CopyTexSubImage(name, 0, 0, 0, 0, 16, 16);
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, name);
  // Wipes the colour from the screen, so it can only come back through the texture.
  BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
  // Covers the lower-left quarter. The point (10, 10) lies inside it and (40, 40) outside.
  DrawQuad(-1, -1, 0, 0, 0xFFFFFFFF);
  const std::vector<unsigned char> px = Read();
  EXPECT_PIXEL_NEAR(At(px, 10, 10), 128, 64, 32, 1);
  EXPECT_PIXEL_NEAR(At(px, 40, 40), 0, 0, 0, 0);
  BackEnd->DeleteTexture(name);
}

TEST_F(ZRenderGL, IndexedDrawWithABaseVertex) {
  BindWhite();
  // Two quads: the left half red, the right half green.
  ZRenderBuffer* vb = Buffer({Vertex(-1, -1, 0xFF0000FF), Vertex(0, -1, 0xFF0000FF), Vertex(0, 1, 0xFF0000FF),
                              Vertex(-1, 1, 0xFF0000FF), Vertex(0, -1, 0xFF00FF00), Vertex(1, -1, 0xFF00FF00),
                              Vertex(1, 1, 0xFF00FF00), Vertex(0, 1, 0xFF00FF00)});
  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(12 * 2, 0, ZMem_System, ZFormat_Index16);
  // The vertex buffer has eight vertices, so index 9 names none of them. The six leading entries
  // are there to be skipped; a draw that ignored its start index would not give the green quad.
  const unsigned short indices[12] = {9, 9, 9, 9, 9, 9, 0, 1, 2, 2, 3, 0};
  std::memcpy(ib->Lock(0, sizeof(indices), false), indices, sizeof(indices));
  ib->Unlock();
  BackEnd->SetVertexBuffer(0, vb);
  BackEnd->SetIndexBuffer(ib);
  // The test drops its own references before drawing, so the back end must keep the bound buffers
  // alive itself.
  vb->Release();
  ib->Release();

  BackEnd->BeginFrame();
  BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
  // Starts at index 6 and draws two triangles. Base vertex 4 turns 0, 1, 2, 2, 3, 0 into 4, 5, 6,
  // 6, 7, 4, the green quad; without it the red one would appear on the left.
  BackEnd->DrawIndexedPrimitive(ZPrim_TriangleList, 4, 4, 6, 2);
  std::vector<unsigned char> px = Read();
  EXPECT_PIXEL_NEAR(At(px, W / 4, H / 2), 0, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, 3 * W / 4, H / 2), 0, 255, 0, 0);
  int tris = 0, verts = 0, changes = 0;
  BackEnd->GetStats(&tris, &verts, &changes);
  EXPECT_EQ(tris, 2);
  // The count is of indices drawn, three for each of two triangles, not of the four distinct
  // vertices. It is read before the next draws add to it.
  EXPECT_EQ(verts, 6);

  // The non-indexed draw from the first vertex of the second quad.
  BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
  // A fan of two triangles takes four vertices: 4, 5, 6 and then 4, 6, 7.
  BackEnd->DrawPrimitive(ZPrim_TriangleFan, 4, 2);
  px = Read();
  EXPECT_PIXEL_NEAR(At(px, W / 4, H / 2), 0, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, 3 * W / 4, H / 2), 0, 255, 0, 0);
  // Drawn without a clear in between, as it fills only the left half, the one sampled next.
  BackEnd->DrawPrimitive(ZPrim_TriangleFan, 0, 2);
  px = Read();
  EXPECT_PIXEL_NEAR(At(px, W / 4, H / 2), 255, 0, 0, 0);
}

TEST_F(ZRenderGL, TransformsReachGLBeforeTheDraw) {
  BindWhite();
  // A quad in the left half, moved right by the world matrix.
  ZMatrix4 world;
  // Element 12 is the x translation, so x from -1..0 lands on 0..1. The other elements rely on a
  // new ZMatrix4 being the identity.
  world.m[12] = 1.0f;
  EXPECT_TRUE(BackEnd->SetTransform(ZTransform_World, world.m));
  BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
  DrawQuad(-1, -1, 0, 1, 0xFFFFFFFF);
  std::vector<unsigned char> px = Read();
  EXPECT_PIXEL_NEAR(At(px, W / 4, H / 2), 0, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, 3 * W / 4, H / 2), 255, 255, 255, 0);

  // World first, then view: scaling by the view after the move halves the move too.
  ZMatrix4 view;
  // Elements 0 and 5 scale x and y. With the world matrix still set, x = -1 moves to 0 and stays
  // 0, and x = 0 moves to 1 and is halved to 0.5. In the opposite order the quad would span 0.5 to
  // 1, so the samples at W / 2 + 4 and W - 4 tell the two apart.
  view.m[0] = 0.5f;
  view.m[5] = 0.5f;
  EXPECT_TRUE(BackEnd->SetTransform(ZTransform_View, view.m));
  BackEnd->Clear(0xFF000000, 1.0f, 0, 7);
  DrawQuad(-1, -1, 0, 1, 0xFFFFFFFF); // now x from 0 to 0.5, y from -0.5 to 0.5
  px = Read();
  EXPECT_PIXEL_NEAR(At(px, W / 2 + 4, H / 2), 255, 255, 255, 0);
  EXPECT_PIXEL_NEAR(At(px, W / 2 - 4, H / 2), 0, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, W - 4, H / 2), 0, 0, 0, 0);
  EXPECT_PIXEL_NEAR(At(px, W / 2 + 4, H - 4), 0, 0, 0, 0);
}

TEST_F(ZRenderGL, SetResAndDisplayModes) {
  ASSERT_FALSE(BackEnd->DisplayModes_v.empty());
  // A copy, so it stays valid whatever SetRes does to the list.
  const DEVMODEA listed = BackEnd->DisplayModes_v[0];
  EXPECT_EQ(listed.dmSize, WhDevModeSize);
  EXPECT_EQ(listed.dmBitsPerPel, 32u); // a 24-bit visual counts as 32 bits

  // In a window at the same depth only the size and the viewport change.
  EXPECT_TRUE(BackEnd->SetRes(32, 48, 4, false));
  float viewport[4];
  // The last two values are the width and height, which must follow the new size without a
  // separate call.
  BackEnd->GetViewport(viewport);
  EXPECT_EQ(viewport[2], 32.0f);
  EXPECT_EQ(viewport[3], 48.0f);
  EXPECT_EQ(BackEnd->Width, 32);
  EXPECT_EQ(BackEnd->Height, 48);
  // A window must not ask for a change of display mode.
  EXPECT_FALSE(WhGetRequestedDisplayMode(nullptr));

  // Full screen at a size no listed mode has: refresh rate 0.
  EXPECT_TRUE(BackEnd->SetRes(640, 480, 4, true));
  DEVMODEA mode;
  ASSERT_TRUE(WhGetRequestedDisplayMode(&mode));
  EXPECT_EQ(mode.dmPelsWidth, 640u);
  EXPECT_EQ(mode.dmPelsHeight, 480u);
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_EQ(mode.dmDisplayFrequency, 0u);
  EXPECT_TRUE(BackEnd->FullScreen_b);

  // A second full-screen request keeps the colour depth; a listed size gets its highest rate.
  EXPECT_TRUE(BackEnd->SetRes(static_cast<int>(listed.dmPelsWidth), static_cast<int>(listed.dmPelsHeight), 2, true));
  ASSERT_TRUE(WhGetRequestedDisplayMode(&mode));
  EXPECT_EQ(mode.dmBitsPerPel, 32u);
  EXPECT_EQ(BackEnd->BytesPerPixel, 4);
  // Works out the expected rate from the list, counting only modes with the same size and 32 bits.
  DWORD highest = 0;
  for (const DEVMODEA& m : BackEnd->DisplayModes_v)
    if (m.dmPelsWidth == listed.dmPelsWidth && m.dmPelsHeight == listed.dmPelsHeight && m.dmBitsPerPel == 32)
      highest = std::max(highest, m.dmDisplayFrequency);
  EXPECT_EQ(mode.dmDisplayFrequency, highest);

  // Back to a window: the desktop mode returns.
  EXPECT_TRUE(BackEnd->SetRes(W, H, 4, false));
  EXPECT_FALSE(WhGetRequestedDisplayMode(nullptr));
  EXPECT_FALSE(BackEnd->FullScreen_b);
  EXPECT_EQ(BackEnd->RC_p, ZRenderContext::Current_p); // no second context
}

TEST_F(ZRenderGL, PrintErrorsReportsDriverErrors) {
  testing::internal::CaptureStdout();
  BackEnd->SetFogMode(7); // asserts, and GL rejects the mode
  // Called before the next error is provoked, so that each message is printed by its own call, in
  // a known order.
  BackEnd->PrintErrors();
  ZGL::glLineWidth(-1.0f);
  BackEnd->PrintErrors();
  BackEnd->PrintErrors(); // nothing left
  std::fflush(stdout);
  // The exact match also shows that the third call prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OpenGL error 0x500h ( invalid enum )\nOpenGL error 0x501h ( invalid value )\n");
}

TEST_F(ZRenderGL, AWindowClearLandsWhereTheWindowIsNextUsedAsItWasAskedFor) {
  // A lambda stored in a plain function pointer cannot capture, so the counter and GL's own
  // function are statics. They are set again below because statics would outlast a repeated run of
  // the test.
  static int s_Clears = 0;
  static decltype(ZGL::glClear) s_Clear = nullptr;
  s_Clears = 0;
  s_Clear = ZGL::glClear;
  // Counts the clears that really reach GL, then passes them on. This is what tells a held clear
  // from one already carried out.
  ZGL::glClear = [](GLbitfield mask) {
    ++s_Clears;
    s_Clear(mask);
  };
  // GL's own clear again however the test ends.
  const struct Restore {
    // A failed ASSERT returns from the test at once. The destructor still runs then, so later
    // tests do not call the counting version.
    ~Restore() { ZGL::glClear = s_Clear; }
  } restore;
  BackEnd->Clear(0xFF0000FF, 1.0f, 0, 7); // red, held
  // Where render targets cannot be drawn into, this part is skipped and the window checks still
  // run.
  ZTexture* target = ZRenderBackEnd::DrawsIntoTargets() ? BackEnd->CreateRenderTargetTexture(16, 16, false) : nullptr;
  if (target != nullptr && BackEnd->MakeTargetFramebuffer(target)) {
    // A target drawn into and read back meanwhile: its own clear lands, the window's waits.
    ASSERT_TRUE(BackEnd->SetRenderTarget(target));
    BackEnd->ClearRect(0, 0, 16, 16, 0xFF00FF00, 1.0f, 0, ZClear_Color);
    void* fence = BackEnd->FenceDrawing();
    // Going back to the window must not carry out its held clear, since nothing has been drawn
    // there yet.
    ASSERT_TRUE(BackEnd->SetRenderTarget(nullptr));
    std::vector<unsigned char> texels;
    ASSERT_TRUE(BackEnd->ReadTargetAfter(fence, target, 0, 0, 16, 16, texels));
    // Just one clear so far, the green one in the target. A count of 2 would mean the window's red
    // clear had been let out early.
    EXPECT_EQ(s_Clears, 1);
    EXPECT_EQ(texels[1], 255); // green
    EXPECT_EQ(texels[0], 0);
  }
  if (target != nullptr) target->Release();
  // A scissor and a colour mask set after the clear limit nothing of it, and stay set.
  BackEnd->SetScissor(0, 0, 4, 4);
  BackEnd->SetColorWriteEnable(false);
  // The count is 1 or 0 here depending on whether the target part ran, so later checks are
  // relative to it.
  const int before = s_Clears;
  std::vector<unsigned char> px = Read();
  // Reading the window is a use of it, so the held clear must land first. glClear obeys the
  // scissor and the colour mask, so both have to be lifted for it and then put back, as the full
  // red frame and the state queries check.
  EXPECT_EQ(s_Clears, before + 1);
  for (int y : {0, H / 2, H - 1})
    for (int x : {0, W / 2, W - 1}) EXPECT_PIXEL_NEAR(At(px, x, y), 255, 0, 0, 0);
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  ZGL::glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[0], GL_FALSE);
  EXPECT_TRUE(ZGL::glIsEnabled(GL_SCISSOR_TEST));
  BackEnd->SetColorWriteEnable(true);
  // A clear asked for under them lands at once, within them.
  BackEnd->Clear(0xFFFF0000, 1.0f, 0, ZClear_Color); // blue, in the scissor only
  // Counted before anything is read, so the clear was carried out by the call itself. Held until
  // after DisableScissor, it would have covered the whole window.
  EXPECT_EQ(s_Clears, before + 2);
  BackEnd->DisableScissor();
  px = Read();
  // The scissor covers x and y from 0 to 3: (1, 1) is inside, and (8, 8) keeps the red of the
  // earlier clear.
  EXPECT_PIXEL_NEAR(At(px, 1, 1), 0, 0, 255, 0);
  EXPECT_PIXEL_NEAR(At(px, 8, 8), 255, 0, 0, 0);
  // Two held clears in a row: the last one's values, each buffer's own.
  BackEnd->Clear(0xFF00FF00, 1.0f, 0, ZClear_Color);
  BackEnd->Clear(0xFFFFFFFF, 1.0f, 0, ZClear_Depth);
  // The draw is the next use of the window, so both held clears must land before it. If the colour
  // clear came after the draw, the sample would be green instead of the quad's white.
  DrawQuad(-1, -1, 1, 1, 0xFFFFFFFF); // at depth 0.5, over a depth of 1
  px = Read();
  EXPECT_PIXEL_NEAR(At(px, 8, 8), 255, 255, 255, 0);
}
