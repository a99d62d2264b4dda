/*
 * Drives the back end's state setters, transforms, draws and texture calls over the recording GL
 * table, then compares the recorded call names and arguments with the expected ones. The three
 * suite names are aliases of one fixture, so every test begins with a new back end, a new context
 * and an empty log. What is checked is twofold: the calls in the log, and the entries in
 * BackEnd->RC_p, the current context's copy of the state. ZGLRecorder::Clear() between phases
 * makes the counts that follow cover that phase alone, so moving a Clear changes what a count
 * means.
 */
#include "tests/render/ZRenderRecordedFixture.h"

#include "core/ZAssert.h"
#include "render/ZGLFunctions.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderTypes.h"
#include "render/ZVertex.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using ZRenderStateCache = ZRenderRecordedTest;

// Six setter calls must leave three glFogf calls, because a setter given the value it already
// holds sends nothing.
TEST_F(ZRenderStateCache, RepeatedFogSettersReachGLOnce) {
  BackEnd->SetFogEnd(100.0f);
  BackEnd->SetFogEnd(100.0f);
  BackEnd->SetFogStart(100.0f); // its own entry: not equal to the start value -1
  BackEnd->SetFogStart(100.0f);
  BackEnd->SetFogDensity(0.25f);
  BackEnd->SetFogDensity(0.25f);
  const auto fogf = ZGLRecorder::Named("glFogf");
  ASSERT_EQ(fogf.size(), 3u);
  // The recorder keeps arguments as doubles. Exact comparison works here because 100 and 0.25 have
  // exact float forms; a value such as 0.1f would not equal the double 0.1.
  EXPECT_EQ(fogf[0].Args, (std::vector<double>{GL_FOG_END, 100.0}));
  EXPECT_EQ(fogf[1].Args, (std::vector<double>{GL_FOG_START, 100.0}));
  EXPECT_EQ(fogf[2].Args, (std::vector<double>{GL_FOG_DENSITY, 0.25}));

  // A value that is not a number always goes through.
  ZGLRecorder::Clear();
  // NaN compares unequal even to itself, so a cached NaN never matches the new one and both calls
  // reach GL.
  BackEnd->SetFogDensity(std::nanf(""));
  BackEnd->SetFogDensity(std::nanf(""));
  EXPECT_EQ(ZGLRecorder::Count("glFogf"), 2);
}

// Linear, linear, exp2 must give two glFogi calls: the first linear goes through in a new context,
// the repeat is dropped, and the change to exp2 is sent.
TEST_F(ZRenderStateCache, FirstFogModeAlwaysReachesGL) {
  BackEnd->SetFogMode(ZFog_Linear);
  BackEnd->SetFogMode(ZFog_Linear);
  BackEnd->SetFogMode(ZFog_Exp2);
  const auto fogi = ZGLRecorder::Named("glFogi");
  ASSERT_EQ(fogi.size(), 2u);
  EXPECT_EQ(fogi[0].Args, (std::vector<double>{GL_FOG_MODE, GL_LINEAR}));
  EXPECT_EQ(fogi[1].Args, (std::vector<double>{GL_FOG_MODE, GL_EXP2}));

  // An unknown mode asserts and is still recorded and handed to GL as it is.
  const int before = ZAssertionCount();
  // The assertion counter is compared with its value just before the call, so assertions from
  // earlier code do not matter.
  BackEnd->SetFogMode(5);
  EXPECT_EQ(ZAssertionCount(), before + 1);
  EXPECT_EQ(BackEnd->RC_p->FogMode, 5);
  EXPECT_EQ(ZGLRecorder::Named("glFogi").back().Args, (std::vector<double>{GL_FOG_MODE, 5}));
}

TEST_F(ZRenderStateCache, FogEnableAndColour) {
  // A new context starts with fog off, so switching it off again must leave the log empty.
  BackEnd->SetFogEnable(false); // already off
  EXPECT_EQ(ZGLRecorder::Calls().size(), 0u);
  BackEnd->SetFogEnable(true);
  BackEnd->SetFogEnable(true);
  EXPECT_TRUE(BackEnd->GetFogEnable());
  ASSERT_EQ(ZGLRecorder::Named("glEnable").size(), 1u);
  EXPECT_EQ(ZGLRecorder::Named("glEnable")[0].Args[0], GL_FOG);

  BackEnd->SetFogColor(0.1f, 0.2f, 0.3f, 0.4f); // recorded only
  // The log was not cleared since the start of the test, so the single call is the earlier
  // glEnable and SetFogColor added none. The colour goes into the context's FogColor only.
  EXPECT_EQ(ZGLRecorder::Calls().size(), 1u);
  EXPECT_FLOAT_EQ(BackEnd->RC_p->FogColor[2], 0.3f);
}

// The rows run in order on one back end, and each starts from the blend state the row before it
// left. Reordering them changes the expected enable and disable counts.
TEST_F(ZRenderStateCache, BlendModes) {
  struct Case {
    int Mode;
    bool Result;
    int Enables;     // glEnable(GL_BLEND) calls caused
    int Disables;    // glDisable(GL_BLEND) calls caused
    double Src, Dst; // 0: no glBlendFunc
  };
  // Mode 6 follows the off state and so causes the one glEnable; modes 1 to 5, 7 and 8 find
  // blending on and only set the function. The second 0 row causes the one glDisable, and the last
  // 9 switches blending on again although it returns false.
  const Case cases[] = {
      {0, true, 0, 0, 0, 0}, // already off
      {6, true, 1, 0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {1, true, 0, 0, GL_ONE, GL_ONE},
      {2, true, 0, 0, GL_SRC_ALPHA, GL_ONE},
      {3, true, 0, 0, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
      {4, true, 0, 0, GL_DST_COLOR, GL_ZERO},
      {5, true, 0, 0, GL_DST_COLOR, GL_SRC_COLOR},
      {7, true, 0, 0, GL_DST_COLOR, GL_SRC_COLOR},
      {8, true, 0, 0, GL_DST_COLOR, GL_SRC_COLOR},
      {9, false, 0, 0, 0, 0},
      {10, false, 0, 0, 0, 0},
      {11, true, 0, 0, 0, 0},
      {0, true, 0, 1, 0, 0},
      {9, false, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ZGLRecorder::Clear();
    EXPECT_EQ(BackEnd->SetBlendMode(c.Mode), c.Result) << "mode " << c.Mode;
    int enables = 0, disables = 0;
    for (const ZGLCall& call : ZGLRecorder::Calls()) {
      // Only GL_BLEND is counted, so an enable of some other capability would not upset the
      // numbers.
      if (call.Name == "glEnable" && call.Args[0] == GL_BLEND) ++enables;
      if (call.Name == "glDisable" && call.Args[0] == GL_BLEND) ++disables;
    }
    EXPECT_EQ(enables, c.Enables) << "mode " << c.Mode;
    EXPECT_EQ(disables, c.Disables) << "mode " << c.Mode;
    const auto funcs = ZGLRecorder::Named("glBlendFunc");
    // Src alone marks a row without glBlendFunc. Dst cannot serve, because GL_ZERO is itself 0 and
    // mode 4 uses it as destination; no row has GL_ZERO as its source.
    if (c.Src == 0) {
      EXPECT_TRUE(funcs.empty()) << "mode " << c.Mode;
    } else {
      ASSERT_EQ(funcs.size(), 1u) << "mode " << c.Mode;
      EXPECT_EQ(funcs[0].Args, (std::vector<double>{c.Src, c.Dst})) << "mode " << c.Mode;
    }
    // Any mode but 0 leaves blending on, including 9 and 10, for which SetBlendMode returns false.
    EXPECT_EQ(BackEnd->RC_p->BlendEnabled_b, c.Mode != 0);
  }
  EXPECT_EQ(BackEnd->RC_p->BlendFunc, 0); // the callers keep the mode
}

// These setters send every call on, even a repeated value, unlike the fog setters. SetCullFace
// still records its value in the context, while SetDepthFunc leaves the context's entry alone.
TEST_F(ZRenderStateCache, CullFaceReachesGLEveryTimeAndUncachedSetters) {
  BackEnd->SetCullFace(true);
  BackEnd->SetCullFace(true);
  BackEnd->SetCullFace(false);
  EXPECT_EQ(ZGLRecorder::Names(), (std::vector<std::string>{"glEnable", "glEnable", "glDisable"}));
  EXPECT_FALSE(BackEnd->RC_p->CullFace_b);

  ZGLRecorder::Clear();
  BackEnd->SetDepthFunc(ZCmp_Greater);
  BackEnd->SetDepthFunc(ZCmp_Greater);
  BackEnd->SetAlphaFunc(ZCmp_NotEqual, 0.25f);
  BackEnd->SetColorWriteEnable(false);
  const auto calls = ZGLRecorder::Calls();
  // Four setter calls give four GL calls: entries 0 and 1 are the two equal depth functions, 2 is
  // the alpha function, and 3 is the colour mask with the one flag spread over four channels.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].Args, (std::vector<double>{GL_GREATER}));
  EXPECT_EQ(calls[2].Args, (std::vector<double>{GL_NOTEQUAL, 0.25}));
  EXPECT_EQ(calls[3].Args, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(BackEnd->RC_p->DepthFunc, ZCmp_LessEqual); // the callers keep these entries
}

TEST_F(ZRenderStateCache, WireframeAndLineWidth) {
  BackEnd->SetLineWidth(3.0f);
  ZTestScene scene;
  scene.Wireframe_b = true;
  // The back end keeps a plain pointer to this local scene. The fixture's TearDown sets it to null
  // before the back end is released, so the release does not see a scene that has gone out of
  // scope.
  ZRenderBackEnd::CurrentScene_p = &scene;
  BackEnd->SetLineWidth(3.0f);
  BackEnd->BeginFrame();
  scene.Wireframe_b = false;
  BackEnd->BeginFrame();
  const auto calls = ZGLRecorder::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].Args, (std::vector<double>{3.0}));
  // The same request for 3.0 gave 3.0 without a scene and gives 1.0 once the current scene is a
  // wireframe one.
  EXPECT_EQ(calls[1].Args, (std::vector<double>{1.0})); // wireframe scenes draw thin lines
  EXPECT_EQ(calls[2].Name, "glPolygonMode");
  EXPECT_EQ(calls[2].Args, (std::vector<double>{GL_FRONT_AND_BACK, GL_LINE}));
  EXPECT_EQ(calls[3].Name, "glLineWidth");
  EXPECT_EQ(calls[4].Args, (std::vector<double>{GL_FRONT_AND_BACK, GL_FILL}));
  EXPECT_EQ(BackEnd->GetFrameCount(), 2);
}

TEST_F(ZRenderStateCache, ClearSetsDepthStateEvenWithoutAScene) {
  // Both entries are written straight into the context without a GL call. They now differ from
  // what Clear needs, so Clear has to send the depth mask and the depth function.
  BackEnd->RC_p->DepthMask_b = false;
  BackEnd->RC_p->DepthFunc = ZCmp_Always;
  BackEnd->Clear(0x4C4C4C4C, 1.0f, 0, 7);
  // The list is the whole log: without a current scene the depth state is set, but no clear colour
  // and no glClear follow, even with flags 7.
  EXPECT_EQ(ZGLRecorder::Names(), (std::vector<std::string>{"glEnable", "glDepthMask", "glDepthFunc"}));
  EXPECT_EQ(ZGLRecorder::Calls()[2].Args[0], GL_LEQUAL);
  EXPECT_TRUE(BackEnd->RC_p->DepthMask_b);
  EXPECT_EQ(BackEnd->RC_p->DepthFunc, ZCmp_LessEqual);

  ZTestScene scene;
  ZRenderBackEnd::CurrentScene_p = &scene;
  ZGLRecorder::Clear();
  BackEnd->Clear(0x80402010, 0.5f, 3, ZClear_Color | ZClear_Stencil);
  // The window's clear waits for the window's next use.
  EXPECT_EQ(ZGLRecorder::Count("glClear"), 0);
  BackEnd->ApplyPendingClear();
  auto colour = ZGLRecorder::Named("glClearColor");
  ASSERT_EQ(colour.size(), 1u);
  // For 0x80402010 the low byte 0x10 gives red 16/255, about 0.063, and the top byte 0x80 gives
  // alpha 128/255, about 0.502. The tolerance covers float rounding.
  EXPECT_NEAR(colour[0].Args[0], 0x10 / 255.0, 1e-6); // red is the low byte
  EXPECT_NEAR(colour[0].Args[3], 0x80 / 255.0, 1e-6);
  EXPECT_EQ(ZGLRecorder::Named("glClearStencil")[0].Args[0], 3);
  // Depth was not among the flags, so the mask must lack GL_DEPTH_BUFFER_BIT.
  EXPECT_EQ(ZGLRecorder::Named("glClear")[0].Args[0], GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

  ZGLRecorder::Clear();
  // The zero count also shows that the clear applied above is used up and does not run a second
  // time.
  BackEnd->Clear(0x4C4C4C4C, 1.0f, 0, 0); // nothing chosen: no clear at all
  BackEnd->ApplyPendingClear();
  EXPECT_EQ(ZGLRecorder::Count("glClear"), 0);
}

// Transforms and draws.

namespace {
// Makes a zero-filled vertex buffer in system memory with room for the given number of ZVertex
// entries. The caller owns the returned reference and must release it.
ZRenderBuffer* QuadBuffer(ZRenderBackEnd* backEnd, int vertices) {
  ZRenderBuffer* vb =
      backEnd->CreateVertexBuffer(static_cast<std::uint32_t>(vertices * sizeof(ZVertex)), 0, ZMem_System);
  std::memset(vb->Lock(0, static_cast<std::uint32_t>(vertices * sizeof(ZVertex)), false), 0,
              vertices * sizeof(ZVertex));
  vb->Unlock();
  return vb;
}

// Elements 12 to 14 hold the translation in OpenGL's column-major layout. The other elements are
// left as ZMatrix4's default constructor made them.
ZMatrix4 Translation(float x, float y, float z) {
  ZMatrix4 m;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}
} // namespace

using ZRenderTransforms = ZRenderRecordedTest;

TEST_F(ZRenderTransforms, LoadedLazilyAndOnlyWhenChanged) {
  ZRenderBuffer* vb = QuadBuffer(BackEnd, 4);
  BackEnd->SetVertexBuffer(0, vb);
  // Releasing right after SetVertexBuffer leaves the draws below to rely on the back end's own
  // hold on the buffer.
  vb->Release();

  const ZMatrix4 view = Translation(0, 0, -5);
  const ZMatrix4 world = Translation(1, 2, 3);
  EXPECT_TRUE(BackEnd->SetTransform(ZTransform_View, view.m));
  EXPECT_TRUE(BackEnd->SetTransform(ZTransform_World, world.m));
  EXPECT_EQ(ZGLRecorder::Calls().size(), 0u); // nothing reaches GL before a draw

  BackEnd->DrawPrimitive(ZPrim_TriangleStrip, 0, 2);
  std::vector<std::string> names = ZGLRecorder::Names();
  // Only the first seven calls matter here: the matrices must come before the array set-up and the
  // draw. Were there fewer than seven, resize would add empty names and the comparison would fail.
  names.resize(7);
  EXPECT_EQ(names, (std::vector<std::string>{"glMatrixMode", "glLoadMatrixf", "glMatrixMode", "glLoadMatrixf",
                                             "glMatrixMode", "glLoadMatrixf", "glMultMatrixf"}));
  const auto modes = ZGLRecorder::Named("glMatrixMode");
  EXPECT_EQ(modes[0].Args[0], GL_PROJECTION);
  EXPECT_EQ(modes[1].Args[0], GL_TEXTURE);
  EXPECT_EQ(modes[2].Args[0], GL_MODELVIEW);
  const auto& loaded = ZGLRecorder::LoadedMatrices();
  // The list holds glMultMatrixf matrices as well as loaded ones, in call order: projection,
  // texture, view, world.
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[2], std::vector<float>(view.m, view.m + 16));   // view loaded
  EXPECT_EQ(loaded[3], std::vector<float>(world.m, world.m + 16)); // then multiplied by world

  // Equal matrices change nothing, and the next draw reloads nothing.
  ZGLRecorder::Clear();
  EXPECT_FALSE(BackEnd->SetTransform(ZTransform_View, view.m));
  // The projection was never set in this test, so the false result shows that it starts as the
  // identity.
  EXPECT_FALSE(BackEnd->SetTransform(ZTransform_Projection, ZMatrix4::Identity.m));
  BackEnd->DrawPrimitive(ZPrim_TriangleStrip, 0, 2);
  EXPECT_EQ(ZGLRecorder::Count("glMatrixMode"), 0);
  EXPECT_EQ(ZGLRecorder::Count("glLoadMatrixf"), 0);

  // A changed world matrix reloads the model-view matrix only.
  ZGLRecorder::Clear();
  ZMatrix4 moved = world;
  moved.m[0] = 2.0f;
  EXPECT_TRUE(BackEnd->SetTransform(ZTransform_World, moved.m));
  BackEnd->DrawPrimitive(ZPrim_TriangleStrip, 0, 2);
  ASSERT_EQ(ZGLRecorder::Named("glMatrixMode").size(), 1u);
  EXPECT_EQ(ZGLRecorder::Named("glMatrixMode")[0].Args[0], GL_MODELVIEW);
  // A changed world matrix needs two entries, since the view must be loaded again before the
  // product with the new world matrix is formed.
  ASSERT_EQ(ZGLRecorder::LoadedMatrices().size(), 2u);
  EXPECT_EQ(ZGLRecorder::LoadedMatrices()[1], std::vector<float>(moved.m, moved.m + 16));

  // Reading back.
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(ZTransform_World), moved.m, sizeof(moved.m)), 0);
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(4), ZMatrix4::Identity.m, sizeof(moved.m)), 0);
  // Index 4 takes no matrix: reading gives the identity before and after. Since moved differs from
  // the identity, false here means refused, not unchanged.
  EXPECT_FALSE(BackEnd->SetTransform(4, moved.m));
  EXPECT_EQ(std::memcmp(BackEnd->GetTransform(4), ZMatrix4::Identity.m, sizeof(moved.m)), 0);
}

// The first draw loads all matrices, so after the Clear the only matrix mode left to appear is
// that of the changed texture matrix.
TEST_F(ZRenderTransforms, TextureMatrixAlone) {
  ZRenderBuffer* vb = QuadBuffer(BackEnd, 4);
  BackEnd->SetVertexBuffer(0, vb);
  vb->Release();
  BackEnd->DrawPrimitive(ZPrim_PointList, 0, 1);
  ZGLRecorder::Clear();
  const ZMatrix4 scroll = Translation(0.5f, 0, 0);
  EXPECT_TRUE(BackEnd->SetTransform(ZTransform_Texture, scroll.m));
  BackEnd->DrawPrimitive(ZPrim_PointList, 0, 1);
  const auto modes = ZGLRecorder::Named("glMatrixMode");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].Args[0], GL_TEXTURE);
}

using ZRenderStatistics = ZRenderRecordedTest;

// Checks how a primitive count becomes a GL element count: 3n for triangle lists, n + 2 for strips
// and fans, 2n for line lists, n + 1 for line strips and n for points. Triangle types add their
// triangles and vertices to the statistics, while lines and points add nothing.
TEST_F(ZRenderStatistics, PerPrimitiveType) {
  struct Case {
    int Type;
    int Count;
    double GLMode;
    int GLCount;
    int Tris, Verts;
  };
  const Case cases[] = {
      {ZPrim_TriangleList, 4, GL_TRIANGLES, 12, 4, 12}, {ZPrim_TriangleStrip, 4, GL_TRIANGLE_STRIP, 6, 4, 6},
      {ZPrim_TriangleFan, 3, GL_TRIANGLE_FAN, 5, 3, 5}, {ZPrim_LineList, 3, GL_LINES, 6, 0, 0},
      {ZPrim_LineStrip, 3, GL_LINE_STRIP, 4, 0, 0},     {ZPrim_PointList, 7, GL_POINTS, 7, 0, 0},
  };
  // The largest draw starts at vertex 2 and takes 12, so it ends within the 16 vertices. Likewise,
  // 64 bytes hold 32 indices of 16 bits, and the largest draw uses 3 to 14.
  ZRenderBuffer* vb = QuadBuffer(BackEnd, 16);
  ZRenderBuffer* ib = BackEnd->CreateIndexBuffer(64, 0, ZMem_System, ZFormat_Index16);
  BackEnd->SetVertexBuffer(0, vb);
  BackEnd->SetIndexBuffer(ib);
  for (const Case& c : cases) {
    for (int indexed = 0; indexed < 2; ++indexed) {
      BackEnd->BeginFrame();
      ZGLRecorder::Clear();
      if (indexed != 0)
        BackEnd->DrawIndexedPrimitive(c.Type, 2, 16, 3, c.Count);
      else
        BackEnd->DrawPrimitive(c.Type, 2, c.Count);
      // Starting at -1 makes an output that GetStats does not write show up as a failure.
      int tris = -1, verts = -1, changes = -1;
      BackEnd->GetStats(&tris, &verts, &changes);
      EXPECT_EQ(tris, c.Tris) << "type " << c.Type;
      EXPECT_EQ(verts, c.Verts) << "type " << c.Type;
      EXPECT_EQ(changes, 0);
      const auto draws = ZGLRecorder::Named(indexed != 0 ? "glDrawElements" : "glDrawArrays");
      ASSERT_EQ(draws.size(), 1u);
      EXPECT_EQ(draws[0].Args[0], c.GLMode);
      // The first or base vertex moves the array base; glDrawArrays always starts
      // at 0. Every draw here reads from the same base: only the first gives GL the arrays.
      const std::vector<ZGLCall> pointers = ZGLRecorder::Named("glVertexPointer");
      if (&c == &cases[0] && indexed == 0) {
        ASSERT_EQ(pointers.size(), 1u);
        const double base = pointers[0].Args[3];
        // Measured from the position, the colour lies 12 bytes on and the texture coordinate 16.
        // Starting at vertex 2 puts the position 64 bytes past the buffer's start, the address
        // that Lock returns.
        EXPECT_EQ(base - ZGLRecorder::Named("glColorPointer")[0].Args[3], -12.0);
        EXPECT_EQ(ZGLRecorder::Named("glTexCoordPointer")[0].Args[3] - base, 16.0);
        EXPECT_EQ(base - static_cast<double>(reinterpret_cast<std::uintptr_t>(vb->Lock(0, 0, false))), 64.0);
      } else {
        EXPECT_TRUE(pointers.empty()) << "type " << c.Type;
      }
      if (indexed != 0) {
        EXPECT_EQ(draws[0].Args[1], c.GLCount);
        EXPECT_EQ(draws[0].Args[2], GL_UNSIGNED_SHORT);
        // Start index 3 times two bytes per index gives the byte offset 6.
        EXPECT_EQ(draws[0].Args[3] - static_cast<double>(reinterpret_cast<std::uintptr_t>(ib->Lock(0, 0, false))), 6.0);
      } else {
        EXPECT_EQ(draws[0].Args[1], 0);
        EXPECT_EQ(draws[0].Args[2], c.GLCount);
      }
    }
  }
  // Statistics add up within a frame and restart with the next.
  BackEnd->BeginFrame();
  BackEnd->DrawPrimitive(ZPrim_TriangleList, 0, 2);
  BackEnd->DrawPrimitive(ZPrim_TriangleStrip, 0, 2);
  int tris = 0, verts = 0;
  BackEnd->GetStats(&tris, &verts, nullptr);
  // Two list triangles use 6 vertices and two strip triangles use 4, which gives 4 triangles and
  // 10 vertices. The null argument leaves out the count of changes.
  EXPECT_EQ(tris, 4);
  EXPECT_EQ(verts, 10);
  BackEnd->BeginFrame();
  BackEnd->GetStats(&tris, &verts, nullptr);
  EXPECT_EQ(tris, 0);
  EXPECT_EQ(verts, 0);
  vb->Release();
  ib->Release();
}

TEST_F(ZRenderStateCache, PrintErrorsDrainsTheErrorQueue) {
  static const GLenum queue[] = {GL_INVALID_OPERATION, GL_STACK_OVERFLOW, GL_STACK_UNDERFLOW, GL_OUT_OF_MEMORY, 0x1234,
                                 GL_INVALID_VALUE,     GL_NO_ERROR};
  // The counter is static because a lambda can become a plain function pointer only if it captures
  // nothing. It is set to 0 again so that a repeated run of the test starts at the head of the
  // queue.
  static int next = 0;
  next = 0;
  ZGL::glGetError = [] { return queue[next++]; };
  testing::internal::CaptureStdout();
  BackEnd->PrintErrors();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OpenGL error 0x502h ( invalid operation )\nOpenGL error 0x503h ( stack overflow )\n"
            "OpenGL error 0x504h ( stack underflow )\nOpenGL error 0x505h ( out of memory )\n"
            "OpenGL error 0x1234h ( unknown error )\nOpenGL error 0x501h ( invalid value )\n");
  // Seven reads are six errors and the GL_NO_ERROR that ends the loop; the unknown code in the
  // middle must not end it early.
  EXPECT_EQ(next, 7);
}

namespace {

// The texture unit active (per the recorded glActiveTextureARB calls) when the
// first glBindTexture of the recording is made; starting unit given.
int ActiveUnitAtFirstBind(int startUnit) {
  // The log is cleared after the caller picks its unit, so the starting unit must be passed in.
  // With start 2 and no switch before the bind the result is 2; with a switch to GL_TEXTURE0_ARB
  // first it is 0.
  int unit = startUnit;
  for (const ZGLCall& c : ZGLRecorder::Calls()) {
    if (c.Name == "glActiveTextureARB") unit = static_cast<int>(c.Args[0]) - GL_TEXTURE0_ARB;
    if (c.Name == "glBindTexture") return unit;
  }
  return -2; // no bind
}

} // namespace

TEST_F(ZRenderStateCache, TextureCallsBindOnUnitZeroWhateverUnitWasLeftActive) {
  SUPPORTS_GL_ARB_multitexture = true;
  BackEnd->NumTextureUnits = 4;
  // A caller (the shadow set-up, a script's own state) left unit 2 active.
  ZGL::glActiveTextureARB(GL_TEXTURE0_ARB + 2);
  ZGLRecorder::Clear();
  const unsigned char pixels[4] = {1, 2, 3, 4};
  const unsigned int name = BackEnd->CreateTexture(ZFormat_RGBA8, 1, 1, 1, pixels, false, 2, 2, 2, 2);
  EXPECT_EQ(ActiveUnitAtFirstBind(2), 0);
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, name);

  ZGL::glActiveTextureARB(GL_TEXTURE0_ARB + 3);
  // Clearing the cached name makes the copy bind the texture again. Otherwise the cache would
  // still hold this name from CreateTexture, and a bind could be skipped as needless.
  BackEnd->RC_p->BoundTexture_ui = 0;
  ZGLRecorder::Clear();
  BackEnd->CopyTexSubImage(name, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(ActiveUnitAtFirstBind(3), 0);
  EXPECT_EQ(BackEnd->RC_p->BoundTexture_ui, name);
  EXPECT_EQ(ZGLRecorder::Count("glCopyTexSubImage2D"), 1);
  BackEnd->DeleteTexture(name);
}
